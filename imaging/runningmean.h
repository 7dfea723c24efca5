#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "imaging/framepool.h"

namespace imaging {

// Running mean of the last N frames of the capture loop.
//
// The frames are kept in a ring of N slots (oldest first, copies of their own) and their
// per-value sum in `sumframe`, so that one pass costs one add while the ring fills and one
// subtract and one add once it slides, plus one division for the mean. Sum, copy into the
// slot and mean are one pass over the pixels, split into row stripes over OpenCV's threads.
// The mean is the sum divided by the number of frames, truncated toward zero. Once full, the
// ring allocates nothing: the newest frame overwrites the oldest slot in place, and a restart
// with frames of the same size writes into the slots it already has.
//
// The sum is 16-bit for N up to 257 (257 * 255 = 65535 still fits, so no add ever
// saturates) and 32-bit above, where 16 bits would overflow once the ring slides.
//
// Frames are 8-bit with any number of channels. Not thread-safe: one capture loop owns one.
class RunningMean {
public:
    // The largest count whose sum of 8-bit values still fits 16 bits.
    static constexpr int kMax16BitCount = 257;

    // One averaging pass. k is the number of passes since the last reset (0 starts afresh),
    // n the number of frames to average (values below 1 count as 1). A pass with k > 0 but
    // no usable buffer (a new run of the loop, a frame of another size or type) starts
    // afresh as if k were 0. Returns the mean of the frames in the buffer as a frame of its
    // own, never shared with the input or with an earlier result that is still held: the
    // memory of a returned mean is only used again once every cv::Mat of it is gone.
    cv::Mat step(const cv::Mat& frame, int k, int n);

    // Forgets every frame and the sum.
    void clear();

    // Whether the last step started afresh (k was 0 or there was nothing to go on from).
    bool restarted() const { return restartedlast; }
    // Number of frames in the buffer, at most the n of the last step.
    int count() const { return framecount; }
    // Number of ring slots, the n the buffer was built for.
    int capacity() const { return static_cast<int>(framebuffer.size()); }
    // The i-th frame of the buffer, 0 being the oldest; valid until the next step.
    const cv::Mat& frame(int i) const;
    // The per-value sum of the buffer's frames (CV_16U or CV_32S, the frames' channels).
    const cv::Mat& sum() const { return sumframe; }

    // The instruction set of the 16-bit pass as the processor runs it now: "AVX2" or "SSE2".
    static const char* pathName();

private:
    enum class Op { Set, Add, Slide };

    void reset(const cv::Mat& frame, int n);
    void resize(int slots);
    void widen();
    void subtractOldest();
    cv::Mat newMean(const cv::Mat& frame);
    void run(Op op, const cv::Mat& frame, cv::Mat& slot, cv::Mat& mean);

    std::vector<cv::Mat> framebuffer;  // the ring; slot storage is made when first filled
    int head = 0;                      // slot of the oldest frame
    int framecount = 0;                // frames in the ring
    cv::Mat sumframe;                  // per-value sum of the frames in the ring
    // Mean frames handed out, reused once released: the loop holds at most the last one or
    // two at a time.
    FramePool meanpool{CV_8UC3, 3};
    bool restartedlast = false;
};

}  // namespace imaging
