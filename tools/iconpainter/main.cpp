// Draws the button icons of the control window and the window icon.
//
//   iconpainter <graphics/icons dir> <confs dir> [--contact-sheet out.png [scale]]
//
// Every picture is one drawing function that takes its tint, so the normal, hover ("b") and
// pressed ("bb") images of a button are the same drawing in different colours. Style sheets
// draw background images unscaled from the top-left corner, so each image has the exact size of
// its button and the drawing is centred within that button.

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTextStream>
#include <QTransform>
#include <QtMath>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

struct Tint {
    QColor main;    // the drawing itself
    QColor detail;  // the red accents (record dot, measuring bars, camera lamp)
};

const Tint kGrey{QColor(220, 220, 220), QColor(220, 0, 0)};
const Tint kWhite{QColor(255, 255, 255), QColor(255, 0, 0)};
const Tint kBlue{QColor(100, 150, 200), QColor(100, 150, 200)};

using Shape = std::function<void(QPainter&, const Tint&)>;

struct Icon {
    QString file;
    QSize size;
    Shape draw;
    Tint tint;
};

// Parts joined into one outline. A plain addPath would let overlaps cancel out (odd-even
// rule, or opposite windings), leaving holes.
QPainterPath joined(std::initializer_list<QPainterPath> parts) {
    QPainterPath whole;
    for (const QPainterPath& part : parts) whole = whole.united(part);
    return whole;
}

QPainterPath rect(qreal x, qreal y, qreal w, qreal h) {
    QPainterPath path;
    path.addRect(QRectF(x, y, w, h));
    return path;
}

// Centre line stroked into a fillable outline; a width-2 line along whole-pixel coordinates
// covers exactly two pixel rows, which keeps the small pictures crisp.
QPainterPath stroked(const QPainterPath& line, qreal width, Qt::PenCapStyle cap = Qt::FlatCap,
                     Qt::PenJoinStyle join = Qt::MiterJoin) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    stroker.setMiterLimit(4);
    QPainterPath outline = stroker.createStroke(line);
    outline.setFillRule(Qt::WindingFill);  // the stroker's own contours overlap at joins
    return outline.simplified();
}

QPainterPath polygonPath(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

// Text as an outline, scaled so that its capitals run from capTop to baseline and centred on
// centreX. Outlines give every tint the same coverage, so the variants differ only in colour.
QPainterPath textPath(const QString& text, qreal capTop, qreal baseline, qreal centreX) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(100);
    font.setBold(true);
    QPainterPath capital;
    capital.addText(0, 0, font, QStringLiteral("H"));
    QPainterPath path;
    path.addText(0, 0, font, text);
    const qreal scale = (baseline - capTop) / -capital.boundingRect().top();
    const QRectF box = path.boundingRect();
    QTransform transform;
    transform.translate(centreX - (box.left() + box.width() / 2) * scale, baseline);
    transform.scale(scale, scale);
    return transform.map(path);
}

QPainterPath star(QPointF centre, qreal outer, qreal inner, int points) {
    QPolygonF polygon;
    for (int i = 0; i < 2 * points; ++i) {
        const qreal angle = -M_PI / 2 + i * M_PI / points;
        const qreal radius = i % 2 == 0 ? outer : inner;
        polygon << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

// ---- title bar (20 x 20) ----

void drawExit(QPainter& p, const Tint& t) {
    QPainterPath line;
    line.moveTo(5, 5);
    line.lineTo(15, 15);
    line.moveTo(15, 5);
    line.lineTo(5, 15);
    p.fillPath(stroked(line, 2), t.main);
}

void drawMinimize(QPainter& p, const Tint& t) { p.fillRect(QRectF(5, 14, 10, 2), t.main); }

void drawScreenmode(QPainter& p, const Tint& t) {
    QPainterPath window;
    window.addRect(QRectF(4, 4, 12, 12));
    window.addRect(QRectF(5, 6, 10, 9));  // a thicker top edge reads as a title bar
    p.fillPath(window, t.main);
    p.fillRect(QRectF(6, 10, 4, 4), t.main);
}

void drawHelp(QPainter& p, const Tint& t) {
    QPainterPath hook;
    hook.arcMoveTo(QRectF(6.5, 3.5, 7, 7), 180);
    hook.arcTo(QRectF(6.5, 3.5, 7, 7), 180, -250);
    hook.quadTo(QPointF(10, 10), QPointF(10, 12.5));
    p.fillPath(stroked(hook, 2, Qt::FlatCap, Qt::RoundJoin), t.main);
    QPainterPath dot;
    dot.addEllipse(QPointF(10, 15.5), 1.3, 1.3);
    p.fillPath(dot, t.main);
}

// ---- toolbar (31 x 31) ----

void drawSettings(QPainter& p, const Tint& t) {
    // The settings button is 30 px wide: centre on its 30 columns, not on the image's 31.
    const QPointF centre(15, 15.5);
    const int teeth = 8;
    const qreal outer = 11.5, root = 8.5, hole = 3.5;
    QPainterPath gear;
    gear.addEllipse(centre, root + 0.5, root + 0.5);
    for (int i = 0; i < teeth; ++i) {
        const qreal a = qDegreesToRadians(360.0 * i / teeth);
        auto at = [&](qreal radius, qreal offsetDegrees) {
            const qreal b = a + qDegreesToRadians(offsetDegrees);
            return centre + QPointF(radius * std::cos(b), radius * std::sin(b));
        };
        QPainterPath tooth;
        tooth.addPolygon(QPolygonF(
            {at(root - 1, -14), at(outer, -9), at(outer, 9), at(root - 1, 14), at(root - 1, -14)}));
        gear = gear.united(tooth);
    }
    QPainterPath bore;
    bore.addEllipse(centre, hole, hole);
    p.fillPath(gear.subtracted(bore), t.main);
}

void drawImage(QPainter& p, const Tint& t) {
    QPainterPath frame;
    frame.addRect(QRectF(4, 6, 23, 19));
    frame.addRect(QRectF(6, 8, 19, 15));
    p.fillPath(frame, t.main);
    QPainterPath mountains = polygonPath({{6, 23}, {13, 13}, {18.5, 20.9}, {21, 17}, {25, 23}});
    p.fillPath(mountains, t.main);
    p.fillPath(star(QPointF(20.5, 12.5), 3.2, 1.3, 5), t.main);
}

void drawMeasure(QPainter& p, const Tint& t) {
    // Dimension line: arrow between two red extension bars, a ruler below.
    p.fillRect(QRectF(4, 4, 2, 12), t.detail);
    p.fillRect(QRectF(25, 4, 2, 12), t.detail);
    p.fillPath(joined({rect(10, 9, 11, 2), polygonPath({{7, 10}, {12, 6}, {12, 14}}),
                       polygonPath({{24, 10}, {19, 6}, {19, 14}})}),
               t.main);
    QPainterPath ruler = rect(3, 19, 25, 8).subtracted(rect(4, 20, 23, 6));
    for (int i = 0; i <= 7; ++i) ruler = ruler.united(rect(5 + 3 * i, 20, 1, i % 2 == 0 ? 3 : 2));
    p.fillPath(ruler, t.main);
}

void drawPause(QPainter& p, const Tint& t) {
    p.fillRect(QRectF(10, 8, 4, 15), t.main);
    p.fillRect(QRectF(17, 8, 4, 15), t.main);
}

void drawPlay(QPainter& p, const Tint& t) {
    p.fillPath(polygonPath({{11, 8}, {11, 23}, {23.5, 15.5}}), t.main);
}

void drawSumme(QPainter& p, const Tint& t) {
    QPainterPath sigma;
    sigma.moveTo(22, 12);
    sigma.lineTo(22, 8);
    sigma.lineTo(10, 8);
    sigma.lineTo(16, 15.5);
    sigma.lineTo(10, 23);
    sigma.lineTo(22, 23);
    sigma.lineTo(22, 19);
    p.fillPath(stroked(sigma, 2), t.main);
}

void drawInfo(QPainter& p, const Tint& t) {
    QPainterPath dot;
    dot.addEllipse(QPointF(15.5, 8.5), 2.5, 2.5);
    // Stem with a serif at the top left and a foot.
    p.fillPath(joined({dot, rect(14, 13, 3, 10), rect(12, 13, 2, 2), rect(12, 22, 7, 2)}), t.main);
}

// ---- wide buttons (61 x 31) ----

// Letters R, E and C built on the pixel grid: at a cap height of 11 px an outline font
// smears its stems over three columns, these stay two columns wide and sharp.
QPainterPath recLetters() {
    QPainterPath strokes;
    strokes.moveTo(25, 21);  // R: stem and bowl
    strokes.lineTo(25, 11);
    strokes.lineTo(28, 11);
    strokes.quadTo(30, 11, 30, 13);
    strokes.quadTo(30, 15, 28, 15);
    strokes.lineTo(25, 15);
    strokes.moveTo(40, 11);  // E
    strokes.lineTo(34, 11);
    strokes.lineTo(34, 20);
    strokes.lineTo(40, 20);
    strokes.moveTo(34, 15);
    strokes.lineTo(39, 15);
    strokes.moveTo(49, 11);  // C
    strokes.lineTo(45, 11);
    strokes.quadTo(43, 11, 43, 13);
    strokes.lineTo(43, 18);
    strokes.quadTo(43, 20, 45, 20);
    strokes.lineTo(49, 20);
    const QPainterPath leg = polygonPath({{27, 15}, {29.4, 15}, {31.8, 21}, {29.4, 21}});
    return joined({stroked(strokes, 2), leg}).intersected(rect(24, 10, 26, 11));
}

void drawRecord(QPainter& p, const Tint& t) {
    p.fillPath(joined({rect(4, 4, 7, 2), rect(4, 4, 2, 7), rect(50, 25, 7, 2), rect(55, 20, 2, 7)}),
               t.main);
    p.fillPath(recLetters(), t.main);
    QPainterPath dot;
    dot.addEllipse(QPointF(16.5, 15.5), 4.5, 4.5);
    p.fillPath(dot, t.detail);
}

void drawTakeimage(QPainter& p, const Tint& t) {
    QPainterPath body;
    body.addRoundedRect(QRectF(17, 11, 27, 12), 1.5, 1.5);
    body = joined({body, polygonPath({{24.5, 11}, {26.5, 8}, {34.5, 8}, {36.5, 11}})});  // finder
    QPainterPath lens;
    lens.addEllipse(QPointF(30.5, 17), 3.5, 3.5);
    p.fillPath(joined({stroked(body, 2), stroked(lens, 2)}), t.main);
    QPainterPath lamp;
    lamp.addEllipse(QPointF(40, 14.5), 1.5, 1.5);
    p.fillPath(lamp, t.detail);
}

// ---- direction pad: up/down 41 x 31, left/right 31 x 41 ----

void drawTriangle(QPainter& p, const Tint& t, int quarterTurns, QSizeF size) {
    // Drawn pointing up about the origin, then turned and moved to the button's centre.
    p.save();
    p.translate(size.width() / 2, size.height() / 2);
    p.rotate(90.0 * quarterTurns);
    p.fillPath(polygonPath({{-10, 5.5}, {10, 5.5}, {0, -5.5}}), t.main);
    p.restore();
}

// ---- save (74 x 62) ----

void drawSave(QPainter& p, const Tint& t) {
    QPainterPath disk = polygonPath({{22, 5}, {46, 5}, {52, 11}, {52, 35}, {22, 35}});
    QPainterPath shutter;
    shutter.addRect(QRectF(28, 5, 16, 9));
    QPainterPath label;
    label.addRect(QRectF(27, 22, 20, 13));
    // Outline, shutter with its slot, and label.
    p.fillPath(
        joined({stroked(disk, 2), stroked(shutter, 2), rect(38, 8, 3, 4), stroked(label, 2)}),
        t.main);
    p.fillPath(textPath(QStringLiteral("storage"), 42, 52, 37), t.main);
}

// ---- window icon (128 x 128) ----

// An objective lens seen from the front on a dark tile: blue barrel ring, glass with a
// reflection, a fine crosshair and a red record lamp.
QImage drawWindowIcon() {
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath tile;
    tile.addRoundedRect(QRectF(4, 4, 120, 120), 24, 24);
    p.fillPath(tile, QColor(50, 49, 52));
    p.setPen(QPen(QColor(100, 150, 200, 120), 2));
    p.drawPath(tile);

    const QPointF c(64, 64);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(100, 150, 200));
    p.drawEllipse(c, 46, 46);
    p.setBrush(QColor(35, 34, 38));
    p.drawEllipse(c, 38, 38);
    p.setBrush(QColor(100, 150, 200));
    p.drawEllipse(c, 33, 33);

    QRadialGradient glass(c + QPointF(-8, -10), 40);
    glass.setColorAt(0, QColor(70, 105, 145));
    glass.setColorAt(0.6, QColor(25, 40, 60));
    glass.setColorAt(1, QColor(12, 16, 24));
    p.setBrush(glass);
    p.drawEllipse(c, 29, 29);

    p.setPen(QPen(QColor(220, 220, 220, 170), 2));
    p.drawLine(QPointF(64, 41), QPointF(64, 56));
    p.drawLine(QPointF(64, 72), QPointF(64, 87));
    p.drawLine(QPointF(41, 64), QPointF(56, 64));
    p.drawLine(QPointF(72, 64), QPointF(87, 64));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 220, 220, 200));
    p.drawEllipse(c, 2.5, 2.5);

    QPainterPath gleam;
    gleam.arcMoveTo(QRectF(42, 42, 44, 44), 110);
    gleam.arcTo(QRectF(42, 42, 44, 44), 110, 50);
    p.strokePath(gleam, QPen(QColor(255, 255, 255, 150), 3, Qt::SolidLine, Qt::RoundCap));

    p.setBrush(QColor(255, 0, 0));
    p.setPen(QPen(QColor(50, 49, 52), 3));
    p.drawEllipse(QPointF(100, 100), 9, 9);
    return image;
}

std::vector<Icon> icons() {
    std::vector<Icon> list;
    auto family = [&](const QString& name, QSize size, const Shape& draw, bool pressed) {
        list.push_back({name + ".png", size, draw, kGrey});
        list.push_back({name + "b.png", size, draw, kWhite});
        if (pressed) list.push_back({name + "bb.png", size, draw, kBlue});
    };
    auto white = [&](const QString& name, QSize size, const Shape& draw) {
        list.push_back({name + ".png", size, draw, kWhite});
    };
    const QSize bar(20, 20), square(31, 31), wide(61, 31), flat(41, 31), tall(31, 41);
    white("exit", bar, drawExit);
    white("minimize", bar, drawMinimize);
    white("screenmode", bar, drawScreenmode);
    white("help", bar, drawHelp);
    family("settings", square, drawSettings, false);
    family("image", square, drawImage, false);
    family("measure", square, drawMeasure, false);
    family("pause", square, drawPause, false);
    family("play", square, drawPlay, false);
    family("summe", square, drawSumme, false);
    family("info", square, drawInfo, false);
    family("record", wide, drawRecord, false);
    family("takeimage", wide, drawTakeimage, false);
    const auto triangle = [](int turns, QSize size) {
        return [turns, size](QPainter& p, const Tint& t) { drawTriangle(p, t, turns, size); };
    };
    family("up", flat, triangle(0, flat), true);
    family("dw", flat, triangle(2, flat), true);
    family("le", tall, triangle(3, tall), true);
    family("ri", tall, triangle(1, tall), true);
    white("save", QSize(74, 62), drawSave);
    return list;
}

QImage render(const Icon& icon) {
    QImage image(icon.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    icon.draw(p, icon.tint);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// All icons enlarged with nearest-neighbour pixels, on the backgrounds they meet in the
// window: the panel, the toolbar buttons and the red buttons.
QImage contactSheet(const std::vector<QImage>& images, int scale) {
    const QColor backgrounds[] = {QColor(50, 49, 52), QColor(90, 90, 90), QColor(120, 0, 0)};
    const int pad = 6 * scale, rowWidth = 1600;
    // Lay out once to find the height of one band.
    int x = pad, y = pad, rowHeight = 0;
    std::vector<QPoint> places;
    for (const QImage& image : images) {
        const QSize size = image.size() * scale;
        if (x + size.width() + pad > rowWidth) {
            x = pad;
            y += rowHeight + pad;
            rowHeight = 0;
        }
        places.emplace_back(x, y);
        x += size.width() + pad;
        rowHeight = std::max(rowHeight, size.height());
    }
    const int bandHeight = y + rowHeight + pad;
    QImage sheet(rowWidth, bandHeight * 3, QImage::Format_ARGB32);
    QPainter p(&sheet);
    for (int band = 0; band < 3; ++band) {
        p.fillRect(0, band * bandHeight, rowWidth, bandHeight, backgrounds[band]);
        for (size_t i = 0; i < images.size(); ++i) {
            const QImage big = images[i].scaled(images[i].size() * scale, Qt::IgnoreAspectRatio,
                                                Qt::FastTransformation);
            const QPoint at = places[i] + QPoint(0, band * bandHeight);
            // A faint frame shows the button's extent.
            p.setPen(QColor(255, 255, 255, 40));
            p.drawRect(QRect(at - QPoint(1, 1), big.size() + QSize(1, 1)));
            p.drawImage(at, big);
        }
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() < 3) {
        err << "usage: iconpainter <graphics/icons dir> <confs dir> "
               "[--contact-sheet out.png [scale]]\n";
        return 2;
    }
    const QDir iconDir(args[1]), confDir(args[2]);
    if (!QDir().mkpath(iconDir.path()) || !QDir().mkpath(confDir.path())) {
        err << "cannot create the output folders\n";
        return 1;
    }
    std::vector<QImage> images;
    for (const Icon& icon : icons()) {
        images.push_back(render(icon));
        if (!images.back().save(iconDir.filePath(icon.file))) {
            err << "cannot write " << iconDir.filePath(icon.file) << "\n";
            return 1;
        }
    }
    if (!drawWindowIcon().save(confDir.filePath(QStringLiteral("SWicon.png")))) {
        err << "cannot write the window icon\n";
        return 1;
    }
    const int sheetAt = args.indexOf(QStringLiteral("--contact-sheet"));
    if (sheetAt > 0 && sheetAt + 1 < args.size()) {
        const int scale = sheetAt + 2 < args.size() ? args[sheetAt + 2].toInt() : 4;
        images.push_back(drawWindowIcon());
        if (!contactSheet(images, std::max(scale, 1)).save(args[sheetAt + 1])) {
            err << "cannot write " << args[sheetAt + 1] << "\n";
            return 1;
        }
    }
    return 0;
}
