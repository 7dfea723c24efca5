#pragma once

#include <opencv2/core.hpp>

// Real pictures for tests and benchmarks.
namespace testimages {

// An immunohistochemistry microscope photograph (8-bit BGR, 512 x 512), kept in
// tests/data with its source and licence. Throws std::runtime_error naming the file when it
// is missing.
cv::Mat loadPhotograph();

// Whether this is a sanitizer build, which runs many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif

// The camera's frame size (3840 x 2160) for cases that want a real camera frame; a quarter
// of it each way in sanitizer builds, where such cases only need a frame split over
// threads and chunks, not 4K itself.
inline constexpr int cameraWidth = sanitized ? 960 : 3840;
inline constexpr int cameraHeight = sanitized ? 540 : 2160;

// A camera-like BGR frame of the given size made from the photograph: cubic upscaling plus
// mild sensor noise from a fixed seed, so every call gives the same frame.
cv::Mat realisticFrame(int width = cameraWidth, int height = cameraHeight);

// Whether two frames have the same size, type and every value.
bool identical(const cv::Mat& a, const cv::Mat& b);

}  // namespace testimages
