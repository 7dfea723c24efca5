#include "devices/opencvcamera.h"

#include <cmath>
#include <exception>

#include "devices/v4l2settings.h"

namespace devices {

namespace {

// Long enough for the longest exposure the slider gives (one second) and a slow driver.
constexpr std::chrono::milliseconds readPatience{3000};

}  // namespace

int OpenCvCamera::api() {
#ifdef _WIN32
    return cv::CAP_DSHOW;
#else
    return cv::CAP_V4L2;
#endif
}

OpenCvCamera::~OpenCvCamera() { release(); }

bool OpenCvCamera::open(int index) {
    release();
    std::lock_guard lock(mutex);
    const bool opened = capture.open(index, api());
    fps = opened ? capture.get(cv::CAP_PROP_FPS) : 0.0;
    backend.clear();
    if (opened) {
        try {
            backend = capture.getBackendName();
        } catch (const std::exception&) {
            // A name is only for the records; the camera works without one.
        }
    }
    return opened;
}

bool OpenCvCamera::isOpened() const {
    std::lock_guard lock(mutex);
    return capture.isOpened();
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
    if (property == cv::CAP_PROP_FOURCC) {
        // Asked not to convert, V4L2 hands an MJPEG frame over as its bytes, one row of them.
        // Any other format is converted by OpenCV as before.
        const bool mjpeg = static_cast<int>(capture.get(cv::CAP_PROP_FOURCC)) ==
                           cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
        compressed = mjpeg && capture.set(cv::CAP_PROP_CONVERT_RGB, 0);
        if (!compressed) capture.set(cv::CAP_PROP_CONVERT_RGB, 1);
    }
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

bool OpenCvCamera::read(cv::Mat& frame) {
    bool decoded;
    {
        std::lock_guard lock(mutex);
        decoded = compressed;
    }
    if (decoded) return reader.read(frame, readPatience);
    reader.stop();  // after a change of format
    std::lock_guard lock(mutex);
    return capture.read(frame) && !frame.empty();
}

void OpenCvCamera::release() {
    reader.stop();
    std::lock_guard lock(mutex);
    capture.release();
    compressed = false;
    exposure.reset();
    fps = 0.0;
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
    packet.grabbed = std::chrono::steady_clock::now();
    return capture.retrieve(packet.data) && !packet.data.empty();
}

}  // namespace devices
