#pragma once

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

namespace imaging {

// The histogram of a camera frame as it comes, on a sample of it: every step-th pixel of
// every step-th row, the grid starting half a step in from the top left corner. The step is
// the smallest whose grid holds at most histogramBudget pixels, so the cost is the same for
// every frame size and a small frame is counted whole.
inline constexpr int histogramBudget = 1 << 17;

// The histogram's channels: the luminance (as OpenCV's BGR to gray conversion computes it),
// then blue, green and red. A one-channel frame has its own values as its luminance and no
// colour channels.
enum HistogramChannel { luminance = 0, blue = 1, green = 2, red = 3 };

struct Histogram {
    std::array<std::array<std::uint32_t, 256>, 4> counts{};
    int channels = 0;           // 4 for a colour frame, 1 for a gray one, 0 for none
    std::uint32_t samples = 0;  // pixels in the sample
    int step = 1;               // the sample's grid spacing in pixels
};

// What the record keeps of one channel of the sample.
struct ChannelSummary {
    double mean = 0.0;
    int maximum = 0;
    double shareAt0 = 0.0;  // pixels at 0 over the pixels in the sample, 0 to 1
    double shareAt255 = 0.0;
};

// The luminance of one pixel as cv::cvtColor's BGR to gray conversion of 8-bit frames gives
// it: 15-bit fixed-point weights, rounded to nearest (equal to it for all 2^24 colours).
inline int luminanceOf(int b, int g, int r) {
    return (b * 3735 + g * 19235 + r * 9798 + (1 << 14)) >> 15;
}

// The sample's grid spacing for a frame of this size.
int histogramStep(cv::Size size);

// The histogram of an 8-bit frame with one or three channels (blue, green, red); for any
// other frame an empty one (channels 0).
Histogram histogram(const cv::Mat& frame);

// One channel's summary, from its counts alone; all zero for an empty histogram.
ChannelSummary summarise(const Histogram& h, int channel);

}  // namespace imaging
