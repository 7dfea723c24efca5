#include "imaging/rowkernels.h"

#include <cstring>

#ifdef ORVANTIS_ROW_KERNELS
#include <immintrin.h>
#endif

namespace imaging::rowkernels {

void grayRow(const uchar* bgr, uchar* gray, int width, bool mirrored) {
    for (int x = 0; x < width; ++x) {
        const uchar* p = bgr + 3 * (mirrored ? width - 1 - x : x);
        gray[x] = grayOf(p[0], p[1], p[2]);
    }
}

void lookUp(const uchar* src, uchar* dst, std::size_t n, const uchar* table) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = table[src[i]];
}

#ifdef ORVANTIS_ROW_KERNELS

// Each load takes the five source pixels and the byte before them, so that it never reaches
// past the row's last byte; each 16-byte store carries one spare byte, which the next store
// overwrites. The last few pixels, where a load would start before the row or a store reach
// past it, go one by one.
__attribute__((target("ssse3"))) void mirrorRowSsse3(const uchar* src, uchar* dst, int width) {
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

// Each load ends at or before the row's last byte; the bytes left at the row's end go one by
// one.
__attribute__((target("ssse3"))) void mirrorGrayRowSsse3(const uchar* src, uchar* dst, int width) {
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

namespace {

// The gray values of the eight pixels in the 24 bytes at p (reversed: last to first), as
// 32-bit values. Each 128-bit half holds the bytes of four pixels; one byte shuffle puts each
// pixel's B and G into the two 16-bit halves of its 32-bit lane, another its R, and two
// multiply-adds of 16-bit pairs give the weighted sum with the rounding term.
template <bool reversed>
__attribute__((target("avx2"))) inline __m256i grayOf8(const uchar* p) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    __m256i v;
    __m256i blueGreen;
    __m256i red;
    if constexpr (reversed) {
        // Pixels 7..4 from bytes 13, 10, 7, 4 of the second load, 3..0 from 9, 6, 3, 0 of the
        // first.
        v = _mm256_set_m128i(first, second);
        blueGreen = _mm256_setr_epi8(13, -1, 14, -1, 10, -1, 11, -1, 7, -1, 8, -1, 4, -1, 5, -1, 9,
                                     -1, 10, -1, 6, -1, 7, -1, 3, -1, 4, -1, 0, -1, 1, -1);
        red = _mm256_setr_epi8(15, -1, -1, -1, 12, -1, -1, -1, 9, -1, -1, -1, 6, -1, -1, -1,  //
                               11, -1, -1, -1, 8, -1, -1, -1, 5, -1, -1, -1, 2, -1, -1, -1);
    } else {
        // Pixels 0..3 from bytes 0, 3, 6, 9 of the first load, 4..7 from 4, 7, 10, 13 of the
        // second.
        v = _mm256_set_m128i(second, first);
        blueGreen = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,  //
                                     4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1, 13, -1, 14, -1);
        red = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,  //
                               6, -1, -1, -1, 9, -1, -1, -1, 12, -1, -1, -1, 15, -1, -1, -1);
    }
    const __m256i bg = _mm256_shuffle_epi8(v, blueGreen);
    const __m256i r1 = _mm256_or_si256(_mm256_shuffle_epi8(v, red), _mm256_set1_epi32(1 << 16));
    const __m256i sum =
        _mm256_add_epi32(_mm256_madd_epi16(bg, _mm256_set1_epi32(3735 | 19235 << 16)),
                         _mm256_madd_epi16(r1, _mm256_set1_epi32(9798 | 1 << 30)));
    return _mm256_srli_epi32(sum, 15);
}

template <bool mirrored>
__attribute__((target("avx2"))) void grayRows(const uchar* bgr, uchar* gray, int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i a;
        __m256i b;
        if constexpr (mirrored) {
            a = grayOf8<true>(bgr + 3 * (width - 8 - x));
            b = grayOf8<true>(bgr + 3 * (width - 16 - x));
        } else {
            a = grayOf8<false>(bgr + 3 * x);
            b = grayOf8<false>(bgr + 3 * (x + 8));
        }
        // 16-bit a0..3 b0..3 | a4..7 b4..7, reordered to a0..7 | b0..7, then bytes.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xd8);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(gray + x), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(gray + x + 8),
                         _mm256_extracti128_si256(bytes, 1));
    }
    // The rest one by one; mirrored, it comes from the row's first pixels.
    grayRow(mirrored ? bgr : bgr + 3 * x, gray + x, width - x, mirrored);
}

}  // namespace

void grayRowAvx2(const uchar* bgr, uchar* gray, int width, bool mirrored) {
    mirrored ? grayRows<true>(bgr, gray, width) : grayRows<false>(bgr, gray, width);
}

// The table's sixteen parts as the byte shuffles take them, looked up in a tree: the parts in
// pairs by bit 4 of the value, those in pairs by bit 5, then bit 6, then bit 7. A blend takes
// the top bit of each byte, so each bit is shifted there first. Written out in full, so that
// only a few values are live at a time. (The same tree on 16-byte vectors, with SSE4.1's
// two-operand blends, took two and a half times as long as the plain look-up.)
__attribute__((target("avx2"))) void lookUpAvx2(const uchar* src, uchar* dst, std::size_t n,
                                                const uchar* table) {
    alignas(32) __m256i part[16];
    for (int k = 0; k < 16; ++k) {
        part[k] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
    }
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i low = _mm256_and_si256(v, _mm256_set1_epi8(0x0f));
        const __m256i bit4 = _mm256_slli_epi16(v, 3);
        const __m256i bit5 = _mm256_slli_epi16(v, 2);
        const __m256i bit6 = _mm256_slli_epi16(v, 1);
        auto pair = [&](int k) __attribute__((target("avx2"))) {
            return _mm256_blendv_epi8(_mm256_shuffle_epi8(part[k], low),
                                      _mm256_shuffle_epi8(part[k + 1], low), bit4);
        };
        auto quad = [&](int k) __attribute__((target("avx2"))) {
            return _mm256_blendv_epi8(pair(k), pair(k + 2), bit5);
        };
        auto eight = [&](int k) __attribute__((target("avx2"))) {
            return _mm256_blendv_epi8(quad(k), quad(k + 4), bit6);
        };
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_blendv_epi8(eight(0), eight(8), v));
    }
    lookUp(src + i, dst + i, n - i, table);
}

// The top bit of each value picks between the two two-register permutes; masked loads and
// stores take the run's end.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void lookUpAvx512Vbmi(const uchar* src,
                                                                             uchar* dst,
                                                                             std::size_t n,
                                                                             const uchar* table) {
    const __m512i t0 = _mm512_loadu_si512(table);
    const __m512i t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128);
    const __m512i t3 = _mm512_loadu_si512(table + 192);
    for (std::size_t j = 0; j < n; j += 64) {
        const __mmask64 part = n - j >= 64 ? ~__mmask64{0} : (__mmask64{1} << (n - j)) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(part, src + j);
        const __m512i low = _mm512_permutex2var_epi8(t0, v, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, v, t3);
        _mm512_mask_storeu_epi8(dst + j, part,
                                _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high));
    }
}

#endif  // ORVANTIS_ROW_KERNELS

}  // namespace imaging::rowkernels
