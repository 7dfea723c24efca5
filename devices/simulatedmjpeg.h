#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "devices/framestamp.h"
#include "devices/jpegcodec.h"

namespace devices {

class SimulatedCamera;

// The simulated camera's MJPEG, as a real 4K camera sends it: frames arrive as JPEGs, for the
// capture thread to decode at the cost a real camera's frames have. The
// camera compresses in hardware, at no cost to the computer, so the simulation does not
// compress every frame: it keeps a loop of a second and a half of its picture, compressed the
// first time each frame comes up, and plays it forwards and backwards, so that the swimming
// cells turn back rather than jump. After a change of exposure, brightness, gain, lamp or
// size each frame of the loop is compressed anew when it next comes up.
class SimulatedMjpeg {
public:
    explicit SimulatedMjpeg(SimulatedCamera& camera);
    SimulatedMjpeg(const SimulatedMjpeg&) = delete;
    SimulatedMjpeg& operator=(const SimulatedMjpeg&) = delete;

    // The next frame, as the camera's grab: its JPEG (or a frame the tests handed over), paced,
    // numbered and stamped with the moment it was due.
    bool grab(CameraPacket& packet);

    static constexpr double loopSeconds = 1.5;
    static constexpr int maxLoopFrames = 60;
    static constexpr int quality = 85;  // about 1 MB a 4K frame, as USB cameras send

private:
    SimulatedCamera& camera;
    JpegEncoder encoder;
    struct Compressed {
        std::vector<unsigned char> jpeg;
        std::uint64_t look = 0;  // the camera's picture it was made from
    };
    std::vector<Compressed> loop;
    std::uint64_t serial = 0;
    std::chrono::steady_clock::time_point lastframe = std::chrono::steady_clock::now();
};

}  // namespace devices
