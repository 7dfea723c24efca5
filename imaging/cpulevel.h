#pragma once

#include <string>

namespace imaging {

// The instruction sets that our vector paths are written for, each taking in the ones below.
// A level runs when this build has its paths and the processor has every feature they use,
// as OpenCV sees the processor (cv::checkHardwareSupport). OpenCV takes its features out of
// that view when OPENCV_CPU_DISABLE names them (OpenCV's own names, separated by commas or
// semicolons), so the variable switches our paths off just as it switches off OpenCV's, and
// the slower paths can be run and measured on any machine:
//   OPENCV_CPU_DISABLE=AVX512F,AVX512-SKX            the AVX2 paths (and OpenCV's)
//   OPENCV_CPU_DISABLE=AVX512F,AVX512-SKX,AVX2       the SSSE3 paths
//   OPENCV_CPU_DISABLE=AVX512F,AVX512-SKX,AVX2,SSSE3 the scalar paths
enum class CpuLevel {
    Scalar,  // plain C++ and OpenCV's own dispatch
    Ssse3,   // SSSE3, 16 bytes a vector
    Avx2,    // AVX2 and FMA (and SSE4.1 below them), 32 bytes a vector
    Avx512,  // AVX-512 with byte permutes (F, BW, VL, VBMI), 64 bytes a vector
};

// Whether this build and the processor run the level's paths.
bool cpuRuns(CpuLevel level);
// The highest level that runs.
CpuLevel cpuLevel();
// "AVX-512", "AVX2", "SSSE3", "scalar".
const char* cpuLevelName(CpuLevel level);

// The processor's own name (its brand string), or "unknown processor".
std::string processorName();

}  // namespace imaging
