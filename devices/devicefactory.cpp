#include "devices/devicefactory.h"

#include "devices/opencvcamera.h"

namespace devices {

namespace {

class RealDevices : public DeviceFactory {
public:
    std::unique_ptr<CameraDevice> camera() override { return std::make_unique<OpenCvCamera>(); }
};

}  // namespace

std::unique_ptr<CameraDevice> SimulatedDevices::camera() {
    return std::make_unique<SimulatedCamera>(cameras);
}

std::shared_ptr<DeviceFactory> makeDeviceFactory(bool simulate) {
    if (simulate) return std::make_shared<SimulatedDevices>();
    return std::make_shared<RealDevices>();
}

}  // namespace devices
