#pragma once

#include <opencv2/videoio.hpp>

#include "devices/camera.h"

namespace devices {

// A real camera through OpenCV: DirectShow on Windows, V4L2 elsewhere.
class OpenCvCamera : public CameraDevice {
public:
    bool open(int index) override;
    bool isOpened() const override { return capture.isOpened(); }
    bool set(int property, double value) override { return capture.set(property, value); }
    double get(int property) const override { return capture.get(property); }
    bool read(cv::Mat& frame) override { return capture.read(frame) && !frame.empty(); }
    void release() override { capture.release(); }

    // The capture back end of this platform.
    static int api();

private:
    cv::VideoCapture capture;
};

}  // namespace devices
