#pragma once

// Row kernels of the processing pass: mirrors, the gray conversion and byte tables, each on a
// given instruction set (cpulevel.h says which run). Every kernel reads and writes exactly the
// bytes of its row: a row may end where its buffer does.

#include <cstddef>

#include <opencv2/core.hpp>

#if defined(__GNUC__) && defined(__x86_64__)
#define ORVANTIS_ROW_KERNELS 1
#endif

namespace imaging::rowkernels {

// The gray value of one BGR pixel as cv::cvtColor's COLOR_BGR2GRAY gives it on every one of
// its paths: BT.601 weights in 15-bit fixed point, rounded.
inline uchar grayOf(int b, int g, int r) {
    return static_cast<uchar>((3735 * b + 19235 * g + 9798 * r + (1 << 14)) >> 15);
}

// The gray values of a row of `width` BGR pixels; `mirrored`, the row read from its right
// end to its left.
void grayRow(const uchar* bgr, uchar* gray, int width, bool mirrored);

// n bytes from `src` through a 256-entry table into `dst` (which may be `src`).
void lookUp(const uchar* src, uchar* dst, std::size_t n, const uchar* table);

#ifdef ORVANTIS_ROW_KERNELS
// Mirrors a row of 3-byte pixels, five pixels per byte shuffle (SSSE3).
void mirrorRowSsse3(const uchar* src, uchar* dst, int width);
// Mirrors a row of bytes, sixteen per byte shuffle (SSSE3).
void mirrorGrayRowSsse3(const uchar* src, uchar* dst, int width);

// grayRow sixteen pixels at a time (AVX2).
void grayRowAvx2(const uchar* bgr, uchar* gray, int width, bool mirrored);

// lookUp with the table split into sixteen parts of sixteen entries: a byte shuffle looks up
// the low four bits in every part, and four rounds of blends pick the part by the high four
// (AVX2).
void lookUpAvx2(const uchar* src, uchar* dst, std::size_t n, const uchar* table);
// lookUp with the whole table in four registers, 64 bytes per two-register byte permute
// (AVX-512 VBMI).
void lookUpAvx512Vbmi(const uchar* src, uchar* dst, std::size_t n, const uchar* table);
#endif

}  // namespace imaging::rowkernels
