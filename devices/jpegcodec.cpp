#include "devices/jpegcodec.h"

#include <turbojpeg.h>

#include <climits>
#include <cstring>

namespace devices {

namespace {

// The library's text for the last failure of this handle (or of its creation).
std::string lastError(tjhandle handle) {
    const char* text = tjGetErrorStr2(handle);
    return text ? text : "unknown TurboJPEG error";
}

// A warning that leaves the picture whole: stray bytes between two markers, which some cameras
// add to every frame. Every other warning (data ended early, a bad Huffman code, a marker
// where data should be) means part of the picture is missing or wrong.
bool harmlessWarning(const std::string& text) {
    return text.find("extraneous bytes before marker") != std::string::npos;
}

}  // namespace

JpegDecoder::JpegDecoder() : handle(tjInitDecompress()) {
    if (!handle) message = lastError(nullptr);
}

JpegDecoder::~JpegDecoder() {
    if (handle) tjDestroy(handle);
}

bool JpegDecoder::decode(const unsigned char* data, std::size_t size, cv::Mat& frame) {
    if (!handle) {
        // Made anew after a failure, or never made.
        handle = tjInitDecompress();
        if (!handle) {
            message = "no JPEG decoder: " + lastError(nullptr);
            return false;
        }
    }
    if (!decodeWith(data, size, frame)) {
        // A handle that failed half way may carry its state into the next frame (a header
        // read from the frame before, a position in it): the next frame gets a fresh one.
        tjDestroy(handle);
        handle = nullptr;
        return false;
    }
    return true;
}

bool JpegDecoder::decodeWith(const unsigned char* data, std::size_t size, cv::Mat& frame) {
    if (!data || size == 0 || size > ULONG_MAX) {
        message = "empty JPEG frame";
        return false;
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colourspace) != 0) {
        message = lastError(handle);
        return false;
    }
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > maxPixels) {
        message = "JPEG frame of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels is out of range";
        return false;
    }
    if (frame.rows != height || frame.cols != width || frame.type() != CV_8UC3 ||
        !frame.isContinuous()) {
        frame.create(height, width, CV_8UC3);
    }
    const int result = tjDecompress2(handle, data, static_cast<unsigned long>(size), frame.data,
                                     width, static_cast<int>(frame.step[0]), height, TJPF_BGR, 0);
    if (result != 0) {
        message = lastError(handle);
        if (tjGetErrorCode(handle) == TJERR_FATAL || !harmlessWarning(message)) return false;
    }
    message.clear();
    return true;
}

cv::Size JpegDecoder::frameSize(const unsigned char* data, std::size_t size) {
    tjhandle handle = tjInitDecompress();
    if (!handle) return {};
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    const bool read = data && size > 0 && size <= ULONG_MAX &&
                      tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width,
                                          &height, &subsampling, &colourspace) == 0;
    tjDestroy(handle);
    return read ? cv::Size(width, height) : cv::Size();
}

JpegEncoder::JpegEncoder() : handle(tjInitCompress()) {
    if (!handle) message = lastError(nullptr);
}

JpegEncoder::~JpegEncoder() {
    if (handle) tjDestroy(handle);
}

bool JpegEncoder::encode(const cv::Mat& frame, int quality, std::vector<unsigned char>& jpeg) {
    if (!handle) {
        message = "no JPEG encoder: " + message;
        return false;
    }
    if (frame.empty() || frame.type() != CV_8UC3) {
        message = "only 8-bit BGR frames are compressed";
        return false;
    }
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int result = tjCompress2(handle, frame.data, frame.cols, static_cast<int>(frame.step[0]),
                                   frame.rows, TJPF_BGR, &out, &size, TJSAMP_422, quality, 0);
    if (result != 0) {
        message = lastError(handle);
        tjFree(out);
        return false;
    }
    jpeg.assign(out, out + size);
    tjFree(out);
    message.clear();
    return true;
}

}  // namespace devices
