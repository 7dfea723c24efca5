#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "devices/bufferclock.h"
#include "devices/camera.h"
#include "imaging/framepool.h"

namespace devices {

// A real camera through OpenCV: DirectShow on Windows, V4L2 elsewhere. On V4L2 the sliders'
// values are mapped to the driver's units; a camera that sends MJPEG hands its frames over
// undecoded, for the capture thread to decode, and a monochrome camera (GREY, Y16) hands them
// over as its own 8- or 16-bit samples rather than converted to colour. Each frame carries the
// time its buffer was stamped by the driver. The modes are V4L2's own lists.
class OpenCvCamera : public CameraDevice {
public:
    ~OpenCvCamera() override;
    bool open(int index) override;
    bool isOpened() const override;
    bool set(int property, double value) override;
    double get(int property) const override;
    bool grab(CameraPacket& packet) override;
    void release() override;
    // The capture back end's name and "camera": "V4L2 camera", "DSHOW camera".
    std::string model() const override;
    // DirectShow counts exposure as the base-2 logarithm of seconds; V4L2 in units of 100 us,
    // read back from the driver, which may have clamped the value to its sensor's range.
    std::optional<double> exposureSeconds() const override;
    std::vector<CameraMode> modes() const override;
    std::string name() const override;

    // The capture back end of this platform.
    static int api();

private:
    void chooseFormat();  // with `mutex` held, after the pixel format changed

    mutable std::mutex mutex;  // guards everything below but `fps`
    cv::VideoCapture capture;
    int index = -1;
    std::string backend;             // the capture back end's name, once opened
    std::optional<double> exposure;  // the last exposure value the camera took
    bool compressed = false;         // frames come as the camera's JPEGs
    int rawgray = 0;  // frames come as gray samples of this OpenCV type (0: converted)
    BufferClock clock;
    imaging::FramePool buffers{CV_8UC3, 8};
    imaging::FramePool graybuffers{CV_8UC1, 8};
    imaging::FramePool deepbuffers{CV_16UC1, 8};
    std::vector<CameraMode> listed;  // the camera's modes, asked at open
    std::string cardname;
    // The rate, asked on every frame by the capture thread, answered without waiting for a grab.
    std::atomic<double> fps{0.0};
};

}  // namespace devices
