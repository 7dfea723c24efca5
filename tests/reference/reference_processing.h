#pragma once

#include <opencv2/core.hpp>

#include "imaging/processing.h"

// Frame processing written out step by step, value by value, in double precision: the
// oracle that the fast production code must match bit for bit.
namespace reference {

cv::Mat process(const cv::Mat& frame, const imaging::ProcessingSettings& settings);

// The steps on their own, for the benchmarks.
void scaleChannel(cv::Mat& channel, double factor);
void correctRange(cv::Mat& frame, bool autostretch);
void invert(cv::Mat& frame);

}  // namespace reference
