#pragma once

#include <optional>
#include <string>

#include <opencv2/core.hpp>

namespace devices {

// One camera, reached by index. The calls mirror cv::VideoCapture's, so the window's code
// reads like plain capture code whichever device stands behind it. Not thread-safe: the
// window serialises property sets with frame reads.
class CameraDevice {
public:
    virtual ~CameraDevice() = default;
    virtual bool open(int index) = 0;
    virtual bool isOpened() const = 0;
    virtual bool set(int property, double value) = 0;
    virtual double get(int property) const = 0;
    // The next frame, waiting for the camera as a real one makes its reader wait; false
    // when none came.
    virtual bool read(cv::Mat& frame) = 0;
    virtual void release() = 0;
    // What kind of camera this is, for the records ("simulated camera", "V4L2 camera").
    virtual std::string model() const { return "camera"; }
    // The exposure the camera works with, in seconds, where its driver states it in a known
    // unit after the last exposure set; nothing where it does not.
    virtual std::optional<double> exposureSeconds() const { return std::nullopt; }
};

}  // namespace devices
