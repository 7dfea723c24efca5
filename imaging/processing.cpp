#include "imaging/processing.h"

#include "imaging/parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ORVANTIS_SSE2 1
#endif

namespace imaging {

namespace {

// Rows mirrored and then taken through the HLS round trip in one go: 8 rows of a 4K frame
// are under 100 kB and stay in cache between the two.
constexpr int chunkRows = 8;

double roundTo2(double value) { return std::round(value * 100.0) / 100.0; }

cv::Range stripeRange(int index, int count, int rows) {
    return {rows * index / count, rows * (index + 1) / count};
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ORVANTIS_SHUFFLE_MIRROR 1
// Mirrors one row of 3-byte pixels, five pixels per byte shuffle. Each load takes the five
// source pixels and the byte before them, so that it never reaches past the row's last
// byte (the row may end where its buffer does); each 16-byte store carries one spare byte,
// which the next store overwrites. The last few pixels, where a load would start before
// the row or a store reach past it, go one by one.
__attribute__((target("ssse3"))) void mirrorRowShuffle(const uchar* src, uchar* dst, int width) {
    const __m128i order = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, -1);
    int x = 0;
    for (; x + 6 <= width; x += 5) {
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * (width - 5 - x) - 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(v, order));
    }
    for (; x < width; ++x) {
        std::memcpy(dst + 3 * x, src + 3 * (width - 1 - x), 3);
    }
}

// Mirrors one row of bytes (a gray row), sixteen at a time. Each load ends at or before the
// row's last byte; the bytes left at the row's end go one by one.
__attribute__((target("ssse3"))) void mirrorGrayRowShuffle(const uchar* src, uchar* dst,
                                                           int width) {
    const __m128i order = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + width - 16 - x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_shuffle_epi8(v, order));
    }
    for (; x < width; ++x) {
        dst[x] = src[width - 1 - x];
    }
}
#endif

// Mirrors `src` (3-byte pixels or bytes) into `dst` of the same size.
void mirror(const cv::Mat& src, cv::Mat& dst, bool flipX, bool flipY, MirrorPath path) {
#ifdef ORVANTIS_SHUFFLE_MIRROR
    // OpenCV mirrors left to right byte by byte, at several times the cost of a copy.
    if (flipX && path == MirrorPath::Ssse3) {
        const auto row = src.channels() == 3 ? mirrorRowShuffle : mirrorGrayRowShuffle;
        for (int y = 0; y < dst.rows; ++y) {
            row(src.ptr<uchar>(flipY ? src.rows - 1 - y : y), dst.ptr<uchar>(y), src.cols);
        }
        return;
    }
#endif
    if (flipX || flipY) {
        cv::flip(src, dst, flipX && flipY ? -1 : flipY ? 0 : 1);
    } else {
        src.copyTo(dst);
    }
}

// Writes rows `rows` of the mirrored frame into `out`; the mirror about the horizontal axis
// takes the matching rows from the other end.
void mirrorRows(const cv::Mat& in, cv::Mat& out, cv::Range rows, bool flipX, bool flipY,
                MirrorPath path) {
    const cv::Mat src =
        flipY ? in.rowRange(in.rows - rows.end, in.rows - rows.start) : in.rowRange(rows);
    cv::Mat dst = out.rowRange(rows);
    mirror(src, dst, flipX, flipY, path);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define ORVANTIS_BYTE_SHUFFLE_TABLE 1
// The range table on a run of bytes, 64 at a time: two two-register byte shuffles cover its
// 256 entries and the top bit of each value picks between them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void lookUpRun(
    uchar* p, std::size_t n, const std::array<uchar, 256>& lut) {
    const __m512i t0 = _mm512_loadu_si512(lut.data());
    const __m512i t1 = _mm512_loadu_si512(lut.data() + 64);
    const __m512i t2 = _mm512_loadu_si512(lut.data() + 128);
    const __m512i t3 = _mm512_loadu_si512(lut.data() + 192);
    for (std::size_t j = 0; j < n; j += 64) {
        const __mmask64 part = n - j >= 64 ? ~__mmask64{0} : (__mmask64{1} << (n - j)) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(part, p + j);
        const __m512i low = _mm512_permutex2var_epi8(t0, v, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, v, t3);
        _mm512_mask_storeu_epi8(p + j, part,
                                _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high));
    }
}
#endif

// The range correction on a run of bytes: v -> g(v) ^ flip, where g is m * v + b in double
// precision truncated toward zero (the stretch), or v - sub (the offset), or the identity.
// SSE2 does the same double operations as the table two lanes at a time, so the results
// are the table's, bit for bit, at a fraction of its cost.
struct RangeArithmetic {
    bool stretch = false;
    double m = 1.0;
    double b = 0.0;
    int sub = 0;
    uchar flip = 0;
};

#ifdef ORVANTIS_SSE2
// The range correction 16 values at a time, for as much of the run as it covers; returns
// where the rest begins.
std::size_t correctRangeSse2(uchar* p, std::size_t n, const RangeArithmetic& a) {
    std::size_t j = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i flip = _mm_set1_epi8(static_cast<char>(a.flip));
    const __m128i sub = _mm_set1_epi8(static_cast<char>(a.sub));
    const __m128d m = _mm_set1_pd(a.m);
    const __m128d b = _mm_set1_pd(a.b);
    // Four 32-bit values -> m * v + b, truncated, as four 32-bit values.
    auto line = [&](__m128i v) {
        const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(v), m), b));
        const __m128i hi =
            _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), m), b));
        return _mm_unpacklo_epi64(lo, hi);
    };
    for (; j + 16 <= n; j += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
        if (a.stretch) {
            const __m128i w0 = _mm_unpacklo_epi8(v, zero);
            const __m128i w1 = _mm_unpackhi_epi8(v, zero);
            const __m128i r0 = _mm_packs_epi32(line(_mm_unpacklo_epi16(w0, zero)),
                                               line(_mm_unpackhi_epi16(w0, zero)));
            const __m128i r1 = _mm_packs_epi32(line(_mm_unpacklo_epi16(w1, zero)),
                                               line(_mm_unpackhi_epi16(w1, zero)));
            v = _mm_packus_epi16(r0, r1);
        } else {
            v = _mm_subs_epu8(v, sub);  // no value lies below sub
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + j), _mm_xor_si128(v, flip));
    }
    return j;
}
#endif

void correctRangeRun(uchar* p, std::size_t n, const RangeArithmetic& a,
                     const std::array<uchar, 256>& lut, RangePath path) {
#ifdef ORVANTIS_BYTE_SHUFFLE_TABLE
    if (path == RangePath::Avx512Vbmi) {
        lookUpRun(p, n, lut);
        return;
    }
#endif
    std::size_t j = 0;
#ifdef ORVANTIS_SSE2
    if (path == RangePath::Sse2) {
        j = correctRangeSse2(p, n, a);
    }
#endif
    for (; j < n; ++j) {
        p[j] = lut[p[j]];
    }
}

}  // namespace

ProcessingPaths fastestPaths() {
    static const ProcessingPaths paths = [] {
        ProcessingPaths fastest;
        fastest.hls = hlsPath();
        if (pathRuns(EqualiserPath::Avx2)) {
            fastest.equaliser = EqualiserPath::Avx2;
        }
        if (pathRuns(MirrorPath::Ssse3)) {
            fastest.mirror = MirrorPath::Ssse3;
        }
        for (const RangePath range : {RangePath::Sse2, RangePath::Avx512Vbmi}) {
            if (pathRuns(range)) {
                fastest.range = range;
            }
        }
        return fastest;
    }();
    return paths;
}

bool pathRuns(MirrorPath path) {
    switch (path) {
        case MirrorPath::OpenCv:
            return true;
#ifdef ORVANTIS_SHUFFLE_MIRROR
        case MirrorPath::Ssse3:
            return cv::checkHardwareSupport(CV_CPU_SSSE3);
#endif
        default:
            return false;
    }
}

bool pathRuns(RangePath path) {
    switch (path) {
        case RangePath::Table:
            return true;
#ifdef ORVANTIS_SSE2
        case RangePath::Sse2:
            return true;
#endif
#ifdef ORVANTIS_BYTE_SHUFFLE_TABLE
        case RangePath::Avx512Vbmi:
            return cv::checkHardwareSupport(CV_CPU_AVX_512BW) &&
                   cv::checkHardwareSupport(CV_CPU_AVX_512VBMI);
#endif
        default:
            return false;
    }
}

uchar scaleValue(double factor, int value) {
    return static_cast<uchar>(std::clamp(factor * value, 0.0, 255.0));
}

double lightnessFromSlider(int position) { return roundTo2(1.0 + (position - 12) / 25.0); }

double saturationFromSlider(int position) { return roundTo2(1.0 + (position - 50) / 50.0); }

cv::Mat grayscale(const cv::Mat& frame) {
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

cv::Mat FrameProcessor::grayscale(const cv::Mat& frame) {
    cv::Mat gray = grays.take(frame.size());
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

cv::Mat FrameProcessor::process(const cv::Mat& frame, const ProcessingSettings& s) {
    CV_Assert(frame.type() == CV_8UC3);
    cv::Mat out = outputs.take(frame.size());
    const int rows = frame.rows;
    if (out.empty()) {
        return out;
    }
    // A few stripes per thread, so that a slower stripe does not hold up the pass.
    const int count = std::min(rows, 4 * std::max(1, cv::getNumThreads()));
    if (!s.apply) {
        parallelFor(
            cv::Range(0, count),
            [&](const cv::Range& r) {
                for (int i = r.start; i < r.end; ++i) {
                    mirrorRows(frame, out, stripeRange(i, count, rows), s.flipX, s.flipY,
                               paths.mirror);
                }
            },
            count);
        return out;
    }

    std::array<uchar, 256> lightnessTable{};
    std::array<uchar, 256> saturationTable{};
    for (int v = 0; v < 256; ++v) {
        lightnessTable[v] = scaleValue(s.lightness, v);
        saturationTable[v] = scaleValue(s.saturation, v);
    }
    const HlsScaling scaling(lightnessTable, saturationTable);

    if (s.ace) {
        // The equaliser looks at whole-frame tiles, so the gray image is made and counted
        // first, part by part while each part's rows are in cache. The gray of the mirrored
        // frame is the mirrored gray of the frame; that leaves the mirroring of the colour
        // rows to the round trip below, where they stay in cache.
        equaliser.prepare(frame.size(), equaliserClipLimit(s.contrast),
                          cv::Size(s.contrast2, s.contrast2), paths.equaliser);
        gray.create(frame.size(), CV_8UC1);
        const int parts = equaliser.parts();
        parallelFor(
            cv::Range(0, parts),
            [&](const cv::Range& r) {
                cv::Mat unmirrored;
                for (int i = r.start; i < r.end; ++i) {
                    const cv::Range rr = equaliser.rowsOf(i);
                    cv::Mat grayRows = gray.rowRange(rr);
                    if (!s.flipX && !s.flipY) {
                        cv::cvtColor(frame.rowRange(rr), grayRows, cv::COLOR_BGR2GRAY);
                    } else {
                        const cv::Range source =
                            s.flipY ? cv::Range(rows - rr.end, rows - rr.start) : rr;
                        cv::cvtColor(frame.rowRange(source), unmirrored, cv::COLOR_BGR2GRAY);
                        mirror(unmirrored, grayRows, s.flipX, s.flipY, paths.mirror);
                    }
                    equaliser.count(i, gray);
                }
            },
            parts);
        equaliser.makeTables(gray);
    }

    const bool range = s.autostretch || s.offsetsub;
    // Under range correction the inversion comes after it, in the same pass.
    const uchar flip = s.invert && !range ? 255 : 0;
    spans.assign(count, ValueSpan());
    parallelFor(
        cv::Range(0, count),
        [&](const cv::Range& r) {
            // The equalised row, made just before the round trip takes it as L.
            std::vector<uchar> lightness(s.ace ? out.cols : 0);
            for (int i = r.start; i < r.end; ++i) {
                const cv::Range rr = stripeRange(i, count, rows);
                for (int y = rr.start; y < rr.end; y += chunkRows) {
                    const cv::Range cr(y, std::min(y + chunkRows, rr.end));
                    mirrorRows(frame, out, cr, s.flipX, s.flipY, paths.mirror);
                    for (int k = cr.start; k < cr.end; ++k) {
                        if (s.ace) {
                            equaliser.equaliseRow(gray.ptr<uchar>(k), k, lightness.data());
                        }
                        hlsRoundTripRow(out.ptr<uchar>(k), out.cols,
                                        s.ace ? lightness.data() : nullptr, scaling, flip, spans[i],
                                        paths.hls);
                    }
                }
            }
        },
        count);

    if (!range) {
        return out;
    }
    int lo = 255;
    int hi = 0;
    for (const ValueSpan& span : spans) {
        lo = std::min<int>(lo, span.lo);
        hi = std::max<int>(hi, span.hi);
    }
    // One table for the range correction and the inversion. Values outside lo..hi do not
    // occur and keep their own value.
    std::array<uchar, 256> lut{};
    bool identity = true;
    for (int v = 0; v < 256; ++v) {
        int w = v;
        if (v >= lo && v <= hi) {
            if (s.autostretch) {
                // A frame without spread has no stretch factor; it stays as it is.
                if (hi > lo) {
                    const double m = 254.0 / (hi - lo);
                    const double b = -m * lo;
                    w = static_cast<int>(m * v + b);
                }
            } else {
                w = v - lo;
            }
        }
        if (s.invert) {
            w = 255 - w;
        }
        lut[v] = static_cast<uchar>(w);
        identity = identity && w == v;
    }
    if (identity) {
        return out;
    }
    RangeArithmetic arithmetic;
    arithmetic.flip = s.invert ? 255 : 0;
    if (s.autostretch) {
        if (hi > lo) {
            arithmetic.stretch = true;
            arithmetic.m = 254.0 / (hi - lo);
            arithmetic.b = -arithmetic.m * lo;
        }
    } else {
        arithmetic.sub = lo;
    }
    parallelFor(
        cv::Range(0, count),
        [&](const cv::Range& r) {
            for (int i = r.start; i < r.end; ++i) {
                // The fresh frame is continuous, so a stripe is one run of bytes.
                cv::Mat part = out.rowRange(stripeRange(i, count, rows));
                correctRangeRun(part.data, part.total() * 3, arithmetic, lut, paths.range);
            }
        },
        count);
    return out;
}

}  // namespace imaging
