#include "devices/simulatedlens.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace devices {

namespace {

constexpr double sharpest = 0.25;  // below this the picture stays as it is
// The direct blur is used up to this sigma; beyond, the copy is shrunk by floor(sigma / it).
constexpr double directUpTo = 2.5;

}  // namespace

double defocusSigma(double steps, int width) {
    return std::abs(steps) * defocusPerStep * std::max(width, 1) / 3840.0;
}

void lensBlur(const cv::Mat& src, cv::Mat& dst, double sigma) {
    if (!(sigma >= sharpest) || src.empty()) {
        if (dst.data != src.data) src.copyTo(dst);
        return;
    }
    const int factor = std::max(1, static_cast<int>(sigma / directUpTo));
    if (factor == 1 || src.cols < 4 * factor || src.rows < 4 * factor) {
        cv::GaussianBlur(src, dst, cv::Size(), sigma, sigma, cv::BORDER_REFLECT);
        return;
    }
    // Shrinking averages blocks of factor × factor pixels and enlarging interpolates between
    // their centres: between them they blur by about factor / 2, which the Gaussian on the
    // small copy leaves out. A picture that is no whole number of blocks is mirrored out to
    // one, so that every block centre stays where it is.
    const double rest =
        std::sqrt(std::max(sigma * sigma - factor * factor / 4.0, 0.25 * factor * factor)) / factor;
    const int right = (factor - src.cols % factor) % factor;
    const int bottom = (factor - src.rows % factor) % factor;
    cv::Mat whole = src;
    if (right > 0 || bottom > 0)
        cv::copyMakeBorder(src, whole, 0, bottom, 0, right, cv::BORDER_REFLECT);
    cv::Mat small;
    cv::resize(whole, small, cv::Size(whole.cols / factor, whole.rows / factor), 0, 0,
               cv::INTER_AREA);
    cv::GaussianBlur(small, small, cv::Size(), rest, rest, cv::BORDER_REFLECT);
    if (right == 0 && bottom == 0) {
        cv::resize(small, dst, src.size(), 0, 0, cv::INTER_LINEAR);
        return;
    }
    cv::Mat large;
    cv::resize(small, large, whole.size(), 0, 0, cv::INTER_LINEAR);
    large(cv::Rect(0, 0, src.cols, src.rows)).copyTo(dst);
}

void drawDefocused(cv::Mat& frame, const cv::Rect& area, double sigma,
                   const std::function<void(cv::Mat& part, cv::Point offset)>& draw) {
    const int margin = static_cast<int>(std::ceil(3.0 * sigma)) + 2;
    const cv::Rect around = cv::Rect(area.x - margin, area.y - margin, area.width + 2 * margin,
                                     area.height + 2 * margin) &
                            cv::Rect(0, 0, frame.cols, frame.rows);
    if (around.empty()) return;
    cv::Mat part = frame(around);
    if (!(sigma >= sharpest)) {
        draw(part, around.tl());
        return;
    }
    const cv::Mat before = part.clone();
    draw(part, around.tl());
    // Only the change is blurred: the picture under it was blurred before.
    cv::Mat change;
    cv::subtract(part, before, change, cv::noArray(), CV_16S);
    lensBlur(change, change, sigma);
    cv::add(before, change, part, cv::noArray(), frame.depth());
}

const cv::Mat& Defocused::of(const cv::Mat& sharp, double sigma) {
    if (!(sigma >= sharpest)) return sharp;
    if (made != sigma || source.data != sharp.data || source.size() != sharp.size()) {
        lensBlur(sharp, blurred, sigma);
        source = sharp;
        made = sigma;
    }
    return blurred;
}

}  // namespace devices
