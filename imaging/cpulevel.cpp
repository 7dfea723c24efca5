/*
 * Finds the highest vector level this build and processor can run, and reads the processor's name
 * through CPUID. Each level in cpuRuns asks for the one below as well, so a feature missing from
 * OpenCV's view also rules out the levels above it. Outside x86 builds only Scalar runs and the
 * name is unknown.
 */
#include "imaging/cpulevel.h"

#include <cstring>
#include <initializer_list>

#include <opencv2/core/utility.hpp>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define ORVANTIS_X86 1
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <intrin.h>
#define ORVANTIS_X86 1
#endif

namespace imaging {

namespace {

bool hasAll(std::initializer_list<int> features) {
    for (const int feature : features) {
        if (!cv::checkHardwareSupport(feature)) return false;
    }
    return true;
}

#ifdef ORVANTIS_X86
// Fills regs in the order EAX, EBX, ECX, EDX.
void cpuid(unsigned leaf, unsigned regs[4]) {
#ifdef _MSC_VER
    int r[4];
    __cpuid(r, static_cast<int>(leaf));
    for (int i = 0; i < 4; ++i) regs[i] = static_cast<unsigned>(r[i]);
#else
    __cpuid(leaf, regs[0], regs[1], regs[2], regs[3]);
#endif
}
#endif

}  // namespace

bool cpuRuns(CpuLevel level) {
    switch (level) {
        case CpuLevel::Scalar:
            return true;
#ifdef ORVANTIS_X86
        case CpuLevel::Ssse3:
            return hasAll({CV_CPU_SSE2, CV_CPU_SSE3, CV_CPU_SSSE3});
        case CpuLevel::Avx2:
            return cpuRuns(CpuLevel::Ssse3) &&
                   hasAll({CV_CPU_SSE4_1, CV_CPU_AVX, CV_CPU_AVX2, CV_CPU_FMA3});
        case CpuLevel::Avx512:
            // OpenCV's own AVX-512 code goes by its group feature; either name switches ours
            // off as well.
            return cpuRuns(CpuLevel::Avx2) &&
                   hasAll({CV_CPU_AVX_512F, CV_CPU_AVX_512BW, CV_CPU_AVX_512VL, CV_CPU_AVX_512VBMI,
                           CV_CPU_AVX512_SKX});
#endif
        // Without ORVANTIS_X86 the vector levels end up here.
        default:
            return false;
    }
}

CpuLevel cpuLevel() {
    // Highest first, so the first that runs is the answer.
    for (const CpuLevel level : {CpuLevel::Avx512, CpuLevel::Avx2, CpuLevel::Ssse3}) {
        if (cpuRuns(level)) return level;
    }
    return CpuLevel::Scalar;
}

const char* cpuLevelName(CpuLevel level) {
    switch (level) {
        case CpuLevel::Avx512:
            return "AVX-512";
        case CpuLevel::Avx2:
            return "AVX2";
        case CpuLevel::Ssse3:
            return "SSSE3";
        default:
            return "scalar";
    }
}

std::string processorName() {
#ifdef ORVANTIS_X86
    unsigned regs[4] = {};
    cpuid(0x80000000u, regs);
    // Leaf 0x80000000 gives the highest extended leaf in EAX; the brand string takes three, up to
    // 0x80000004.
    if (regs[0] >= 0x80000004u) {
        // Three leaves of 16 bytes fill 48; the 49th stays zero and ends the string.
        char brand[49] = {};
        for (unsigned i = 0; i < 3; ++i) {
            cpuid(0x80000002u + i, regs);
            std::memcpy(brand + 16 * i, regs, 16);
        }
        std::string name(brand);
        const auto first = name.find_first_not_of(' ');
        const auto last = name.find_last_not_of(' ');
        // A brand of blanks alone falls through to the unknown name.
        if (first != std::string::npos) return name.substr(first, last - first + 1);
    }
#endif
    return "unknown processor";
}

}  // namespace imaging
