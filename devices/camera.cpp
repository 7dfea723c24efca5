/*
 * Builds mode switching and single-frame reading on a device's own set(), get() and grab(). A
 * switch is judged by the mode reported afterwards, not by what set() returns.
 */
#include "devices/camera.h"

#include <opencv2/videoio.hpp>

#include "devices/jpegcodec.h"

namespace devices {

bool CameraDevice::setMode(const CameraMode& wanted) {
    const CameraMode before = mode();
    const auto apply = [this](const CameraMode& m) {
        // The pixel format goes first, as the sizes and rates on offer usually depend on it; 0
        // leaves it alone.
        if (m.fourcc != 0) set(cv::CAP_PROP_FOURCC, static_cast<double>(m.fourcc));
        set(cv::CAP_PROP_FRAME_WIDTH, m.width);
        set(cv::CAP_PROP_FRAME_HEIGHT, m.height);
        set(cv::CAP_PROP_FPS, m.fps);
    };
    apply(wanted);
    const CameraMode now = mode();
    const bool taken = now.width == wanted.width && now.height == wanted.height &&
                       sameRate(now.fps, wanted.fps) &&
                       (wanted.fourcc == 0 || now.fourcc == wanted.fourcc);
    // A refused request can leave a mixture of old and new settings, so all are applied again.
    if (!taken) apply(before);
    return taken;
}

// The code passes through a signed integer because converting a negative double straight to
// unsigned is undefined.
CameraMode CameraDevice::mode() const {
    return {static_cast<int>(get(cv::CAP_PROP_FRAME_WIDTH)),
            static_cast<int>(get(cv::CAP_PROP_FRAME_HEIGHT)), get(cv::CAP_PROP_FPS),
            static_cast<std::uint32_t>(static_cast<std::int64_t>(get(cv::CAP_PROP_FOURCC)))};
}

bool CameraDevice::read(cv::Mat& frame, FrameStamp* stamp) {
    CameraPacket packet;
    if (!grab(packet) || packet.data.empty()) return false;
    if (packet.jpeg) {
        JpegDecoder decoder;
        if (!packet.data.isContinuous() ||
            !decoder.decode(packet.data.data, packet.data.total(), frame)) {
            return false;
        }
    } else {
        const int type = packet.data.type();
        if (type != CV_8UC3 && type != CV_8UC1 && type != CV_16UC1 && type != CV_16UC3)
            return false;
        // Shares the packet's pixels without copying them.
        frame = packet.data;
    }
    // Reached only on success, so a failed read leaves the caller's stamp untouched.
    if (stamp) {
        *stamp = packet.stamp;
        stamp->utc = WallClockMap().utc(packet.stamp.steady);
    }
    return true;
}

}  // namespace devices
