#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/equaliser.h"
#include "imaging/framepool.h"
#include "imaging/hlsconvert.h"

namespace imaging {

// The processing controls as they stand for one frame.
struct ProcessingSettings {
    bool flipX = false;        // mirror left to right
    bool flipY = false;        // mirror top to bottom
    bool apply = false;        // master switch for every step below
    bool ace = false;          // adaptive contrast equalisation replaces L
    bool autostretch = false;  // stretch the value range to 0..254
    bool offsetsub = false;    // subtract the darkest value (ignored under autostretch)
    bool invert = false;       // 255 - v
    double lightness = 1.0;    // factor on L
    double saturation = 1.0;   // factor on S
    double contrast = 20.0;    // equaliser amplitude; the clip limit is contrast / 10
    int contrast2 = 8;         // equaliser tiles per side
    bool grayscale = false;    // end as one 8-bit channel, as grayscale() makes it
};

// The equaliser's clip limit for an amplitude slider value (1..100 gives 0.1..10).
inline double equaliserClipLimit(double contrast) { return contrast / 10.0; }

// Slider position (0..100) to the lightness factor, rounded to two decimals; 12 gives 1.00.
double lightnessFromSlider(int position);
// Slider position (0..100) to the saturation factor, rounded to two decimals; 50 gives 1.00.
double saturationFromSlider(int position);

// One S or L value scaled by a factor: the product in double precision, limited to 0..255
// and truncated toward zero.
uchar scaleValue(double factor, int value);

// The instruction paths of the steps that have more than one. Every path gives the same
// frames bit for bit; the choice is a parameter so that each can be checked on any machine
// that runs it.
enum class MirrorPath {
    OpenCv,  // cv::flip
    Ssse3,   // our own byte shuffle, five pixels at a time (left-right mirror only)
};
enum class RangePath {
    Table,       // one table look-up per value
    Avx2,        // the table in sixteen parts, 32 values per round of byte shuffles and blends
    Avx512Vbmi,  // the table itself, 64 values per byte permute
};
enum class GrayPath {
    OpenCv,  // cv::cvtColor, then the mirror
    Avx2,    // our own, mirrored as it reads, 16 pixels at a time
};
struct ProcessingPaths {
    MirrorPath mirror = MirrorPath::OpenCv;
    RangePath range = RangePath::Table;
    HlsPath hls = HlsPath::OpenCv;
    EqualiserPath equaliser = EqualiserPath::Scalar;
    GrayPath gray = GrayPath::OpenCv;
};
// The fastest paths the running processor takes (decided at first use), as far as
// OPENCV_CPU_DISABLE leaves its instruction sets on (cpulevel.h).
ProcessingPaths fastestPaths();
// Whether this build and processor can take the path.
bool pathRuns(MirrorPath path);
bool pathRuns(RangePath path);
bool pathRuns(GrayPath path);
// Each step's path by its instruction set, e.g. "mirror SSSE3, HLS AVX2, equaliser AVX2,
// range AVX-512, gray AVX2".
std::string describe(const ProcessingPaths& paths);

// The gray-scale step: one 8-bit channel (BT.601 weights), always a frame of its own.
cv::Mat grayscale(const cv::Mat& frame);

// Processes 8-bit BGR frames: mirrors, then (under the master switch) the HLS round trip
// with S and L scaled (L optionally replaced by the equalised gray), range correction and
// inversion, and at the end the gray-scale step when asked. Keeps its work buffers between
// frames, so one instance serves one thread.
class FrameProcessor {
public:
    explicit FrameProcessor(ProcessingPaths paths = fastestPaths()) : paths(paths) {}

    // Returns a frame of its own every call, one that nobody else holds: callers keep
    // earlier results as stills and draw on the newest one. Buffers that their holders let
    // go are written over, since a fresh 4K frame costs its page faults on every pass. With
    // the gray-scale step on, the processed colours go to gray row by row while they are in
    // cache, and only the gray frame is written out.
    cv::Mat process(const cv::Mat& frame, const ProcessingSettings& settings);
    // The gray-scale step, into a buffer of its own in the same way.
    cv::Mat grayscale(const cv::Mat& frame);

    const ProcessingPaths& takenPaths() const { return paths; }

private:
    // Rows of `bgr` to gray in `out` (the same number of rows), the mirrors applied.
    void toGray(const cv::Mat& bgr, cv::Mat& out, bool flipX, bool flipY) const;

    ProcessingPaths paths;
    std::vector<ValueSpan> spans;  // the values of each stripe, for the range correction
    cv::Mat gray;                  // gray of the mirrored frame, the equaliser's input
    cv::Mat colours;               // the colours before the range correction, when gray ends it
    Equaliser equaliser;           // its tables for the frame under way
    FramePool outputs{CV_8UC3};    // the processed frames handed out
    FramePool grays{CV_8UC1};      // the gray frames handed out
};

}  // namespace imaging
