#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "imaging/focus.h"
#include "imaging/histogram.h"
#include "imaging/starsize.h"

namespace imaging {

// What the exposure and focus aids find in one camera frame as it comes, before processing:
// its histogram, the focus score over the region and, where asked, the size of the brightest
// star in that region.
struct FrameAids {
    Histogram histogram;
    FocusScore focus;
    std::optional<StarSize> star;  // asked for in telescope mode
};

// The aids of an 8-bit frame with one or three channels; `region` as focusRegion takes it.
FrameAids frameAids(const cv::Mat& frame, const cv::Rect& region, bool star);

}  // namespace imaging
