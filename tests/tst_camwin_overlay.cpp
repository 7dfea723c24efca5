// The measure button, the live view's mouse callback and the overlay step of the window.

#include <QTest>

#include <chrono>
#include <string>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/measurement.h"
#include "reference/testimages.h"
#include "waitlimit.h"
#include "windowfixture.h"

using testimages::identical;

namespace {

// The overlay's look, spelled out independently of the code under test.
void putExpected(cv::Mat& frame, const std::string& text, cv::Point org) {
    // Scalar(0, 0, 153) is blue, green, red on a colour frame, so the ink is dark red. A
    // one-channel frame takes the first component alone, so there the same call draws in 0, black.
    // org is the lower left corner of the text.
    cv::putText(frame, text, org, cv::FONT_HERSHEY_DUPLEX, 1.0, cv::Scalar(0, 0, 153), 1);
}

// The live view calls back on the capture thread, not the GUI thread.
void fromCaptureThread(camwin& w, int event, int x, int y) {
    // Joining before the return makes each call synchronous: the references held by the lambda
    // stay valid, and the state the callback stores can be compared at once. Text for the status
    // label is different, because it arrives through the GUI thread's event loop and has to be
    // waited for.
    std::thread t([&] { w.mousemove_event(event, x, y, 0, nullptr); });
    t.join();
}

void click(camwin& w, int x, int y) { fromCaptureThread(w, imaging::mouseLeftButtonDown, x, y); }
void move(camwin& w, int x, int y) { fromCaptureThread(w, imaging::mouseMoveEvent, x, y); }

// The expected style comes from the window's own buttonstyle, so a comparison with it shows which
// of the two looks was chosen, not whether the style text itself is right.
QString measureLook(camwin& w, int active) {
    return w.buttonstyle("measure.png", "measureb.png", active);
}

}  // namespace

// The cases share the states of measureID: 0 is idle, 1 waits for the first point, 2 waits for the
// second and 3 holds both. The button goes from 0 to 1 and from the other states back to 0; clicks
// go from 1 to 2 to 3 and then to 2 again. overlaystep reads the state and the stored points to
// decide what to draw, so the drawing cases set these directly instead of clicking.
class TestCamwinOverlay : public QObject {
    Q_OBJECT

private slots:
    // A reader never pairs the x of one position with the y of another.
    void pointsAreReadWhole() {
        SharedPoint point;
        std::atomic<bool> done{false};
        // Each stored position has y equal to minus x, for instance (7, -7). A reader that took x
        // from one store and y from an earlier one would see something like (8, -7) and count it
        // as torn.
        std::thread writer([&] {
            for (int k = 1; k <= 200000; ++k) point.store({k, -k});
            done = true;
        });
        int torn = 0;
        while (!done) {
            const cv::Point p = point.load();
            torn += p.x != -p.y;
        }
        // The thread is joined before the first QCOMPARE, because a failed QCOMPARE returns from
        // the function and destroying a thread that is still joinable ends the program. After the
        // join the last store is certain, so the final value can be checked even if the loop above
        // never ran.
        writer.join();
        QCOMPARE(torn, 0);
        QCOMPARE(point.load(), cv::Point(200000, -200000));
    }

    // The measure button ends a measurement while clicks keep coming from the capture
    // thread: a click that read the old state must not bring the measurement back.
    void aClickNeverRevivesAMeasurementTheButtonEnded() {
        WindowFixture fx;
        camwin& w = fx.makeScanned();
        // Setting runcam by hand stands for a connected camera; without it measure() would only
        // report that there is none.
        w.runcam = true;
        std::atomic<bool> stop{false};
        std::atomic<int> clicks{0};
        std::thread clicker([&] {
            while (!stop) {
                w.mousemove_event(imaging::mouseLeftButtonDown, 1, 2, 0, nullptr);
                ++clicks;
            }
        });
        int revived = 0;
        // Two thousand rounds on a quiet machine; on a crowded one each hand-over between the
        // two threads waits for a time slice, so the rounds stop after half a minute (a
        // hundred at least).
        const auto enough = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int round = 0;
             round < 2000 && (round < 100 || std::chrono::steady_clock::now() < enough); ++round) {
            w.measure();  // starts: the clicks now run through 2 and 3
            while (w.measureID.load() == 1) std::this_thread::yield();
            // By now a click has moved the state off 1, so this press meets a measurement in
            // progress and races with the next click.
            w.measure();  // ends
            // One click may be under way while the button ends the measurement, and it can be the
            // first of the two awaited. The second began after the state became 0, so a click that
            // had read the old state is over by then. Example: seen is 40, the late click makes it
            // 41, and 42 proves that the late one has stored whatever it was going to store.
            const int seen = clicks.load();
            while (clicks.load() < seen + 2) std::this_thread::yield();
            revived += w.measureID.load() != 0;
        }
        stop = true;
        clicker.join();
        QCOMPARE(revived, 0);
        // The clicks leave work for the GUI thread, such as the prompt for the second point.
        // Running it here delivers it while the window still exists.
        QCoreApplication::processEvents();
    }

    void measureWithoutACameraSaysSoAndChangesNothing() {
        WindowFixture fx;
        camwin& w = fx.makeScanned();
        const QString look = w.ui->pushButton_measure->styleSheet();
        w.ui->pushButton_measure->click();
        QCOMPARE(w.ui->label_status->text(), QString("no camera connected"));
        QCOMPARE(w.measureID.load(), 0);
        QCOMPARE(w.ui->pushButton_measure->styleSheet(), look);

        // A measurement in progress also stays as it is when no camera runs: state 3 is neither
        // ended nor started afresh.
        w.measureID = 3;
        w.measure();
        QCOMPARE(w.measureID.load(), 3);
    }

    void measureStartsAMeasurementAndEndsItFromAnyState() {
        WindowFixture fx;
        camwin& w = fx.makeScanned();
        w.runcam = true;
        for (int state : {1, 2, 3}) {
            w.measureID = 0;
            w.ui->pushButton_measure->click();
            QCOMPARE(w.measureID.load(), 1);
            QCOMPARE(w.ui->pushButton_measure->styleSheet(), measureLook(w, 1));
            QCOMPARE(w.ui->label_status->text(), QString("set first point"));

            // Writing the state directly reaches 2 and 3 without clicks. The label is emptied
            // before the press, so the empty text checked afterwards shows that ending puts up no
            // new prompt.
            w.measureID = state;
            w.ui->label_status->clear();
            w.ui->pushButton_measure->click();
            QCOMPARE(w.measureID.load(), 0);
            QCOMPARE(w.ui->pushButton_measure->styleSheet(), measureLook(w, 0));
            QCOMPARE(w.ui->label_status->text(), QString());
        }
    }

    void clicksSetTheFirstAndSecondPointInTurnAndMovesOnlyTheCursor() {
        WindowFixture fx;
        camwin& w = fx.makeScanned();
        w.runcam = true;

        // Not measuring: a click does nothing, a move still tracks the cursor.
        click(w, 5, 6);
        QCOMPARE(w.measureID.load(), 0);
        QCOMPARE(w.cursor0.load().x, 0);
        move(w, 10, 20);
        QCOMPARE(w.cursorlive.load().x, 10);
        QCOMPARE(w.cursorlive.load().y, 20);

        w.measure();
        // measure() has put its own prompt in the label; clearing it makes sure that the text
        // awaited below comes from the click.
        w.ui->label_status->clear();
        click(w, 100, 200);
        QCOMPARE(w.measureID.load(), 2);
        QCOMPARE(w.cursor0.load().x, 100);
        QCOMPARE(w.cursor0.load().y, 200);
        QTRY_COMPARE_WITH_TIMEOUT(w.ui->label_status->text(), QString("set second point"),
                                  waitlimit);
        QCOMPARE(w.cursorlive.load().x, 10);  // a click is not a move
        QCOMPARE(w.cursorlive.load().y, 20);

        move(w, 150, 250);
        QCOMPARE(w.cursorlive.load().x, 150);
        click(w, 300, 400);
        QCOMPARE(w.measureID.load(), 3);
        QCOMPARE(w.cursor1.load().x, 300);
        QCOMPARE(w.cursor1.load().y, 400);
        QCOMPARE(w.cursor0.load().x, 100);

        // A third click starts again from the clicked point.
        w.ui->label_status->clear();
        click(w, 50, 60);
        QCOMPARE(w.measureID.load(), 2);
        QCOMPARE(w.cursor0.load().x, 50);
        QCOMPARE(w.cursor0.load().y, 60);
        QCOMPARE(w.cursorlive.load().x, 150);
        // The wait runs the event loop, so a prompt queued by the third click would show up here.
        // Comparing at once would pass before such a text could arrive.
        QTest::qWait(50);
        QCOMPARE(w.ui->label_status->text(), QString());

        // The measure button's look is the GUI thread's business alone.
        QCOMPARE(w.ui->pushButton_measure->styleSheet(), measureLook(w, 1));
    }

    void overlayDrawsTheInfoBlockOnlyWhenTicked_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("colour") << CV_8UC3;
        QTest::newRow("gray") << CV_8UC1;
    }

    void overlayDrawsTheInfoBlockOnlyWhenTicked() {
        QFETCH(int, type);
        WindowFixture fx;
        camwin& w = fx.makeScanned();
        // These positions return as text below: exposure -8 is printed without its sign as 8.0,
        // brightness 40 as 40.0 % and gain 7 as 7.0.
        w.ui->horizontalSlider_exposure->setValue(-8);
        w.ui->horizontalSlider_bright->setValue(40);
        w.ui->horizontalSlider_gain->setValue(7);
        w.cursorlive.store({321, 123});

        const cv::Mat blank(480, 640, type, cv::Scalar::all(100));
        cv::Mat frame = blank.clone();
        w.ui->checkBox_imginfo->setChecked(false);
        w.overlaystep(frame, 30.0);
        QVERIFY(identical(frame, blank));

        // 100 of 255 before drawing; the dark red ink (153) must not count.
        w.ui->checkBox_imginfo->setChecked(true);
        w.overlaystep(frame, 29.97);
        cv::Mat expected = blank.clone();
        putExpected(expected, "Saturation: 39.22 %", {30, 60});
        putExpected(expected, "Max. FPS: 29.97", {30, 30});
        putExpected(expected, "Exposure val: 8.0", {30, 90});
        putExpected(expected, "Brightness: 40.0 %", {30, 120});
        putExpected(expected, "Gain: 7.0", {30, 150});
        putExpected(expected, "cursor-coordinates: x=321 y=123", {30, 180});
        QVERIFY(identical(frame, expected));
    }

    void overlayLabelsTheMeasurementInTheScaleOfTheMode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("objective");
        QTest::addColumn<int>("telescope");
        QTest::addColumn<QString>("pxlen");
        QTest::addColumn<QString>("label");
        // Both lists stand on entry 1 and the pixel length is valid, yet the label stays in
        // pixels: without a mode none of them counts.
        QTest::newRow("no mode") << "" << 1 << 1 << "2.8"
                                 << "length: 1000.00px";
        QTest::newRow("microscope, objective 0") << "mic" << 0 << 1 << "2.8"
                                                 << "length: 1000.00px";
        // 1000 px of 2.8 um each are 2800 um on the sensor, and the tenfold objective turns that
        // into 280.00 um.
        QTest::newRow("microscope, 10x") << "mic" << 1 << 0 << "2.8"
                                         << "length: 280.00um";
        QTest::newRow("microscope, pixel length with blanks and exponent")
            << "mic" << 1 << 0 << " 28e-1 "
            << "length: 280.00um";
        // An objective or telescope is selected in this row and the next four, but the pixel
        // length cannot be used, so the label falls back to pixels and says so. Entry 0 of a list
        // gives plain pixels without that note.
        QTest::newRow("microscope, decimal comma") << "mic" << 1 << 0 << "2,8"
                                                   << "length: 1000.00px (uncalibrated)";
        QTest::newRow("microscope, empty pixel length") << "mic" << 1 << 0 << ""
                                                        << "length: 1000.00px (uncalibrated)";
        QTest::newRow("microscope, negative pixel length") << "mic" << 1 << 0 << "-2.8"
                                                           << "length: 1000.00px (uncalibrated)";
        QTest::newRow("telescope, negative pixel length") << "tel" << 1 << 1 << "-2.8"
                                                          << "length: 1000.00px (uncalibrated)";
        QTest::newRow("telescope, pixel length 0") << "tel" << 1 << 1 << "0"
                                                   << "length: 1000.00px (uncalibrated)";
        // 1000 px of 2.2 um are 2.2 mm, seen over 400 mm. The arctangent of 0.0055 is about 1134.4
        // arcseconds, which is 18 minutes (1080) and 54.4 seconds.
        QTest::newRow("telescope, 400 mm") << "tel" << 1 << 1 << "2.2"
                                           << "size: 18'54.4\"";
        QTest::newRow("telescope, telescope 0") << "tel" << 1 << 0 << "2.2"
                                                << "length: 1000.00px";
        QTest::newRow("information mode") << "info" << 1 << 1 << "2.2"
                                          << "length: 1000.00px";
    }

    void overlayLabelsTheMeasurementInTheScaleOfTheMode() {
        QFETCH(QString, mode);
        QFETCH(int, objective);
        QFETCH(int, telescope);
        QFETCH(QString, pxlen);
        QFETCH(QString, label);
        WindowFixture fx;
        camwin& w = fx.makeScanned();
        // The rows select entries 0 and 1, so both lists must hold exactly these two before an
        // index means what the row says.
        QCOMPARE(w.ui->comboBox_micobject->count(), 2);
        QCOMPARE(w.ui->comboBox_telescopes->count(), 2);
        if (mode == "mic") w.gotomicmode();
        if (mode == "tel") w.gototelmode();
        if (mode == "info") w.gotoinfomode();
        w.ui->comboBox_micobject->setCurrentIndex(objective);
        w.ui->comboBox_telescopes->setCurrentIndex(telescope);
        w.ui->lineEdit_pxlen->setText(pxlen);
        w.ui->checkBox_imginfo->setChecked(false);

        w.measureID = 3;
        w.cursor0.store({100, 300});
        w.cursor1.store({700, 1100});  // 600 across, 800 down: 1000 px
        cv::Mat frame(1200, 1280, CV_8UC3, cv::Scalar::all(200));
        cv::Mat expected = frame.clone();
        w.overlaystep(frame, 30.0);

        cv::line(expected, {100, 300}, {700, 1100}, cv::Scalar(0, 0, 153), 2);
        // The label stands 28 to the right of the line's end and 15 above it: 700 + 28 = 728 and
        // 1100 - 15 = 1085.
        putExpected(expected, label.toStdString(), {728, 1085});
        QVERIFY(identical(frame, expected));
    }

    void overlayDrawsTheLineToTheCursorWhileTheSecondPointIsOpen() {
        WindowFixture fx;
        camwin& w = fx.makeScanned();
        w.ui->checkBox_imginfo->setChecked(false);
        w.measureID = 2;
        w.cursor0.store({10, 40});
        w.cursor1.store({200, 200});  // left over from an earlier measurement: not drawn
        w.cursorlive.store({13, 44});
        cv::Mat frame(240, 320, CV_8UC1, cv::Scalar(255));
        cv::Mat expected = frame.clone();
        w.overlaystep(frame, 30.0);
        cv::line(expected, {10, 40}, {13, 44}, cv::Scalar(0, 0, 153), 2);
        // 3 across and 4 down make 5 px. The label follows the live cursor with the usual offset,
        // 13 + 28 = 41 and 44 - 15 = 29.
        putExpected(expected, "length: 5.00px", {41, 29});
        QVERIFY(identical(frame, expected));

        // States 0 and 1 draw nothing.
        for (int state : {0, 1}) {
            w.measureID = state;
            cv::Mat untouched(240, 320, CV_8UC1, cv::Scalar(255));
            w.overlaystep(untouched, 30.0);
            // The comparison gives a nonzero mask value where a pixel is still white, so the count
            // reaches 76800 only if none was touched. The points from state 2 are still stored, so
            // it is the state alone that keeps the line away.
            QCOMPARE(cv::countNonZero(untouched == 255), 240 * 320);
        }
    }
};

QTEST_MAIN(TestCamwinOverlay)
#include "tst_camwin_overlay.moc"
