#pragma once

#include <atomic>
#include <mutex>

#include <opencv2/videoio.hpp>

#include "devices/camera.h"
#include "devices/decodingreader.h"

namespace devices {

// A real camera through OpenCV: DirectShow on Windows, V4L2 elsewhere. On V4L2 the sliders'
// values are mapped to the driver's units, and a camera that sends MJPEG hands its frames
// over undecoded: they are decoded on a thread of the camera's own, so that the next frame
// decodes while the reader works on this one, rather than inside the read on the reader's
// thread as OpenCV would.
class OpenCvCamera : public CameraDevice {
public:
    ~OpenCvCamera() override;
    bool open(int index) override;
    bool isOpened() const override;
    bool set(int property, double value) override;
    double get(int property) const override;
    bool read(cv::Mat& frame) override;
    void release() override;
    // The capture back end's name and "camera": "V4L2 camera", "DSHOW camera".
    std::string model() const override;
    // DirectShow counts exposure as the base-2 logarithm of seconds; V4L2 in units of 100 us,
    // read back from the driver, which may have clamped the value to its sensor's range.
    std::optional<double> exposureSeconds() const override;

    // The capture back end of this platform.
    static int api();

private:
    bool grab(CameraPacket& packet);  // on the decoding thread

    mutable std::mutex mutex;  // guards capture and compressed, shared with the decoding thread
    cv::VideoCapture capture;
    bool compressed = false;         // frames come as the camera's JPEGs, decoded by `reader`
    std::string backend;             // the capture back end's name, once opened
    std::optional<double> exposure;  // the last exposure value the camera took
    // The rate, asked on every pass of the loop, answered without waiting for a grab.
    std::atomic<double> fps{0.0};
    DecodingReader reader{[this](CameraPacket& packet) { return grab(packet); }};
};

}  // namespace devices
