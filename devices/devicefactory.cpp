#include "devices/devicefactory.h"

#include "devices/lampemulator.h"
#include "devices/opencvcamera.h"

namespace devices {

namespace {

class RealDevices : public DeviceFactory {
public:
    std::unique_ptr<CameraDevice> camera() override { return std::make_unique<OpenCvCamera>(); }
};

// The simulated devices: a lamp of our own on a pseudo-terminal, listed first.
class SimulatedDevices : public RealDevices {
public:
    QStringList lampports() const override {
        return lamp->running() ? QStringList{lamp->portName()} : QStringList{};
    }
    // Shared, so a simulated camera's picture can follow the lamp's mode and intensity.
    std::shared_ptr<LampEmulator> lamp = std::make_shared<LampEmulator>();
};

}  // namespace

std::shared_ptr<DeviceFactory> makeDeviceFactory(bool simulate) {
    if (simulate) return std::make_shared<SimulatedDevices>();
    return std::make_shared<RealDevices>();
}

}  // namespace devices
