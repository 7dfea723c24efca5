#include "devices/opencvcamera.h"

#include <cmath>
#include <cstring>
#include <exception>

#include "devices/v4l2settings.h"
#ifdef __linux__
#include "devices/v4l2modes.h"
#endif

namespace devices {

int OpenCvCamera::api() {
#ifdef _WIN32
    return cv::CAP_DSHOW;
#else
    return cv::CAP_V4L2;
#endif
}

OpenCvCamera::~OpenCvCamera() { release(); }

bool OpenCvCamera::open(int newindex) {
    release();
    std::lock_guard lock(mutex);
    const bool opened = capture.open(newindex, api());
    fps = opened ? capture.get(cv::CAP_PROP_FPS) : 0.0;
    backend.clear();
    if (!opened) return false;
    try {
        backend = capture.getBackendName();
    } catch (const std::exception&) {
        // A name is only for the records; the camera works without one.
    }
    index = newindex;
    clock.reset();
#ifdef __linux__
    listed = v4l2Modes(newindex);
    cardname = v4l2CameraName(newindex);
#endif
    if (listed.empty()) listed = {defaultCameraMode()};
    if (cardname.empty()) cardname = "camera " + std::to_string(newindex);
    return true;
}

bool OpenCvCamera::isOpened() const {
    std::lock_guard lock(mutex);
    return capture.isOpened();
}

void OpenCvCamera::chooseFormat() {
#ifndef _WIN32
    // Asked not to convert, V4L2 hands a frame over as its bytes, one row of them: an MJPEG
    // frame for the capture thread to decode, a monochrome camera's samples as they are. Any
    // other format is converted to colour by OpenCV as before.
    const auto fourcc = static_cast<std::uint32_t>(capture.get(cv::CAP_PROP_FOURCC));
    const bool mjpeg = fourcc == fourccOf('M', 'J', 'P', 'G');
    int gray = 0;
    if (fourcc == fourccOf('G', 'R', 'E', 'Y') || fourcc == fourccOf('Y', '8', '0', '0')) {
        gray = CV_8UC1;
    } else if (fourcc == fourccOf('Y', '1', '6', ' ')) {
        gray = CV_16UC1;
    }
    const bool raw = (mjpeg || gray != 0) && capture.set(cv::CAP_PROP_CONVERT_RGB, 0);
    compressed = raw && mjpeg;
    rawgray = raw ? gray : 0;
    if (!raw) capture.set(cv::CAP_PROP_CONVERT_RGB, 1);
#endif
}

bool OpenCvCamera::set(int property, double value) {
    std::lock_guard lock(mutex);
#ifdef _WIN32
    const bool done = capture.set(property, value);
#else
    const V4l2Setting setting = v4l2Setting(property, value);
    bool done = false;
    if (setting.share) {
        capture.set(cv::CAP_PROP_MODE, 1);
        done = capture.set(setting.property, setting.value);
        capture.set(cv::CAP_PROP_MODE, 0);
    } else {
        done = capture.set(setting.property, setting.value);
    }
    if (property == cv::CAP_PROP_FOURCC) chooseFormat();
#endif
    if (property == cv::CAP_PROP_EXPOSURE) {
        if (done) {
            exposure = value;
        } else {
            exposure.reset();
        }
    }
    switch (property) {
        case cv::CAP_PROP_FPS:
        case cv::CAP_PROP_FOURCC:
        case cv::CAP_PROP_FRAME_WIDTH:
        case cv::CAP_PROP_FRAME_HEIGHT:
            fps = capture.get(cv::CAP_PROP_FPS);
            // The driver's stream starts anew: its stamps may too.
            clock.reset();
            break;
        default:
            break;
    }
    return done;
}

double OpenCvCamera::get(int property) const {
    if (property == cv::CAP_PROP_FPS) return fps;
    std::lock_guard lock(mutex);
    return capture.get(property);
}

std::string OpenCvCamera::model() const {
    std::lock_guard lock(mutex);
    return backend.empty() ? std::string("camera") : backend + " camera";
}

std::optional<double> OpenCvCamera::exposureSeconds() const {
    std::lock_guard lock(mutex);
    if (!exposure) return std::nullopt;
#ifdef _WIN32
    return std::exp2(*exposure);
#else
    const double held = capture.get(cv::CAP_PROP_EXPOSURE);
    return v4l2ExposureSeconds(held > 0 ? held
                                        : v4l2Setting(cv::CAP_PROP_EXPOSURE, *exposure).value);
#endif
}

bool OpenCvCamera::grab(CameraPacket& packet) {
    std::lock_guard lock(mutex);
    if (!capture.grab()) return false;
    // The driver's stamp of the buffer, read before anything else can take the next.
    packet.stamp.steady =
        clock.stamp(capture.get(cv::CAP_PROP_POS_MSEC), std::chrono::steady_clock::now(),
                    std::chrono::system_clock::now());
    packet.stamp.numbered = false;  // OpenCV does not pass V4L2's sequence number on
    packet.jpeg = compressed;
    if (compressed) {
        return capture.retrieve(packet.data) && !packet.data.empty();
    }
    if (rawgray != 0) {
        cv::Mat raw;
        if (!capture.retrieve(raw) || raw.empty()) return false;
        const int width = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH));
        const int height = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
        cv::Mat samples =
            (rawgray == CV_16UC1 ? deepbuffers : graybuffers).take(cv::Size(width, height));
        const std::size_t bytes = samples.total() * samples.elemSize();
        // A short buffer is a broken frame, not a frame with garbage at its end.
        if (width <= 0 || height <= 0 || !raw.isContinuous() ||
            raw.total() * raw.elemSize() < bytes) {
            packet.data = cv::Mat(1, 1, CV_32FC1);  // a type nothing reads: broken
            return true;
        }
        std::memcpy(samples.data, raw.data, bytes);
        packet.data = samples;
        return true;
    }
    // Converted by OpenCV into a buffer of our own, reused once nobody holds it.
    const cv::Size size(static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)),
                        static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT)));
    packet.data = size.empty() ? cv::Mat() : buffers.take(size);
    return capture.retrieve(packet.data) && !packet.data.empty();
}

void OpenCvCamera::release() {
    std::lock_guard lock(mutex);
    capture.release();
    compressed = false;
    rawgray = 0;
    exposure.reset();
    backend.clear();
    fps = 0.0;
    listed.clear();
    cardname.clear();
    index = -1;
}

std::vector<CameraMode> OpenCvCamera::modes() const {
    std::lock_guard lock(mutex);
    return listed.empty() ? std::vector<CameraMode>{defaultCameraMode()} : listed;
}

std::string OpenCvCamera::name() const {
    std::lock_guard lock(mutex);
    return cardname;
}

}  // namespace devices
