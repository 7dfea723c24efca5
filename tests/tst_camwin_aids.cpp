// The exposure and focus aids in the window: the check boxes and the live view's keys, the
// focus region dragged with Shift beside the measuring clicks, the best score held, the
// panels painted over the live view and never into the frame, and a still's record.

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTest>

#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "camerarig.h"
#include "devices/aidsoverlay.h"
#include "imaging/measurement.h"

using namespace camtest;

namespace {

// The live view at the frame's own size, so that window pixels are frame pixels, with
// frames painted in it (before its first, it maps no click).
void connectWindowed(camwin& w) {
    // Set before connecting, so that the live view opens as a window that can take the size of the
    // frame, 160 x 120.
    w.fullscreenmode = false;
    connectCamera(w);
    QTRY_COMPARE_WITH_TIMEOUT(liveWindow(w)->size(), QSize(160, 120), waitlimit);
    // Counted only once the size has settled, so the two or more frames waited for are painted at
    // that size.
    const auto painted = w.liveview->framesPainted();
    QTRY_VERIFY_WITH_TIMEOUT(w.liveview->framesPainted() > painted + 1, waitlimit);
}

// The tests wait for the effect of a key with the QTRY macros and do not read it straight after
// this returns.
void key(camwin& w, char c) { QTest::keyClick(liveWindow(w), c); }

// A file that cannot be opened or parsed gives an empty object, so the comparisons of its values
// fail instead of the program.
QJsonObject readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// A frame with one Gaussian star of standard deviation sigma on a dark sky.
cv::Mat starFrame(cv::Point2d at, double sigma, double peak) {
    // The sky is 12 and the star is added on top of it: a peak of 150 reaches at most 162, well
    // below 255, so the conversion to 8 bits cuts nothing off.
    cv::Mat1f light(120, 160, 12.0f);
    for (int y = 0; y < light.rows; ++y) {
        for (int x = 0; x < light.cols; ++x) {
            // The centre may lie between pixels, as at 70.3, 50.6, which gives the measured centre
            // a fraction to find.
            const double d2 = (x - at.x) * (x - at.x) + (y - at.y) * (y - at.y);
            light(y, x) += static_cast<float>(peak * std::exp(-d2 / (2 * sigma * sigma)));
        }
    }
    cv::Mat gray;
    light.convertTo(gray, CV_8U);
    cv::Mat frame;
    cv::cvtColor(gray, frame, cv::COLOR_GRAY2BGR);
    return frame;
}

// Returns the live view as it looks after at least three more paintings. The wait sits in a lambda
// because the QTRY macros leave their function with a bare return on failure, which one that
// returns an image does not allow.
QImage grabbed(camwin& w) {
    const auto painted = w.liveview->framesPainted();
    // A frame handed over before the change, and one the loop had already taken, come first.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(w.liveview->framesPainted() > painted + 2, waitlimit); }();
    // A fixed format makes the pixels of two grabs comparable one by one.
    return liveWindow(w)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// Each test builds its own Rig, which makes the window and holds the simulated cameras. Some then
// connect and send keys and mouse events to the live view, waiting for their effect; others call
// the aids' methods directly with frames of their own. Tests that connect disconnect again at
// their end.
class TestCamwinAids : public QObject {
    Q_OBJECT

private slots:
    void checkBoxesAndKeysTurnTheAidsOnAndOff();
    void bracketsStepTheCamerasFocus();
    void shiftDragChoosesTheRegionAndLeavesTheMeasuringAlone();
    void bestScoreIsHeldUntilResetOrTheRegionChanges();
    void liveViewPaintsTheAidsBesideTheFrameNeverIntoIt();
    void histogramPanelShowsTheCounts();
    void panelTextsSayWhatWasMeasured_data();
    void panelTextsSayWhatWasMeasured();
    void aStillsRecordHoldsTheAidsOfItsOwnFrame();
    void aTelescopeStillsRecordHoldsItsStar();
};

void TestCamwinAids::checkBoxesAndKeysTurnTheAidsOnAndOff() {
    Rig rig;
    camwin& w = rig.make();
    // Aids computed without a camera, so that the overlay can be asked for before anything is
    // connected.
    const auto aids =
        std::make_shared<const imaging::FrameAids>(imaging::frameAids(rig.a, {}, false));
    QVERIFY(!w.widgets().histogram && !w.widgets().focusaid);
    QVERIFY(!w.aidsoverlay(aids));  // nothing shown, nothing painted
    w.ui->checkBox_histogram->click();
    QVERIFY(w.widgets().histogram);
    QVERIFY(w.aidsoverlay(aids));

    connectWindowed(w);
    // The box was ticked above, so the key has to untick it: keys and boxes switch the same state.
    key(w, 'h');
    QTRY_VERIFY_WITH_TIMEOUT(!w.ui->checkBox_histogram->isChecked(), waitlimit);
    QVERIFY(!w.widgets().histogram);
    key(w, 'f');
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->checkBox_focus->isChecked(), waitlimit);
    QVERIFY(w.widgets().focusaid);
    // Both start off. L is pressed twice below and must return to off, while C is pressed once and
    // stays on.
    QVERIFY(!w.histlog && !w.histcolour);
    key(w, 'l');
    QTRY_VERIFY_WITH_TIMEOUT(w.histlog, waitlimit);
    key(w, 'c');
    QTRY_VERIFY_WITH_TIMEOUT(w.histcolour, waitlimit);
    key(w, 'l');
    QTRY_VERIFY_WITH_TIMEOUT(!w.histlog, waitlimit);
    disconnectCamera(w);
}

void TestCamwinAids::bracketsStepTheCamerasFocus() {
    Rig rig;
    camwin& w = rig.make();
    connectWindowed(w);
    // The values written to the focus property, in order, out of all the settings the simulated
    // cameras recorded. Comparing the whole list also catches a step sent twice.
    const auto focusSets = [&rig] {
        std::vector<double> values;
        for (const auto& [property, value] : rig.sim->cameras->settings())
            if (property == cv::CAP_PROP_FOCUS) values.push_back(value);
        return values;
    };
    // The focus goes up by 1 with each key, giving 1, 2, 3; the opposite bracket then takes it
    // back to 2.
    for (int i = 0; i < 3; ++i) key(w, ']');
    QTRY_COMPARE_WITH_TIMEOUT(focusSets(), (std::vector<double>{1, 2, 3}), waitlimit);
    key(w, '[');
    QTRY_COMPARE_WITH_TIMEOUT(focusSets(), (std::vector<double>{1, 2, 3, 2}), waitlimit);
    QVERIFY(!rig.messages.contains("no focus control"));
    disconnectCamera(w);
}

void TestCamwinAids::shiftDragChoosesTheRegionAndLeavesTheMeasuringAlone() {
    Rig rig;
    camwin& w = rig.make();
    connectWindowed(w);
    w.ui->pushButton_measure->click();
    // 1 means that the measurement waits for its first point, and 2 that it has it.
    QCOMPARE(w.measureID.load(), 1);

    // Without the focus aid shown, a Shift+click is a measuring click like any other.
    QTest::mouseClick(liveWindow(w), Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 10));
    QTRY_COMPARE_WITH_TIMEOUT(w.measureID.load(), 2, waitlimit);
    // An empty region stands for the centre quarter, so the click has chosen none.
    QCOMPARE(w.focusregion(), cv::Rect());
    // Two calls bring the measurement round to waiting for its first point again, the state that
    // the drag below must leave as it is.
    w.measure();
    w.measure();
    QCOMPARE(w.measureID.load(), 1);

    w.ui->checkBox_focus->click();
    QTest::mousePress(liveWindow(w), Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 30));
    QTest::mouseMove(liveWindow(w), QPoint(60, 60));
    QTest::mouseMove(liveWindow(w), QPoint(100, 90));
    QTest::mouseRelease(liveWindow(w), Qt::LeftButton, Qt::ShiftModifier, QPoint(100, 90));
    // Both corners belong to the region: columns 20 to 100 are 81, rows 30 to 90 are 61.
    QTRY_COMPARE_WITH_TIMEOUT(w.focusregion(), cv::Rect(20, 30, 81, 61), waitlimit);
    QCOMPARE(w.measureID.load(), 1);  // the measurement still waits for its first point
    // The cursor still follows the mouse while a region is dragged.
    QTRY_COMPARE_WITH_TIMEOUT(w.cursorlive.load(), cv::Point(100, 90), waitlimit);

    // A Shift+click without a drag: a square around the point, within the frame.
    QTest::mouseClick(liveWindow(w), Qt::LeftButton, Qt::ShiftModifier, QPoint(150, 10));
    // The square of 64 is moved into the frame, not cropped. Around (150, 10) it would pass the
    // right edge at 160 and the top edge, so its left side goes to 160 - 64 = 96 and its top to 0.
    QTRY_COMPARE_WITH_TIMEOUT(w.focusregion(), cv::Rect(96, 0, 64, 64), waitlimit);
    QCOMPARE(w.measureID.load(), 1);

    // A plain click measures as ever.
    QTest::mouseClick(liveWindow(w), Qt::LeftButton, {}, QPoint(50, 40));
    QTRY_COMPARE_WITH_TIMEOUT(w.measureID.load(), 2, waitlimit);
    QCOMPARE(w.cursor0.load(), cv::Point(50, 40));

    key(w, 'q');  // back to the centre quarter
    QTRY_COMPARE_WITH_TIMEOUT(w.focusregion(), cv::Rect(), waitlimit);
    disconnectCamera(w);
}

void TestCamwinAids::bestScoreIsHeldUntilResetOrTheRegionChanges() {
    Rig rig;
    camwin& w = rig.make();
    // One picture, sharp and blurred, so that the two scores differ by sharpness alone. No camera
    // is connected: aidsstep() is given the frames directly.
    const cv::Mat sharp = testimages::realisticFrame(320, 240);
    cv::Mat soft;
    cv::GaussianBlur(sharp, soft, cv::Size(), 2.0);
    const double high = w.aidsstep(sharp)->focus.score;
    const double low = w.aidsstep(soft)->focus.score;
    QVERIFY(low < high);
    // The weaker second frame must not lower the best score.
    QCOMPARE(w.bestfocus(), high);
    // True says that the aids took the key.
    QVERIFY(w.aidskey('r'));
    QCOMPARE(w.bestfocus(), 0.0);
    w.aidsstep(soft);
    // After the reset even the low score is the best, as nothing older is remembered.
    QCOMPARE(w.bestfocus(), low);
    // Raises the best to the sharp frame's score again, so there is an old best for the change of
    // region to discard.
    w.aidsstep(sharp);
    // Another region: its own best from its first score on.
    w.ui->checkBox_focus->click();
    QVERIFY(w.aidsmouse(imaging::mouseLeftButtonDown, 10, 10, 16));
    QVERIFY(w.aidsmouse(4, 200, 150, 16));
    const imaging::FocusScore there = w.aidsstep(soft)->focus;
    // From (10, 10) to (200, 150) with both ends included: 191 columns and 141 rows.
    QCOMPARE(there.region, cv::Rect(10, 10, 191, 141));
    QCOMPARE(w.bestfocus(), there.score);
    // A key that the aids do not use is reported as not taken.
    QVERIFY(!w.aidskey('x'));
}

void TestCamwinAids::liveViewPaintsTheAidsBesideTheFrameNeverIntoIt() {
    Rig rig;
    // With a still picture, a pixel that differs between the two grabs can only come from the
    // panel.
    rig.sim->cameras->deliver({rig.a});  // the same picture every pass
    camwin& w = rig.make();
    connectWindowed(w);
    liveWindow(w)->resize(800, 600);  // five window pixels a frame pixel
    // Taken before the box is ticked, as the picture to compare with.
    const QImage plain = grabbed(w);
    w.ui->checkBox_histogram->click();
    const QImage shown = grabbed(w);
    QCOMPARE(shown.size(), plain.size());

    // The same aids and the same choice as in the window, so that the area computed here is the
    // one the window paints.
    devices::AidsPicture picture;
    picture.aids = w.aidsstep(rig.a);
    picture.histogram = true;
    // QRect::right() is the last column inside, so 800 - 13 = 787 leaves 12 free columns beside
    // the panel; the bottom leaves 12 rows in the same way.
    const QRect panel = devices::aidsPanelArea(QRect(0, 0, 800, 600), picture);
    // At the lower right, hiding little of the picture.
    QVERIFY(panel.right() == 800 - 13 && panel.bottom() == 600 - 13);
    // Less than a sixth of the view, which is 80000 of its 480000 pixels.
    QVERIFY(panel.width() * panel.height() < 800 * 600 / 6);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) == plain.pixel(x, y)) continue;
            (panel.contains(x, y) ? inside : outside) += 1;
        }
    }
    QCOMPARE(outside, 0);
    // Without this the test would also pass with no panel painted; more than half of its pixels
    // have to change.
    QVERIFY(inside > panel.width() * panel.height() / 2);
    // The finished frame, what stills and videos take, is the camera's own.
    waitPasses(w);
    // Checked while the panel is still shown, since that is when it could have reached the frame.
    QVERIFY(identical(*finished(w), rig.a));
    disconnectCamera(w);
}

void TestCamwinAids::histogramPanelShowsTheCounts() {
    // A flat frame at 128: one bin holds every pixel, and only its column is lit.
    const cv::Mat flat(120, 160, CV_8UC3, cv::Scalar::all(128));
    devices::AidsPicture picture;
    picture.aids = std::make_shared<const imaging::FrameAids>(imaging::frameAids(flat, {}, false));
    picture.histogram = true;
    QImage image(1000, 600, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The painter lives in a block of its own, so painting has ended before the pixels are
        // read.
        QPainter painter(&image);
        devices::paintAids(painter, QRect(0, 0, 1000, 600), QSize(160, 120), picture);
    }
    const QRect plot = devices::histogramPlotArea(QRect(0, 0, 1000, 600), picture);
    QVERIFY(devices::aidsPanelArea(QRect(0, 0, 1000, 600), picture).contains(plot));
    int lit = 0;
    for (int x = plot.left(); x <= plot.right(); ++x) {
        // Looks two rows above the bottom of the plot and takes a grey value of 120 or more as
        // part of a column.
        if (qGray(image.pixel(x, plot.bottom() - 2)) < 120) continue;
        ++lit;
        // Turns the column back into its bin. In a plot 512 wide, columns 256 and 257 both give
        // 128; a difference of one bin is allowed for rounding.
        QVERIFY2(std::abs((x - plot.left()) * 256 / plot.width() - 128) <= 1,
                 qPrintable(QString::number(x)));
        // As tall as the plot: the one bin holds the most.
        QVERIFY(qGray(image.pixel(x, plot.top() + 2)) >= 120);
    }
    // With no lit column the checks in the loop would never have run.
    QVERIFY(lit > 0);
}

// The texts are made here, as the rows are added, and the test only compares them. That is why one
// star can be changed from row to row: an earlier row keeps the text it was given.
void TestCamwinAids::panelTextsSayWhatWasMeasured_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no share") << devices::shareText(0.0) << "0.00 %";
    // One pixel of 129600 is about 0.0008 %, which would round to 0.00 % and look like none at
    // all.
    QTest::newRow("a tiny share") << devices::shareText(1.0 / 129600) << "< 0.01 %";
    QTest::newRow("a share") << devices::shareText(0.0012) << "0.12 %";
    QTest::newRow("all") << devices::shareText(1.0) << "100.00 %";
    // Large scores are shown without decimals, small ones with two.
    QTest::newRow("large score") << devices::scoreText(1234.56) << "1235";
    QTest::newRow("small score") << devices::scoreText(7.254) << "7.25";
    imaging::StarSize star;
    star.outcome = imaging::StarOutcome::star;
    star.hfr = 2.346;
    QTest::newRow("star in pixels")
        << devices::starText(star, std::nullopt) << "half-flux radius  2.35 px";
    star.saturated = true;
    // 2.346 px at 1.5 arc seconds a pixel is 3.519, shown as 3.52. Without a scale, as in the row
    // before, the angle is left out.
    QTest::newRow("star in arc seconds")
        << devices::starText(star, 1.5) << "half-flux radius  2.35 px  3.52\"  (saturated)";
    // The radius and the saturation are still set from the rows above, yet neither may appear for
    // an object that is no star.
    star.outcome = imaging::StarOutcome::extended;
    QTest::newRow("a planet") << devices::starText(star, 1.5)
                              << "brightest object too large for a star";
    QTest::newRow("nothing") << devices::starText(std::nullopt, 1.5) << "no star in the region";
}

void TestCamwinAids::panelTextsSayWhatWasMeasured() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestCamwinAids::aStillsRecordHoldsTheAidsOfItsOwnFrame() {
    Rig rig;
    camwin& w = rig.make();
    const QString folder = rig.fx.path("savedata");
    w.ui->lineEdit_filepath->setText(folder);
    w.ui->checkBox_histogram->click();
    w.ui->checkBox_focus->click();
    connectCamera(w);
    waitPasses(w);
    w.ui->pushButton_saveimg->click();
    // The still is read as soon as its record exists, so the test relies on the image being
    // complete by then.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/data1.bmp.json"), waitlimit);
    const cv::Mat still = cv::imread((folder + "/data1.bmp").toStdString(), cv::IMREAD_UNCHANGED);
    // The still is the camera's frame: no aid drawn into it.
    QVERIFY(identical(still, rig.a) || identical(still, rig.b));

    const QJsonObject record = readJson(folder + "/data1.bmp.json");
    // Computed anew from the saved still. BMP loses nothing, so the values must agree exactly if
    // the record belongs to this frame and not to one before or after it.
    const imaging::FrameAids expected = imaging::frameAids(still, {}, false);
    const QJsonObject h = record["histogram"].toObject();
    QCOMPARE(h["source"].toString(), QStringLiteral("camera frame before processing"));
    QCOMPARE(h["sample_step_px"].toInt(), expected.histogram.step);
    QCOMPARE(h["sampled_pixels"].toInteger(), qint64{expected.histogram.samples});
    const QJsonObject channels = h["channels"].toObject();
    // QJsonObject gives its keys in alphabetical order, whatever the order they were written in.
    QCOMPARE(channels.keys(), (QStringList{"blue", "green", "luminance", "red"}));
    int c = 0;
    // This is the order of the histogram's channels, unlike the sorted keys above, because the
    // counter c picks the channel by number: luminance is 0 and red is 3.
    for (const char* name : {"luminance", "blue", "green", "red"}) {
        const imaging::ChannelSummary s = imaging::summarise(expected.histogram, c++);
        const QJsonObject o = channels[name].toObject();
        QCOMPARE(o["mean"].toDouble(), s.mean);
        QCOMPARE(o["max"].toInt(), s.maximum);
        QCOMPARE(o["share_at_0"].toDouble(), s.shareAt0);
        QCOMPARE(o["share_at_255"].toDouble(), s.shareAt255);
    }
    const QJsonObject f = record["focus"].toObject();
    QCOMPARE(f["method"].toString(), QStringLiteral("tenengrad"));
    QCOMPARE(f["score"].toDouble(), expected.focus.score);
    QCOMPARE(f["pixels_scored"].toInteger(), static_cast<qint64>(expected.focus.pixels));
    // No region was chosen, so the record must name the centre quarter that was scored in its
    // place.
    const QJsonObject region = f["region_px"].toObject();
    QCOMPARE(cv::Rect(region["x"].toInt(), region["y"].toInt(), region["width"].toInt(),
                      region["height"].toInt()),
             imaging::centreQuarter(still.size()));
    QVERIFY(!f.contains("star"));  // asked for in telescope mode only

    // A video's record has none: each of its frames has its own.
    w.ui->pushButton_record->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.vidrec, waitlimit);
    // Lets a few frames pass into the video before the same button ends it.
    waitPasses(w, 3);
    w.ui->pushButton_record->click();
    // Stills and videos share one numbering, so the video after data1 is data2.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/data2.avi.json"), waitlimit);
    const QJsonObject video = readJson(folder + "/data2.avi.json");
    QVERIFY(video.contains("video"));
    QVERIFY(!video.contains("histogram") && !video.contains("focus"));
    disconnectCamera(w);
}

void TestCamwinAids::aTelescopeStillsRecordHoldsItsStar() {
    Rig rig;
    const cv::Mat star = starFrame({70.3, 50.6}, 2.0, 150);
    // Every pass shows the same star, so it does not matter which frame the still takes.
    rig.sim->cameras->deliver({star});
    camwin& w = rig.make();
    const QString folder = rig.fx.path("savedata");
    w.ui->lineEdit_filepath->setText(folder);
    w.gototelmode();
    w.ui->comboBox_telescopes->setCurrentIndex(1);  // 400 mm, with 2.8 µm pixels
    connectCamera(w);
    waitPasses(w);
    w.ui->pushButton_saveimg->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/data1.bmp.json"), waitlimit);
    const QJsonObject s =
        readJson(folder + "/data1.bmp.json")["focus"].toObject()["star"].toObject();
    QVERIFY(s["found"].toBool());
    // Measured on the frame as it was made, which the camera delivers unchanged, so the record can
    // be compared value by value.
    const imaging::StarSize expected =
        imaging::measureStar(star, imaging::centreQuarter(star.size()));
    QCOMPARE(s["half_flux_radius_px"].toDouble(), expected.hfr);
    // For a Gaussian the half-flux radius is the square root of 2 ln 2, or 1.1774, times sigma:
    // 2.355 px for a sigma of 2. The measurement may differ by 5 %, about 0.12 px.
    QVERIFY(std::abs(expected.hfr - 1.1774 * 2.0) < 0.05 * 1.1774 * 2.0);
    // The angle of one pixel: 0.0028 mm over 400 mm is 0.000007 radians, about 1.444 arc seconds.
    // The star's radius of about 2.355 px then comes to some 3.4 arc seconds.
    const double arcsec = std::atan(2.8 / 1000 * 1.0 / 400) / (2 * CV_PI) * 360 * 3600;
    QVERIFY(std::abs(s["half_flux_radius_arcsec"].toDouble() - expected.hfr * arcsec) < 1e-9);
    QCOMPARE(s["centre_x_px"].toDouble(), expected.centre.x);
    // The brightest value is at most 162 of 255, so the star must not be marked as saturated.
    QVERIFY(!s["saturated"].toBool());
    disconnectCamera(w);
}

QTEST_MAIN(TestCamwinAids)
#include "tst_camwin_aids.moc"
