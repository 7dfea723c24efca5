#pragma once

#include <opencv2/core/utility.hpp>

#include "annotations/tsanbuild.h"

namespace imaging {

#ifdef ORVANTIS_TSAN
namespace detail {
// The stripes as OpenCV's own loop body, so that nothing of ours is read on a pool thread
// before it has taken the hand-over (a lambda's std::function would be). The object's own
// address and that of `handback` name the two hand-overs; taking an address reads nothing.
template <typename Body>
class TsanStripes : public cv::ParallelLoopBody {
public:
    explicit TsanStripes(const Body& body) : body(body) {}
    void operator()(const cv::Range& r) const override {
        __tsan_acquire(const_cast<TsanStripes*>(this));
        body(r);
        __tsan_release(const_cast<char*>(&handback));
    }
    char* handbackName() { return &handback; }

private:
    const Body& body;
    char handback = 0;
};
}  // namespace detail
#endif

// cv::parallel_for_ for our own loop bodies. OpenCV hands the stripes to its thread pool
// (TBB here), built without ThreadSanitizer, so in a ThreadSanitizer build the hand-over
// is told to it: what the caller wrote happens before every stripe, and every stripe
// happens before the call returns, as the pool guarantees. The stripes stay unordered among
// themselves, so a race between two of them is still reported. Elsewhere this is
// cv::parallel_for_ itself.
template <typename Body>
void parallelFor(const cv::Range& range, const Body& body, double nstripes = -1.0) {
#ifdef ORVANTIS_TSAN
    detail::TsanStripes<Body> stripes(body);
    __tsan_release(&stripes);
    cv::parallel_for_(range, stripes, nstripes);
    __tsan_acquire(stripes.handbackName());
#else
    cv::parallel_for_(range, body, nstripes);
#endif
}

}  // namespace imaging
