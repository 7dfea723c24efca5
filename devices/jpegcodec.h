#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace devices {

// JPEG frames through libjpeg-turbo's TurboJPEG API: what a camera that delivers MJPEG sends,
// and what the simulated camera makes to deliver the same way. One object per thread; each
// keeps its own handle and its last error.
class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Decodes one JPEG into an 8-bit BGR frame. The frame's own buffer is written when it has
    // the size and type already, so a caller can hand back a buffer nobody holds any more.
    // False, with error() saying why, for anything that is not a whole, sound JPEG: a truncated
    // or corrupt frame is never handed on half grey.
    bool decode(const unsigned char* data, std::size_t size, cv::Mat& frame);
    const std::string& error() const { return message; }
    // The size a JPEG's header gives; empty when there is no sound header.
    static cv::Size frameSize(const unsigned char* data, std::size_t size);

    // The largest frame accepted: a corrupt header must not make us allocate gigabytes.
    static constexpr int maxSide = 16384;
    static constexpr std::size_t maxPixels = std::size_t{8192} * 8192;

private:
    bool decodeWith(const unsigned char* data, std::size_t size, cv::Mat& frame);

    void* handle = nullptr;
    std::string message;
};

class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Compresses an 8-bit BGR frame with 4:2:2 chroma, as USB cameras send it; false, with
    // error() saying why, when the library refuses.
    bool encode(const cv::Mat& frame, int quality, std::vector<unsigned char>& jpeg);
    const std::string& error() const { return message; }

private:
    void* handle = nullptr;
    std::string message;
};

}  // namespace devices
