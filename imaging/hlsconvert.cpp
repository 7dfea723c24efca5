#include "imaging/hlsconvert.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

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

void roundTripOpenCv(uchar* bgr, int width, const uchar* lightness, const HlsScaling& scaling,
                     uchar flip, ValueSpan& span) {
    thread_local std::vector<uchar> hls;
    hls.resize(3 * static_cast<std::size_t>(width));
    bgrToHlsOpenCv(bgr, hls.data(), width);
    for (int x = 0; x < width; ++x) {
        uchar* p = hls.data() + 3 * x;
        p[1] = scaling.lightness[lightness ? lightness[x] : p[1]];
        p[2] = scaling.saturation[p[2]];
    }
    hlsToBgrOpenCv(hls.data(), bgr, width);
    for (int i = 0; i < 3 * width; ++i) {
        span.lo = std::min(span.lo, bgr[i]);
        span.hi = std::max(span.hi, bgr[i]);
        bgr[i] ^= flip;
    }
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

bool hlsPathRuns(HlsPath path) {
    switch (path) {
        case HlsPath::OpenCv:
            return true;
#ifdef ORVANTIS_HLS_KERNELS
        case HlsPath::Avx2:
            return cv::checkHardwareSupport(CV_CPU_AVX2) && cv::checkHardwareSupport(CV_CPU_FMA3);
#endif
        default:
            return false;
    }
}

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

void hlsRoundTripRow(uchar* bgr, int width, const uchar* lightness, const HlsScaling& scaling,
                     uchar flip, ValueSpan& span, HlsPath path) {
    int done = 0;
#ifdef ORVANTIS_HLS_KERNELS
    if (path != HlsPath::OpenCv) {
        done = width & ~7;
        hlskernels::roundTripAvx2(bgr, done, lightness, scaling, flip, span);
    }
#endif
    if (done < width) {
        roundTripOpenCv(bgr + 3 * done, width - done, lightness ? lightness + done : nullptr,
                        scaling, flip, span);
    }
}

}  // namespace imaging
