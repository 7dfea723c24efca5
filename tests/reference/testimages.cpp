#include "reference/testimages.h"

#include <stdexcept>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace testimages {

namespace {
// Kept in the tree (tests/data); CMake passes its path.
const char* const photographPath = ORVANTIS_TEST_PHOTOGRAPH;
}  // namespace

cv::Mat loadPhotograph() {
    cv::Mat image = cv::imread(photographPath, cv::IMREAD_COLOR);
    if (image.empty()) {
        throw std::runtime_error(std::string("test photograph missing: ") + photographPath);
    }
    return image;
}

cv::Mat realisticFrame(int width, int height) {
    cv::Mat scaled;
    cv::resize(loadPhotograph(), scaled, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    // Sensor noise: a few levels either way, from a fixed seed.
    cv::Mat noise(scaled.size(), CV_16SC3);
    cv::RNG rng(20240611);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    cv::Mat frame;
    cv::add(scaled, noise, frame, cv::noArray(), CV_8U);
    return frame;
}

bool identical(const cv::Mat& a, const cv::Mat& b) {
    return a.size == b.size && a.type() == b.type() &&
           (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

}  // namespace testimages
