#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "devices/framestamp.h"

namespace devices {

// Notices frames that a camera made and that never arrived, one frame at a time.
//
// A camera that numbers its frames shows a loss as a gap in its numbers. Otherwise a loss
// shows as an interval longer than one and a half frame periods: it counts as the frames that
// would have fitted in it. The period is the camera's nominal one, or the typical interval of
// the last frames (their median, once there are three) where that is longer, so that a camera
// that runs slower than its nominal rate (a long exposure) does not count every frame as a
// loss; after the rate drops, the first few intervals at the new rate still count before the
// median follows.
class FrameGaps {
public:
    // The frames lost just before this one. `nominalFps` is the rate the camera was asked for
    // (0: unknown, which leaves only the typical interval).
    std::uint32_t next(const FrameStamp& stamp, double nominalFps);
    // Starts anew, as after a change of mode: the next frame counts no loss.
    void reset();

    static constexpr std::size_t typicalOf = 5;    // intervals the typical one is taken from
    static constexpr std::size_t typicalFrom = 3;  // and how many it needs

private:
    bool started = false;
    std::uint64_t lastSequence = 0;
    std::chrono::steady_clock::time_point lastTime;
    std::array<double, typicalOf> recent{};  // seconds, a ring
    std::size_t recentCount = 0;
    std::size_t recentNext = 0;
};

}  // namespace devices
