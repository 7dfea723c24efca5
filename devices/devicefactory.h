#pragma once

#include <QStringList>

#include <memory>

#include "devices/camera.h"
#include "devices/simulatedcamera.h"

namespace devices {

// Where the window gets its devices: the real ones, or the simulated ones that --simulate
// and the tests choose. The host hands one to the window.
class DeviceFactory {
public:
    virtual ~DeviceFactory() = default;
    // A new camera device, not yet opened.
    virtual std::unique_ptr<CameraDevice> camera() = 0;
    // Serial ports to list ahead of the system's own (a simulated lamp's port).
    virtual QStringList lampports() const { return {}; }
};

class LampEmulator;

// The devices of --simulate and of the tests: simulated cameras on the indexes 0 and 1.
class SimulatedDevices : public DeviceFactory {
public:
    std::unique_ptr<CameraDevice> camera() override;
    // The emulated lamp's port, when there is one.
    QStringList lampports() const override;
    // What the cameras do; tests change it.
    std::shared_ptr<SimulatedCameraControl> cameras = std::make_shared<SimulatedCameraControl>();
    // A lamp of our own on a pseudo-terminal, which --simulate starts. Its mode and
    // intensity may be read from any thread; the cameras made while it is set light their
    // picture as it does.
    std::shared_ptr<LampEmulator> lamp;
};

// The real devices, or with `simulate` the simulated cameras (colour on the indexes 0 and 1,
// the monochrome model on 2) and lamp; with `mjpeg` too the colour cameras deliver MJPEG, as a
// real 4K camera does.
std::shared_ptr<DeviceFactory> makeDeviceFactory(bool simulate, bool mjpeg = false);

}  // namespace devices
