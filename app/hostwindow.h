#pragma once

#include <array>

// What a host application lends the control window: the screen position (x, y) at which
// the next control window opens. The window reads it and moves it on for the next one.
struct HostWindow {
    std::array<int, 2> intwinpos{0, 0};
};

// The host of a stand-alone start.
struct Fakeparentwin : HostWindow {
    Fakeparentwin() { intwinpos = {100, 10}; }
};
