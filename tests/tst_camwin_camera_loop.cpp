// The capture loop and the live-view window: the pass order seen through the frames,
// freeze, Escape, minimise, the full-screen switch, measuring with clicks, a camera that
// stops delivering or sends broken MJPEG frames, and exit in every state.

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "camerarig.h"
#include "devices/jpegcodec.h"
#include "devices/liveview.h"
#include "waitlimit.h"

using namespace camtest;

namespace {

// Connects with the live view windowed, at the camera's size.
void connectWindowed(camwin& w) {
    w.fullscreenmode = false;
    connectCamera(w);
    QTRY_COMPARE_WITH_TIMEOUT(liveWindow(w)->size(), QSize(160, 120), waitlimit);
}

// A frame as an MJPEG camera sends it: the bytes of a JPEG in one row.
cv::Mat jpegBytes(const cv::Mat& frame, std::size_t cut = 0) {
    std::vector<unsigned char> jpeg;
    devices::JpegEncoder encoder;
    if (!encoder.encode(frame, 90, jpeg)) qFatal("no JPEG encoder");
    return cv::Mat(1, static_cast<int>(jpeg.size() - cut), CV_8UC1, jpeg.data()).clone();
}

cv::Mat decoded(const cv::Mat& bytes) {
    devices::JpegDecoder decoder;
    cv::Mat frame;
    if (!decoder.decode(bytes.data, bytes.total(), frame)) qFatal("%s", decoder.error().c_str());
    return frame;
}

// Turns the rig's cameras into MJPEG cameras that send its frames a and b; a and b become
// what the loop sees of them.
void sendMjpeg(Rig& rig, bool broken = false) {
    const cv::Mat a = jpegBytes(rig.a);
    const cv::Mat b = jpegBytes(rig.b);
    rig.sim->cameras->setMjpeg(true);
    if (broken) {
        rig.sim->cameras->deliver({a, jpegBytes(rig.a, a.total() / 3), b});
    } else {
        rig.sim->cameras->deliver({a, b});
    }
    rig.a = decoded(a);
    rig.b = decoded(b);
}

// Simulated cameras that note, when one is released, whether a capture loop still ran
// then; their reads can be held up, as a real camera's are at times, so that a loop is
// caught in the middle of a pass, until the test lets them go.
class WatchedDevices : public devices::SimulatedDevices {
public:
    std::unique_ptr<devices::CameraDevice> camera() override {
        return std::make_unique<Watched>(SimulatedDevices::camera(), *this);
    }

    std::atomic<camwin*> window{nullptr};
    std::atomic<bool> slowreads{false};
    std::atomic<bool> slowreadstarted{false};
    std::atomic<bool> letgo{false};  // ends a held-up read at once
    std::atomic<int> releases{0};
    std::atomic<int> releasedwhilelooping{0};

private:
    class Watched : public devices::CameraDevice {
    public:
        Watched(std::unique_ptr<devices::CameraDevice> inner, WatchedDevices& owner)
            : inner(std::move(inner)), owner(owner) {}
        bool open(int index) override { return inner->open(index); }
        bool isOpened() const override { return inner->isOpened(); }
        bool set(int property, double value) override { return inner->set(property, value); }
        double get(int property) const override { return inner->get(property); }
        bool grab(devices::CameraPacket& packet) override {
            if (owner.slowreads) {
                owner.slowreadstarted = true;
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(waitlimit);
                while (!owner.letgo && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            return inner->grab(packet);
        }
        void release() override {
            const camwin* w = owner.window;
            if (w && w->loopruns()) ++owner.releasedwhilelooping;
            ++owner.releases;
            inner->release();
        }

    private:
        std::unique_ptr<devices::CameraDevice> inner;
        WatchedDevices& owner;
    };
};

}  // namespace

class TestCamwinCameraLoop : public QObject {
    Q_OBJECT

private slots:
    void frozenViewKeepsTheRawFrameAndProcessesItAnewOnEveryPass();
    void averagingStopsOnTheMeanOfTheLastFrames();
    void escapeEndsTheLoopWhileTheCameraStaysConnected();
    void minimisingHidesTheLiveViewAndRestoringBringsItBack();
    void fullScreenSwitchRemembersTheWindowedImageArea();
    void twoClicksInTheLiveViewMeasureInFramePixels_data();
    void twoClicksInTheLiveViewMeasureInFramePixels();
    void liveViewPaintsTheFrameScaledWithItsAspectKept_data();
    void liveViewPaintsTheFrameScaledWithItsAspectKept();
    void cameraThatStopsDeliveringEndsTheLoopAsLost_data();
    void cameraThatStopsDeliveringEndsTheLoopAsLost();
    void brokenFramesOfAnMjpegCameraAreSkipped();
    void exitEndsTheLoopAndReleasesTheCameraInEveryState_data();
    void exitEndsTheLoopAndReleasesTheCameraInEveryState();
    void releasesTheCameraOnlyOnceTheLoopHasStopped_data();
    void releasesTheCameraOnlyOnceTheLoopHasStopped();
};

void TestCamwinCameraLoop::frozenViewKeepsTheRawFrameAndProcessesItAnewOnEveryPass() {
    Rig rig;
    camwin& w = rig.make();
    connectCamera(w);
    waitPasses(w);
    w.ui->pushButton_freeze->click();
    QVERIFY(w.freeze);
    waitPasses(w);
    const cv::Mat frozen = finished(w)->clone();
    QVERIFY(identical(frozen, rig.a) || identical(frozen, rig.b));
    const auto taken = w.capturecounts().taken;

    // Each pass processes the frozen frame anew ...
    w.ui->checkBox_flipx->setChecked(true);
    waitPasses(w);
    QVERIFY(identical(*finished(w), mirrored(frozen)));
    w.ui->checkBox_flipx->setChecked(false);
    // ... and draws the overlay into its own copy, never into the frozen frame.
    w.ui->checkBox_imginfo->setChecked(true);
    waitPasses(w);
    QVERIFY(!identical(*finished(w), frozen));
    w.ui->checkBox_imginfo->setChecked(false);
    waitPasses(w);
    QVERIFY(identical(*finished(w), frozen));
    // Nothing read meanwhile; the camera's frames go on to the capture thread all the same.
    QCOMPARE(w.capturecounts().taken, taken);

    w.ui->pushButton_freeze->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.capturecounts().taken > taken + 1, waitlimit);
    disconnectCamera(w);
}

void TestCamwinCameraLoop::averagingStopsOnTheMeanOfTheLastFrames() {
    Rig rig;
    // Slow enough that the loop, even on a busy machine, takes every frame rather than the
    // newest of a few.
    rig.sim->cameras->setMaxRate(5);
    camwin& w = rig.make();
    w.ui->lineEdit_frameavnum->setText("2");
    connectCamera(w);
    w.ui->pushButton_average->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.freeze, waitlimit);
    QTRY_VERIFY_WITH_TIMEOUT(rig.messages.contains("autostop - averaged"), waitlimit);

    // The frames alternate, so the last two are a and b whatever the order.
    cv::Mat truncated(rig.a.size(), CV_8UC3);
    for (int r = 0; r < truncated.rows; ++r) {
        for (int col = 0; col < truncated.cols; ++col) {
            const auto& x = rig.a.at<cv::Vec3b>(r, col);
            const auto& y = rig.b.at<cv::Vec3b>(r, col);
            auto& v = truncated.at<cv::Vec3b>(r, col);
            for (int c = 0; c < 3; ++c) v[c] = static_cast<uchar>((x[c] + y[c]) / 2);
        }
    }
    waitPasses(w);
    QVERIFY(identical(*finished(w), truncated));
    disconnectCamera(w);
}

void TestCamwinCameraLoop::escapeEndsTheLoopWhileTheCameraStaysConnected() {
    Rig rig;
    camwin& w = rig.make();
    connectCamera(w);
    waitPasses(w);
    QTest::keyClick(liveWindow(w), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!w.loopruns(), waitlimit);
    QTRY_VERIFY_WITH_TIMEOUT(liveWindow(w) == nullptr, waitlimit);
    QVERIFY(w.runcam);
    QVERIFY(w.recreatewin);
    QCOMPARE(w.ui->pushButton_comconnect->text(), QStringLiteral("disconnect"));
    QCOMPARE(rig.sim->cameras->openNow(), 1);

    // The buttons and sliders that need a camera still act.
    const auto last = finished(w);
    w.ui->pushButton_freeze->click();
    QVERIFY(w.freeze);
    rig.sim->cameras->clearSettings();
    w.ui->horizontalSlider_gain->setValue(30);
    QCOMPARE(rig.sim->cameras->settings().size(), std::size_t{1});
    QCOMPARE(finished(w), last);

    // A disconnect and a connect bring the view back.
    disconnectCamera(w);
    connectCamera(w);
    waitPasses(w);
    disconnectCamera(w);
}

void TestCamwinCameraLoop::minimisingHidesTheLiveViewAndRestoringBringsItBack() {
    Rig rig;
    camwin& w = rig.make();
    connectWindowed(w);
    liveWindow(w)->setGeometry(300, 200, 160, 120);  // the image area, inside the frame
    QTRY_COMPARE_WITH_TIMEOUT(w.liveview->getWindowImageRect("live-view"),
                              cv::Rect(300, 200, 160, 120), waitlimit);

    w.ui->pushButton_mini->click();
    QVERIFY(w.videomin);
    QCOMPARE(w.geometry().screenpos, (std::array<int, 2>{292, 169}));
    QCOMPARE(w.geometry().screenwin, (std::array<int, 2>{160, 120}));
    QTRY_VERIFY_WITH_TIMEOUT(liveWindow(w) == nullptr, waitlimit);
    waitPasses(w);  // frames still flow

    w.showNormal();
    QVERIFY(!w.videomin);
    QTRY_VERIFY_WITH_TIMEOUT(liveWindow(w) != nullptr, waitlimit);
    // placed by its outer corner
    QTRY_COMPARE_WITH_TIMEOUT(liveWindow(w)->pos(), QPoint(292, 169), waitlimit);
    QCOMPARE(liveWindow(w)->size(), QSize(160, 120));
    QVERIFY(!liveWindow(w)->isFullScreen());
    disconnectCamera(w);
}

void TestCamwinCameraLoop::fullScreenSwitchRemembersTheWindowedImageArea() {
    Rig rig;
    camwin& w = rig.make();
    // Without a camera only the mode changes.
    w.ui->pushButton_screenmode->click();
    QVERIFY(!w.fullscreenmode);
    w.ui->pushButton_screenmode->click();
    QVERIFY(w.fullscreenmode);
    QVERIFY(!w.videomin);

    connectCamera(w);
    QTRY_VERIFY_WITH_TIMEOUT(liveWindow(w)->isFullScreen(), waitlimit);
    // The first switch to windowed opens at (0, 0) with the camera's size.
    w.ui->pushButton_screenmode->click();
    QVERIFY(!w.fullscreenmode);
    QTRY_VERIFY_WITH_TIMEOUT(liveWindow(w) && !liveWindow(w)->isFullScreen(), waitlimit);
    QTRY_COMPARE_WITH_TIMEOUT(liveWindow(w)->pos(), QPoint(0, 0), waitlimit);  // its outer corner
    QCOMPARE(liveWindow(w)->size(), QSize(160, 120));

    // The user moves and resizes it; the switch remembers its image area.
    liveWindow(w)->setGeometry(400, 300, 800, 600);
    QTRY_COMPARE_WITH_TIMEOUT(w.liveview->getWindowImageRect("live-view"),
                              cv::Rect(400, 300, 800, 600), waitlimit);
    w.ui->pushButton_screenmode->click();
    QCOMPARE(w.geometry().screenpos, (std::array<int, 2>{392, 269}));
    QCOMPARE(w.geometry().screenwin, (std::array<int, 2>{800, 600}));
    QTRY_VERIFY_WITH_TIMEOUT(liveWindow(w) && liveWindow(w)->isFullScreen(), waitlimit);

    w.ui->pushButton_screenmode->click();
    QTRY_VERIFY_WITH_TIMEOUT(liveWindow(w) && !liveWindow(w)->isFullScreen(), waitlimit);
    QTRY_COMPARE_WITH_TIMEOUT(liveWindow(w)->pos(), QPoint(392, 269), waitlimit);
    QCOMPARE(liveWindow(w)->size(), QSize(800, 600));
    disconnectCamera(w);
}

void TestCamwinCameraLoop::twoClicksInTheLiveViewMeasureInFramePixels_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("offset");  // where the frame starts in the window
    QTest::addColumn<int>("scale");      // window pixels per frame pixel
    QTest::newRow("one to one") << QSize(160, 120) << QPoint(0, 0) << 1;
    QTest::newRow("twice the size, bars at the sides") << QSize(400, 240) << QPoint(40, 0) << 2;
}

void TestCamwinCameraLoop::twoClicksInTheLiveViewMeasureInFramePixels() {
    QFETCH(QSize, window);
    QFETCH(QPoint, offset);
    QFETCH(int, scale);
    Rig rig;
    camwin& w = rig.make();
    connectWindowed(w);
    liveWindow(w)->resize(window);
    const auto painted = w.liveview->framesPainted();
    QTRY_VERIFY_WITH_TIMEOUT(w.liveview->framesPainted() > painted + 1, waitlimit);

    w.ui->pushButton_measure->click();
    QCOMPARE(w.measureID.load(), 1);
    QTest::mouseClick(liveWindow(w), Qt::LeftButton, {}, offset + QPoint(30, 40) * scale);
    QTRY_COMPARE_WITH_TIMEOUT(w.measureID.load(), 2, waitlimit);
    QCOMPARE(w.cursor0.load(), cv::Point(30, 40));
    QTRY_VERIFY_WITH_TIMEOUT(rig.messages.contains("set second point"), waitlimit);

    const QPoint over = offset + QPoint(100, 90) * scale;
    QMouseEvent move(QEvent::MouseMove, over, liveWindow(w)->mapToGlobal(over), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(liveWindow(w), &move);
    QTRY_COMPARE_WITH_TIMEOUT(w.cursorlive.load(), cv::Point(100, 90), waitlimit);
    QTest::mouseClick(liveWindow(w), Qt::LeftButton, {}, offset + QPoint(120, 80) * scale);
    QTRY_COMPARE_WITH_TIMEOUT(w.measureID.load(), 3, waitlimit);
    QCOMPARE(w.cursor1.load(), cv::Point(120, 80));

    // The line is drawn into the finished frame, not into the camera's.
    waitPasses(w);
    const auto shown = finished(w);
    QVERIFY(!identical(*shown, rig.a) && !identical(*shown, rig.b));
    disconnectCamera(w);
}

void TestCamwinCameraLoop::liveViewPaintsTheFrameScaledWithItsAspectKept_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("image");  // where the frame lands, black around it
    QTest::newRow("a whole factor") << QSize(960, 600) << QRect(0, 30, 960, 540);
    QTest::newRow("any factor") << QSize(1000, 700) << QRect(0, 68, 1000, 563);
    QTest::newRow("taller than wide") << QSize(500, 900) << QRect(0, 309, 500, 281);
}

void TestCamwinCameraLoop::liveViewPaintsTheFrameScaledWithItsAspectKept() {
    QFETCH(QSize, window);
    QFETCH(QRect, image);
    // Smooth colours, different in each channel, so that a swapped channel or a shifted
    // picture shows.
    cv::Mat frame(2160, 3840, CV_8UC3);
    cv::randu(frame, 0, 256);
    cv::resize(frame(cv::Rect(0, 0, 16, 9)).clone(), frame, frame.size(), 0, 0, cv::INTER_CUBIC);

    devices::LiveView view;
    view.namedWindow("live-view");
    view.resizeWindow("live-view", window.width(), window.height());
    QTRY_VERIFY_WITH_TIMEOUT(view.window("live-view") && view.window("live-view")->size() == window,
                             waitlimit);
    view.imshow("live-view", frame);
    QTRY_VERIFY_WITH_TIMEOUT(view.framesPainted() > 0, waitlimit);

    const QImage shot =
        view.window("live-view")->grab().toImage().convertToFormat(QImage::Format_RGB888);
    QCOMPARE(shot.size(), window);
    const cv::Mat painted(shot.height(), shot.width(), CV_8UC3, const_cast<uchar*>(shot.bits()),
                          shot.bytesPerLine());
    cv::Mat expected;
    cv::resize(frame, expected, cv::Size(image.width(), image.height()), 0, 0, cv::INTER_AREA);
    cv::cvtColor(expected, expected, cv::COLOR_BGR2RGB);
    const cv::Rect inside(image.x(), image.y(), image.width(), image.height());
    const double off = cv::norm(painted(inside), expected, cv::NORM_INF);
    QVERIFY2(off <= 6, qPrintable(QString::number(off)));
    cv::Mat bars = painted.clone();
    bars(inside).setTo(cv::Scalar::all(0));
    QCOMPARE(cv::countNonZero(bars.reshape(1)), 0);
}

void TestCamwinCameraLoop::cameraThatStopsDeliveringEndsTheLoopAsLost_data() {
    QTest::addColumn<bool>("mjpeg");
    QTest::newRow("ready pixels") << false;
    QTest::newRow("MJPEG") << true;
}

void TestCamwinCameraLoop::cameraThatStopsDeliveringEndsTheLoopAsLost() {
    QFETCH(bool, mjpeg);
    Rig rig;
    if (mjpeg) sendMjpeg(rig);
    camwin& w = rig.make();
    connectCamera(w);
    waitPasses(w);
    const auto attempts = rig.sim->cameras->readAttempts();
    rig.sim->cameras->setUnplugged(true);
    QTRY_VERIFY_WITH_TIMEOUT(!w.loopruns(), waitlimit);
    QTRY_VERIFY_WITH_TIMEOUT(rig.messages.contains("camera lost"), waitlimit);
    // It tried again for a while, but did not spin.
    const auto tries = rig.sim->cameras->readAttempts() - attempts;
    QVERIFY2(tries > 5 && tries < 100, qPrintable(QString::number(tries)));
    QTRY_VERIFY_WITH_TIMEOUT(liveWindow(w) == nullptr, waitlimit);

    // The last finished frame stays for stills; "disconnect" and a new connect work.
    const auto last = finished(w);
    QVERIFY(identical(*last, rig.a) || identical(*last, rig.b));
    QVERIFY(w.runcam);
    QCOMPARE(w.ui->pushButton_comconnect->text(), QStringLiteral("disconnect"));
    QVERIFY(w.ui->pushButton_comconnect->isEnabled());
    rig.sim->cameras->setUnplugged(false);
    disconnectCamera(w);
    QTRY_COMPARE_WITH_TIMEOUT(rig.sim->cameras->openNow(), 0, waitlimit);
    connectCamera(w);
    waitPasses(w);
    disconnectCamera(w);
}

// A frame that arrives broken is skipped like a failed read: the loop goes on with the next.
void TestCamwinCameraLoop::brokenFramesOfAnMjpegCameraAreSkipped() {
    Rig rig;
    sendMjpeg(rig, true);
    camwin& w = rig.make();
    connectWindowed(w);  // at the size the JPEGs' header gives
    waitPasses(w, 12);
    QVERIFY(w.loopruns());
    QVERIFY(!rig.messages.contains("camera lost"));
    const auto last = finished(w);
    QVERIFY(identical(*last, rig.a) || identical(*last, rig.b));
    disconnectCamera(w);
}

void TestCamwinCameraLoop::exitEndsTheLoopAndReleasesTheCameraInEveryState_data() {
    QTest::addColumn<QString>("state");
    for (const char* state : {"idle", "scanning", "connecting", "running", "frozen", "minimised",
                              "windowed", "escaped", "lost"}) {
        QTest::newRow(state) << QString(state);
    }
}

void TestCamwinCameraLoop::exitEndsTheLoopAndReleasesTheCameraInEveryState() {
    QFETCH(QString, state);
    Rig rig;
    camwin& w = rig.make();
    if (state == "scanning") {
        rig.sim->cameras->setOpenDelay(std::chrono::milliseconds(200));
        w.ui->pushButton_comrefresh->click();
    } else if (state == "connecting") {
        rig.sim->cameras->setOpenDelay(std::chrono::milliseconds(300));
        w.ui->pushButton_comconnect->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.ui->pushButton_comconnect->isEnabled(), waitlimit);
    } else if (state != "idle") {
        connectCamera(w);
        waitPasses(w);
        if (state == "frozen") w.ui->pushButton_freeze->click();
        if (state == "minimised") w.ui->pushButton_mini->click();
        if (state == "windowed") w.ui->pushButton_screenmode->click();
        if (state == "escaped") {
            QTest::keyClick(liveWindow(w), Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!w.loopruns(), waitlimit);
        } else if (state == "lost") {
            // while the loop still tries the camera again
            const auto attempts = rig.sim->cameras->readAttempts();
            rig.sim->cameras->setUnplugged(true);
            QTRY_VERIFY_WITH_TIMEOUT(rig.sim->cameras->readAttempts() > attempts + 2, waitlimit);
        } else {
            waitPasses(w);
        }
    }

    w.ui->pushButton_exit->click();
    QVERIFY(!w.runcam);
    // The window goes once the loop has ended; a connect that had not yet taken the loop
    // when the exit came sees it and ends at once.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), waitlimit);
    QTRY_VERIFY_WITH_TIMEOUT(!w.loopruns(), waitlimit);
    // A connect under way may still open its camera; the window's end releases it.
    if (state != "connecting") QCOMPARE(rig.sim->cameras->openNow(), 0);
    rig.fx.win.reset();
    QCOMPARE(rig.sim->cameras->openNow(), 0);
}

void TestCamwinCameraLoop::releasesTheCameraOnlyOnceTheLoopHasStopped_data() {
    QTest::addColumn<bool>("exit");
    QTest::newRow("disconnect") << false;
    QTest::newRow("exit") << true;
}

// A pass caught in a slow read still uses the camera after it: the camera goes only once
// the loop has ended, however long its last pass takes.
void TestCamwinCameraLoop::releasesTheCameraOnlyOnceTheLoopHasStopped() {
    QFETCH(bool, exit);
    Rig rig;
    auto watched = std::make_shared<WatchedDevices>();
    watched->cameras = rig.sim->cameras;
    rig.fx.host.devices = watched;
    camwin& w = rig.make();
    watched->window = &w;
    connectCamera(w);
    waitPasses(w);
    const int before = watched->releases;
    watched->slowreads = true;
    QTRY_VERIFY_WITH_TIMEOUT(watched->slowreadstarted, waitlimit);
    if (exit) {
        // The GUI thread does not wait for the pass: the button returns while the read is
        // still held up, and the window goes only after it.
        w.ui->pushButton_exit->click();
        QVERIFY(w.loopruns());
        QVERIFY(w.isVisible());
        QCOMPARE(watched->releases.load(), before);
        watched->letgo = true;
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), waitlimit);
    } else {
        disconnectCamera(w);
        watched->letgo = true;
    }
    QTRY_VERIFY_WITH_TIMEOUT(watched->releases > before, waitlimit);
    QCOMPARE(watched->releasedwhilelooping.load(), 0);
    watched->window = nullptr;
}

QTEST_MAIN(TestCamwinCameraLoop)
#include "tst_camwin_camera_loop.moc"
