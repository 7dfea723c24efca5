/*
 * Judges each stamp against the one kept from the call before, by number or by elapsed time, then
 * keeps it as the next reference, so stamps must come in order of arrival.
 */
#include "devices/framegaps.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace devices {

std::uint32_t FrameGaps::next(const FrameStamp& stamp, double nominalFps) {
    constexpr auto most = std::numeric_limits<std::uint32_t>::max();
    if (!started) {
        started = true;
        lastSequence = stamp.sequence;
        lastTime = stamp.steady;
        return 0;
    }
    const double interval = std::chrono::duration<double>(stamp.steady - lastTime).count();
    std::uint32_t lost = 0;
    if (stamp.numbered) {
        // A number at or below the last: the camera began counting anew.
        if (stamp.sequence > lastSequence) {
            // From 7 to 10 gives 2; the check above keeps the unsigned subtraction from wrapping.
            lost = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(stamp.sequence - lastSequence - 1, most));
        }
    } else if (interval > 0) {
        double period = nominalFps > 0 ? 1.0 / nominalFps : 0.0;
        // A typical interval needs a few to go by; until then the nominal period stands.
        if (recentCount >= typicalFrom) {
            std::array<double, typicalOf> sorted{};
            // Until the ring is full, its entries fill the front, so this copies no unset ones.
            std::copy_n(recent.begin(), recentCount, sorted.begin());
            std::nth_element(sorted.begin(), sorted.begin() + recentCount / 2,
                             sorted.begin() + recentCount);
            period = std::max(period, sorted[recentCount / 2]);
        }
        if (period > 0 && interval > 1.5 * period) {
            // With a period of 0.04 s, an interval of 0.12 s gives 3 - 1 = 2 lost.
            const double frames = std::round(interval / period) - 1.0;
            lost = static_cast<std::uint32_t>(std::clamp(frames, 1.0, static_cast<double>(most)));
        }
    }
    // Stored only after the judgement, so an interval never shifts the median it is measured
    // against.
    if (interval > 0) {
        recent[recentNext] = interval;
        recentNext = (recentNext + 1) % typicalOf;
        recentCount = std::min(recentCount + 1, typicalOf);
    }
    lastSequence = stamp.sequence;
    lastTime = stamp.steady;
    return lost;
}

void FrameGaps::reset() { *this = FrameGaps(); }

}  // namespace devices
