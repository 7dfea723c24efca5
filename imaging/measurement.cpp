#include "imaging/measurement.h"

#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>

#include <opencv2/imgproc.hpp>

namespace imaging {

double pixelDistance(cv::Point a, cv::Point b) {
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

namespace {

std::string pixelLabel(double d) { return "length: " + fixed(d, 2) + "px"; }

std::string uncalibratedLabel(double d) { return pixelLabel(d) + uncalibratedSuffix; }

// Entry i of the table when it exists and is a usable scale factor (finite, above zero).
std::optional<double> factorAt(std::span<const double> table, int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= table.size()) return std::nullopt;
    const double f = table[static_cast<std::size_t>(i)];
    if (!std::isfinite(f) || f <= 0.0) return std::nullopt;
    return f;
}

// The pixel length when it is a usable size (finite, above zero): a zero or negative side
// would give a zero or negative length that reads like a real one.
std::optional<double> usablePixelLength(std::optional<double> pxlen) {
    if (!pxlen || !std::isfinite(*pxlen) || *pxlen <= 0.0) return std::nullopt;
    return pxlen;
}

}  // namespace

Calibration calibration(const MeasureInputs& in) {
    std::optional<double> factor;
    if (in.measurescale == scaleMicroscope && in.objID != 0) {
        factor = factorAt(in.micobjmags, in.objID);
    } else if (in.measurescale == scaleTelescope && in.telID != 0) {
        factor = factorAt(in.telfocal, in.telID);
    } else {
        return {};
    }
    const std::optional<double> pxlen = usablePixelLength(in.pxlen);
    if (!factor || !pxlen) {
        return {ScaleKind::uncalibrated};
    }
    const ScaleKind kind =
        in.measurescale == scaleMicroscope ? ScaleKind::micrometres : ScaleKind::arcseconds;
    return {kind, *pxlen, *factor};
}

double micrometresPerPixel(const Calibration& c) { return c.pxlen / c.factor; }

double arcsecondsFor(const Calibration& c, double d) {
    const double alpha = std::atan(c.pxlen / 1000.0 * d / c.factor);
    return alpha / (2.0 * std::numbers::pi) * 360.0 * 3600.0;
}

namespace {

// Whole minutes and the seconds' text of an angle. The remainder and the whole minutes are
// exact (a / 60 rounded could already be the next minute); only the seconds' own text
// decides whether they show as a full minute, so no rounding of the whole angle moves a
// value near a half tenth.
std::pair<std::string, std::string> angleParts(double a) {
    const double remainder = std::fmod(a, 60.0);
    double minutes = (a - remainder) / 60.0;
    std::string seconds = fixed(remainder, 1);
    if (seconds == "60.0") {
        minutes += 1.0;
        seconds = "0.0";
    }
    return {fixed(minutes, 0), seconds};
}

}  // namespace

MeasureFigures measureFigures(const MeasureInputs& in) {
    const double d = in.distance;
    MeasureFigures f;
    f.pixels = fixed(d, 2);
    const Calibration c = calibration(in);
    switch (c.kind) {
        case ScaleKind::pixels:
            f.label = pixelLabel(d);
            break;
        case ScaleKind::uncalibrated:
            f.label = uncalibratedLabel(d);
            break;
        case ScaleKind::micrometres:
            f.micrometres = fixed(d * micrometresPerPixel(c), 2);
            f.label = "length: " + f.micrometres + "um";
            break;
        case ScaleKind::arcseconds: {
            const double a = arcsecondsFor(c, d);
            std::tie(f.arcminutes, f.arcseconds) = angleParts(a);
            f.totalArcseconds = fixed(a, 2);
            f.label = "size: " + f.arcminutes + "'" + f.arcseconds + "\"";
            break;
        }
    }
    return f;
}

std::string measureLabel(const MeasureInputs& in) { return measureFigures(in).label; }

std::string angleLabel(double a) {
    const auto [minutes, seconds] = angleParts(a);
    return "size: " + minutes + "'" + seconds + "\"";
}

cv::Point labelOrigin(cv::Point p) { return {p.x + 28, p.y - 15}; }

void drawMeasurement(cv::Mat& frame, cv::Point first, cv::Point end, const std::string& label) {
    cv::line(frame, first, end, overlayColour, overlayLineThickness);
    drawText(frame, {labelOrigin(end), label});
}

}  // namespace imaging
