#include "devices/simulatedmjpeg.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "devices/simulatedcamera.h"

namespace devices {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

SimulatedMjpeg::SimulatedMjpeg(SimulatedCamera& camera) : camera(camera) {}

bool SimulatedMjpeg::grab(CameraPacket& packet) {
    cv::Mat given;
    if (!camera.delivering(serial, given)) return false;
    const double rate = camera.pace();
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    if (const std::uint64_t skipped = camera.skipsAsked()) {
        serial += skipped;
        lastframe += period * static_cast<Clock::rep>(skipped);
    }
    if (!given.empty()) {
        packet.data = given.clone();
        // Handed over as a JPEG's bytes when it is one row of them, as ready pixels otherwise.
        packet.jpeg = given.type() == CV_8UC1 && given.rows == 1;
    } else {
        camera.prepare();
        const auto frames = static_cast<std::size_t>(
            std::clamp(static_cast<int>(std::lround(loopSeconds * rate)), 2, maxLoopFrames));
        if (loop.size() != frames) loop.assign(frames, {});
        // Forwards, then backwards without repeating either end.
        const std::uint64_t cycle = 2 * frames - 2;
        const std::uint64_t k = serial % cycle;
        const std::size_t position = k < frames ? k : cycle - k;
        Compressed& made = loop[position];
        if (made.jpeg.empty() || made.look != camera.look) {
            cv::Mat picture;
            camera.render(picture, static_cast<double>(position) / rate);
            if (!encoder.encode(picture, quality, made.jpeg)) {
                made.jpeg.clear();
                return false;
            }
            made.look = camera.look;
            std::lock_guard lock(camera.control->mutex);
            ++camera.control->compressed;
        }
        // Copied out, as a driver's buffer is: the loop's own stays as it is.
        packet.data =
            cv::Mat(1, static_cast<int>(made.jpeg.size()), CV_8UC1, made.jpeg.data()).clone();
        packet.jpeg = true;
    }
    packet.stamp.sequence = serial;
    packet.stamp.numbered = true;
    ++serial;

    // Paced as the plain camera is: ready one period after the last frame, or now when late.
    lastframe = std::max(lastframe + period, Clock::now());
    std::this_thread::sleep_until(lastframe);
    packet.stamp.steady = lastframe;
    return true;
}

}  // namespace devices
