/*
 * Averages the latest frames over a sliding window. Each step subtracts the frames that drop out
 * and adds the new one, so the totals must match the queued frames exactly: the queue and the sums
 * change together.
 */
#include "reference/reference_averaging.h"

#include <algorithm>

namespace reference {

namespace {

// Visits every value of an 8-bit frame in row order with its running index.
template <typename F>
void eachValue(const cv::Mat& m, F f) {
    const int rowlen = m.cols * m.channels();
    for (int y = 0; y < m.rows; ++y) {
        const uint8_t* p = m.ptr<uint8_t>(y);
        for (int x = 0; x < rowlen; ++x) f(static_cast<size_t>(y) * rowlen + x, p[x]);
    }
}

}  // namespace

cv::Mat RunningMean::step(const cv::Mat& frame, int k, int n) {
    CV_Assert(frame.depth() == CV_8U && frame.dims == 2);
    n = std::max(n, 1);
    const bool fits = !frames.empty() && frames.front().size() == frame.size() &&
                      frames.front().channels() == frame.channels();
    // Another size or channel count changes which value each index of sums stands for, so the old
    // totals cannot go on.
    if (k <= 0 || !fits) {
        frames.clear();
        sums.assign(frame.total() * frame.channels(), 0);
    }
    // Sliding: the oldest frame leaves before the new one comes in.
    while (static_cast<int>(frames.size()) >= n) {
        eachValue(frames.front(), [&](size_t i, uint8_t v) { sums[i] -= v; });
        frames.pop_front();
    }
    // A deep copy, because the values subtracted later must be the very ones added now, even if
    // the caller reuses its buffer.
    frames.push_back(frame.clone());
    eachValue(frame, [&](size_t i, uint8_t v) { sums[i] += v; });

    cv::Mat mean(frame.size(), frame.type());
    // At least 1 after the push. Values 10 and 11 sum to 21, and 21 / 2 gives 10.
    const int64_t count = static_cast<int64_t>(frames.size());
    const int rowlen = frame.cols * frame.channels();
    for (int y = 0; y < mean.rows; ++y) {
        uint8_t* p = mean.ptr<uint8_t>(y);
        for (int x = 0; x < rowlen; ++x)
            p[x] = static_cast<uint8_t>(sums[static_cast<size_t>(y) * rowlen + x] / count);
    }
    return mean;
}

}  // namespace reference
