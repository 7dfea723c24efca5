#include "imaging/runningmean.h"

#include "imaging/cpulevel.h"
#include "imaging/parallel.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define ORVANTIS_AVX2_KERNEL 1
#include <immintrin.h>
#endif

namespace imaging {

namespace {

// Below this many values a frame is averaged on the calling thread; spreading it over the
// pool would cost more than it saves.
constexpr size_t kParallelMinValues = 1 << 16;
// Values per stripe handed to the pool.
constexpr size_t kStripeValues = 1 << 18;

// The division of a 16-bit sum by the count d, exact and without a divide instruction.
// The sum of d frames is at most 255 * d, and so at most 65535 while d <= 257.
//
// Plain: q = (s * m) >> (16 + sh) with m = ceil(2^(16+sh) / d). Writing s = q d + r and
// e = m d - 2^(16+sh), the product gives q + (r + s e / 2^(16+sh)) / d, exact as long as
// s e < 2^(16+sh); with s <= 255 d that holds when 255 d e < 2^(16+sh). Most counts have
// such an m below 2^16, and then the division is one high-half multiply and one shift.
// Round-up, for the other counts: with L = ceil(log2 d) and m = floor(2^(16+L) / d) - 2^16 +
// 1, t = (s * m) >> 16 gives s / d = (t + ((s - t) >> 1)) >> (L - 1) for every 16-bit s.
// One: d = 1, the sum itself.
struct Divisor16 {
    enum Kind { One, Plain, RoundUp };
    explicit Divisor16(int d) {
        if (d <= 1) return;
        for (int sh = 15; sh >= 0; --sh) {
            const uint64_t k = uint64_t{1} << (16 + sh);
            const uint64_t m = (k + d - 1) / d;
            if (m <= 65535 && 255 * uint64_t(d) * (m * d - k) < k) {
                kind = Plain;
                magic = static_cast<uint16_t>(m);
                shift = sh;
                return;
            }
        }
        int l = 0;
        while ((1 << l) < d) ++l;
        kind = RoundUp;
        magic = static_cast<uint16_t>((uint64_t{1} << (16 + l)) / d - 65536 + 1);
        shift = l - 1;
    }
    uint8_t operator()(uint16_t s) const {
        const uint32_t t = (uint32_t{s} * magic) >> 16;
        switch (kind) {
            case One:
                return static_cast<uint8_t>(s);
            case Plain:
                return static_cast<uint8_t>(t >> shift);
            default:
                return static_cast<uint8_t>((t + ((s - t) >> 1)) >> shift);
        }
    }
    Kind kind = One;
    uint16_t magic = 0;
    int shift = 0;
};

// The division of a 32-bit sum. For integers s >= 0 and d >= 1, floor(s / d) equals
// floor((s + 0.5) / d): the half keeps an exact quotient off the integer boundary from below
// and cannot push any other quotient over the next one. With a rounded double reciprocal the
// error stays below 1e-13 for quotients up to 255, far inside the 0.5 / d margin, so
// truncating gives the exact quotient.
struct Divisor32 {
    explicit Divisor32(int d) : reciprocal(1.0 / d) {}
    uint8_t operator()(int32_t s) const {
        return static_cast<uint8_t>((static_cast<double>(s) + 0.5) * reciprocal);
    }
    double reciprocal;
};

// One fused pass over `len` values: the sum takes the new frame in (Set: it becomes the new
// frame; Add: plus the new frame; Slide: minus the slot's old frame, plus the new one), the
// new frame is copied into its slot and the mean is written. Slot and new frame may be the
// same memory only if they hold the same values.
enum : int { kSet = 0, kAdd = 1, kSlide = 2 };

template <int op>
size_t span16Tail(size_t i, const uint8_t* src, uint8_t* slot, uint16_t* sum, uint8_t* out,
                  size_t len, Divisor16 d) {
    for (; i < len; ++i) {
        uint16_t s;
        if constexpr (op == kSet) {
            s = src[i];
        } else if constexpr (op == kAdd) {
            // saturating, as the ring fills; with at most 257 frames it never saturates
            s = static_cast<uint16_t>(std::min(sum[i] + src[i], 65535));
        } else {
            s = static_cast<uint16_t>(sum[i] - slot[i] + src[i]);
        }
        sum[i] = s;
        slot[i] = src[i];
        out[i] = d(s);
    }
    return i;
}

template <int op>
void span16(const uint8_t* src, uint8_t* slot, uint16_t* sum, uint8_t* out, size_t len,
            Divisor16 d) {
    size_t i = 0;
#if CV_SIMD128
    const cv::v_uint16x8 magic = cv::v_setall_u16(d.magic);
    const Divisor16::Kind kind = d.kind;
    const int shift = d.shift;
    auto mean8 = [&](const cv::v_uint16x8& s) {
        if (kind == Divisor16::One) return s;
        const cv::v_uint16x8 t = cv::v_mul_hi(s, magic);
        if (kind == Divisor16::Plain) return t >> shift;
        return (t + ((s - t) >> 1)) >> shift;
    };
    for (; i + 16 <= len; i += 16) {
        cv::v_uint8x16 nw = cv::v_load(src + i);
        cv::v_uint16x8 n0, n1;
        cv::v_expand(nw, n0, n1);
        cv::v_uint16x8 s0, s1;
        if constexpr (op == kSet) {
            s0 = n0;
            s1 = n1;
        } else if constexpr (op == kAdd) {
            s0 = cv::v_load(sum + i) + n0;  // saturating
            s1 = cv::v_load(sum + i + 8) + n1;
        } else {
            cv::v_uint16x8 o0, o1;
            cv::v_expand(cv::v_load(slot + i), o0, o1);
            s0 = cv::v_add_wrap(cv::v_sub_wrap(cv::v_load(sum + i), o0), n0);
            s1 = cv::v_add_wrap(cv::v_sub_wrap(cv::v_load(sum + i + 8), o1), n1);
        }
        cv::v_store(sum + i, s0);
        cv::v_store(sum + i + 8, s1);
        cv::v_store(slot + i, nw);
        // the quotients are at most 255, so the pack only narrows
        cv::v_store(out + i, cv::v_pack(mean8(s0), mean8(s1)));
    }
#endif
    span16Tail<op>(i, src, slot, sum, out, len, d);
}

#if defined(ORVANTIS_AVX2_KERNEL)
// The same pass with 256-bit vectors, for processors that have them; the build's baseline
// is SSE2, so this one function is compiled for AVX2 and chosen at run time.
template <int op>
__attribute__((target("avx2"))) void span16Avx2(const uint8_t* src, uint8_t* slot, uint16_t* sum,
                                                uint8_t* out, size_t len, Divisor16 d) {
    const __m256i magic = _mm256_set1_epi16(static_cast<short>(d.magic));
    const __m128i shift = _mm_cvtsi32_si128(d.shift);
    const Divisor16::Kind kind = d.kind;
    auto mean16 = [&](__m256i s) __attribute__((target("avx2"))) {
        if (kind == Divisor16::One) return s;
        const __m256i t = _mm256_mulhi_epu16(s, magic);
        if (kind == Divisor16::Plain) return _mm256_srl_epi16(t, shift);
        const __m256i h = _mm256_srli_epi16(_mm256_sub_epi16(s, t), 1);
        return _mm256_srl_epi16(_mm256_add_epi16(t, h), shift);
    };
    size_t i = 0;
    for (; i + 16 <= len; i += 16) {
        const __m128i nw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m256i n = _mm256_cvtepu8_epi16(nw);
        __m256i* p = reinterpret_cast<__m256i*>(sum + i);
        __m256i s;
        if constexpr (op == kSet) {
            s = n;
        } else if constexpr (op == kAdd) {
            s = _mm256_adds_epu16(_mm256_loadu_si256(p), n);
        } else {
            const __m256i o =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slot + i)));
            s = _mm256_add_epi16(_mm256_sub_epi16(_mm256_loadu_si256(p), o), n);
        }
        _mm256_storeu_si256(p, s);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(slot + i), nw);
        const __m256i q = mean16(s);
        const __m128i packed =
            _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
    span16Tail<op>(i, src, slot, sum, out, len, d);
}
#endif

template <int op>
void span32(const uint8_t* src, uint8_t* slot, int32_t* sum, uint8_t* out, size_t len,
            Divisor32 d) {
    size_t i = 0;
#if CV_SIMD128_64F
    const cv::v_float64x2 half = cv::v_setall_f64(0.5);
    const cv::v_float64x2 rd = cv::v_setall_f64(d.reciprocal);
    auto mean4 = [&](const cv::v_int32x4& s) {
        cv::v_int32x4 lo = cv::v_trunc((cv::v_cvt_f64(s) + half) * rd);
        cv::v_int32x4 hi = cv::v_trunc((cv::v_cvt_f64_high(s) + half) * rd);
        return cv::v_combine_low(lo, hi);
    };
    for (; i + 16 <= len; i += 16) {
        cv::v_uint8x16 nw = cv::v_load(src + i);
        cv::v_uint16x8 n16[2];
        cv::v_expand(nw, n16[0], n16[1]);
        cv::v_uint16x8 o16[2];
        if constexpr (op == kSlide) cv::v_expand(cv::v_load(slot + i), o16[0], o16[1]);
        cv::v_int32x4 s[4];
        for (int h = 0; h < 2; ++h) {
            cv::v_uint32x4 n0, n1;
            cv::v_expand(n16[h], n0, n1);
            cv::v_int32x4 a = cv::v_reinterpret_as_s32(n0);
            cv::v_int32x4 b = cv::v_reinterpret_as_s32(n1);
            int32_t* p = sum + i + 8 * h;
            if constexpr (op == kSet) {
                s[2 * h] = a;
                s[2 * h + 1] = b;
            } else if constexpr (op == kAdd) {
                s[2 * h] = cv::v_load(p) + a;
                s[2 * h + 1] = cv::v_load(p + 4) + b;
            } else {
                cv::v_uint32x4 o0, o1;
                cv::v_expand(o16[h], o0, o1);
                s[2 * h] = cv::v_load(p) - cv::v_reinterpret_as_s32(o0) + a;
                s[2 * h + 1] = cv::v_load(p + 4) - cv::v_reinterpret_as_s32(o1) + b;
            }
            cv::v_store(p, s[2 * h]);
            cv::v_store(p + 4, s[2 * h + 1]);
        }
        cv::v_store(slot + i, nw);
        cv::v_int16x8 q0 = cv::v_pack(mean4(s[0]), mean4(s[1]));
        cv::v_int16x8 q1 = cv::v_pack(mean4(s[2]), mean4(s[3]));
        cv::v_store(out + i, cv::v_pack_u(q0, q1));
    }
#endif
    for (; i < len; ++i) {
        int32_t s;
        if constexpr (op == kSet) {
            s = src[i];
        } else if constexpr (op == kAdd) {
            s = sum[i] + src[i];
        } else {
            s = sum[i] - slot[i] + src[i];
        }
        sum[i] = s;
        slot[i] = src[i];
        out[i] = d(s);
    }
}

using Kernel16 = void (*)(const uint8_t*, uint8_t*, uint16_t*, uint8_t*, size_t, Divisor16);
using Kernel32 = void (*)(const uint8_t*, uint8_t*, int32_t*, uint8_t*, size_t, Divisor32);
constexpr Kernel32 kernels32[] = {span32<kSet>, span32<kAdd>, span32<kSlide>};

// Asked on every pass, so that switching OpenCV's optimisations off (cv::setUseOptimized)
// also selects the baseline kernel.
Kernel16 pickKernel16(int op) {
    constexpr Kernel16 baseline[] = {span16<kSet>, span16<kAdd>, span16<kSlide>};
#if defined(ORVANTIS_AVX2_KERNEL)
    constexpr Kernel16 avx2[] = {span16Avx2<kSet>, span16Avx2<kAdd>, span16Avx2<kSlide>};
    if (cpuRuns(CpuLevel::Avx2)) return avx2[op];
#endif
    return baseline[op];
}

template <typename Sum>
void subtractSpan(const uint8_t* old, Sum* sum, size_t len) {
    for (size_t i = 0; i < len; ++i) sum[i] = static_cast<Sum>(sum[i] - old[i]);
}

bool sameShape(const cv::Mat& a, const cv::Mat& b) {
    return a.size == b.size && a.channels() == b.channels();
}

}  // namespace

const char* RunningMean::pathName() {
#if defined(ORVANTIS_AVX2_KERNEL)
    if (cpuRuns(CpuLevel::Avx2)) return "AVX2";
#endif
    return "SSE2";
}

void RunningMean::clear() {
    framebuffer.clear();
    head = 0;
    framecount = 0;
    sumframe.release();
    meanpool.clear();
}

const cv::Mat& RunningMean::frame(int i) const {
    CV_Assert(i >= 0 && i < framecount);
    return framebuffer[(head + i) % framebuffer.size()];
}

void RunningMean::reset(const cv::Mat& frame, int n) {
    // Slots of the right shape keep their storage, so a restart (a new count, averaging
    // switched off and on) writes into memory that is already mapped: first-touch page
    // faults of a fresh 4K frame cost more than the averaging pass itself.
    const bool keep = std::any_of(framebuffer.begin(), framebuffer.end(), [&](const cv::Mat& m) {
        return !m.empty() && sameShape(m, frame);
    });
    if (!keep) framebuffer.clear();
    framebuffer.resize(n);
    head = 0;
    framecount = 0;
    // Set by the first pass, so there is no separate pass to zero it.
    sumframe.create(frame.dims, frame.size.p,
                    CV_MAKETYPE(n > kMax16BitCount ? CV_32S : CV_16U, frame.channels()));
}

// Rebuilds the ring with `slots` slots, oldest first; keeps every frame that fits.
void RunningMean::resize(int slots) {
    std::vector<cv::Mat> ring(slots);
    for (int i = 0; i < std::min(framecount, slots); ++i)
        ring[i] = std::move(framebuffer[(head + i) % framebuffer.size()]);
    framebuffer = std::move(ring);
    head = 0;
    framecount = std::min(framecount, slots);
}

// A count above 257 no longer fits a 16-bit sum.
void RunningMean::widen() {
    if (sumframe.depth() == CV_32S) return;
    cv::Mat wide;
    sumframe.convertTo(wide, CV_32S);
    sumframe = wide;
}

void RunningMean::subtractOldest() {
    const cv::Mat& old = framebuffer[head];
    const size_t len = old.total() * old.channels();
    if (sumframe.depth() == CV_16U)
        subtractSpan(old.ptr<uint8_t>(), sumframe.ptr<uint16_t>(), len);
    else
        subtractSpan(old.ptr<uint8_t>(), sumframe.ptr<int32_t>(), len);
    framebuffer[head].release();
    head = (head + 1) % static_cast<int>(framebuffer.size());
    --framecount;
}

// A mean frame nobody else holds any more is reused: a fresh 4K frame each pass would cost
// the kernel's page faults and zeroing on top of the averaging itself.
cv::Mat RunningMean::newMean(const cv::Mat& frame) {
    return meanpool.take(frame.size(), frame.type());
}

void RunningMean::run(Op op, const cv::Mat& frame, cv::Mat& slot, cv::Mat& mean) {
    const int which = op == Op::Set ? kSet : op == Op::Add ? kAdd : kSlide;
    const Kernel16 kernel16 = pickKernel16(which);
    const Kernel32 kernel32 = kernels32[which];
    const bool wide = sumframe.depth() == CV_32S;
    const Divisor16 d16(wide ? 1 : framecount);  // only 16-bit sums use it
    const Divisor32 d32(framecount);
    const int rows = frame.dims == 2 ? frame.rows : 1;
    const size_t rowlen = frame.total() * frame.channels() / rows;
    // Our own frames are continuous; the caller's may be a view with gaps between rows.
    const bool flat = frame.isContinuous();

    auto body = [&](const cv::Range& r) {
        auto span = [&](int row, size_t len) {
            if (wide) {
                kernel32(frame.ptr<uint8_t>(row), slot.ptr<uint8_t>(row),
                         sumframe.ptr<int32_t>(row), mean.ptr<uint8_t>(row), len, d32);
            } else {
                kernel16(frame.ptr<uint8_t>(row), slot.ptr<uint8_t>(row),
                         sumframe.ptr<uint16_t>(row), mean.ptr<uint8_t>(row), len, d16);
            }
        };
        if (flat) {
            span(r.start, rowlen * (r.end - r.start));
        } else {
            for (int row = r.start; row < r.end; ++row) span(row, rowlen);
        }
    };

    const size_t values = rowlen * rows;
    if (values < kParallelMinValues || rows < 2) {
        body(cv::Range(0, rows));
    } else {
        parallelFor(cv::Range(0, rows), body,
                    static_cast<double>((values + kStripeValues - 1) / kStripeValues));
    }
}

cv::Mat RunningMean::step(const cv::Mat& frame, int k, int n) {
    if (frame.empty()) return cv::Mat();
    CV_Assert(frame.depth() == CV_8U && frame.dims <= 2);
    n = std::max(n, 1);

    restartedlast = k <= 0 || framecount == 0 || !sameShape(frame, framebuffer[head]);
    if (restartedlast) reset(frame, n);
    if (n > kMax16BitCount) widen();

    Op op;
    if (framecount >= n) {
        // The ring is full: the oldest frame leaves and the new one takes its slot. A count
        // lowered meanwhile drops the extra oldest frames first.
        while (framecount > n) subtractOldest();
        if (capacity() != n) resize(n);
        op = Op::Slide;
    } else {
        if (framecount == capacity()) resize(n);
        op = framecount == 0 ? Op::Set : Op::Add;
        ++framecount;
    }
    const int slotindex =
        op == Op::Slide ? head : (head + framecount - 1) % static_cast<int>(framebuffer.size());
    cv::Mat& slot = framebuffer[slotindex];
    slot.create(frame.dims, frame.size.p, frame.type());

    cv::Mat mean = newMean(frame);
    run(op, frame, slot, mean);
    if (op == Op::Slide) head = (head + 1) % static_cast<int>(framebuffer.size());
    return mean;
}

}  // namespace imaging
