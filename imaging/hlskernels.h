#pragma once

// The AVX2 kernels behind the HLS conversions (hlsconvert.h). They run only on a processor
// with AVX2 and FMA.

#include "imaging/hlsconvert.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define ORVANTIS_HLS_KERNELS 1

namespace imaging::hlskernels {

// Rows of a whole number of eight-pixel groups.
void bgrToHlsAvx2(const uchar* bgr, uchar* hls, int width);
void hlsToBgrAvx2(const uchar* hls, uchar* bgr, int width);
// The round trip of hlsRoundTripRow for the output pixels of the row's whole eight-pixel
// groups (the first width & ~7); the source row has `width` pixels.
void roundTripAvx2(const uchar* src, uchar* dst, int width, bool mirrored, const uchar* lightness,
                   const HlsScaling& scaling, uchar flip, ValueSpan& span);

}  // namespace imaging::hlskernels

#endif
