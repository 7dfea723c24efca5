#pragma once

#include <array>

#include <opencv2/core.hpp>

namespace imaging {

// OpenCV's 8-bit HLS conversions (COLOR_BGR2HLS and COLOR_HLS2BGR, hue 0..180), one row at a
// time, with results identical to cv::cvtColor's on the same machine and several times
// faster. cv::cvtColor goes through float HLS math whose roundings depend on the code path it
// takes; the vector path here repeats the operations of its AVX2 path one for one, fused
// multiply-adds where it has them and nowhere else. Where that is not the path OpenCV takes,
// the rows go to cv::cvtColor itself.

enum class HlsPath {
    OpenCv,  // cv::cvtColor
    Avx2,    // our own, eight pixels at a time
};

// The path taken here: Avx2 where the processor runs it (so OpenCV takes its AVX2 path too)
// and it agreed with cv::cvtColor on a probe of colours at first use (a differently built
// OpenCV rounds differently and gets cv::cvtColor instead).
HlsPath hlsPath();
// Whether the processor has the instructions that `path` needs, as OpenCV sees them
// (cpulevel.h): with AVX2 switched off, OpenCV no longer takes its AVX2 path, nor do we.
bool hlsPathRuns(HlsPath path);
// "OpenCV", "AVX2".
const char* pathName(HlsPath path);

// The width-pixel row `bgr` to HLS in `hls` (both 3 bytes a pixel), as COLOR_BGR2HLS.
void bgrToHlsRow(const uchar* bgr, uchar* hls, int width, HlsPath path = hlsPath());
// The width-pixel row `hls` to BGR in `bgr`, as COLOR_HLS2BGR.
void hlsToBgrRow(const uchar* hls, uchar* bgr, int width, HlsPath path = hlsPath());

// One S or L value scaled by a factor: the product in double precision, limited to 0..255
// and truncated toward zero.
inline uchar scaleByFactor(double factor, int value) {
    const double scaled = factor * value;
    return static_cast<uchar>(scaled < 0.0 ? 0.0 : scaled > 255.0 ? 255.0 : scaled);
}

// The change between the two conversions of a round trip: L and S each through a table.
struct HlsScaling {
    HlsScaling();  // both tables the identity
    HlsScaling(const std::array<uchar, 256>& lightness, const std::array<uchar, 256>& saturation);
    // The tables of two factors (scaleByFactor). Where a float multiplier m gives a table
    // exactly (checked on all 256 values) for both, the fast path multiplies instead of
    // looking up. Most factors have one; a few (1.16, for one) have none, because a product in
    // double precision lands on a whole number for some values and just below it for others.
    static HlsScaling byFactors(double lightness, double saturation);

    std::array<uchar, 256> lightness{};
    std::array<uchar, 256> saturation{};
    // The tables' values as the back conversion takes them in, v * (1/255) in float: looked
    // up, they spare the fast path a conversion and a product.
    std::array<float, 256> lightnessUnit{};
    std::array<float, 256> saturationUnit{};
    bool identity = true;
    // When `multiplied`: table[v] == min(int(float(v) * multiplier), 255) for every v.
    bool multiplied = false;
    float lightnessMultiplier = 1.f;
    float saturationMultiplier = 1.f;
};

// The values one round trip wrote, before any inversion: the smallest and the largest.
struct ValueSpan {
    uchar lo = 255;
    uchar hi = 0;
};

// The width-pixel row `src` (or, `mirrored`, that row read from its right end to its left)
// into `dst` through BGR -> HLS -> scaling -> BGR, then every value xor `flip` (0 or 255).
// With `lightness` given, its row of values replaces L before the scaling. The result equals
// the mirror, cv::cvtColor to HLS, the tables, cv::cvtColor back, and the flip; the span of
// the written values before the flip is merged into `span`. `dst` may be `src` itself when
// the row is not mirrored; it is written only where it lies.
void hlsRoundTripRow(const uchar* src, uchar* dst, int width, bool mirrored, const uchar* lightness,
                     const HlsScaling& scaling, uchar flip, ValueSpan& span,
                     HlsPath path = hlsPath());

}  // namespace imaging
