#include <QSignalBlocker>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "reference/reference_averaging.h"
#include "reference/testimages.h"
#include "waitlimit.h"
#include "windowfixture.h"

using testimages::identical;

namespace {

cv::Mat randomFrame(int seed, cv::Size size = cv::Size(40, 30)) {
    cv::Mat frame(size, CV_8UC3);
    cv::RNG(seed).fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

// One averaging pass made the way the capture loop makes it: on a thread of its own.
cv::Mat passOnLoopThread(camwin& w, imaging::RunningMean& mean, const cv::Mat& frame) {
    cv::Mat result;
    std::thread loop([&] { result = w.averagestep(frame, mean); });
    loop.join();
    return result;
}

QString averageLook(const camwin& w, int pressmode) {
    return w.buttonstyle(QStringLiteral("summe.png"), QStringLiteral("summeb.png"), pressmode);
}

}  // namespace

class TestCamwinAveraging : public QObject {
    Q_OBJECT

private slots:
    // The auto-stop toggles from the capture thread while the user clicks: no toggle is lost,
    // and once the queued looks are shown the button matches the flag.
    void togglesFromTwoThreadsAreNeverLost() {
        WindowFixture fx;
        camwin& w = fx.makeScanned();
        w.runcam = true;
        constexpr int each = 5000;
        std::thread loop([&] {
            for (int k = 0; k < each; ++k) w.togglefreeeze();
        });
        for (int k = 0; k < each + 1; ++k) w.togglefreeeze();
        loop.join();
        QVERIFY(w.freeze);  // an odd number of toggles in all
        QCoreApplication::processEvents();
        QCOMPARE(w.ui->pushButton_freeze->styleSheet(), w.buttonstyle("play.png", "playb.png", 1));
    }

    void averagingCannotStartWithoutACamera();
    void buttonSwitchesAveragingOnAndOffAndResetsTheCountAQuarterSecondLater();
    void switchingBackOnWithinTheQuarterSecondKeepsTheActiveLook();
    void averageNumberIsTakenOnlyWhenItIsAPositiveWholeNumber_data();
    void averageNumberIsTakenOnlyWhenItIsAPositiveWholeNumber();
    void invalidNumberTypedWhileAveragingSwitchesAveragingOff();
    void viewFreezesOnTheMeanAfterNPassesOnlyOnce_data();
    void viewFreezesOnTheMeanAfterNPassesOnlyOnce();
    void resetDuringAPassIsNotLost_data();
    void resetDuringAPassIsNotLost();
    void countThatDoesNotFitInMemorySwitchesAveragingOff();
    void theMemoryLimitMayChangeWhileTheLoopAverages();
};

void TestCamwinAveraging::averagingCannotStartWithoutACamera() {
    WindowFixture fx;
    camwin& w = fx.makeScanned();
    const QString look = w.ui->pushButton_average->styleSheet();
    w.ui->pushButton_average->click();
    QCOMPARE(w.ui->label_status->text(), QStringLiteral("no camera connected"));
    QVERIFY(!w.averagemode);
    QCOMPARE(w.ui->pushButton_average->styleSheet(), look);
}

void TestCamwinAveraging::buttonSwitchesAveragingOnAndOffAndResetsTheCountAQuarterSecondLater() {
    WindowFixture fx;
    camwin& w = fx.makeScanned();
    w.runcam = true;
    w.avID = 7;

    w.ui->pushButton_average->click();
    QVERIFY(w.averagemode);
    QCOMPARE(w.ui->pushButton_average->styleSheet(), averageLook(w, 1));
    QCOMPARE(w.avID.load(), 7);  // switching on leaves the count alone

    w.ui->pushButton_average->click();
    QVERIFY(!w.averagemode);
    // the loop may still finish a pass; the look and the count follow a moment later
    QCOMPARE(w.avID.load(), 7);
    QCOMPARE(w.ui->pushButton_average->styleSheet(), averageLook(w, 1));
    QTRY_COMPARE_WITH_TIMEOUT(w.avID.load(), 0, waitlimit);
    QCOMPARE(w.ui->pushButton_average->styleSheet(), averageLook(w, 0));
    w.runcam = false;
}

void TestCamwinAveraging::switchingBackOnWithinTheQuarterSecondKeepsTheActiveLook() {
    WindowFixture fx;
    camwin& w = fx.makeScanned();
    w.runcam = true;
    w.avID = 7;
    w.averager();
    w.averager();
    w.averager();
    QTRY_COMPARE_WITH_TIMEOUT(w.avID.load(), 0, waitlimit);
    QVERIFY(w.averagemode);
    QCOMPARE(w.ui->pushButton_average->styleSheet(), averageLook(w, 1));
    w.runcam = false;
}

void TestCamwinAveraging::averageNumberIsTakenOnlyWhenItIsAPositiveWholeNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("taken");  // the new count, 0 when refused

    QTest::newRow("empty") << "" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("zeros") << "000" << 0;
    QTest::newRow("leading blank") << " 5" << 0;
    QTest::newRow("trailing blank") << "5 " << 0;
    QTest::newRow("sign") << "-3" << 0;
    QTest::newRow("plus sign") << "+3" << 0;
    QTest::newRow("decimal point") << "2.5" << 0;
    QTest::newRow("letter") << "a" << 0;
    QTest::newRow("other script's digit") << QStringLiteral("\u0663") << 0;
    QTest::newRow("too big for an int") << "99999999999" << 0;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("one") << "1" << 1;
    QTest::newRow("twenty") << "20" << 20;
    QTest::newRow("above 257") << "300" << 300;
}

void TestCamwinAveraging::averageNumberIsTakenOnlyWhenItIsAPositiveWholeNumber() {
    QFETCH(QString, text);
    QFETCH(int, taken);
    WindowFixture fx;
    camwin& w = fx.makeScanned();
    w.averagenum = 13;
    w.avID = 5;
    const QString status = w.ui->label_status->text();
    {
        const QSignalBlocker quiet(w.ui->lineEdit_frameavnum);
        w.ui->lineEdit_frameavnum->setText(text);
    }
    w.checkframeaveragenumber();
    if (taken > 0) {
        QCOMPARE(w.averagenum.load(), taken);
        QCOMPARE(w.avID.load(), 0);
        QCOMPARE(w.ui->label_status->text(), status);  // no message
    } else {
        QCOMPARE(w.averagenum.load(), 13);
        QCOMPARE(w.avID.load(), 5);
        QCOMPARE(w.ui->label_status->text(), QStringLiteral("invalid average number"));
    }
}

void TestCamwinAveraging::invalidNumberTypedWhileAveragingSwitchesAveragingOff() {
    WindowFixture fx;
    camwin& w = fx.makeScanned();
    w.runcam = true;
    w.averager();
    w.avID = 9;
    QTest::keyClicks(w.ui->lineEdit_frameavnum, "x");  // the field's own handler runs
    QCOMPARE(w.ui->label_status->text(), QStringLiteral("invalid average number"));
    QVERIFY(!w.averagemode);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->pushButton_average->styleSheet(), averageLook(w, 0), waitlimit);
    QCOMPARE(w.avID.load(), 0);
    w.runcam = false;
}

void TestCamwinAveraging::viewFreezesOnTheMeanAfterNPassesOnlyOnce_data() {
    QTest::addColumn<int>("n");
    QTest::newRow("N=1") << 1;
    QTest::newRow("N=20") << 20;
}

void TestCamwinAveraging::viewFreezesOnTheMeanAfterNPassesOnlyOnce() {
    QFETCH(int, n);
    WindowFixture fx;
    camwin& w = fx.makeScanned();
    w.runcam = true;
    w.ui->lineEdit_frameavnum->setText(QString::number(n));
    QCOMPARE(w.averagenum.load(), n);
    w.averager();

    const QString frozenLook =
        w.buttonstyle(QStringLiteral("play.png"), QStringLiteral("playb.png"), 1);
    imaging::RunningMean mean;
    reference::RunningMean ref;
    int seed = 0;
    for (int j = 1; j <= n; ++j, ++seed) {
        QVERIFY(!w.freeze);
        const cv::Mat frame = randomFrame(seed);
        QVERIFY(identical(passOnLoopThread(w, mean, frame), ref.step(frame, j - 1, n)));
        QCOMPARE(w.avID.load(), j);
    }
    // raised on the loop's thread, before its next pass
    QVERIFY(w.freeze);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->label_status->text(), QStringLiteral("autostop - averaged"),
                              waitlimit);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->pushButton_freeze->styleSheet(), frozenLook, waitlimit);

    // unfrozen, the mean slides over the last N frames and never freezes by itself again
    w.ui->pushButton_freeze->click();
    QVERIFY(!w.freeze);
    for (int j = n + 1; j <= 3 * n + 5; ++j, ++seed) {
        const cv::Mat frame = randomFrame(seed);
        QVERIFY(identical(passOnLoopThread(w, mean, frame), ref.step(frame, j - 1, n)));
        QVERIFY(!w.freeze);
        QCOMPARE(w.avID.load(), j);
    }

    // a new valid number starts over, and the view freezes again after that many passes
    w.ui->lineEdit_frameavnum->setText(QStringLiteral("3"));
    for (int j = 1; j <= 3; ++j, ++seed) {
        QVERIFY(!w.freeze);
        const cv::Mat frame = randomFrame(seed);
        QVERIFY(identical(passOnLoopThread(w, mean, frame), ref.step(frame, j - 1, 3)));
    }
    QVERIFY(w.freeze);
    w.runcam = false;
}

// The GUI thread may reset the count while a pass is busy: whatever it did between the pass's
// read and its swap, the reset must not be overwritten by k + 1.
void TestCamwinAveraging::resetDuringAPassIsNotLost_data() {
    // The count as the pass finds it at its end, after whatever the GUI thread did meanwhile.
    QTest::addColumn<int>("countAtEnd");
    QTest::addColumn<int>("k");  // the count the pass began with
    QTest::addColumn<bool>("restarted");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("reached");
    QTest::newRow("untouched: one more") << 5 << 5 << false << 20 << 6 << false;
    QTest::newRow("untouched: the N-th pass") << 19 << 19 << false << 20 << 20 << true;
    QTest::newRow("reset during the pass stays") << 0 << 5 << false << 20 << 0 << false;
    QTest::newRow("reset during the N-th pass stays, no freeze")
        << 0 << 19 << false << 20 << 0 << false;
    QTest::newRow("reset during a pass that started afresh") << 0 << 7 << true << 20 << 0 << false;
    QTest::newRow("reset before the pass began: afresh") << 0 << 0 << true << 20 << 1 << false;
    QTest::newRow("started afresh without a reset counts as the first")
        << 7 << 7 << true << 20 << 1 << false;
    QTest::newRow("N of 1 reached at once") << 0 << 0 << true << 1 << 1 << true;
}

void TestCamwinAveraging::resetDuringAPassIsNotLost() {
    QFETCH(int, countAtEnd);
    QFETCH(int, k);
    QFETCH(bool, restarted);
    QFETCH(int, n);
    QFETCH(int, after);
    QFETCH(bool, reached);
    std::atomic<int> count{countAtEnd};
    QCOMPARE(camwin::advancecount(count, k, restarted, n), reached);
    QCOMPARE(count.load(), after);
}

void TestCamwinAveraging::countThatDoesNotFitInMemorySwitchesAveragingOff() {
    WindowFixture fx;
    camwin& w = fx.makeScanned();
    w.runcam = true;
    w.ui->pushButton_average->click();
    const cv::Mat frame = randomFrame(7);
    w.averagememory = 3 * frame.total() * frame.elemSize();

    w.averagenum = 3;  // fits: averaged as usual
    imaging::RunningMean mean;
    passOnLoopThread(w, mean, frame);
    QCOMPARE(w.avID.load(), 1);

    w.averagenum = 4;  // one frame too many: the frame goes on as read, averaging goes off
    w.avID = 0;
    QVERIFY(identical(passOnLoopThread(w, mean, frame), frame));
    QVERIFY(!w.averagemode);
    QCOMPARE(w.avID.load(), 0);
    QCOMPARE(mean.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->label_status->text(),
                              QStringLiteral("too many frames to average"), waitlimit);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui->pushButton_average->styleSheet(), averageLook(w, 0), waitlimit);
    w.runcam = false;
}

// The loop reads the limit on every pass while the GUI thread may set it: a field of both,
// read whole (the ThreadSanitizer build sees any access that is not).
void TestCamwinAveraging::theMemoryLimitMayChangeWhileTheLoopAverages() {
    WindowFixture fx;
    camwin& w = fx.makeScanned();
    w.runcam = true;
    w.ui->pushButton_average->click();
    const cv::Mat frame = randomFrame(8);
    const std::uint64_t bytes = frame.total() * frame.elemSize();
    w.averagenum = 3;
    imaging::RunningMean mean;
    std::atomic<int> passes{0};
    std::thread loop([&] {
        for (int i = 0; i < 300; ++i) {
            w.averagestep(frame, mean);
            ++passes;
        }
    });
    for (std::uint64_t i = 0; passes < 300; ++i) w.averagememory = (3 + i % 2) * bytes;
    loop.join();
    QVERIFY(w.averagemode);  // every limit set held the three frames
    QCOMPARE(mean.count(), 3);
    w.runcam = false;
}

QTEST_MAIN(TestCamwinAveraging)
#include "tst_camwin_averaging.moc"
