#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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
};

// Slider position (0..100) to the lightness factor, rounded to two decimals; 12 gives 1.00.
double lightnessFromSlider(int position);
// Slider position (0..100) to the saturation factor, rounded to two decimals; 50 gives 1.00.
double saturationFromSlider(int position);

// One S or L value scaled by a factor: the product in double precision, limited to 0..255
// and truncated toward zero.
uchar scaleValue(double factor, int value);

// The gray-scale step: one 8-bit channel (BT.601 weights), always a frame of its own.
cv::Mat grayscale(const cv::Mat& frame);

// Processes 8-bit BGR frames: mirrors, then (under the master switch) the HLS round trip
// with S and L scaled (L optionally replaced by the equalised gray), range correction and
// inversion. Keeps its work buffers between frames, so one instance serves one thread.
class FrameProcessor {
public:
    // Returns a newly allocated frame every call: callers keep earlier results as stills
    // and draw on the newest one.
    cv::Mat process(const cv::Mat& frame, const ProcessingSettings& settings);

private:
    std::vector<ValueSpan> spans;  // the values of each stripe, for the range correction
    cv::Mat gray;                  // gray of the mirrored frame, the equaliser's input
    cv::Mat equalised;             // the equaliser's output, which becomes L
    cv::Ptr<cv::CLAHE> clahe;
};

}  // namespace imaging
