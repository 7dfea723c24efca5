#include "devices/v4l2settings.h"

#include <algorithm>
#include <cmath>

#include <opencv2/videoio.hpp>

namespace devices {

namespace {

// V4L2's exposure menu (V4L2_EXPOSURE_MANUAL and V4L2_EXPOSURE_APERTURE_PRIORITY), spelt out
// so that this file builds where the Linux headers are not.
constexpr double v4l2ExposureManual = 1;
constexpr double v4l2ExposureAperturePriority = 3;

}  // namespace

V4l2Setting v4l2Setting(int property, double value) {
    switch (property) {
        case cv::CAP_PROP_AUTO_EXPOSURE:
            // DirectShow's 0.75 is automatic, its 0.25 manual.
            return {property, value >= 0.5 ? v4l2ExposureAperturePriority : v4l2ExposureManual,
                    false};
        case cv::CAP_PROP_EXPOSURE: {
            // 2^v seconds in units of 100 us: -13 (122 us) gives the shortest, 1, and 0 one
            // second, 10000. The driver clamps to what its sensor can do.
            const double seconds = std::exp2(std::clamp(value, -13.0, 0.0));
            return {property, std::max(1.0, std::round(seconds * 10000.0)), false};
        }
        case cv::CAP_PROP_BRIGHTNESS:
        case cv::CAP_PROP_GAIN:
            return {property, std::clamp(value, 0.0, 100.0) / 100.0, true};
        default:
            return {property, value, false};
    }
}

double v4l2ExposureSeconds(double units) { return units / 10000.0; }

}  // namespace devices
