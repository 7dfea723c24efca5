#include "imaging/focus.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace imaging {

namespace {

constexpr int smallestSide = 8;

}  // namespace

cv::Rect centreQuarter(cv::Size frame) {
    const int w = frame.width / 2;
    const int h = frame.height / 2;
    return {(frame.width - w) / 2, (frame.height - h) / 2, w, h};
}

cv::Rect focusRegion(cv::Size frame, const cv::Rect& chosen) {
    const cv::Rect cut = chosen & cv::Rect(0, 0, frame.width, frame.height);
    if (cut.width >= smallestSide && cut.height >= smallestSide) return cut;
    return centreQuarter(frame);
}

std::vector<cv::Range> focusStrips(const cv::Rect& region) {
    std::vector<cv::Range> strips;
    if (region.empty()) return strips;
    const double area = static_cast<double>(region.width) * region.height;
    if (area <= focusBudget || region.height <= focusStripRows) {
        strips.emplace_back(region.y, region.y + region.height);
        return strips;
    }
    // Strips of focusStripRows rows, one in each period, centred in it; as many periods as
    // the budget allows.
    const int count = std::max(
        1, static_cast<int>(focusBudget / (static_cast<double>(region.width) * focusStripRows)));
    const int period = region.height / count;
    if (period <= focusStripRows) {
        strips.emplace_back(region.y, region.y + region.height);
        return strips;
    }
    for (int k = 0; k < count; ++k) {
        const int start = region.y + k * period + (period - focusStripRows) / 2;
        strips.emplace_back(start, start + focusStripRows);
    }
    return strips;
}

FocusScore focusScore(const cv::Mat& frame, const cv::Rect& chosen) {
    FocusScore result;
    if (frame.empty() || frame.depth() != CV_8U || (frame.channels() != 1 && frame.channels() != 3))
        return result;
    result.region = focusRegion(frame.size(), chosen);
    // Only pixels with all eight neighbours in the frame are scored.
    const int x0 = std::max(result.region.x, 1);
    const int x1 = std::min(result.region.x + result.region.width, frame.cols - 1);
    if (x1 <= x0) return result;

    double sum = 0.0;
    std::uint64_t pixels = 0;
    cv::Mat gray;
    cv::Mat gx;
    cv::Mat gy;
    for (const cv::Range& strip : focusStrips(result.region)) {
        const int y0 = std::max(strip.start, 1);
        const int y1 = std::min(strip.end, frame.rows - 1);
        if (y1 <= y0) continue;
        // The strip with a ring of one pixel around it, the neighbours of its edge pixels.
        const cv::Rect around(x0 - 1, y0 - 1, x1 - x0 + 2, y1 - y0 + 2);
        if (frame.channels() == 3) {
            cv::cvtColor(frame(around), gray, cv::COLOR_BGR2GRAY);
        } else {
            gray = frame(around);
        }
        // On a part of the frame, a filter reads its real neighbours; the ring is left out.
        cv::Sobel(gray, gx, CV_16S, 1, 0, 3);
        cv::Sobel(gray, gy, CV_16S, 0, 1, 3);
        const cv::Rect inner(1, 1, x1 - x0, y1 - y0);
        sum += gx(inner).dot(gx(inner)) + gy(inner).dot(gy(inner));
        pixels += static_cast<std::uint64_t>(inner.area());
    }
    if (pixels == 0) return result;
    result.score = sum / static_cast<double>(pixels);
    result.pixels = pixels;
    return result;
}

}  // namespace imaging
