#include "imaging/processing.h"

#include "imaging/cpulevel.h"
#include "imaging/parallel.h"
#include "imaging/rowkernels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace imaging {

namespace {

// Rows taken through the HLS round trip (and to gray) in one go: 8 rows of a 4K frame are
// under 100 kB and stay in cache between the steps.
constexpr int chunkRows = 8;

double roundTo2(double value) { return std::round(value * 100.0) / 100.0; }

cv::Range stripeRange(int index, int count, int rows) {
    return {rows * index / count, rows * (index + 1) / count};
}

// The source rows of output rows `rows` under the mirror about the horizontal axis.
cv::Range sourceRows(cv::Range rows, int frameRows, bool flipY) {
    return flipY ? cv::Range(frameRows - rows.end, frameRows - rows.start) : rows;
}

// Mirrors `src` (3-byte pixels or bytes) into `dst` of the same size.
void mirror(const cv::Mat& src, cv::Mat& dst, bool flipX, bool flipY, MirrorPath path) {
#ifdef ORVANTIS_ROW_KERNELS
    // OpenCV mirrors left to right byte by byte, at several times the cost of a copy.
    if (flipX && path == MirrorPath::Ssse3) {
        const auto row =
            src.channels() == 3 ? rowkernels::mirrorRowSsse3 : rowkernels::mirrorGrayRowSsse3;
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

// Writes rows `rows` of the mirrored frame into `out`.
void mirrorRows(const cv::Mat& in, cv::Mat& out, cv::Range rows, bool flipX, bool flipY,
                MirrorPath path) {
    const cv::Mat src = in.rowRange(sourceRows(rows, in.rows, flipY));
    cv::Mat dst = out.rowRange(rows);
    mirror(src, dst, flipX, flipY, path);
}

// The range correction and inversion table on n bytes from `src` into `dst`.
void lookUpRun(const uchar* src, uchar* dst, std::size_t n, const std::array<uchar, 256>& lut,
               RangePath path) {
    switch (path) {
#ifdef ORVANTIS_ROW_KERNELS
        case RangePath::Avx512Vbmi:
            return rowkernels::lookUpAvx512Vbmi(src, dst, n, lut.data());
        case RangePath::Avx2:
            return rowkernels::lookUpAvx2(src, dst, n, lut.data());
#endif
        default:
            return rowkernels::lookUp(src, dst, n, lut.data());
    }
}

// The table of the range correction and the inversion for the values lo..hi of the frame;
// values outside lo..hi do not occur and keep their own value.
std::array<uchar, 256> rangeTable(const ProcessingSettings& s, int lo, int hi) {
    std::array<uchar, 256> lut{};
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
    }
    return lut;
}

bool isIdentity(const std::array<uchar, 256>& lut) {
    for (int v = 0; v < 256; ++v) {
        if (lut[v] != v) return false;
    }
    return true;
}

// Buffers of one thread's own, kept between calls so that no pass maps fresh pages for them.
enum Scratch { LightnessRow, ColourChunk, UnmirroredGray, scratchCount };

// The thread's buffer `slot` with room for `rows` rows of `cols` pixels of `type`.
cv::Mat& scratch(Scratch slot, int rows, int cols, int type) {
    thread_local std::array<cv::Mat, scratchCount> buffers;
    cv::Mat& m = buffers[slot];
    if (m.rows < rows || m.cols != cols || m.type() != type) m.create(rows, cols, type);
    return m;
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
        if (pathRuns(GrayPath::Avx2)) {
            fastest.gray = GrayPath::Avx2;
        }
        for (const RangePath range : {RangePath::Avx2, RangePath::Avx512Vbmi}) {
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
#ifdef ORVANTIS_ROW_KERNELS
        case MirrorPath::Ssse3:
            return cpuRuns(CpuLevel::Ssse3);
#endif
        default:
            return false;
    }
}

bool pathRuns(RangePath path) {
    switch (path) {
        case RangePath::Table:
            return true;
#ifdef ORVANTIS_ROW_KERNELS
        case RangePath::Avx2:
            return cpuRuns(CpuLevel::Avx2);
        case RangePath::Avx512Vbmi:
            return cpuRuns(CpuLevel::Avx512);
#endif
        default:
            return false;
    }
}

bool pathRuns(GrayPath path) {
    switch (path) {
        case GrayPath::OpenCv:
            return true;
#ifdef ORVANTIS_ROW_KERNELS
        case GrayPath::Avx2:
            return cpuRuns(CpuLevel::Avx2);
#endif
        default:
            return false;
    }
}

std::string describe(const ProcessingPaths& paths) {
    std::string text = "mirror ";
    text += paths.mirror == MirrorPath::Ssse3 ? "SSSE3" : "OpenCV";
    text += ", HLS ";
    text += pathName(paths.hls);
    text += ", equaliser ";
    text += paths.equaliser == EqualiserPath::Avx2 ? "AVX2" : "scalar";
    text += ", range ";
    switch (paths.range) {
        case RangePath::Avx512Vbmi:
            text += "AVX-512";
            break;
        case RangePath::Avx2:
            text += "AVX2";
            break;
        default:
            text += "scalar";
    }
    text += ", gray ";
    text += paths.gray == GrayPath::Avx2 ? "AVX2" : "OpenCV";
    return text;
}

uchar scaleValue(double factor, int value) { return scaleByFactor(factor, value); }

double lightnessFromSlider(int position) { return roundTo2(1.0 + (position - 12) / 25.0); }

double saturationFromSlider(int position) { return roundTo2(1.0 + (position - 50) / 50.0); }

cv::Mat grayscale(const cv::Mat& frame) {
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

cv::Mat FrameProcessor::grayscale(const cv::Mat& frame) {
    cv::Mat gray = grays.take(frame.size());
    toGray(frame, gray, false, false);
    return gray;
}

void FrameProcessor::toGray(const cv::Mat& bgr, cv::Mat& out, bool flipX, bool flipY) const {
#ifdef ORVANTIS_ROW_KERNELS
    if (paths.gray == GrayPath::Avx2) {
        for (int y = 0; y < out.rows; ++y) {
            rowkernels::grayRowAvx2(bgr.ptr<uchar>(flipY ? bgr.rows - 1 - y : y), out.ptr<uchar>(y),
                                    bgr.cols, flipX);
        }
        return;
    }
#endif
    if (!flipX && !flipY) {
        cv::cvtColor(bgr, out, cv::COLOR_BGR2GRAY);
        return;
    }
    cv::Mat& unmirrored = scratch(UnmirroredGray, bgr.rows, bgr.cols, CV_8UC1);
    cv::Mat rows = unmirrored.rowRange(0, bgr.rows);
    cv::cvtColor(bgr, rows, cv::COLOR_BGR2GRAY);
    mirror(rows, out, flipX, flipY, paths.mirror);
}

cv::Mat FrameProcessor::process(const cv::Mat& frame, const ProcessingSettings& s) {
    CV_Assert(frame.type() == CV_8UC3);
    cv::Mat out = s.grayscale ? grays.take(frame.size()) : outputs.take(frame.size());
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
                    const cv::Range rr = stripeRange(i, count, rows);
                    if (s.grayscale) {
                        cv::Mat grayRows = out.rowRange(rr);
                        toGray(frame.rowRange(sourceRows(rr, rows, s.flipY)), grayRows, s.flipX,
                               s.flipY);
                    } else {
                        mirrorRows(frame, out, rr, s.flipX, s.flipY, paths.mirror);
                    }
                }
            },
            count);
        return out;
    }

    const HlsScaling scaling = HlsScaling::byFactors(s.lightness, s.saturation);

    if (s.ace) {
        // The equaliser looks at whole-frame tiles, so the gray image (of the mirrored frame)
        // is made and counted first, part by part while each part's rows are in cache.
        equaliser.prepare(frame.size(), equaliserClipLimit(s.contrast),
                          cv::Size(s.contrast2, s.contrast2), paths.equaliser);
        gray.create(frame.size(), CV_8UC1);
        const int parts = equaliser.parts();
        parallelFor(
            cv::Range(0, parts),
            [&](const cv::Range& r) {
                for (int i = r.start; i < r.end; ++i) {
                    const cv::Range rr = equaliser.rowsOf(i);
                    cv::Mat grayRows = gray.rowRange(rr);
                    toGray(frame.rowRange(sourceRows(rr, rows, s.flipY)), grayRows, s.flipX,
                           s.flipY);
                    equaliser.count(i, gray);
                }
            },
            parts);
        equaliser.makeTables(gray);
    }

    const bool range = s.autostretch || s.offsetsub;
    // Under range correction the inversion comes after it, in the same pass.
    const uchar flip = s.invert && !range ? 255 : 0;
    // Where the round trip writes: the frame handed out; or, when it ends in gray, the colour
    // frame that the range correction needs whole, or rows in cache that go to gray at once.
    if (s.grayscale && range) {
        colours.create(frame.size(), CV_8UC3);
    }
    cv::Mat& target = s.grayscale ? colours : out;
    const bool direct = !s.grayscale || range;
    spans.assign(count, ValueSpan());
    parallelFor(
        cv::Range(0, count),
        [&](const cv::Range& r) {
            // The equalised row, made just before the round trip takes it as L.
            uchar* lightness = s.ace ? scratch(LightnessRow, 1, out.cols, CV_8UC1).data : nullptr;
            cv::Mat chunk = direct ? cv::Mat() : scratch(ColourChunk, chunkRows, out.cols, CV_8UC3);
            for (int i = r.start; i < r.end; ++i) {
                const cv::Range rr = stripeRange(i, count, rows);
                for (int y = rr.start; y < rr.end; y += chunkRows) {
                    const cv::Range cr(y, std::min(y + chunkRows, rr.end));
                    for (int k = cr.start; k < cr.end; ++k) {
                        if (s.ace) {
                            equaliser.equaliseRow(gray.ptr<uchar>(k), k, lightness);
                        }
                        const uchar* src = frame.ptr<uchar>(s.flipY ? rows - 1 - k : k);
                        uchar* dst = direct ? target.ptr<uchar>(k) : chunk.ptr<uchar>(k - cr.start);
                        hlsRoundTripRow(src, dst, out.cols, s.flipX, lightness, scaling, flip,
                                        spans[i], paths.hls);
                    }
                    if (!direct) {
                        cv::Mat grayRows = out.rowRange(cr);
                        toGray(chunk.rowRange(0, cr.size()), grayRows, false, false);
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
    // One table for the range correction and the inversion.
    const std::array<uchar, 256> lut = rangeTable(s, lo, hi);
    const bool identity = isIdentity(lut);
    if (identity && !s.grayscale) {
        return out;
    }
    parallelFor(
        cv::Range(0, count),
        [&](const cv::Range& r) {
            for (int i = r.start; i < r.end; ++i) {
                const cv::Range rr = stripeRange(i, count, rows);
                if (!s.grayscale) {
                    // The frame is continuous, so a stripe is one run of bytes.
                    cv::Mat part = out.rowRange(rr);
                    lookUpRun(part.data, part.data, part.total() * 3, lut, paths.range);
                    continue;
                }
                cv::Mat& chunk = scratch(ColourChunk, chunkRows, out.cols, CV_8UC3);
                for (int y = rr.start; y < rr.end; y += chunkRows) {
                    const cv::Range cr(y, std::min(y + chunkRows, rr.end));
                    cv::Mat source = colours.rowRange(cr);
                    cv::Mat corrected = chunk.rowRange(0, cr.size());
                    if (!identity) {
                        lookUpRun(source.data, corrected.data, source.total() * 3, lut,
                                  paths.range);
                    }
                    cv::Mat grayRows = out.rowRange(cr);
                    toGray(identity ? source : corrected, grayRows, false, false);
                }
            }
        },
        count);
    return out;
}

}  // namespace imaging
