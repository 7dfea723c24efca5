#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include <opencv2/core.hpp>

namespace reference {

// The running mean done the plain way: a queue of frame copies, the sum kept per value in
// 64-bit integers, and the mean divided out value by value, truncated.
class RunningMean {
public:
    // k passes since the last reset (0 starts afresh, as does a k > 0 with nothing to go on
    // from), n frames to average. Returns the mean of the frames held.
    cv::Mat step(const cv::Mat& frame, int k, int n);

    std::deque<cv::Mat> frames;  // oldest first
    std::vector<int64_t> sums;   // per value, row by row, channel by channel
};

}  // namespace reference
