// The information lines, the measuring label and their drawing, without a window.

#include <QTest>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/measurement.h"
#include "imaging/overlay.h"
#include "reference/testimages.h"

using testimages::identical;

// Makes these types usable as columns of a test table.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(cv::Mat)

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();

// Value by value, the plain way.
int referenceMax(const cv::Mat& frame) {
    // Starting at 0 makes a frame without pixels give 0, as the tested function must.
    int m = 0;
    for (int y = 0; y < frame.rows; ++y) {
        // The row pointer is fetched anew for each row because the rows of a region are not
        // adjacent in memory. Within a row the channels lie side by side, hence columns times
        // channels.
        const uchar* row = frame.ptr<uchar>(y);
        for (int i = 0; i < frame.cols * frame.channels(); ++i) m = std::max<int>(m, row[i]);
    }
    return m;
}

// The overlay's look, spelled out independently of the code under test.
void putExpected(cv::Mat& frame, const std::string& text, cv::Point org) {
    // The line type is left at OpenCV's default, which does not anti-alias. The colour is in blue,
    // green, red order, so it is dark red; a one-channel frame uses only the first component, 0,
    // and the text turns black.
    cv::putText(frame, text, org, cv::FONT_HERSHEY_DUPLEX, 1.0, cv::Scalar(0, 0, 153), 1);
}

// Pixels that differ from the frame's uniform background.
int changedPixels(const cv::Mat& frame, const cv::Scalar& background) {
    cv::Mat same;
    // With equal bounds, inRange marks the pixels that match the background in each channel; the
    // total less those is what was drawn on.
    cv::inRange(frame, background, background, same);
    return static_cast<int>(frame.total()) - cv::countNonZero(same);
}

}  // namespace

// Tests the overlay from the inside out: number formatting first, then the lines and labels built
// from it, then the drawing. The drawing is compared pixel by pixel with a frame drawn here by
// direct OpenCV calls. A slot ending in _data fills the table for the slot of the same name.
class OverlayTest : public QObject {
    Q_OBJECT

private slots:
    void fixedRoundsToNearestAndNeverShowsANegativeZero_data();
    void fixedRoundsToNearestAndNeverShowsANegativeZero();
    void infoLinesShowTheirValuesInTheirFormats_data();
    void infoLinesShowTheirValuesInTheirFormats();
    void infoLinesStartAtX30InDrawingOrder();
    void frameSaturationIsTheLargestValueOverAllChannels_data();
    void frameSaturationIsTheLargestValueOverAllChannels();
    void frameSaturationMatchesAPlainLoopOnRandomFrames();
    void measureLabelFollowsTheScaleModeAndItsSelector_data();
    void measureLabelFollowsTheScaleModeAndItsSelector();
    void figuresCarryTheLabelsNumbersAndTheScale_data();
    void figuresCarryTheLabelsNumbersAndTheScale();
    void angleLabelRoundsTheSecondsAsTheirFormatDoes_data();
    void angleLabelRoundsTheSecondsAsTheirFormatDoes();
    void infoBlockIsDarkRedOnColourFramesAndBlackOnGrayFrames_data();
    void infoBlockIsDarkRedOnColourFramesAndBlackOnGrayFrames();
    void measurementDrawsTheLineAndTheLabelBesideTheEndPoint_data();
    void measurementDrawsTheLineAndTheLabelBesideTheEndPoint();
};

void OverlayTest::fixedRoundsToNearestAndNeverShowsANegativeZero_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("two decimals") << 93.72549 << 2 << "93.73";
    // The double nearest to 1.005 lies slightly below it, so rounding down is correct.
    QTest::newRow("below the half in binary rounds down") << 1.005 << 2 << "1.00";
    // 0.125 is exact in binary and therefore a true tie between 0.12 and 0.13; the even last digit
    // wins. The -1.25 below is such a tie too and gives -1.2.
    QTest::newRow("an exact half goes to the even neighbour") << 0.125 << 2 << "0.12";
    QTest::newRow("no decimals") << 1919.6 << 0 << "1920";
    QTest::newRow("a negative number keeps its sign") << -1.25 << 1 << "-1.2";
    QTest::newRow("negative zero") << -0.0 << 1 << "0.0";
    // The sign has to be judged after rounding: -0.004 is negative but shows only zeros, while
    // -0.06 still shows a 1 and keeps its sign.
    QTest::newRow("a small negative rounding to zero") << -0.004 << 2 << "0.00";
    QTest::newRow("a small negative rounding to zero, no decimals") << -0.4 << 0 << "0";
    QTest::newRow("a small negative that does not round to zero") << -0.06 << 1 << "-0.1";
    // The number has 81 digits before the point, more than a small fixed buffer would hold.
    QTest::newRow("a huge value keeps all its digits")
        << 1e80 << 2 << QString::number(1e80, 'f', 2);
}

void OverlayTest::fixedRoundsToNearestAndNeverShowsANegativeZero() {
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(imaging::fixed(value, decimals)), text);
}

void OverlayTest::infoLinesShowTheirValuesInTheirFormats_data() {
    QTest::addColumn<int>("frmSat");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("exposure");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("gain");
    QTest::addColumn<int>("cursorx");
    QTest::addColumn<int>("cursory");
    QTest::addColumn<QStringList>("lines");
    // An exposure of 0 must not turn into -0.0 when its sign is changed for display.
    QTest::newRow("start values") << 0 << 0.0 << 0 << 0 << 0 << 0 << 0
                                  << QStringList{
                                         "Saturation: 0.00 %", "Max. FPS: 0.00",
                                         "Exposure val: 0.0",  "Brightness: 0.0 %",
                                         "Gain: 0.0",          "cursor-coordinates: x=0 y=0"};
    // 239 of 255 is 93.725 percent, shown as 93.73. The exposure is shown with its sign turned, -8
    // as 8.0.
    QTest::newRow("just below the warning")
        << 239 << 30.0 << -8 << 50 << 12 << 3839 << 2159
        << QStringList{"Saturation: 93.73 %", "Max. FPS: 30.00",
                       "Exposure val: 8.0",   "Brightness: 50.0 %",
                       "Gain: 12.0",          "cursor-coordinates: x=3839 y=2159"};
    // The warning depends on the value 240 and not on the percentage: 240 of 255 is 94.12 percent,
    // yet the line already says more than 95.
    QTest::newRow("the warning from 240 on, below 95 %")
        << 240 << 29.997 << -13 << 100 << 100 << 12 << 7
        << QStringList{
               "Saturation: > 95 % warning!!!", "Max. FPS: 30.00", "Exposure val: 13.0",
               "Brightness: 100.0 %",           "Gain: 100.0",     "cursor-coordinates: x=12 y=7"};
    // Only the exposure changes its sign; a brightness of -20 stays negative. The tiny negative
    // rate rounds to zero and loses its minus.
    QTest::newRow("full saturation, fractional and tiny negative fps")
        << 255 << -0.001 << -1 << -20 << 3 << 0 << 0
        << QStringList{
               "Saturation: > 95 % warning!!!", "Max. FPS: 0.00", "Exposure val: 1.0",
               "Brightness: -20.0 %",           "Gain: 3.0",      "cursor-coordinates: x=0 y=0"};
    QTest::newRow("a low saturation")
        << 1 << 7.5 << 0 << 0 << 0 << 0 << 0
        << QStringList{"Saturation: 0.39 %", "Max. FPS: 7.50", "Exposure val: 0.0",
                       "Brightness: 0.0 %",  "Gain: 0.0",      "cursor-coordinates: x=0 y=0"};
}

void OverlayTest::infoLinesShowTheirValuesInTheirFormats() {
    QFETCH(int, frmSat);
    QFETCH(double, fps);
    QFETCH(int, exposure);
    QFETCH(int, brightness);
    QFETCH(int, gain);
    QFETCH(int, cursorx);
    QFETCH(int, cursory);
    QFETCH(QStringList, lines);
    // The values are matched to the fields by position. Most are plain integers, so reordering the
    // fields would still compile and mix up the lines.
    const auto got =
        imaging::infoLines({frmSat, fps, exposure, brightness, gain, cursorx, cursory});
    QStringList texts;
    for (const auto& line : got) texts << QString::fromStdString(line.text);
    QCOMPARE(texts, lines);
}

void OverlayTest::infoLinesStartAtX30InDrawingOrder() {
    const auto lines = imaging::infoLines({});
    // The index follows the drawing order, not the place on the screen: the saturation line comes
    // first but stands at 60, below the frame rate at 30.
    const int ys[] = {60, 30, 90, 120, 150, 180};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines[i].org, cv::Point(30, ys[i]));
    }
}

void OverlayTest::frameSaturationIsTheLargestValueOverAllChannels_data() {
    QTest::addColumn<cv::Mat>("frame");
    QTest::addColumn<int>("frmSat");

    // The other pixels reach 30 at most, so a scan that leaves out the tail of the frame would
    // return 30 instead of 239.
    cv::Mat colour(2160, 3840, CV_8UC3, cv::Scalar(10, 20, 30));
    colour.at<cv::Vec3b>(2159, 3839)[2] = 239;  // the very last byte
    QTest::newRow("three channels, maximum in the last byte") << colour << 239;

    cv::Mat green(480, 640, CV_8UC3, cv::Scalar::all(0));
    green.at<cv::Vec3b>(0, 0)[1] = 241;
    QTest::newRow("three channels, maximum in the first pixel's green") << green << 241;

    // Both sides are odd, so neither a row nor the whole frame divides evenly into blocks of two
    // or more powers of two.
    cv::Mat gray(481, 641, CV_8UC1, cv::Scalar(5));
    gray.at<uchar>(240, 320) = 255;
    QTest::newRow("one channel with a saturated pixel") << gray << 255;

    // The top 50 rows hold 200 and the region starts at row 55, so the 200 lies outside it. The
    // patch of 120 covers rows 60 to 79 and columns 10 to 39, fully inside. A scan that ignored
    // the region's offset would find 200.
    cv::Mat big(100, 100, CV_8UC3, cv::Scalar::all(50));
    big(cv::Rect(0, 0, 100, 50)).setTo(cv::Scalar::all(200));
    big(cv::Rect(10, 60, 30, 20)).setTo(cv::Scalar(0, 120, 0));
    QTest::newRow("a region of a larger frame ignores what lies around it")
        << cv::Mat(big, cv::Rect(5, 55, 50, 40)) << 120;

    QTest::newRow("black") << cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(0)) << 0;
    // A frame without pixels has to give 0 and not fail.
    QTest::newRow("empty") << cv::Mat() << 0;
}

void OverlayTest::frameSaturationIsTheLargestValueOverAllChannels() {
    QFETCH(cv::Mat, frame);
    QFETCH(int, frmSat);
    QCOMPARE(imaging::frameSaturation(frame), frmSat);
}

void OverlayTest::frameSaturationMatchesAPlainLoopOnRandomFrames() {
    // The fixed seed gives the same frames on each run, so a failure can be repeated.
    cv::RNG rng(2024);
    for (int i = 0; i < 20; ++i) {
        // The upper bounds are exclusive: widths go up to 1499 and heights up to 899, and a single
        // row or column can occur.
        const int w = rng.uniform(1, 1500), h = rng.uniform(1, 900);
        // The fill also excludes its upper bound, so values reach top - 1 at most. Varying it
        // moves the expected maximum from frame to frame; with full-range noise nearly each large
        // frame would give 255.
        const int top = rng.uniform(1, 256);
        // Even rounds are gray and odd ones have three channels.
        cv::Mat frame(h, w, i % 2 ? CV_8UC3 : CV_8UC1);
        rng.fill(frame, cv::RNG::UNIFORM, 0, top);
        QCOMPARE(imaging::frameSaturation(frame), referenceMax(frame));
    }
}

// The mode chooses what the label shows: 0 pixels, 1 micrometres through the objective, 2 an angle
// through the telescope. Entry 0 of either table means plain pixels. The selector of the mode not
// in use must have no effect, which several rows check by setting both.
void OverlayTest::measureLabelFollowsTheScaleModeAndItsSelector_data() {
    QTest::addColumn<double>("distance");
    QTest::addColumn<int>("measurescale");
    QTest::addColumn<int>("objID");
    QTest::addColumn<int>("telID");
    QTest::addColumn<std::optional<double>>("pxlen");
    QTest::addColumn<QString>("label");

    // An empty optional stands for a pixel length that is not a number. It does no harm where the
    // label is in pixels anyway.
    const std::optional<double> none;
    // Objectives: 0 pixels, 1 10x, then unusable magnifications 0, -10, inf.
    // Telescopes: 0 pixels, 1 400 mm, then unusable focal lengths 0, -400.
    QTest::newRow("pixels: (0,0) to (3,4)")
        << 5.0 << 0 << 0 << 0 << std::optional(2.8) << "length: 5.00px";
    QTest::newRow("pixels: both points equal")
        << 0.0 << 0 << 0 << 0 << std::optional(2.8) << "length: 0.00px";
    QTest::newRow("no mode ignores the chosen objective and telescope")
        << 5.0 << 0 << 1 << 1 << std::optional(2.8) << "length: 5.00px";
    QTest::newRow("no mode needs no pixel length")
        << 5.0 << 0 << 1 << 1 << none << "length: 5.00px";
    QTest::newRow("microscope, objective 0: pixels whatever the telescope")
        << 5.0 << 1 << 0 << 1 << std::optional(2.8) << "length: 5.00px";
    QTest::newRow("microscope, objective 0 needs no pixel length")
        << 5.0 << 1 << 0 << 1 << none << "length: 5.00px";
    // 100 px times 2.8 um is 280 um on the sensor; divided by the magnification 10 that is 28.00
    // um.
    QTest::newRow("microscope, 100 px of 2.8 um at 10x")
        << 100.0 << 1 << 1 << 0 << std::optional(2.8) << "length: 28.00um";
    QTest::newRow("microscope, objective chosen: um whatever the telescope")
        << 100.0 << 1 << 1 << 1 << std::optional(2.8) << "length: 28.00um";
    // 1000 px of 2.2 um are 2.2 mm, and over 400 mm the ratio is 0.0055. Its arctangent is
    // 1134.445 arc seconds, or 18 minutes and 54.4 seconds. Taking the ratio itself as the angle
    // would give 1134.456 and show 54.5, so the row tells the two apart.
    QTest::newRow("telescope, 1000 px of 2.2 um at 400 mm")
        << 1000.0 << 2 << 0 << 1 << std::optional(2.2) << "size: 18'54.4\"";
    QTest::newRow("telescope, a telescope chosen: angle whatever the objective")
        << 1000.0 << 2 << 1 << 1 << std::optional(2.2) << "size: 18'54.4\"";
    QTest::newRow("telescope, under a minute")
        << 1.0 << 2 << 0 << 1 << std::optional(2.8) << "size: 0'1.4\"";
    // The angle is about 119.97 seconds, one minute and 59.97. The seconds would read 60.0 at one
    // decimal, so they become 0.0 and the minutes go up to 2.
    QTest::newRow("telescope, seconds that round up carry into the minutes")
        << 1.0 << 2 << 0 << 1 << std::optional(232.65) << "size: 2'0.0\"";
    QTest::newRow("telescope, telescope 0: pixels whatever the objective")
        << 5.0 << 2 << 1 << 0 << std::optional(2.8) << "length: 5.00px";

    // When the scale cannot be used, the label falls back to the distance in pixels and says so,
    // rather than showing a wrong length.
    const QString uncal = "length: 100.00px (uncalibrated)";
    QTest::newRow("microscope, pixel length not a number") << 100.0 << 1 << 1 << 0 << none << uncal;
    QTest::newRow("microscope, pixel length nan")
        << 100.0 << 1 << 1 << 0 << std::optional(notANumber) << uncal;
    QTest::newRow("microscope, pixel length inf")
        << 100.0 << 1 << 1 << 0 << std::optional(infinite) << uncal;
    QTest::newRow("microscope, pixel length 0")
        << 100.0 << 1 << 1 << 0 << std::optional(0.0) << uncal;
    QTest::newRow("microscope, pixel length -2.8")
        << 100.0 << 1 << 1 << 0 << std::optional(-2.8) << uncal;
    QTest::newRow("telescope, pixel length -2.8")
        << 100.0 << 2 << 0 << 1 << std::optional(-2.8) << uncal;
    // Nothing selected is -1, which must be caught before it is used as an index.
    QTest::newRow("microscope, no objective selected")
        << 100.0 << 1 << -1 << 0 << std::optional(2.8) << uncal;
    // The table seen by the function has five entries, so 5 is the first index beyond it; for the
    // telescopes it is 4.
    QTest::newRow("microscope, objective beyond the table")
        << 100.0 << 1 << 5 << 0 << std::optional(2.8) << uncal;
    QTest::newRow("microscope, magnification 0")
        << 100.0 << 1 << 2 << 0 << std::optional(2.8) << uncal;
    QTest::newRow("microscope, magnification -10")
        << 100.0 << 1 << 3 << 0 << std::optional(2.8) << uncal;
    QTest::newRow("microscope, magnification inf")
        << 100.0 << 1 << 4 << 0 << std::optional(2.8) << uncal;
    QTest::newRow("telescope, pixel length not a number") << 100.0 << 2 << 0 << 1 << none << uncal;
    QTest::newRow("telescope, pixel length 0")
        << 100.0 << 2 << 0 << 1 << std::optional(0.0) << uncal;
    QTest::newRow("telescope, pixel length -2.8")
        << 100.0 << 2 << 0 << 1 << std::optional(-2.8) << uncal;
    // Negative zero compares equal to zero, so it has to be refused like zero, although its sign
    // bit is set.
    QTest::newRow("telescope, pixel length -0")
        << 100.0 << 2 << 0 << 1 << std::optional(-0.0) << uncal;
    QTest::newRow("telescope, no telescope selected")
        << 100.0 << 2 << 0 << -1 << std::optional(2.8) << uncal;
    QTest::newRow("telescope, telescope beyond the table")
        << 100.0 << 2 << 0 << 4 << std::optional(2.8) << uncal;
    QTest::newRow("telescope, focal length 0")
        << 100.0 << 2 << 0 << 2 << std::optional(2.8) << uncal;
    QTest::newRow("telescope, focal length -400")
        << 100.0 << 2 << 0 << 3 << std::optional(2.8) << uncal;
}

void OverlayTest::measureLabelFollowsTheScaleModeAndItsSelector() {
    QFETCH(double, distance);
    QFETCH(int, measurescale);
    QFETCH(int, objID);
    QFETCH(int, telID);
    QFETCH(std::optional<double>, pxlen);
    QFETCH(QString, label);

    // Each table is followed in memory by a usable entry, so a read one past the end would
    // show up as a calibrated label.
    const std::vector<double> mags{1.0, 10.0, 0.0, -10.0, infinite, 20.0};
    const std::vector<double> focal{1.0, 400.0, 0.0, -400.0, 800.0};
    imaging::MeasureInputs in;
    in.distance = distance;
    in.measurescale = measurescale;
    in.objID = objID;
    in.telID = telID;
    // The spans only point into the vectors, so mags and focal have to live until the label has
    // been made.
    in.micobjmags = std::span(mags).first(5);
    in.telfocal = std::span(focal).first(4);
    in.pxlen = pxlen;
    QCOMPARE(QString::fromStdString(imaging::measureLabel(in)), label);
}

void OverlayTest::figuresCarryTheLabelsNumbersAndTheScale_data() {
    QTest::addColumn<double>("distance");
    QTest::addColumn<int>("measurescale");
    QTest::addColumn<double>("pxlen");
    // A figure that does not apply to the chosen scale is an empty text, not a zero; the pixel
    // figure is there in each row.
    QTest::addColumn<QStringList>("figures");  // label, px, um, arcmin, arcsec, total arcsec
    QTest::addColumn<double>("perPixel");      // um or arc seconds per pixel; 0 for none
    QTest::newRow("pixels") << 5.0 << 0 << 2.8
                            << QStringList{"length: 5.00px", "5.00", "", "", "", ""} << 0.0;
    QTest::newRow("microscope") << 100.0 << 1 << 2.8
                                << QStringList{"length: 28.00um", "100.00", "28.00", "", "", ""}
                                << 2.8 / 10.0;
    // The total of 1134.44 seconds is the same angle as 18 minutes, which are 1080 seconds, and
    // 54.4.
    QTest::newRow("telescope") << 1000.0 << 2 << 2.2
                               << QStringList{"size: 18'54.4\"", "1000.00", "", "18", "54.4",
                                              "1134.44"}
                               << 1.134456434347591;
    // A negative pixel length gives no scale, so only the label and the pixel figure are filled,
    // and the figure comes without the note.
    QTest::newRow("uncalibrated")
        << 5.0 << 1 << -2.8 << QStringList{"length: 5.00px (uncalibrated)", "5.00", "", "", "", ""}
        << 0.0;
}

void OverlayTest::figuresCarryTheLabelsNumbersAndTheScale() {
    QFETCH(double, distance);
    QFETCH(int, measurescale);
    QFETCH(double, pxlen);
    QFETCH(QStringList, figures);
    QFETCH(double, perPixel);
    const std::vector<double> mags{1.0, 10.0};
    const std::vector<double> focal{1.0, 400.0};
    imaging::MeasureInputs in;
    in.distance = distance;
    in.measurescale = measurescale;
    // Both selectors point at a usable entry, so the mode alone decides which table is used.
    in.objID = 1;
    in.telID = 1;
    in.micobjmags = mags;
    in.telfocal = focal;
    in.pxlen = pxlen;
    const imaging::MeasureFigures f = imaging::measureFigures(in);
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    // The extra parentheses keep the commas in the braces from being taken as separate arguments
    // of the macro.
    QCOMPARE((QStringList{q(f.label), q(f.pixels), q(f.micrometres), q(f.arcminutes),
                          q(f.arcseconds), q(f.totalArcseconds)}),
             figures);
    // The label can be had in two ways, and both must give the same text.
    QCOMPARE(q(imaging::measureLabel(in)), figures[0]);
    // The scale a record carries is the one the label used.
    const imaging::Calibration c = imaging::calibration(in);
    // The kind of scale decides which conversion has a meaning. In the microscope row the expected
    // scale is 2.8 / 10, or 0.28 um per pixel.
    switch (c.kind) {
        case imaging::ScaleKind::micrometres:
            QCOMPARE(imaging::micrometresPerPixel(c), perPixel);
            break;
        case imaging::ScaleKind::arcseconds:
            // The scale is checked as the angle of a single pixel. An angle is not strictly
            // proportional to the distance, so a thousandth of the 1000 px result would miss this
            // tolerance.
            QVERIFY(std::abs(imaging::arcsecondsFor(c, 1.0) - perPixel) < 1e-12);
            break;
        // Without micrometres or arc seconds the row has to state 0, so a kind that does not fit
        // its row fails here.
        default:
            QCOMPARE(perPixel, 0.0);
    }
}

// The rows sit around two edges: a half tenth, where the stored binary value decides the rounding,
// and 60 seconds, where the rounded text has to carry.
void OverlayTest::angleLabelRoundsTheSecondsAsTheirFormatDoes_data() {
    QTest::addColumn<double>("arcseconds");
    QTest::addColumn<QString>("label");
    // Near a half tenth the seconds' own text decides, as "{:.1f}" of the double does.
    QTest::newRow("0.15") << 0.15 << "size: 0'0.1\"";
    // The nearest double is slightly below 0.35, so one decimal gives 0.3 and not 0.4.
    QTest::newRow("0.35") << 0.35 << "size: 0'0.3\"";
    QTest::newRow("89.85") << 89.85 << "size: 1'29.8\"";
    // This is the double just before 59.95. It still rounds to 59.9, while 59.95 itself rounds to
    // 60.0 and carries.
    QTest::newRow("59.949999999999996") << 59.949999999999996 << "size: 0'59.9\"";
    QTest::newRow("0") << 0.0 << "size: 0'0.0\"";
    QTest::newRow("1134.4") << 1134.4 << "size: 18'54.4\"";
    // Seconds whose text reads 60.0 carry into the minutes.
    QTest::newRow("59.95 carries") << 59.95 << "size: 1'0.0\"";
    QTest::newRow("119.97 carries") << 119.97 << "size: 2'0.0\"";
    // The largest double below 120 is one minute and almost 60 seconds. Splitting off the minutes
    // without a look at the rounded seconds would show 1'60.0".
    QTest::newRow("just below two minutes") << std::nextafter(120.0, 0.0) << "size: 2'0.0\"";
    QTest::newRow("two minutes") << 120.0 << "size: 2'0.0\"";
}

void OverlayTest::angleLabelRoundsTheSecondsAsTheirFormatDoes() {
    QFETCH(double, arcseconds);
    QFETCH(QString, label);
    QCOMPARE(QString::fromStdString(imaging::angleLabel(arcseconds)), label);
}

void OverlayTest::infoBlockIsDarkRedOnColourFramesAndBlackOnGrayFrames_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<cv::Scalar>("ink");
    QTest::newRow("colour") << CV_8UC3 << cv::Scalar(0, 0, 153);
    // A one-channel frame takes only the first component of the colour, which is 0 here.
    QTest::newRow("gray") << CV_8UC1 << cv::Scalar(0);
}

void OverlayTest::infoBlockIsDarkRedOnColourFramesAndBlackOnGrayFrames() {
    QFETCH(int, type);
    QFETCH(cv::Scalar, ink);
    const cv::Scalar white = cv::Scalar::all(255);
    cv::Mat frame(400, 700, type, white);
    // The values stand in the order of the fields: saturation, frame rate, exposure, brightness,
    // gain, cursor x and cursor y.
    imaging::drawInfoBlock(frame, {239, 30.0, -8, 50, 12, 100, 200});

    cv::Mat expected(400, 700, type, white);
    // The texts and places are written out instead of being taken from infoLines, so an error
    // there cannot hide in both pictures.
    putExpected(expected, "Saturation: 93.73 %", {30, 60});
    putExpected(expected, "Max. FPS: 30.00", {30, 30});
    putExpected(expected, "Exposure val: 8.0", {30, 90});
    putExpected(expected, "Brightness: 50.0 %", {30, 120});
    putExpected(expected, "Gain: 12.0", {30, 150});
    putExpected(expected, "cursor-coordinates: x=100 y=200", {30, 180});
    QVERIFY(identical(frame, expected));

    // Every drawn pixel carries the ink itself: no anti-aliased blend.
    const int drawn = changedPixels(frame, white);
    // Makes sure that text was really drawn; with nothing on the frames the comparison below would
    // hold as 0 equals 0.
    QVERIFY(drawn > 1000);
    cv::Mat inked;
    cv::inRange(frame, ink, ink, inked);
    // The ink differs from the white background, so equal counts mean that each changed pixel has
    // exactly the ink's colour.
    QCOMPARE(cv::countNonZero(inked), drawn);
}

// The distances follow from the points. From (20,150) to (120,100) it is 100 across and 50 up, the
// root of 12500, or 111.80.
void OverlayTest::measurementDrawsTheLineAndTheLabelBesideTheEndPoint_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QPoint>("first");
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<QString>("label");
    QTest::newRow("colour") << CV_8UC3 << QPoint(20, 150) << QPoint(120, 100) << "length: 111.80px";
    QTest::newRow("gray") << CV_8UC1 << QPoint(20, 150) << QPoint(120, 100) << "length: 111.80px";
    QTest::newRow("both points equal")
        << CV_8UC3 << QPoint(50, 50) << QPoint(50, 50) << "length: 0.00px";
    // The label starts at x = 200 + 28 = 228, which leaves 72 of the 300 columns for it.
    QTest::newRow("label cut off at the right edge")
        << CV_8UC3 << QPoint(10, 190) << QPoint(200, 100) << "length: 210.24px";
    // The label's baseline is at y = 20 - 15 = 5, so the upper parts of the letters fall outside
    // the frame.
    QTest::newRow("label cut off at the top edge")
        << CV_8UC3 << QPoint(10, 190) << QPoint(60, 20) << "length: 177.20px";
}

void OverlayTest::measurementDrawsTheLineAndTheLabelBesideTheEndPoint() {
    QFETCH(int, type);
    QFETCH(QPoint, first);
    QFETCH(QPoint, end);
    QFETCH(QString, label);
    const cv::Point a(first.x(), first.y()), b(end.x(), end.y());
    // Only the distance is set. The rows expect a length in pixels, so the other inputs have to
    // default to the mode without a scale.
    imaging::MeasureInputs in;
    in.distance = imaging::pixelDistance(a, b);
    QCOMPARE(QString::fromStdString(imaging::measureLabel(in)), label);

    const cv::Scalar white = cv::Scalar::all(255);
    cv::Mat frame(200, 300, type, white);
    imaging::drawMeasurement(frame, a, b, label.toStdString());

    cv::Mat expected(200, 300, type, white);
    // The line is two pixels thick and drawn before the label, so where they overlap the text lies
    // on top; both have the same colour.
    cv::line(expected, a, b, cv::Scalar(0, 0, 153), 2);
    // The label's origin is the lower left corner of its text, 28 pixels to the right of the end
    // point and 15 above it.
    putExpected(expected, label.toStdString(), {b.x + 28, b.y - 15});
    QVERIFY(identical(frame, expected));

    // Some of the label lands inside the frame even when the rest is cut off.
    cv::Mat line(200, 300, type, white);
    // A frame with the line alone must differ from the result, which shows that the expected
    // picture itself contains a visible part of the label.
    cv::line(line, a, b, cv::Scalar(0, 0, 153), 2);
    QVERIFY(!identical(frame, line));
}

// A core application without a GUI is enough, because the drawing goes into matrices in memory and
// no display is needed.
QTEST_GUILESS_MAIN(OverlayTest)
#include "tst_overlay.moc"
