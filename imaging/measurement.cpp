#include "imaging/measurement.h"

#include <cmath>
#include <numbers>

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

std::string measureLabel(const MeasureInputs& in) {
    const double d = in.distance;
    const std::optional<double> pxlen = usablePixelLength(in.pxlen);
    if (in.measurescale == scaleMicroscope && in.objID != 0) {
        const std::optional<double> mag = factorAt(in.micobjmags, in.objID);
        if (!mag || !pxlen) return uncalibratedLabel(d);
        return "length: " + fixed(d * (*pxlen / *mag), 2) + "um";
    }
    if (in.measurescale == scaleTelescope && in.telID != 0) {
        const std::optional<double> f = factorAt(in.telfocal, in.telID);
        if (!f || !pxlen) return uncalibratedLabel(d);
        const double alpha = std::atan(*pxlen / 1000.0 * d / *f);
        return angleLabel(alpha / (2.0 * std::numbers::pi) * 360.0 * 3600.0);
    }
    return pixelLabel(d);
}

std::string angleLabel(double a) {
    // The remainder and the whole minutes are exact (a / 60 rounded could already be the
    // next minute); only the seconds' own text decides whether they show as a full minute,
    // so no rounding of the whole angle moves a value near a half tenth.
    const double remainder = std::fmod(a, 60.0);
    double minutes = (a - remainder) / 60.0;
    std::string seconds = fixed(remainder, 1);
    if (seconds == "60.0") {
        minutes += 1.0;
        seconds = "0.0";
    }
    return "size: " + fixed(minutes, 0) + "'" + seconds + "\"";
}

cv::Point labelOrigin(cv::Point p) { return {p.x + 28, p.y - 15}; }

void drawMeasurement(cv::Mat& frame, cv::Point first, cv::Point end, const std::string& label) {
    cv::line(frame, first, end, overlayColour, overlayLineThickness);
    drawText(frame, {labelOrigin(end), label});
}

}  // namespace imaging
