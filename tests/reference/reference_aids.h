#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace reference {

// The histogram done the plain way: the luminance from cv::cvtColor of the whole frame, then
// every pixel of the sample's grid (every step-th of every step-th row, from step / 2)
// counted one by one. Luminance first, then blue, green, red; a gray frame has only the first.
struct Counts {
    std::array<std::array<std::uint64_t, 256>, 4> counts{};
    std::uint64_t samples = 0;
};
Counts histogram(const cv::Mat& frame, int step);

// Tenengrad the plain way: on the luminance from cv::cvtColor, the 3 x 3 Sobel sums written
// out for each pixel of the given rows within [x0, x1) that has all its neighbours in the
// frame, Gx² + Gy² summed in double and divided by the pixels counted.
struct Score {
    double score = 0.0;
    std::uint64_t pixels = 0;
};
Score tenengrad(const cv::Mat& frame, int x0, int x1, const std::vector<cv::Range>& rows);

}  // namespace reference
