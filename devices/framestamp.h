#pragma once

#include <chrono>
#include <cstdint>

#include <opencv2/core.hpp>

namespace devices {

// When a frame was captured, and where it stands in the camera's stream.
struct FrameStamp {
    // The capture time on the wall clock (UTC), for files and records.
    std::chrono::system_clock::time_point utc;
    // The same moment on the steady clock, for intervals: never set back or slewed.
    std::chrono::steady_clock::time_point steady;
    // The camera's frame number. Counted by the camera where `numbered` is set (a gap is a
    // frame it made and we never got); otherwise counted on arrival.
    std::uint64_t sequence = 0;
    bool numbered = false;
    // Frames lost just before this one: the camera's or the driver's (a gap in the sequence or
    // in time) and broken frames that could not be read.
    std::uint32_t missedBefore = 0;
};

// One frame as a camera delivered it, before decoding: the bytes of a JPEG (8-bit, one row,
// as V4L2 hands over MJPEG unconverted) or ready pixels (8-bit BGR or gray, 16-bit gray).
// The device stamps `steady` (and `sequence` where it numbers its frames); the capture thread
// adds the wall time.
struct CameraPacket {
    cv::Mat data;
    bool jpeg = false;
    FrameStamp stamp;
};

// The steady clock mapped to the wall clock once, so that the times of one run keep the
// spacing the camera gave them whatever the wall clock does meanwhile (a time server's step).
class WallClockMap {
public:
    WallClockMap()
        : steady0(std::chrono::steady_clock::now()), utc0(std::chrono::system_clock::now()) {}
    std::chrono::system_clock::time_point utc(std::chrono::steady_clock::time_point steady) const {
        return utc0 +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(steady - steady0);
    }

private:
    std::chrono::steady_clock::time_point steady0;
    std::chrono::system_clock::time_point utc0;
};

}  // namespace devices
