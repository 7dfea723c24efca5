#pragma once

#include <QStringList>

#include <memory>

#include "devices/camera.h"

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

// The real devices, or with `simulate` the simulated camera and lamp.
std::shared_ptr<DeviceFactory> makeDeviceFactory(bool simulate);

}  // namespace devices
