/*
 * Works out a frame's value counts and its sharpness score with plain loops. Both functions first
 * reduce the frame to one gray plane through the same helper, then return their totals with the
 * number of pixels that went in. Nothing is kept between calls.
 */
#include "reference/reference_aids.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace reference {

namespace {

cv::Mat luminance(const cv::Mat& frame) {
    if (frame.channels() == 1) return frame;
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

}  // namespace

Counts histogram(const cv::Mat& frame, int step) {
    Counts c;
    const cv::Mat gray = luminance(frame);
    // Starting at half a step centres the grid: step 4 reads rows 2, 6, 10. The step must be
    // positive, as a step of 0 would never leave the loop.
    for (int y = step / 2; y < frame.rows; y += step) {
        for (int x = step / 2; x < frame.cols; x += step) {
            ++c.counts[0][gray.at<uchar>(y, x)];
            if (frame.channels() == 3) {
                const cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
                for (int k = 0; k < 3; ++k) ++c.counts[static_cast<std::size_t>(k + 1)][p[k]];
            }
            ++c.samples;
        }
    }
    return c;
}

Score tenengrad(const cv::Mat& frame, int x0, int x1, const std::vector<cv::Range>& rows) {
    const cv::Mat gray = luminance(frame);
    const auto g = [&gray](int y, int x) { return static_cast<double>(gray.at<uchar>(y, x)); };
    Score s;
    double sum = 0.0;
    for (const cv::Range& r : rows) {
        for (int y = std::max(r.start, 1); y < std::min(r.end, frame.rows - 1); ++y) {
            for (int x = std::max(x0, 1); x < std::min(x1, frame.cols - 1); ++x) {
                // A vertical edge from 0 to 255 gives gx = 4 * 255 = 1020 and gy = 0, so the pixel
                // adds 1,040,400.
                const double gx = (g(y - 1, x + 1) + 2 * g(y, x + 1) + g(y + 1, x + 1)) -
                                  (g(y - 1, x - 1) + 2 * g(y, x - 1) + g(y + 1, x - 1));
                const double gy = (g(y + 1, x - 1) + 2 * g(y + 1, x) + g(y + 1, x + 1)) -
                                  (g(y - 1, x - 1) + 2 * g(y - 1, x) + g(y - 1, x + 1));
                sum += gx * gx + gy * gy;
                ++s.pixels;
            }
        }
    }
    // With no pixel counted the score stays 0 instead of dividing by zero.
    if (s.pixels > 0) s.score = sum / static_cast<double>(s.pixels);
    return s;
}

}  // namespace reference
