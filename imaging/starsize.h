#pragma once

#include <opencv2/core.hpp>

namespace imaging {

// The half-flux radius of a star: the radius of the circle around the star's centre that
// holds half of its light above the background. For a Gaussian star of standard deviation
// sigma it is sigma * sqrt(2 ln 2), 1.1774 sigma, whatever the star's brightness; it grows
// with the defocus and is what astronomers bring to its least when focusing on stars. Each
// pixel's light counts as spread evenly over the pixel, as SEP (the astronomers' source
// extractor) counts it, so a star of under 1.5 pixels reads a little larger than its sigma
// says: the pixels add a sixth of a pixel² to sigma² (6 % at 1.2 pixels, 3.6 % at 1.5).

enum class StarOutcome {
    star,      // measured
    faint,     // the brightest point is not clearly above the noise
    extended,  // the brightest object is too large for a star (a planet, a nebula)
    edge,      // the star's measuring circle would reach beyond the frame
    none,      // no frame or region to search
};

struct StarSize {
    StarOutcome outcome = StarOutcome::none;
    cv::Point2d centre;       // light-weighted, in frame pixels (pixel centres at whole numbers)
    double hfr = 0.0;         // half-flux radius in pixels
    double aperture = 0.0;    // radius of the circle whose light counts as the star's
    double background = 0.0;  // per pixel, luminance
    double peak = 0.0;        // above the background, luminance
    bool saturated = false;   // a value of 255 within the circle: the radius reads too large
};

// The brightest star in the region of an 8-bit frame with one or three channels: the object
// around the region's brightest value. Measured on the luminance within a window of
// starWindow pixels either way around it.
inline constexpr int starWindow = 64;
StarSize measureStar(const cv::Mat& frame, const cv::Rect& region);

// The radius that holds half of the light within `aperture` of `centre`, on an image whose
// background is already taken off (one channel, 32-bit float). Each pixel is cut into 5 × 5
// parts, each counted at its own distance; the light between two radii is spread evenly over
// that ring. 0 when the circle holds no light.
double halfFluxRadius(const cv::Mat1f& image, cv::Point2d centre, double aperture);

}  // namespace imaging
