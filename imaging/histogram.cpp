/*
 * Counts the byte values of a frame on a sparse grid of its pixels and condenses one channel's
 * counts into a mean, a maximum and the shares at both ends. histogram takes the spacing from
 * histogramStep, lets the colour or the gray counter fill two sets of counts, and adds the second
 * to the first. summarise works on that result alone, without the frame.
 */
#include "imaging/histogram.h"

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

using Counts = std::array<std::array<std::uint32_t, 256>, 4>;

// Neighbouring pixels go to two sets of counts, merged at the end: a flat frame, whose pixels
// all hit the same bin, then waits on two increments at a time rather than one.
void countColour(const cv::Mat& frame, int step, Counts& a, Counts& b) {
    const int first = step / 2;
    const std::size_t stride = 3 * static_cast<std::size_t>(step);
    // Rounds up, so a last partial step still counts when its pixel is inside the row: 10 columns
    // at step 3 give (10 - 1 + 2) / 3 = 3 samples, at columns 1, 4 and 7.
    const int across = (frame.cols - first + step - 1) / step;
    for (int y = first; y < frame.rows; y += step) {
        const uchar* p = frame.ptr<uchar>(y) + 3 * first;
        int i = 0;
        for (; i + 1 < across; i += 2, p += 2 * stride) {
            const uchar* q = p + stride;
            ++a[0][luminanceOf(p[0], p[1], p[2])];
            ++a[1][p[0]];
            ++a[2][p[1]];
            ++a[3][p[2]];
            ++b[0][luminanceOf(q[0], q[1], q[2])];
            ++b[1][q[0]];
            ++b[2][q[1]];
            ++b[3][q[2]];
        }
        if (i < across) {
            ++a[0][luminanceOf(p[0], p[1], p[2])];
            ++a[1][p[0]];
            ++a[2][p[1]];
            ++a[3][p[2]];
        }
    }
}

void countGray(const cv::Mat& frame, int step, Counts& a, Counts& b) {
    const int first = step / 2;
    const int across = (frame.cols - first + step - 1) / step;
    for (int y = first; y < frame.rows; y += step) {
        const uchar* p = frame.ptr<uchar>(y) + first;
        int i = 0;
        for (; i + 1 < across; i += 2, p += 2 * step) {
            ++a[0][p[0]];
            ++b[0][p[step]];
        }
        if (i < across) ++a[0][p[0]];
    }
}

}  // namespace

int histogramStep(cv::Size size) {
    if (size.width <= 0 || size.height <= 0) return 1;
    // The truncated root can start too low, and the loop below raises it: 1920 x 1080 starts at 3,
    // whose 640 x 360 samples exceed the budget, and ends at 4 with 480 x 270 = 129600.
    int step = std::max(
        1, static_cast<int>(std::sqrt(static_cast<double>(size.area()) / histogramBudget)));
    const auto samples = [&size](int s) {
        const int first = s / 2;
        return static_cast<double>((size.width - first + s - 1) / s) *
               ((size.height - first + s - 1) / s);
    };
    while (samples(step) > histogramBudget) ++step;
    return step;
}

Histogram histogram(const cv::Mat& frame) {
    Histogram h;
    if (frame.empty() || frame.depth() != CV_8U || (frame.channels() != 1 && frame.channels() != 3))
        return h;
    h.step = histogramStep(frame.size());
    Counts other{};
    if (frame.channels() == 3) {
        countColour(frame, h.step, h.counts, other);
        h.channels = 4;
    } else {
        countGray(frame, h.step, h.counts, other);
        h.channels = 1;
    }
    for (int c = 0; c < h.channels; ++c) {
        for (int v = 0; v < 256; ++v) h.counts[c][v] += other[c][v];
    }
    // Must follow the same grid as the counting loops, so that each filled channel's counts add up
    // to samples, the divisor in summarise.
    const int first = h.step / 2;
    h.samples = static_cast<std::uint32_t>(((frame.cols - first + h.step - 1) / h.step) *
                                           ((frame.rows - first + h.step - 1) / h.step));
    return h;
}

ChannelSummary summarise(const Histogram& h, int channel) {
    ChannelSummary s;
    // Also keeps the divisions below from dividing by zero.
    if (channel < 0 || channel >= h.channels || h.samples == 0) return s;
    const auto& c = h.counts[static_cast<std::size_t>(channel)];
    double sum = 0.0;
    for (int v = 0; v < 256; ++v) {
        sum += static_cast<double>(v) * c[v];
        // Values rise, so the last bin with a count is the maximum.
        if (c[v] > 0) s.maximum = v;
    }
    s.mean = sum / h.samples;
    s.shareAt0 = static_cast<double>(c[0]) / h.samples;
    s.shareAt255 = static_cast<double>(c[255]) / h.samples;
    return s;
}

}  // namespace imaging
