#include "devices/devicefactory.h"

#include "devices/lampemulator.h"
#include "devices/lampprotocol.h"
#include "devices/opencvcamera.h"

namespace devices {

namespace {

class RealDevices : public DeviceFactory {
public:
    std::unique_ptr<CameraDevice> camera() override { return std::make_unique<OpenCvCamera>(); }
};

}  // namespace

std::unique_ptr<CameraDevice> SimulatedDevices::camera() {
    auto camera = std::make_unique<SimulatedCamera>(cameras);
    if (lamp) {
        // Until the program has switched the lamp for the first time the specimen shows in
        // the microscope's plain brightfield, so a first look needs no lamp connect.
        camera->setLamp([emulator = lamp] {
            const QByteArrayView modeprefix(lamp::modeprefix.data(),
                                            static_cast<qsizetype>(lamp::modeprefix.size()));
            if (!emulator->received().contains(modeprefix)) return LampLight{};
            return LampLight{emulator->mode(), emulator->intensity()};
        });
    }
    return camera;
}

QStringList SimulatedDevices::lampports() const {
    return lamp && lamp->running() ? QStringList{lamp->portName()} : QStringList{};
}

std::shared_ptr<DeviceFactory> makeDeviceFactory(bool simulate, bool mjpeg) {
    if (simulate || mjpeg) {
        auto devices = std::make_shared<SimulatedDevices>();
        devices->cameras->setMjpeg(mjpeg);
        // Beside the two colour cameras, the monochrome model on the next index.
        devices->cameras->setPresent({0, 1, 2});
        devices->cameras->setMonochrome({2});
        devices->lamp = std::make_shared<LampEmulator>();
        return devices;
    }
    return std::make_shared<RealDevices>();
}

}  // namespace devices
