#include "devices/devicefactory.h"

#include "devices/opencvcamera.h"

namespace devices {

namespace {

class RealDevices : public DeviceFactory {
public:
    std::unique_ptr<CameraDevice> camera() override { return std::make_unique<OpenCvCamera>(); }
};

}  // namespace

std::shared_ptr<DeviceFactory> makeDeviceFactory(bool simulate) {
    // The simulated devices come with the simulated camera.
    (void)simulate;
    return std::make_shared<RealDevices>();
}

}  // namespace devices
