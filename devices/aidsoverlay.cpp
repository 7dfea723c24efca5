/*
 * Draws a translucent histogram panel and a focus panel over the bottom right corner of a
 * displayed picture, plus the focus region and star circle on the picture itself. paintAids drives
 * it: it derives text and plot sizes from the picture's width, asks the height functions how much
 * room each panel takes, then hands each painter its box. No layout is stored; every function
 * works it out again from the same picture rectangle and AidsPicture, which is why aidsPanelArea
 * and histogramPlotArea agree with what is painted. The height functions and the painters describe
 * the same rows separately, so a row added to one must be added to the other.
 */
#include "devices/aidsoverlay.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace devices {

namespace {

// The form's own colours: its blue, its light text, its dark panels.
const QColor blue(100, 150, 200);
const QColor text(230, 230, 230);
const QColor dim(170, 170, 170);
// Alpha 175 lets the picture show faintly through the panels.
const QColor panel(20, 20, 20, 175);
const QColor clipped(220, 60, 60);
const QColor starmark(255, 215, 120);

// Window pixels: margin separates the panels from the picture's edges, padding the text from its
// panel's edges, gap one panel from the other.
constexpr int margin = 12;
constexpr int padding = 8;
constexpr int gap = 8;

struct Metrics {
    int width = 0;
    int font = 12;  // pixels
    int line = 16;
    int plot = 80;
};

Metrics metricsFor(const QRect& image) {
    Metrics m;
    m.width = std::clamp(image.width() / 4, 220, 320);
    m.width = std::min(m.width, std::max(120, image.width() - 2 * margin));
    m.font = std::clamp(m.width / 22, 11, 15);
    m.line = m.font * 4 / 3 + 2;
    m.plot = m.width * 2 / 5;
    return m;
}

int histogramHeight(const Metrics& m, const AidsPicture& p) {
    if (!p.histogram || !p.aids) return 0;
    // Three summary rows for B, G and R, or one for luminance; the test must match the one in
    // paintHistogram. At a width of 320 the luminance panel is 16 + 20 + 128 + 4 + 20 + 20 = 208
    // high.
    const int rows = p.colour && p.aids->histogram.channels == 4 ? 3 : 1;
    return 2 * padding + m.line + m.plot + 4 + rows * m.line + m.line;
}

int focusHeight(const Metrics& m, const AidsPicture& p) {
    if (!p.focus || !p.aids) return 0;
    // Heading, percentage and key hints, with a fourth row for the star when p.telescope is set.
    const int rows = 3 + (p.telescope ? 1 : 0);
    return 2 * padding + rows * m.line + 14;
}

// Frame pixels to window pixels. With the picture at x = 100 and 960 wide, column 1920 of a 3840
// wide frame lands at 100 + 480 = 580. The frame must not be empty, as its size is the divisor;
// paintAids checks that.
QPointF toWindow(const QRect& image, const QSize& frame, cv::Point2d p) {
    return {image.x() + p.x * image.width() / frame.width(),
            image.y() + p.y * image.height() / frame.height()};
}

QRectF toWindow(const QRect& image, const QSize& frame, const cv::Rect& r) {
    const QPointF a = toWindow(image, frame, cv::Point2d(r.x, r.y));
    // The corner just past the last pixel, so the rectangle encloses its last row and column
    // whole.
    const QPointF b = toWindow(image, frame, cv::Point2d(r.x + r.width, r.y + r.height));
    return {a, b};
}

void paintHistogram(QPainter& painter, const QRect& box, const Metrics& m, const AidsPicture& p) {
    const imaging::Histogram& h = p.aids->histogram;
    painter.fillRect(box, panel);
    // Colour needs all four channels, luminance at index 0 and B, G, R at 1 to 3; otherwise the
    // luminance curve is drawn even if colour was asked for.
    const bool colour = p.colour && h.channels == 4;
    const int left = box.x() + padding;
    const int width = box.width() - 2 * padding;
    int y = box.y() + padding;

    painter.setPen(text);
    painter.drawText(QRect(left, y, width, m.line), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("histogram"));
    painter.setPen(dim);
    painter.drawText(QRect(left, y, width, m.line), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("%1 · %2").arg(
                         p.logarithmic ? QStringLiteral("log") : QStringLiteral("linear"),
                         colour ? QStringLiteral("RGB") : QStringLiteral("luminance")));
    y += m.line;

    const QRect plot(left, y, width, m.plot);
    painter.fillRect(plot, QColor(0, 0, 0, 120));
    // The heights: the tallest bin between the ends fills the plot, so that a spike of
    // clipped pixels at 0 or 255 does not flatten the rest; such a spike is cut at the top.
    const int first = colour ? 1 : 0;
    const int last = colour ? 3 : 0;
    // Starting at 1 keeps both divisors in height() above zero when the bins are empty.
    double tallest = 1.0;
    double tallestAll = 1.0;
    for (int c = first; c <= last; ++c) {
        for (int v = 0; v < 256; ++v) {
            const double n = h.counts[static_cast<std::size_t>(c)][static_cast<std::size_t>(v)];
            tallestAll = std::max(tallestAll, n);
            if (v > 0 && v < 255) tallest = std::max(tallest, n);
        }
    }
    // The log scale is measured against the tallest bin of all, ends included, the linear one
    // against the tallest inner bin. With 9999 as the overall maximum, a count of 99 reaches half
    // height in log, since log1p gives ln 100 / ln 10000.
    const auto height = [&](double n) {
        const double share = p.logarithmic ? std::log1p(n) / std::log1p(tallestAll) : n / tallest;
        return std::min(1.0, share) * plot.height();
    };
    static const QColor channelColour[4] = {QColor(225, 225, 225, 200), QColor(70, 110, 255, 170),
                                            QColor(60, 210, 90, 170), QColor(255, 70, 60, 170)};
    painter.save();
    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Adding the colours makes overlapping channels brighten towards white instead of the last one
    // hiding the others.
    if (colour) painter.setCompositionMode(QPainter::CompositionMode_Plus);
    for (int c = first; c <= last; ++c) {
        QPainterPath path;
        // QRect::bottom() is the last row inside the rectangle, so the baseline is one below it.
        path.moveTo(plot.left(), plot.bottom() + 1);
        // Two points per bin give a flat step. The edges stay fractional because 256 bins rarely
        // divide the width evenly: a 304 pixel plot has 1.1875 pixels per bin.
        for (int v = 0; v < 256; ++v) {
            const double n = h.counts[static_cast<std::size_t>(c)][static_cast<std::size_t>(v)];
            const double x0 = plot.left() + v * plot.width() / 256.0;
            const double x1 = plot.left() + (v + 1) * plot.width() / 256.0;
            const double top = plot.bottom() + 1 - height(n);
            path.lineTo(x0, top);
            path.lineTo(x1, top);
        }
        path.lineTo(plot.right() + 1, plot.bottom() + 1);
        path.closeSubpath();
        painter.fillPath(path, channelColour[c]);
    }
    // Ends the clipping and the additive mode, which would otherwise affect the edges and text
    // that follow.
    painter.restore();
    // A red edge where the sample has pixels at 0 or at 255.
    bool low = false;
    bool high = false;
    for (int c = first; c <= last; ++c) {
        low = low || h.counts[static_cast<std::size_t>(c)][0] > 0;
        high = high || h.counts[static_cast<std::size_t>(c)][255] > 0;
    }
    if (low) painter.fillRect(QRect(plot.left(), plot.top(), 3, plot.height()), clipped);
    if (high) painter.fillRect(QRect(plot.right() - 2, plot.top(), 3, plot.height()), clipped);
    y += m.plot + 4;

    static const char* const names[4] = {"", "B", "G", "R"};
    for (int c = first; c <= last; ++c) {
        const imaging::ChannelSummary s = imaging::summarise(h, c);
        painter.setPen(c == 0 ? text : channelColour[c].lighter(130));
        const QString line = QStringLiteral("%1at 0: %2    at 255: %3")
                                 .arg(c == 0 ? QString() : QString::fromLatin1(names[c]) + "  ",
                                      shareText(s.shareAt0), shareText(s.shareAt255));
        painter.drawText(QRect(left, y, width, m.line), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += m.line;
    }
    painter.setPen(dim);
    painter.drawText(QRect(left, y, width, m.line), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("h hide   l log/linear   c RGB/luminance"));
}

void paintFocus(QPainter& painter, const QRect& box, const Metrics& m, const AidsPicture& p) {
    const imaging::FocusScore& f = p.aids->focus;
    painter.fillRect(box, panel);
    const int left = box.x() + padding;
    const int width = box.width() - 2 * padding;
    int y = box.y() + padding;
    // The current score may already exceed the stored best; taking the larger keeps the bar within
    // its full length.
    const double best = std::max(p.best, f.score);

    painter.setPen(text);
    painter.drawText(
        QRect(left, y, width, m.line), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("focus  ") + (f.pixels ? scoreText(f.score) : QStringLiteral("–")));
    painter.setPen(dim);
    painter.drawText(QRect(left, y, width, m.line), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("best  ") + scoreText(best));
    y += m.line + 2;

    const QRect bar(left, y, width, 10);
    painter.fillRect(bar, QColor(255, 255, 255, 40));
    const double share = best > 0.0 ? std::clamp(f.score / best, 0.0, 1.0) : 0.0;
    painter.fillRect(QRectF(bar.left(), bar.top(), share * bar.width(), bar.height()), blue);
    // A tick at the right end, standing out two pixels above and below the bar, marks the best
    // score.
    painter.fillRect(QRect(bar.right() - 1, bar.top() - 2, 2, bar.height() + 4), text);
    y += 14;

    painter.setPen(dim);
    painter.drawText(QRect(left, y, width, m.line), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("%1 % of best · %2")
                         .arg(QString::number(share * 100.0, 'f', 0),
                              QString::fromLatin1(imaging::focusMethod)));
    y += m.line;
    if (p.telescope) {
        painter.setPen(
            p.aids->star && p.aids->star->outcome == imaging::StarOutcome::star ? starmark : dim);
        painter.drawText(QRect(left, y, width, m.line), Qt::AlignLeft | Qt::AlignVCenter,
                         starText(p.aids->star, p.arcsecondsPerPixel));
        y += m.line;
    }
    painter.setPen(dim);
    painter.drawText(QRect(left, y, width, m.line), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Shift+drag region  q centre  r reset  [ ] focus"));
}

void paintRegion(QPainter& painter, const QRect& image, const QSize& frame, const Metrics& m,
                 const AidsPicture& p) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(blue, 1.5, Qt::DashLine);
    painter.setPen(pen);
    // The region the score was measured on; the rectangle still being dragged is drawn separately
    // below.
    const QRectF region = toWindow(image, frame, p.aids->focus.region);
    painter.drawRect(region);
    // Its name on a dark patch, legible on a light picture too.
    const QString name = QStringLiteral("focus region");
    const QRectF label(region.left() + 3, region.top() + 3,
                       painter.fontMetrics().horizontalAdvance(name) + 8, m.line);
    painter.fillRect(label, panel);
    painter.drawText(label, Qt::AlignCenter, name);
    if (p.dragging) {
        painter.setPen(QPen(text, 1.5, Qt::DashLine));
        painter.drawRect(toWindow(image, frame, *p.dragging));
    }
    if (p.telescope && p.aids->star && p.aids->star->outcome == imaging::StarOutcome::star) {
        const imaging::StarSize& s = *p.aids->star;
        const QPointF c = toWindow(image, frame, s.centre);
        // One scale, taken from the width, keeps the mark a circle.
        const double scale = static_cast<double>(image.width()) / frame.width();
        // Twice the half-flux radius, but at least 4 window pixels so that small stars stay
        // visible. At scale 0.25 an hfr of 12 gives 6, while an hfr of 3 would give 1.5 and is
        // raised to 4.
        const double r = std::max(4.0, 2.0 * s.hfr * scale);
        painter.setPen(QPen(starmark, 1.5));
        painter.drawEllipse(c, r, r);
    }
    painter.restore();
}

}  // namespace

QString shareText(double share) {
    // Shares under 0.005 % would round to "0.00 %" and look like none at all; an exact zero still
    // prints that.
    if (share > 0.0 && share < 0.00005) return QStringLiteral("< 0.01 %");
    return QString::number(share * 100.0, 'f', 2) + QStringLiteral(" %");
}

QString scoreText(double score) {
    // Roughly three significant digits: 1.234 becomes 1.23, 12.34 becomes 12.3 and 123.4 becomes
    // 123.
    return QString::number(score, 'f', score >= 100.0 ? 0 : (score >= 10.0 ? 1 : 2));
}

QString starText(const std::optional<imaging::StarSize>& star,
                 const std::optional<double>& arcsecondsPerPixel) {
    if (!star) return QStringLiteral("no star in the region");
    switch (star->outcome) {
        case imaging::StarOutcome::star: {
            QString line = QStringLiteral("half-flux radius  ") +
                           QString::number(star->hfr, 'f', 2) + QStringLiteral(" px");
            // The angular size is added only when the image scale is known: 2.5 px at 1.2
            // arcseconds per pixel reads 3.00".
            if (arcsecondsPerPixel) {
                line += QStringLiteral("  ") +
                        QString::number(star->hfr * *arcsecondsPerPixel, 'f', 2) +
                        QStringLiteral("\"");
            }
            if (star->saturated) line += QStringLiteral("  (saturated)");
            return line;
        }
        case imaging::StarOutcome::faint:
            return QStringLiteral("no star in the region");
        case imaging::StarOutcome::extended:
            return QStringLiteral("brightest object too large for a star");
        case imaging::StarOutcome::edge:
            return QStringLiteral("star too near the edge");
        case imaging::StarOutcome::none:
            break;
    }
    return QStringLiteral("no star in the region");
}

// Anchored to the bottom right corner, so the panels grow upwards. For a 1920 x 1080 picture at
// the origin, a 208 high histogram and a 90 high focus panel make 306 with the gap, placed at x =
// 1588, y = 762. With neither panel the result is an empty rectangle.
QRect aidsPanelArea(const QRect& image, const AidsPicture& picture) {
    const Metrics m = metricsFor(image);
    const int hist = histogramHeight(m, picture);
    const int focus = focusHeight(m, picture);
    const int height = hist + focus + (hist > 0 && focus > 0 ? gap : 0);
    if (height == 0) return {};
    return {image.right() + 1 - margin - m.width, image.bottom() + 1 - margin - height, m.width,
            height};
}

QRect histogramPlotArea(const QRect& image, const AidsPicture& picture) {
    const Metrics m = metricsFor(image);
    const int hist = histogramHeight(m, picture);
    if (hist == 0) return {};
    const QRect area = aidsPanelArea(image, picture);
    // Repeats the offsets of paintHistogram: padding, then the heading line. In the 1920 x 1080
    // example the plot starts at y = 1068 - 208 + 8 + 20 = 888.
    return {area.x() + padding, area.bottom() + 1 - hist + padding + m.line,
            area.width() - 2 * padding, m.plot};
}

void paintAids(QPainter& painter, const QRect& image, const QSize& frame,
               const AidsPicture& picture) {
    if (!picture.aids || frame.isEmpty() || image.isEmpty()) return;
    const Metrics m = metricsFor(image);
    QFont font = painter.font();
    // Sized in pixels because the row heights are; it must be set before the painters run, as
    // paintRegion measures its label with this font.
    font.setPixelSize(m.font);
    painter.setFont(font);
    const QRect area = aidsPanelArea(image, picture);
    if (area.isEmpty()) return;
    const int hist = histogramHeight(m, picture);
    const int focus = focusHeight(m, picture);
    if (focus > 0) {
        // The region goes first so that the panels cover it where they overlap. With no pixels
        // measured it is left out, but the focus panel still appears with a dash as its score.
        if (picture.aids->focus.pixels > 0) paintRegion(painter, image, frame, m, picture);
        paintFocus(painter, QRect(area.x(), area.y(), area.width(), focus), m, picture);
    }
    if (hist > 0 && picture.aids->histogram.channels > 0) {
        paintHistogram(painter, QRect(area.x(), area.bottom() + 1 - hist, area.width(), hist), m,
                       picture);
    }
}

}  // namespace devices
