#pragma once

#include <array>
#include <memory>

#include "devices/devicefactory.h"

// What a host application lends the control window: the screen position (x, y) at which
// the next control window opens, which the window reads and moves on for the next one; and
// the devices to use (none: the real ones).
struct HostWindow {
    std::array<int, 2> intwinpos{0, 0};
    std::shared_ptr<devices::DeviceFactory> devices;
};

// The host of a stand-alone start.
struct Fakeparentwin : HostWindow {
    Fakeparentwin() { intwinpos = {100, 10}; }
};
