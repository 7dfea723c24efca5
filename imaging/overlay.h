#pragma once

#include <array>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace imaging {

// One line of text to draw: the bottom-left corner of the text and the text itself.
struct TextLine {
    cv::Point org;
    std::string text;
};

// The look of every text and line drawn over the live view: dark red on colour frames. On a
// gray frame only the first component counts, so the drawing comes out black.
inline constexpr int overlayFont = cv::FONT_HERSHEY_DUPLEX;
inline constexpr double overlayFontScale = 1.0;
inline const cv::Scalar overlayColour{0, 0, 153};
inline constexpr int overlayTextThickness = 1;
inline constexpr int overlayLineThickness = 2;

// The frame value from which the saturation line turns into a warning.
inline constexpr int saturationWarning = 240;

// A number in fixed-point notation with the given decimals, rounded to nearest as printf
// does, with a decimal point in every locale. A result that would read as a negative zero
// ("-0.0") is written without its sign.
std::string fixed(double value, int decimals);

// The largest value over all pixels and channels of an 8-bit frame; 0 for an empty frame.
// Spread over the available cores: on a 4K frame this is the cost of the overlay.
int frameSaturation(const cv::Mat& frame);

// What the information block shows, as plain values.
struct InfoValues {
    int frmSat = 0;      // frame saturation, 0..255
    double fps = 0.0;    // the frame rate the camera reports
    int exposure = 0;    // exposure slider position, -13..0; shown negated
    int brightness = 0;  // brightness slider position, shown as a percentage
    int gain = 0;        // gain slider position
    int cursorx = 0;     // live cursor over the live view, in frame pixels
    int cursory = 0;
};

// The six lines of the information block, in drawing order (saturation first, then fps,
// exposure, brightness, gain and the cursor), all starting at x = 30.
std::array<TextLine, 6> infoLines(const InfoValues& values);

// Draws one text in the overlay's look; whatever falls outside the frame is cut off.
void drawText(cv::Mat& frame, const TextLine& line);

// Draws the six lines of the information block into the frame.
void drawInfoBlock(cv::Mat& frame, const InfoValues& values);

}  // namespace imaging
