#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace imaging {

// The focus score: Tenengrad, the mean of Gx² + Gy² over the region, with Gx and Gy the
// 3 × 3 Sobel gradients of the luminance (0 to 255). Of the usual sharpness measures it is
// among the steadiest on a noisy live picture: the Sobel kernels smooth across the gradient,
// so sensor noise adds a nearly constant floor rather than dominating the variance, as it does
// for the Laplacian's. It grows with contrast (exposure, gain), so its best is held only for
// one exposure.
inline constexpr const char* focusMethod = "tenengrad";

// Regions larger than this many pixels are scored on horizontal strips spread evenly over
// them, whole rows of the region at full resolution, so that fine detail still counts.
inline constexpr int focusBudget = 1 << 18;
inline constexpr int focusStripRows = 4;

// The centre quarter of the frame: half its width and half its height, centred.
cv::Rect centreQuarter(cv::Size frame);

// The region to score: the chosen one cut to the frame, or the centre quarter when none is
// chosen or what is left of it is too small to score (under 8 pixels either way).
cv::Rect focusRegion(cv::Size frame, const cv::Rect& chosen);

// The rows of the region that the score uses, as ranges of frame rows.
std::vector<cv::Range> focusStrips(const cv::Rect& region);

struct FocusScore {
    double score = 0.0;
    std::uint64_t pixels = 0;  // pixels scored; 0: no score (an unusable frame or region)
    cv::Rect region;           // the region scored, in frame pixels
};

// The score of an 8-bit frame with one or three channels over the region (focusRegion
// applies). Pixels on the frame's own edge, which lack a neighbour, are not scored.
FocusScore focusScore(const cv::Mat& frame, const cv::Rect& chosen);

}  // namespace imaging
