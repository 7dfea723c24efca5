#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "devices/cameramode.h"
#include "devices/framestamp.h"

namespace devices {

// One camera, reached by index. The property calls mirror cv::VideoCapture's, so the window's
// code reads like plain capture code whichever device stands behind it.
//
// Frames come through grab(), as the camera sends them, on one thread at a time (the capture
// thread's, see CaptureThread). set(), get(), mode(), modes() and setMode() may come from
// another thread meanwhile: each device serialises them with its grabs itself. open() and
// release() come only while nothing grabs.
class CameraDevice {
public:
    virtual ~CameraDevice() = default;
    virtual bool open(int index) = 0;
    virtual bool isOpened() const = 0;
    virtual bool set(int property, double value) = 0;
    virtual double get(int property) const = 0;
    virtual void release() = 0;
    // What kind of camera this is, for the records ("simulated camera", "V4L2 camera").
    virtual std::string model() const { return "camera"; }
    // The exposure the camera works with, in seconds, where its driver states it in a known
    // unit after the last exposure set; nothing where it does not.
    virtual std::optional<double> exposureSeconds() const { return std::nullopt; }

    // Waits for the camera's next frame and hands it over as it came, stamped with the moment
    // it was captured on the steady clock (and the camera's own frame number where it has one).
    // False when none came (unplugged, or nothing within the device's patience).
    virtual bool grab(CameraPacket& packet) = 0;

    // The modes the camera offers, largest first; where they cannot be listed, the one mode the
    // program asks for at connect (3840 x 2160 at 30, MJPG).
    virtual std::vector<CameraMode> modes() const { return {defaultCameraMode()}; }
    // Switches to a mode: its pixel format (when given), size and rate. False when the camera
    // runs in another mode afterwards: it is then put back into the mode it had before, as
    // far as it lets itself.
    virtual bool setMode(const CameraMode& mode);
    // The mode it runs in now, as it reports it.
    virtual CameraMode mode() const;
    // The camera's name, as a file's header names the instrument.
    virtual std::string name() const { return {}; }

    // The next frame, decoded on the caller's thread: for a probe or a test that wants one
    // frame. The capture thread is the way to read a running camera. The stamp's wall time is
    // the steady time mapped to the wall clock now.
    bool read(cv::Mat& frame, FrameStamp* stamp = nullptr);
};

}  // namespace devices
