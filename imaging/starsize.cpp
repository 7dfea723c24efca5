#include "imaging/starsize.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "imaging/histogram.h"

namespace imaging {

namespace {

constexpr int subpixels = 5;
constexpr int ringWidth = 4;  // the window's outer ring, where the background is taken
constexpr double noiseSigmas = 8.0;
constexpr double faintestPeak = 5.0;  // luminance levels above the background
constexpr int centroidRounds = 4;

// The median of the values, and 1.4826 times their median absolute deviation (the standard
// deviation of normal noise).
std::pair<double, double> medianAndSigma(std::vector<float> values) {
    if (values.empty()) return {0.0, 0.0};
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    const double median = *middle;
    for (float& v : values) v = std::abs(v - static_cast<float>(median));
    std::nth_element(values.begin(), middle, values.end());
    return {median, 1.4826 * *middle};
}

// The luminance of the region on a grid of at most about 16 000 points: its median is the
// sky around whatever the region holds, and their spread its noise.
std::pair<double, double> regionSky(const cv::Mat& frame, const cv::Rect& region) {
    const int step = std::max(1, static_cast<int>(std::sqrt(region.area() / 16000.0)));
    std::vector<float> values;
    for (int y = region.y + step / 2; y < region.y + region.height; y += step) {
        const uchar* row = frame.ptr<uchar>(y);
        for (int x = region.x + step / 2; x < region.x + region.width; x += step) {
            const uchar* p = row + x * frame.channels();
            values.push_back(
                static_cast<float>(frame.channels() == 3 ? luminanceOf(p[0], p[1], p[2]) : p[0]));
        }
    }
    return medianAndSigma(std::move(values));
}

// The light-weighted centre of the values above zero within `radius` of `from`.
cv::Point2d centroid(const cv::Mat1f& image, cv::Point2d from, double radius) {
    double sx = 0.0;
    double sy = 0.0;
    double sw = 0.0;
    const int xa = std::max(0, static_cast<int>(std::floor(from.x - radius)));
    const int xb = std::min(image.cols - 1, static_cast<int>(std::ceil(from.x + radius)));
    const int ya = std::max(0, static_cast<int>(std::floor(from.y - radius)));
    const int yb = std::min(image.rows - 1, static_cast<int>(std::ceil(from.y + radius)));
    for (int y = ya; y <= yb; ++y) {
        for (int x = xa; x <= xb; ++x) {
            const double dx = x - from.x;
            const double dy = y - from.y;
            const float v = image(y, x);
            if (v <= 0.0f || dx * dx + dy * dy > radius * radius) continue;
            sx += v * x;
            sy += v * y;
            sw += v;
        }
    }
    return sw > 0.0 ? cv::Point2d(sx / sw, sy / sw) : from;
}

// The sides of an image, as bits.
enum Side { left = 1, top = 2, right = 4, bottom = 8 };

struct Patch {
    int area = 0;
    int touches = 0;  // the sides of the image it reaches
};

// Pixels connected to `seed` (by their sides) whose value is at least `level`.
Patch patchAround(const cv::Mat1f& image, cv::Point seed, float level) {
    cv::Mat1b seen = cv::Mat1b::zeros(image.size());
    std::vector<cv::Point> open{seed};
    seen(seed) = 1;
    Patch patch;
    while (!open.empty()) {
        const cv::Point p = open.back();
        open.pop_back();
        ++patch.area;
        if (p.x == 0) patch.touches |= left;
        if (p.y == 0) patch.touches |= top;
        if (p.x == image.cols - 1) patch.touches |= right;
        if (p.y == image.rows - 1) patch.touches |= bottom;
        for (const cv::Point d :
             {cv::Point(1, 0), cv::Point(-1, 0), cv::Point(0, 1), cv::Point(0, -1)}) {
            const cv::Point q = p + d;
            if (q.x < 0 || q.y < 0 || q.x >= image.cols || q.y >= image.rows) continue;
            if (seen(q) || image(q) < level) continue;
            seen(q) = 1;
            open.push_back(q);
        }
    }
    return patch;
}

}  // namespace

double halfFluxRadius(const cv::Mat1f& image, cv::Point2d centre, double aperture) {
    if (image.empty() || !(aperture > 0.0)) return 0.0;
    // Rings a fiftieth of a pixel wide at most, so the interpolation within one costs nothing
    // of note.
    const int rings = std::max(64, static_cast<int>(std::ceil(aperture * 50.0)));
    const double width = aperture / rings;
    std::vector<double> light(static_cast<std::size_t>(rings), 0.0);
    double total = 0.0;
    const int xa = std::max(0, static_cast<int>(std::floor(centre.x - aperture)) - 1);
    const int xb = std::min(image.cols - 1, static_cast<int>(std::ceil(centre.x + aperture)) + 1);
    const int ya = std::max(0, static_cast<int>(std::floor(centre.y - aperture)) - 1);
    const int yb = std::min(image.rows - 1, static_cast<int>(std::ceil(centre.y + aperture)) + 1);
    const double part = 1.0 / (subpixels * subpixels);
    for (int y = ya; y <= yb; ++y) {
        for (int x = xa; x <= xb; ++x) {
            const double v = image(y, x) * part;
            for (int j = 0; j < subpixels; ++j) {
                const double dy = y + (j + 0.5) / subpixels - 0.5 - centre.y;
                for (int i = 0; i < subpixels; ++i) {
                    const double dx = x + (i + 0.5) / subpixels - 0.5 - centre.x;
                    const double d = std::sqrt(dx * dx + dy * dy);
                    if (d > aperture) continue;
                    const auto ring = std::min(rings - 1, static_cast<int>(d / width));
                    light[static_cast<std::size_t>(ring)] += v;
                    total += v;
                }
            }
        }
    }
    if (!(total > 0.0)) return 0.0;
    const double half = total / 2.0;
    double inside = 0.0;
    for (int k = 0; k < rings; ++k) {
        const double ring = light[static_cast<std::size_t>(k)];
        if (inside + ring >= half && ring > 0.0) return width * (k + (half - inside) / ring);
        inside += ring;
    }
    return aperture;
}

StarSize measureStar(const cv::Mat& frame, const cv::Rect& region) {
    StarSize s;
    if (frame.empty() || frame.depth() != CV_8U || (frame.channels() != 1 && frame.channels() != 3))
        return s;
    const cv::Rect frameRect(0, 0, frame.cols, frame.rows);
    const cv::Rect searched = region & frameRect;
    if (searched.empty()) return s;

    // The brightest value of any channel on every other row of the region, and where it is:
    // a star spans more than one row, and the peak is found next to it below.
    const cv::Mat rows(searched.height / 2 + searched.height % 2, searched.width * frame.channels(),
                       CV_8U, const_cast<uchar*>(frame.ptr(searched.y, searched.x)),
                       frame.step * 2);
    cv::Point brightest;
    cv::minMaxLoc(rows, nullptr, nullptr, nullptr, &brightest);
    brightest.x /= frame.channels();
    brightest.y *= 2;
    brightest += searched.tl();

    const cv::Rect window = cv::Rect(brightest.x - starWindow, brightest.y - starWindow,
                                     2 * starWindow + 1, 2 * starWindow + 1) &
                            frameRect;
    // The window's sides that are the frame's own.
    const int frameSides = (window.x == 0 ? left : 0) | (window.y == 0 ? top : 0) |
                           (window.x + window.width == frame.cols ? right : 0) |
                           (window.y + window.height == frame.rows ? bottom : 0);
    cv::Mat gray;
    if (frame.channels() == 3) {
        cv::cvtColor(frame(window), gray, cv::COLOR_BGR2GRAY);
    } else {
        gray = frame(window);
    }
    cv::Mat1f light;
    gray.convertTo(light, CV_32F);

    // The background and its noise from the window's outer ring. Whether a star stands out
    // of the noise is judged on the mean of 3 × 3 pixels, which keeps most of a star's peak
    // and a third of the noise.
    cv::Mat1f smooth;
    cv::blur(light, smooth, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    std::vector<float> ring;
    std::vector<float> smoothRing;
    for (int y = 0; y < light.rows; ++y) {
        for (int x = 0; x < light.cols; ++x) {
            const int edge = std::min({x, y, light.cols - 1 - x, light.rows - 1 - y});
            if (edge >= ringWidth) continue;
            ring.push_back(light(y, x));
            smoothRing.push_back(smooth(y, x));
        }
    }
    s.background = medianAndSigma(std::move(ring)).first;
    const auto [smoothBackground, noise] = medianAndSigma(std::move(smoothRing));
    light -= s.background;
    // A window whose edges are far brighter than the region's sky lies within something
    // larger than itself: a planet, the Moon.
    const auto [sky, skyNoise] = regionSky(frame, searched);
    if (s.background - sky > std::max(faintestPeak, noiseSigmas * skyNoise)) {
        s.outcome = StarOutcome::extended;
        return s;
    }

    // The peak: the brightest luminance next to the brightest value.
    cv::Point peak = brightest - window.tl();
    const cv::Rect near =
        cv::Rect(peak.x - 2, peak.y - 2, 5, 5) & cv::Rect(0, 0, light.cols, light.rows);
    double smoothPeak = 0.0;
    cv::minMaxLoc(smooth(near), nullptr, &smoothPeak);
    cv::minMaxLoc(light(near), nullptr, &s.peak, nullptr, &peak);
    peak += near.tl();
    if (s.peak < faintestPeak || smoothPeak - smoothBackground < noiseSigmas * noise) {
        s.outcome = StarOutcome::faint;
        return s;
    }

    // The size of its core: the patch above half the peak, as a circle's diameter.
    const Patch core = patchAround(light, peak, static_cast<float>(s.peak / 2.0));
    const double fwhm = 2.0 * std::sqrt(core.area / CV_PI);
    s.aperture = std::max(4.0, 1.5 * fwhm + 3.0);
    if (core.touches & frameSides) {
        s.outcome = StarOutcome::edge;
        return s;
    }
    if (core.touches || s.aperture > starWindow - ringWidth - 1) {
        s.outcome = StarOutcome::extended;
        return s;
    }

    cv::Point2d centre(peak.x, peak.y);
    for (int round = 0; round < centroidRounds; ++round)
        centre = centroid(light, centre, s.aperture);
    // The circle and a pixel around it must lie in the window, which lies in the frame.
    const int reaches = (centre.x - s.aperture - 1 < 0 ? left : 0) |
                        (centre.y - s.aperture - 1 < 0 ? top : 0) |
                        (centre.x + s.aperture + 1 > light.cols - 1 ? right : 0) |
                        (centre.y + s.aperture + 1 > light.rows - 1 ? bottom : 0);
    if (reaches) {
        s.outcome = reaches & frameSides ? StarOutcome::edge : StarOutcome::extended;
        return s;
    }
    s.hfr = halfFluxRadius(light, centre, s.aperture);
    s.centre = centre + cv::Point2d(window.tl());

    // A clipped value within the circle: its light was cut, so the core reads flatter.
    for (int y = 0; y < light.rows && !s.saturated; ++y) {
        const uchar* row = frame.ptr<uchar>(window.y + y) + window.x * frame.channels();
        for (int x = 0; x < light.cols; ++x) {
            const double dx = x - centre.x;
            const double dy = y - centre.y;
            if (dx * dx + dy * dy > s.aperture * s.aperture) continue;
            for (int c = 0; c < frame.channels(); ++c) {
                if (row[x * frame.channels() + c] == 255) s.saturated = true;
            }
        }
    }
    s.outcome = s.hfr > 0.0 ? StarOutcome::star : StarOutcome::faint;
    return s;
}

}  // namespace imaging
