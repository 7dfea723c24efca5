/*
 * Runs a frame through a fixed chain: flips, then saturation and lightness in HLS, then the range
 * step, inversion and gray conversion. The order matters, since each step rounds or clips what the
 * next one reads. The helpers change the matrix they are given, while the whole chain works on a
 * copy and leaves the caller's frame alone.
 */
#include "reference/reference_processing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace reference {

void scaleChannel(cv::Mat& channel, double factor) {
    for (int y = 0; y < channel.rows; ++y) {
        for (int x = 0; x < channel.cols; ++x) {
            uchar& v = channel.at<uchar>(y, x);
            double p = factor * static_cast<double>(v);
            if (p < 0.0) {
                p = 0.0;
            }
            if (p > 255.0) {
                p = 255.0;
            }
            // Truncated, not rounded: 101 * 1.5 = 151.5 becomes 151.
            v = static_cast<uchar>(std::trunc(p));
        }
    }
}

void correctRange(cv::Mat& frame, bool autostretch) {
    // One channel over the same pixel data, so writes reach the frame, and all colours share one
    // minimum and maximum.
    cv::Mat values = frame.reshape(1);
    int lo = 255;
    int hi = 0;
    for (int y = 0; y < values.rows; ++y) {
        for (int x = 0; x < values.cols; ++x) {
            const int v = values.at<uchar>(y, x);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    if (autostretch && hi == lo) {
        return;  // no spread, no stretch factor
    }
    // The stretch ends at 254: with lo 50 and hi 177, m is 2 and b is -100, so 50 becomes 0 and
    // 177 becomes 254.
    const double m = autostretch ? 254.0 / (hi - lo) : 0.0;
    const double b = -m * lo;
    for (int y = 0; y < values.rows; ++y) {
        for (int x = 0; x < values.cols; ++x) {
            uchar& v = values.at<uchar>(y, x);
            if (autostretch) {
                v = static_cast<uchar>(std::trunc(m * static_cast<double>(v) + b));
            } else {
                v = static_cast<uchar>(v - lo);
            }
        }
    }
}

void invert(cv::Mat& frame) {
    cv::Mat values = frame.reshape(1);
    for (int y = 0; y < values.rows; ++y) {
        for (int x = 0; x < values.cols; ++x) {
            uchar& v = values.at<uchar>(y, x);
            v = static_cast<uchar>(255 - v);
        }
    }
}

namespace {

// The gray-scale step, last of all when it is on.
cv::Mat finished(const cv::Mat& out, const imaging::ProcessingSettings& s) {
    if (!s.grayscale) {
        return out;
    }
    cv::Mat gray;
    cv::cvtColor(out, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

}  // namespace

cv::Mat process(const cv::Mat& frame, const imaging::ProcessingSettings& s) {
    cv::Mat out = frame.clone();
    if (s.flipX) {
        cv::flip(out, out, 1);
    }
    if (s.flipY) {
        cv::flip(out, out, 0);
    }
    if (!s.apply) {
        return finished(out, s);
    }
    cv::Mat hls;
    // Channel 1 is lightness and channel 2 saturation; the hue in channel 0 is left as it is.
    cv::cvtColor(out, hls, cv::COLOR_BGR2HLS);
    std::vector<cv::Mat> channels;
    cv::split(hls, channels);
    if (s.ace) {
        cv::Mat gray;
        cv::cvtColor(out, gray, cv::COLOR_BGR2GRAY);
        cv::Ptr<cv::CLAHE> clahe =
            cv::createCLAHE(s.contrast / 10.0, cv::Size(s.contrast2, s.contrast2));
        // The equalised gray replaces the HLS lightness, so the lightness factor below scales this
        // result.
        clahe->apply(gray, channels[1]);
    }
    scaleChannel(channels[2], s.saturation);
    scaleChannel(channels[1], s.lightness);
    cv::merge(channels, hls);
    cv::cvtColor(hls, out, cv::COLOR_HLS2BGR);
    // With both switches on, the stretch wins; it already takes the minimum to 0.
    if (s.autostretch || s.offsetsub) {
        correctRange(out, s.autostretch);
    }
    if (s.invert) {
        invert(out);
    }
    return finished(out, s);
}

}  // namespace reference
