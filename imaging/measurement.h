#pragma once

#include <optional>
#include <span>
#include <string>

#include <opencv2/core.hpp>

#include "imaging/overlay.h"

namespace imaging {

// Mouse events of the live-view window, with the values HighGUI gives them, so that the
// callback reads the same without linking HighGUI.
inline constexpr int mouseMoveEvent = 0;       // EVENT_MOUSEMOVE
inline constexpr int mouseLeftButtonDown = 1;  // EVENT_LBUTTONDOWN

// Scale modes of the measurement.
inline constexpr int scalePixels = 0;
inline constexpr int scaleMicroscope = 1;
inline constexpr int scaleTelescope = 2;

// Added to a pixel label whose scale could not be applied (no pixel length, or one of zero
// or below; selector without an entry; magnification or focal length of zero or below), so that a
// pixel figure is never taken for a calibrated one.
inline constexpr const char* uncalibratedSuffix = " (uncalibrated)";

// Everything the label depends on, as plain values.
struct MeasureInputs {
    double distance = 0.0;               // pixels between the first point and the end point
    int measurescale = scalePixels;      // 0 pixels, 1 microscope, 2 telescope
    int objID = 0;                       // selected objective; 0 is "measure Pixels"
    int telID = 0;                       // selected telescope; 0 is "measure Pixels"
    std::span<const double> micobjmags;  // magnification by objective index
    std::span<const double> telfocal;    // focal length in mm by telescope index
    std::optional<double> pxlen;         // camera pixel side in um; empty when unreadable
};

// What the chosen scale comes to. Pixels: the mode or its selector counts pixels.
// Uncalibrated: a scale was chosen but cannot be applied (no usable pixel length above zero,
// selector without an entry, magnification or focal length of zero or below). Otherwise a
// length in micrometres or an angle, from the pixel length and the table's factor.
enum class ScaleKind { pixels, uncalibrated, micrometres, arcseconds };

struct Calibration {
    ScaleKind kind = ScaleKind::pixels;
    double pxlen = 0.0;   // camera pixel side in um, when calibrated
    double factor = 0.0;  // magnification, or focal length in mm, when calibrated
};

Calibration calibration(const MeasureInputs& in);

// Micrometres that one pixel spans through the objective: pixel length / magnification.
double micrometresPerPixel(const Calibration& c);
// Arc seconds that d pixels span through the telescope: arctan(pxlen / 1000 * d / f).
double arcsecondsFor(const Calibration& c, double d);

// A finished measurement's figures as its label shows them: the label itself, the pixel
// length, and the micrometres or the angle (whole minutes, seconds, and the whole angle in
// seconds with two decimals) where the label has them; empty texts where it has not.
struct MeasureFigures {
    std::string label;
    std::string pixels;
    std::string micrometres;
    std::string arcminutes;
    std::string arcseconds;
    std::string totalArcseconds;
};
MeasureFigures measureFigures(const MeasureInputs& in);

// Straight-line distance in pixels between two points.
double pixelDistance(cv::Point a, cv::Point b);

// The measuring label: "length: 5.00px", "length: 28.00um" or "size: 18'54.4\"".
std::string measureLabel(const MeasureInputs& in);

// The angular label for an angle in arc seconds: "size: ", the whole arc minutes in
// "{:.0f}", an apostrophe, the remaining seconds in "{:.1f}" and a double quote. Seconds
// whose text rounds up to "60.0" carry into the minutes, so 119.97 reads 2'0.0".
std::string angleLabel(double arcseconds);

// Where the label of a line ending at p is drawn.
cv::Point labelOrigin(cv::Point p);

// Draws the measuring line from first to end and the label beside the end point.
void drawMeasurement(cv::Mat& frame, cv::Point first, cv::Point end, const std::string& label);

}  // namespace imaging
