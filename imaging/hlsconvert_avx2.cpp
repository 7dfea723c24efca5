// The HLS conversions eight pixels at a time with AVX2: the operations of cv::cvtColor's
// AVX2 path one for one, in its order, fused multiply-adds exactly where it has them.

#include <algorithm>
#include <cfloat>

#include "imaging/hlskernels.h"

#ifdef ORVANTIS_HLS_KERNELS

#include <immintrin.h>

#define ORVANTIS_AVX2 __attribute__((target("avx2,fma")))

namespace imaging::hlskernels {

namespace {

// Eight pixels of three 8-bit channels, each channel as eight 32-bit values.
struct Pixels {
    __m256i c0;
    __m256i c1;
    __m256i c2;
};

// Reads exactly the 24 bytes of eight pixels; `reversed`, the pixels last to first.
template <bool reversed = false>
ORVANTIS_AVX2 inline Pixels loadPixels(const uchar* p) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    // Channel by channel: pixels 0..3 from bytes 0..11 of the first load, 4..7 from bytes
    // 4..15 of the second; reversed, pixels 7..4 from the second and 3..0 from the first.
    __m128i a;
    __m128i b;
    if constexpr (reversed) {
        a = _mm_shuffle_epi8(
            second, _mm_setr_epi8(13, 10, 7, 4, 14, 11, 8, 5, 15, 12, 9, 6, -1, -1, -1, -1));
        b = _mm_shuffle_epi8(first,
                             _mm_setr_epi8(9, 6, 3, 0, 10, 7, 4, 1, 11, 8, 5, 2, -1, -1, -1, -1));
    } else {
        a = _mm_shuffle_epi8(first,
                             _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1));
        b = _mm_shuffle_epi8(
            second, _mm_setr_epi8(4, 7, 10, 13, 5, 8, 11, 14, 6, 9, 12, 15, -1, -1, -1, -1));
    }
    const __m128i c01 = _mm_unpacklo_epi32(a, b);
    const __m128i c2 = _mm_unpackhi_epi32(a, b);
    return {_mm256_cvtepu8_epi32(c01), _mm256_cvtepu8_epi32(_mm_srli_si128(c01, 8)),
            _mm256_cvtepu8_epi32(c2)};
}

// Three channels of eight pixels to bytes with OpenCV's saturation (32 to 16 bits signed,
// then 16 to 8 bits unsigned); each 128-bit half holds four pixels as c0 x4, c1 x4, c2 x4 and
// c2 x4 again, which leaves the span of the values to a plain byte min and max.
ORVANTIS_AVX2 inline __m256i packPixels(__m256i c0, __m256i c1, __m256i c2) {
    return _mm256_packus_epi16(_mm256_packs_epi32(c0, c1), _mm256_packs_epi32(c2, c2));
}

// Writes exactly the 24 bytes of eight packed pixels.
ORVANTIS_AVX2 inline void storePixels(uchar* p, __m256i packed) {
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,  //
                                           0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    const __m256i halves = _mm256_shuffle_epi8(packed, order);
    const __m256i joined =
        _mm256_permutevar8x32_epi32(halves, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(joined));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(joined, 1));
}

ORVANTIS_AVX2 inline __m256 unitValues(__m256i v) {
    return _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(1.f / 255.f));
}

ORVANTIS_AVX2 inline __m256i limitToByte(__m256i v) {
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// H (0..180), L and S (0..255) before rounding.
struct HlsValues {
    __m256 h;
    __m256 l;
    __m256 s;
};

// BGR (bytes as 32-bit values) to H, L and S, not yet rounded: the operations of
// cv::cvtColor's vector path, in its order, its one fused multiply-add included.
ORVANTIS_AVX2 inline HlsValues hlsFromBgr(const Pixels& bgr) {
    const __m256 b = unitValues(bgr.c0);
    const __m256 g = unitValues(bgr.c1);
    const __m256 r = unitValues(bgr.c2);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 hi = _mm256_max_ps(_mm256_max_ps(r, g), b);
    const __m256 lo = _mm256_min_ps(_mm256_min_ps(r, g), b);
    const __m256 diff = _mm256_sub_ps(hi, lo);
    const __m256 sum = _mm256_add_ps(hi, lo);
    const __m256 l = _mm256_mul_ps(sum, half);
    const __m256 darkHalf = _mm256_cmp_ps(l, half, _CMP_LT_OQ);
    __m256 s = _mm256_div_ps(
        diff, _mm256_blendv_ps(_mm256_sub_ps(_mm256_set1_ps(2.f), sum), sum, darkHalf));

    const __m256 redTop = _mm256_cmp_ps(hi, r, _CMP_EQ_OQ);
    const __m256 greenTop = _mm256_cmp_ps(hi, g, _CMP_EQ_OQ);
    __m256 h =
        _mm256_blendv_ps(_mm256_blendv_ps(_mm256_sub_ps(r, g), _mm256_sub_ps(b, r), greenTop),
                         _mm256_sub_ps(g, b), redTop);
    const __m256 base = _mm256_blendv_ps(
        _mm256_blendv_ps(_mm256_set1_ps(240.f), _mm256_set1_ps(120.f), greenTop),
        _mm256_and_ps(_mm256_cmp_ps(g, b, _CMP_LT_OQ), _mm256_set1_ps(360.f)), redTop);
    const __m256 step = _mm256_div_ps(_mm256_set1_ps(60.f), diff);
    h = _mm256_mul_ps(_mm256_fmadd_ps(h, step, base), _mm256_set1_ps(180.f / 360.f));

    // A gray pixel (and the 0/0 and x/0 it produced above) gets hue and saturation 0.
    const __m256 coloured = _mm256_cmp_ps(diff, _mm256_set1_ps(FLT_EPSILON), _CMP_GT_OQ);
    const __m256 full = _mm256_set1_ps(255.f);
    return {_mm256_and_ps(h, coloured), _mm256_mul_ps(l, full),
            _mm256_mul_ps(_mm256_and_ps(s, coloured), full)};
}

// Truncation toward zero of values well inside the int range, as a float: what OpenCV gets
// from a conversion to int and back.
ORVANTIS_AVX2 inline __m256 truncated(__m256 v) {
    return _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// H (0..255 as float), L and S (v * 1/255) to BGR, rounded but not yet limited to bytes: the
// operations of cv::cvtColor's vector path, with its three fused multiply-adds.
ORVANTIS_AVX2 inline Pixels bgrFromHls(__m256 h, __m256 l, __m256 s) {
    const __m256 one = _mm256_set1_ps(1.f);
    const __m256 two = _mm256_set1_ps(2.f);
    const __m256 four = _mm256_set1_ps(4.f);
    const __m256 ls = _mm256_mul_ps(l, s);
    const __m256 spread = _mm256_blendv_ps(_mm256_sub_ps(s, ls), ls,
                                           _mm256_cmp_ps(l, _mm256_set1_ps(0.5f), _CMP_LE_OQ));

    const __m256 sixths = _mm256_mul_ps(h, _mm256_set1_ps(6.f / 180.f));
    const __m256 whole = truncated(sixths);
    const __m256 turns = truncated(_mm256_mul_ps(sixths, _mm256_set1_ps(1.f / 6.f)));
    const __m256 sector = _mm256_fnmadd_ps(turns, _mm256_set1_ps(6.f), whole);
    const __m256 fraction = _mm256_sub_ps(sixths, whole);
    const __m256 twice = _mm256_add_ps(fraction, fraction);

    const __m256 tab0 = _mm256_add_ps(l, spread);
    const __m256 tab1 = _mm256_sub_ps(l, spread);
    const __m256 tab2 = _mm256_fnmadd_ps(spread, twice, tab0);
    const __m256 tab3 = _mm256_fmadd_ps(spread, twice, tab1);

    const __m256 below1 = _mm256_cmp_ps(sector, one, _CMP_LT_OQ);
    const __m256 below2 = _mm256_cmp_ps(sector, two, _CMP_LT_OQ);
    const __m256 upTo2 = _mm256_cmp_ps(sector, two, _CMP_LE_OQ);
    const __m256 below4 = _mm256_cmp_ps(sector, four, _CMP_LT_OQ);
    const __m256 upTo4 = _mm256_cmp_ps(sector, four, _CMP_LE_OQ);
    const __m256 b = _mm256_blendv_ps(
        _mm256_blendv_ps(_mm256_blendv_ps(tab2, tab0, upTo4), tab3, upTo2), tab1, below2);
    const __m256 g = _mm256_blendv_ps(
        _mm256_blendv_ps(_mm256_blendv_ps(tab1, tab2, below4), tab0, upTo2), tab3, below1);
    const __m256 r = _mm256_blendv_ps(
        _mm256_blendv_ps(_mm256_blendv_ps(_mm256_blendv_ps(tab0, tab3, upTo4), tab1, below4), tab2,
                         below2),
        tab0, below1);
    const __m256 full = _mm256_set1_ps(255.f);
    return {_mm256_cvtps_epi32(_mm256_mul_ps(b, full)), _mm256_cvtps_epi32(_mm256_mul_ps(g, full)),
            _mm256_cvtps_epi32(_mm256_mul_ps(r, full))};
}

ORVANTIS_AVX2 void bgrToHlsRows(const uchar* bgr, uchar* hls, int width) {
    for (int x = 0; x < width; x += 8) {
        const HlsValues p = hlsFromBgr(loadPixels(bgr + 3 * x));
        storePixels(hls + 3 * x, packPixels(_mm256_cvtps_epi32(p.h), _mm256_cvtps_epi32(p.l),
                                            _mm256_cvtps_epi32(p.s)));
    }
}

ORVANTIS_AVX2 void hlsToBgrRows(const uchar* hls, uchar* bgr, int width) {
    for (int x = 0; x < width; x += 8) {
        const Pixels in = loadPixels(hls + 3 * x);
        const Pixels p =
            bgrFromHls(_mm256_cvtepi32_ps(in.c0), unitValues(in.c1), unitValues(in.c2));
        storePixels(bgr + 3 * x, packPixels(p.c0, p.c1, p.c2));
    }
}

// Eight table entries, one for each index (0..255). Eight plain loads: on the processors
// measured, a gather takes several times as long.
ORVANTIS_AVX2 inline __m256 lookUp(const std::array<float, 256>& table, __m256i index) {
    alignas(32) int at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    return _mm256_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]], table[at[4]],
                          table[at[5]], table[at[6]], table[at[7]]);
}

// How L and S get from the forward conversion to the back one.
enum class Scale {
    Identity,    // as they are
    Multiplied,  // the table's multiplier (HlsScaling::multiplied)
    LookedUp,    // the tables themselves
};

// A value (0..255) through the scaling, as the back conversion takes it in.
template <Scale scale>
ORVANTIS_AVX2 inline __m256 scaled(__m256i v, const std::array<float, 256>& table,
                                   __m256 multiplier) {
    if constexpr (scale == Scale::Identity) {
        return unitValues(v);
    } else if constexpr (scale == Scale::Multiplied) {
        const __m256i product =
            _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(v), multiplier));
        return unitValues(_mm256_min_epi32(product, _mm256_set1_epi32(255)));
    } else {
        return lookUp(table, limitToByte(v));
    }
}

// The round trip of eight-pixel groups; `replaced` when L comes from `lightness`. The
// forward conversion's values are within their byte ranges by construction (H 0..180, L and
// S 0..255, shown for every colour by the tests), so they are not limited before use except
// as table indices.
template <bool mirrored, Scale scale, bool replaced>
ORVANTIS_AVX2 void roundTripFast(const uchar* src, uchar* dst, int width, const uchar* lightness,
                                 const HlsScaling& scaling, uchar flip, ValueSpan& span) {
    const __m256i flipBytes = _mm256_set1_epi8(static_cast<char>(flip));
    const __m256 lightnessMultiplier = _mm256_set1_ps(scaling.lightnessMultiplier);
    const __m256 saturationMultiplier = _mm256_set1_ps(scaling.saturationMultiplier);
    __m256i lo = _mm256_set1_epi8(-1);
    __m256i hi = _mm256_setzero_si256();
    const int groups = width & ~7;
    for (int x = 0; x < groups; x += 8) {
        const uchar* in = mirrored ? src + 3 * (width - 8 - x) : src + 3 * x;
        const HlsValues hls = hlsFromBgr(loadPixels<mirrored>(in));
        __m256i l;
        if constexpr (replaced) {
            l = _mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lightness + x)));
        } else {
            l = _mm256_cvtps_epi32(hls.l);
        }
        const __m256 lUnit = scaled<scale>(l, scaling.lightnessUnit, lightnessMultiplier);
        const __m256 sUnit =
            scaled<scale>(_mm256_cvtps_epi32(hls.s), scaling.saturationUnit, saturationMultiplier);
        const __m256 h = _mm256_round_ps(hls.h, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const Pixels p = bgrFromHls(h, lUnit, sUnit);
        const __m256i packed = packPixels(p.c0, p.c1, p.c2);
        lo = _mm256_min_epu8(lo, packed);
        hi = _mm256_max_epu8(hi, packed);
        storePixels(dst + 3 * x, _mm256_xor_si256(packed, flipBytes));
    }
    alignas(32) uchar los[32];
    alignas(32) uchar his[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(los), lo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(his), hi);
    for (int i = 0; i < 32; ++i) {
        span.lo = std::min(span.lo, los[i]);
        span.hi = std::max(span.hi, his[i]);
    }
}

template <bool mirrored, Scale scale>
void roundTripScaled(const uchar* src, uchar* dst, int width, const uchar* lightness,
                     const HlsScaling& scaling, uchar flip, ValueSpan& span) {
    lightness
        ? roundTripFast<mirrored, scale, true>(src, dst, width, lightness, scaling, flip, span)
        : roundTripFast<mirrored, scale, false>(src, dst, width, lightness, scaling, flip, span);
}

template <bool mirrored>
void roundTripMirrored(const uchar* src, uchar* dst, int width, const uchar* lightness,
                       const HlsScaling& scaling, uchar flip, ValueSpan& span) {
    if (scaling.identity) {
        roundTripScaled<mirrored, Scale::Identity>(src, dst, width, lightness, scaling, flip, span);
    } else if (scaling.multiplied) {
        roundTripScaled<mirrored, Scale::Multiplied>(src, dst, width, lightness, scaling, flip,
                                                     span);
    } else {
        roundTripScaled<mirrored, Scale::LookedUp>(src, dst, width, lightness, scaling, flip, span);
    }
}

}  // namespace

void bgrToHlsAvx2(const uchar* bgr, uchar* hls, int width) { bgrToHlsRows(bgr, hls, width); }

void hlsToBgrAvx2(const uchar* hls, uchar* bgr, int width) { hlsToBgrRows(hls, bgr, width); }

void roundTripAvx2(const uchar* src, uchar* dst, int width, bool mirrored, const uchar* lightness,
                   const HlsScaling& scaling, uchar flip, ValueSpan& span) {
    mirrored ? roundTripMirrored<true>(src, dst, width, lightness, scaling, flip, span)
             : roundTripMirrored<false>(src, dst, width, lightness, scaling, flip, span);
}

}  // namespace imaging::hlskernels

#endif  // ORVANTIS_HLS_KERNELS
