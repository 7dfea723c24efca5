#include "imaging/hlsconvert.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "imaging/cpulevel.h"
#include "imaging/hlskernels.h"

namespace imaging {

namespace {

// The conversions through OpenCV itself, for the pixels that its vector path leaves to its
// scalar code (the last width % 8 of a row) and for machines without the fast path.
void bgrToHlsOpenCv(const uchar* bgr, uchar* hls, int width) {
    const cv::Mat src(1, width, CV_8UC3, const_cast<uchar*>(bgr));
    cv::Mat dst(1, width, CV_8UC3, hls);
    cv::cvtColor(src, dst, cv::COLOR_BGR2HLS);
}

void hlsToBgrOpenCv(const uchar* hls, uchar* bgr, int width) {
    const cv::Mat src(1, width, CV_8UC3, const_cast<uchar*>(hls));
    cv::Mat dst(1, width, CV_8UC3, bgr);
    cv::cvtColor(src, dst, cv::COLOR_HLS2BGR);
}

// The round trip through OpenCV itself, on a copy of the (mirrored) source pixels.
void roundTripOpenCv(const uchar* src, uchar* dst, int width, bool mirrored, const uchar* lightness,
                     const HlsScaling& scaling, uchar flip, ValueSpan& span) {
    thread_local std::vector<uchar> bgr;
    thread_local std::vector<uchar> hls;
    bgr.resize(3 * static_cast<std::size_t>(width));
    hls.resize(bgr.size());
    for (int x = 0; x < width; ++x) {
        const uchar* p = src + 3 * (mirrored ? width - 1 - x : x);
        std::copy(p, p + 3, bgr.data() + 3 * x);
    }
    bgrToHlsOpenCv(bgr.data(), hls.data(), width);
    for (int x = 0; x < width; ++x) {
        uchar* p = hls.data() + 3 * x;
        p[1] = scaling.lightness[lightness ? lightness[x] : p[1]];
        p[2] = scaling.saturation[p[2]];
    }
    hlsToBgrOpenCv(hls.data(), dst, width);
    for (int i = 0; i < 3 * width; ++i) {
        span.lo = std::min(span.lo, dst[i]);
        span.hi = std::max(span.hi, dst[i]);
        dst[i] ^= flip;
    }
}

// A float multiplier m that gives the table as min(int(float(v) * m), 255) for every v, within
// a few steps of float precision from the factor it was made of.
std::optional<float> multiplierOf(const std::array<uchar, 256>& table, double factor) {
    if (!(factor >= 0.0 && factor <= 256.0)) return std::nullopt;
    auto gives = [&](float m) {
        for (int v = 0; v < 256; ++v) {
            const int product = static_cast<int>(static_cast<float>(v) * m);
            if (std::min(product, 255) != table[v]) return false;
        }
        return true;
    };
    float below = static_cast<float>(factor);
    float above = below;
    for (int step = 0; step < 4; ++step) {
        if (gives(below)) return below;
        if (gives(above)) return above;
        below = std::nextafter(below, 0.f);
        above = std::nextafter(above, 512.f);
    }
    return std::nullopt;
}

#ifdef ORVANTIS_HLS_KERNELS

// The kernels against cv::cvtColor on 2^18 colours spread over the whole cube,
// each byte triple taken once as BGR and once as HLS.
bool agreesWithOpenCv() {
    constexpr int width = 4096;
    constexpr int rows = 64;
    cv::Mat colours(rows, width, CV_8UC3);
    uchar* p = colours.ptr();
    for (unsigned i = 0; i < rows * width; ++i, p += 3) {
        const unsigned t = i * 64 + (i * 37) % 64;
        p[0] = static_cast<uchar>(t);
        p[1] = static_cast<uchar>(t >> 8);
        p[2] = static_cast<uchar>(t >> 16);
    }
    cv::Mat expectedHls;
    cv::Mat expectedBgr;
    cv::cvtColor(colours, expectedHls, cv::COLOR_BGR2HLS);
    cv::cvtColor(colours, expectedBgr, cv::COLOR_HLS2BGR);
    cv::Mat hls(colours.size(), CV_8UC3);
    cv::Mat bgr(colours.size(), CV_8UC3);
    for (int y = 0; y < rows; ++y) {
        hlskernels::bgrToHlsAvx2(colours.ptr(y), hls.ptr(y), width);
        hlskernels::hlsToBgrAvx2(colours.ptr(y), bgr.ptr(y), width);
    }
    return cv::norm(hls, expectedHls, cv::NORM_INF) == 0 &&
           cv::norm(bgr, expectedBgr, cv::NORM_INF) == 0;
}

#endif  // ORVANTIS_HLS_KERNELS

}  // namespace

HlsScaling::HlsScaling() {
    for (int v = 0; v < 256; ++v) {
        lightness[v] = saturation[v] = static_cast<uchar>(v);
        lightnessUnit[v] = saturationUnit[v] = static_cast<float>(v) * (1.f / 255.f);
    }
}

HlsScaling::HlsScaling(const std::array<uchar, 256>& l, const std::array<uchar, 256>& s)
    : lightness(l), saturation(s) {
    for (int v = 0; v < 256; ++v) {
        lightnessUnit[v] = static_cast<float>(l[v]) * (1.f / 255.f);
        saturationUnit[v] = static_cast<float>(s[v]) * (1.f / 255.f);
        identity = identity && l[v] == v && s[v] == v;
    }
}

HlsScaling HlsScaling::byFactors(double l, double s) {
    std::array<uchar, 256> lightnessTable{};
    std::array<uchar, 256> saturationTable{};
    for (int v = 0; v < 256; ++v) {
        lightnessTable[v] = scaleByFactor(l, v);
        saturationTable[v] = scaleByFactor(s, v);
    }
    HlsScaling scaling(lightnessTable, saturationTable);
    const std::optional<float> lightnessMultiplier = multiplierOf(lightnessTable, l);
    const std::optional<float> saturationMultiplier = multiplierOf(saturationTable, s);
    if (lightnessMultiplier && saturationMultiplier) {
        scaling.multiplied = true;
        scaling.lightnessMultiplier = *lightnessMultiplier;
        scaling.saturationMultiplier = *saturationMultiplier;
    }
    return scaling;
}

bool hlsPathRuns(HlsPath path) {
    switch (path) {
        case HlsPath::OpenCv:
            return true;
#ifdef ORVANTIS_HLS_KERNELS
        case HlsPath::Avx2:
            return cpuRuns(CpuLevel::Avx2);
#endif
        default:
            return false;
    }
}

const char* pathName(HlsPath path) { return path == HlsPath::Avx2 ? "AVX2" : "OpenCV"; }

HlsPath hlsPath() {
    static const HlsPath path = [] {
#ifdef ORVANTIS_HLS_KERNELS
        // OpenCV takes its AVX2 path exactly when it sees AVX2 (which implies FMA to it).
        if (hlsPathRuns(HlsPath::Avx2) && agreesWithOpenCv()) {
            return HlsPath::Avx2;
        }
#endif
        return HlsPath::OpenCv;
    }();
    return path;
}

// The kernels take the whole eight-pixel groups of a row; OpenCV's vector path leaves
// the rest to its scalar code, and so do we, by handing it to cv::cvtColor.

void bgrToHlsRow(const uchar* bgr, uchar* hls, int width, HlsPath path) {
    int done = 0;
#ifdef ORVANTIS_HLS_KERNELS
    if (path != HlsPath::OpenCv) {
        done = width & ~7;
        hlskernels::bgrToHlsAvx2(bgr, hls, done);
    }
#endif
    if (done < width) {
        bgrToHlsOpenCv(bgr + 3 * done, hls + 3 * done, width - done);
    }
}

void hlsToBgrRow(const uchar* hls, uchar* bgr, int width, HlsPath path) {
    int done = 0;
#ifdef ORVANTIS_HLS_KERNELS
    if (path != HlsPath::OpenCv) {
        done = width & ~7;
        hlskernels::hlsToBgrAvx2(hls, bgr, done);
    }
#endif
    if (done < width) {
        hlsToBgrOpenCv(hls + 3 * done, bgr + 3 * done, width - done);
    }
}

void hlsRoundTripRow(const uchar* src, uchar* dst, int width, bool mirrored, const uchar* lightness,
                     const HlsScaling& scaling, uchar flip, ValueSpan& span, HlsPath path) {
    int done = 0;
#ifdef ORVANTIS_HLS_KERNELS
    if (path != HlsPath::OpenCv) {
        done = width & ~7;
        hlskernels::roundTripAvx2(src, dst, width, mirrored, lightness, scaling, flip, span);
    }
#endif
    if (done < width) {
        // Mirrored, the rest of the output comes from the first source pixels.
        roundTripOpenCv(mirrored ? src : src + 3 * done, dst + 3 * done, width - done, mirrored,
                        lightness ? lightness + done : nullptr, scaling, flip, span);
    }
}

}  // namespace imaging
