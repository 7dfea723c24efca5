#pragma once

#include <opencv2/core.hpp>

// Real pictures for tests and benchmarks.
namespace testimages {

// An immunohistochemistry microscope photograph (8-bit BGR, 512 x 512), kept in
// tests/data with its source and licence. Throws std::runtime_error naming the file when it
// is missing.
cv::Mat loadPhotograph();

// A camera-like BGR frame of the given size made from the photograph: cubic upscaling plus
// mild sensor noise from a fixed seed, so every call gives the same frame.
cv::Mat realisticFrame(int width = 3840, int height = 2160);

// Whether two frames have the same size, type and every value.
bool identical(const cv::Mat& a, const cv::Mat& b);

}  // namespace testimages
