/*
 * Turns camera and slider values into the text drawn over a frame and finds the frame's largest
 * byte. drawInfoBlock passes an InfoValues through infoLines, which formats the numbers with
 * fixed, and hands each resulting TextLine to drawText, which writes into the caller's frame.
 * frameSaturation is separate from the drawing: it splits the rows into stripes, takes each
 * stripe's maximum with maxOfBytes and merges them in one atomic.
 */
#include "imaging/overlay.h"

#include "imaging/parallel.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>

#include <opencv2/core/hal/intrin.hpp>

namespace imaging {

std::string fixed(double value, int decimals) {
    // std::to_chars writes the point whatever the C library's locale (a decimal-comma locale
    // would make printf write "5,00"), rounded as printf rounds. The largest double has 309
    // digits before the point.
    std::string text(std::numeric_limits<double>::max_exponent10 + 8 + std::max(decimals, 0), '\0');
    // Negative decimals count as 0, here and in the buffer size alike.
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed, std::max(decimals, 0));
    if (result.ec != std::errc()) return {};
    // to_chars writes no terminator, so the end it returns sets the length.
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    // -0.04 and -0.0 both print as "-0.0"; a zero carries no sign on screen.
    if (!text.empty() && text[0] == '-' &&
        text.find_first_of("123456789ainf", 1) == std::string::npos) {
        // The letters in the search set let "-inf" and "-nan" keep their sign, as does any nonzero
        // digit: -0.06 with one decimal stays "-0.1".
        text.erase(0, 1);
    }
    return text;
}

namespace {

// Largest byte of one run of bytes, starting from the given maximum.
uchar maxOfBytes(const uchar* p, std::size_t n, uchar start) {
    std::size_t i = 0;
    uchar m = start;
#if CV_SIMD
    const std::size_t step = cv::v_uint8::nlanes;
    // Four independent maxima advance side by side, so no load waits on the previous one's result;
    // shorter runs go straight to the byte loop.
    if (n >= 4 * step) {
        cv::v_uint8 a = cv::vx_setall_u8(m), b = a, c = a, d = a;
        for (; i + 4 * step <= n; i += 4 * step) {
            a = cv::v_max(a, cv::vx_load(p + i));
            b = cv::v_max(b, cv::vx_load(p + i + step));
            c = cv::v_max(c, cv::vx_load(p + i + 2 * step));
            d = cv::v_max(d, cv::vx_load(p + i + 3 * step));
        }
        m = cv::v_reduce_max(cv::v_max(cv::v_max(a, b), cv::v_max(c, d)));
    }
#endif
    // Takes the bytes after the last full block of four vectors, or the whole run when the vector
    // part did not run.
    for (; i < n; ++i) m = std::max(m, p[i]);
    return m;
}

}  // namespace

int frameSaturation(const cv::Mat& frame) {
    if (frame.empty()) return 0;
    CV_Assert(frame.depth() == CV_8U);
    const int rows = frame.rows;
    const std::size_t rowBytes = static_cast<std::size_t>(frame.cols) * frame.channels();
    std::atomic<int> result{0};
    // Stripes of rows on the pool; all stop early once any has seen 255, since nothing can
    // be larger.
    parallelFor(
        cv::Range(0, rows),
        [&](const cv::Range& r) {
            uchar m = 0;
            auto open = [&] { return m < 255 && result.load(std::memory_order_relaxed) < 255; };
            if (frame.isContinuous()) {
                // Without gaps between rows, up to 64 of them form one run; the limit lets the
                // stripe check for 255 between runs.
                const std::size_t chunkRows = 64;
                for (int y = r.start; y < r.end && open(); y += chunkRows) {
                    const int end = std::min<int>(r.end, y + static_cast<int>(chunkRows));
                    m = maxOfBytes(frame.ptr<uchar>(y), rowBytes * (end - y), m);
                }
            } else {
                for (int y = r.start; y < r.end && open(); ++y) {
                    m = maxOfBytes(frame.ptr<uchar>(y), rowBytes, m);
                }
            }
            int seen = result.load(std::memory_order_relaxed);
            // A failed exchange reloads seen, so the loop ends once another stripe has stored as
            // much: with m = 200 and seen going from 180 to 220, nothing is written.
            while (m > seen && !result.compare_exchange_weak(seen, m)) {
            }
        },
        8);
    return result.load();
}

std::array<TextLine, 6> infoLines(const InfoValues& v) {
    const std::string saturation = v.frmSat >= saturationWarning
                                       ? std::string("Saturation: > 95 % warning!!!")
                                       : "Saturation: " + fixed(100.0 * v.frmSat / 255.0, 2) + " %";
    // An exposure of 0 negates to -0.0, which fixed shows as "0.0"; -5 shows as "5.0".
    return {{
        {{30, 60}, saturation},
        {{30, 30}, "Max. FPS: " + fixed(v.fps, 2)},
        {{30, 90}, "Exposure val: " + fixed(-static_cast<double>(v.exposure), 1)},
        {{30, 120}, "Brightness: " + fixed(v.brightness, 1) + " %"},
        {{30, 150}, "Gain: " + fixed(v.gain, 1)},
        {{30, 180}, "cursor-coordinates: x=" + fixed(v.cursorx, 0) + " y=" + fixed(v.cursory, 0)},
    }};
}

void drawText(cv::Mat& frame, const TextLine& line) {
    cv::putText(frame, line.text, line.org, overlayFont, overlayFontScale, overlayColour,
                overlayTextThickness);
}

void drawInfoBlock(cv::Mat& frame, const InfoValues& values) {
    for (const TextLine& line : infoLines(values)) drawText(frame, line);
}

}  // namespace imaging
