#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

#include <opencv2/core.hpp>

#include "imaging/aids.h"

class QPainter;

namespace devices {

// What the live view shows of the exposure and focus aids over one frame: plain values, taken
// by the capture loop and painted on the GUI thread in the window's own pixels, so they stay
// sharp and small at any frame size and never reach the frame itself.
struct AidsPicture {
    std::shared_ptr<const imaging::FrameAids> aids;  // of the frame shown

    bool histogram = false;    // the histogram panel
    bool logarithmic = false;  // its heights as log(1 + count)
    bool colour = false;       // blue, green and red rather than the luminance

    bool focus = false;                        // the focus panel and its region
    double best = 0.0;                         // the best score held since the last reset
    std::optional<cv::Rect> dragging;          // a region being dragged, in frame pixels
    bool telescope = false;                    // the half-flux radius is asked for
    std::optional<double> arcsecondsPerPixel;  // the telescope's scale, when calibrated
};

// Where the panels stand: the lower right corner of the picture, as wide as a quarter of it
// within limits; the histogram at the bottom, the focus panel above it.
QRect aidsPanelArea(const QRect& image, const AidsPicture& picture);

// Where the histogram's plot stands within that area; empty without the histogram.
QRect histogramPlotArea(const QRect& image, const AidsPicture& picture);

// Paints the aids over a frame of size `frame` shown in `image` (window pixels).
void paintAids(QPainter& painter, const QRect& image, const QSize& frame,
               const AidsPicture& picture);

// The texts the panels write, for the tests and the window: a share as a percentage with
// two decimals ("0.12 %"; a share above 0 that reads as 0.00 is "< 0.01 %"), a score with
// the decimals its size needs, and the star's line.
QString shareText(double share);
QString scoreText(double score);
QString starText(const std::optional<imaging::StarSize>& star,
                 const std::optional<double>& arcsecondsPerPixel);

}  // namespace devices
