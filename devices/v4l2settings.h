#pragma once

namespace devices {

// The window sets a camera's properties as the program's home platform has them
// (DirectShow): exposure as the base-2 logarithm of seconds (-13 .. 0), auto exposure 0.25 for
// manual and 0.75 for automatic, brightness and gain as 0 .. 100 of what the camera can do.
// OpenCV's V4L2 back end hands values to the driver as they are, and V4L2 counts differently:
// absolute exposure in units of 100 microseconds, auto exposure as a menu (1 manual,
// 3 aperture priority, the automatic mode that USB cameras offer), brightness and gain in each
// camera's own range.
struct V4l2Setting {
    int property = 0;  // OpenCV's property, the same as asked
    double value = 0;
    // The value is a share (0 .. 1) of the control's own range, which OpenCV's V4L2 back end
    // maps onto the range while CAP_PROP_MODE is 1.
    bool share = false;
};

// What to set on V4L2 for one property value of the window; other properties pass unchanged.
V4l2Setting v4l2Setting(int property, double value);

// Seconds of a V4L2 absolute exposure, which counts in units of 100 microseconds.
double v4l2ExposureSeconds(double units);

}  // namespace devices
