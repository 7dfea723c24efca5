/*
 * Measures one frame's histogram, focus and, on request, star size.
 */
#include "imaging/aids.h"

namespace imaging {

FrameAids frameAids(const cv::Mat& frame, const cv::Rect& region, bool star) {
    FrameAids aids;
    aids.histogram = histogram(frame);
    aids.focus = focusScore(frame, region);
    // Uses the region that focusScore reports, so it must come after it.
    if (star && aids.focus.pixels > 0) aids.star = measureStar(frame, aids.focus.region);
    return aids;
}

}  // namespace imaging
