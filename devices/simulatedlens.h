#pragma once

#include <functional>

#include <opencv2/core.hpp>

namespace devices {

// The simulated cameras' lens: out of focus, the picture is blurred as a lens blurs it, by a
// Gaussian whose size grows with the distance from the focus. The focus is the camera's focus
// property (cv::CAP_PROP_FOCUS), in steps; 0 is sharp.

// The blur, as the Gaussian's standard deviation in pixels, `steps` away from the focus on a
// frame `width` pixels wide: defocusPerStep pixels a step at 3840 pixels, in proportion on
// other widths, so that a step looks the same at every size.
inline constexpr double defocusPerStep = 2.0;
double defocusSigma(double steps, int width);

// A Gaussian blur of standard deviation `sigma` (src to dst, any type OpenCV filters; dst may
// be src). Small blurs are made directly; a wide one on a copy shrunk by a whole factor, whose
// detail it would take away anyway, and brought back to size, which costs a fraction of the
// direct blur at 4K. Below a quarter pixel the picture stays as it is.
void lensBlur(const cv::Mat& src, cv::Mat& dst, double sigma);

// Draws into `area` of the frame, out of focus: `draw` paints into the part it is given (its
// origin at `offset` in frame pixels, so that it subtracts offset from frame positions), and
// only what it changed there is blurred, so a small moving thing costs little on a large
// frame. Everything drawn must fall within `area`.
void drawDefocused(cv::Mat& frame, const cv::Rect& area, double sigma,
                   const std::function<void(cv::Mat& part, cv::Point offset)>& draw);

// A picture and its blurred copy, made anew only when the picture or the blur changes.
class Defocused {
public:
    const cv::Mat& of(const cv::Mat& sharp, double sigma);

private:
    cv::Mat blurred;
    cv::Mat source;  // the picture it was made from (shared, never written)
    double made = -1.0;
};

}  // namespace devices
