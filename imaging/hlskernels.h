#pragma once

// The AVX2 kernels behind the HLS conversions (hlsconvert.h). Each takes a row of a whole
// number of eight-pixel groups and runs only on a processor with AVX2 and FMA.

#include "imaging/hlsconvert.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define ORVANTIS_HLS_KERNELS 1

namespace imaging::hlskernels {

void bgrToHlsAvx2(const uchar* bgr, uchar* hls, int width);
void hlsToBgrAvx2(const uchar* hls, uchar* bgr, int width);
void roundTripAvx2(uchar* bgr, int width, const uchar* lightness, const HlsScaling& scaling,
                   uchar flip, ValueSpan& span);

}  // namespace imaging::hlskernels

#endif
