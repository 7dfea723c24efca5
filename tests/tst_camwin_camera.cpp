// Camera discovery, connection and the capture loop, driven through the window's own
// buttons against the simulated camera.

#include <QTest>

#include <opencv2/videoio.hpp>

#include "camerarig.h"
#include "waitlimit.h"

using namespace camtest;

// Each test builds its own Rig, whose make() hands over the window with the first scan already
// listed. Cameras set before make() therefore shape that list, while a change made afterwards is
// met only by the next refresh or connect. The tests that connect also disconnect before they end,
// so no capture loop is left running when the Rig goes.
class TestCamwinCamera : public QObject {
    Q_OBJECT

private slots:
    void scanListsTheCamerasUpToTheFirstIndexThatDoesNotOpen_data();
    void scanListsTheCamerasUpToTheFirstIndexThatDoesNotOpen();
    void connectSetsTheNinePropertiesInOrderAndShowsTheLiveViewFullScreen();
    void cameraThatCannotGiveTheAskedSizeSetsResolutionToItsOwn();
    void secondClickDuringAConnectStartsNothing();
    void failingOpenSaysFailedAndReturnsToIdle();
    void connectWithoutACameraInTheListSaysNoCameraPort();
    void slidersReachTheCameraOnlyWhileItRuns();
    void disconnectReleasesTheCameraAndAReconnectKeepsFreezeAndMeasuring();
};

// A blind camera opens but delivers no frame. The probed column counts successful opens only, so
// the index that ends the probe is not in it.
void TestCamwinCamera::scanListsTheCamerasUpToTheFirstIndexThatDoesNotOpen_data() {
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<QList<int>>("blind");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("probed");  // cameras opened by the probe
    // 0 and 1 open and 2 does not, which ends the probe with two opens.
    QTest::newRow("two cameras") << QList<int>{0, 1} << QList<int>{} << QStringList{"0", "1"} << 2;
    QTest::newRow("a gap hides the camera behind it")
        << QList<int>{0, 2} << QList<int>{} << QStringList{"0"} << 1;
    // Opening without a frame keeps index 0 off the list but does not end the probe: 1 is still
    // tried and listed, which makes two opens for one entry.
    QTest::newRow("index 0 opens without a frame")
        << QList<int>{0, 1} << QList<int>{0} << QStringList{"1"} << 2;
    // Camera 1 exists, yet the failure at 0 stops the probe before reaching it, so nothing is
    // listed and nothing was opened.
    QTest::newRow("index 0 missing ends the probe")
        << QList<int>{1} << QList<int>{} << QStringList{} << 0;
}

void TestCamwinCamera::scanListsTheCamerasUpToTheFirstIndexThatDoesNotOpen() {
    QFETCH(QList<int>, present);
    QFETCH(QList<int>, blind);
    QFETCH(QStringList, listed);
    QFETCH(int, probed);
    Rig rig;
    // Both sets must be in place before make(), as the list is checked right after it.
    rig.sim->cameras->setPresent({present.begin(), present.end()});
    rig.sim->cameras->setBlind({blind.begin(), blind.end()});
    camwin& w = rig.make();

    QStringList items;
    for (int i = 0; i < w.ui->comboBox_camport->count(); ++i) {
        items << w.ui->comboBox_camport->itemText(i);
    }
    QCOMPARE(items, listed);
    QCOMPARE(w.camindexfound, listed);
    // A combo box without entries has the current index -1; otherwise the first entry is
    // preselected.
    QCOMPARE(w.ui->comboBox_camport->currentIndex(), listed.isEmpty() ? -1 : 0);
    QVERIFY(w.ui->comboBox_camport->isEnabled());
    QVERIFY(w.ui->pushButton_comconnect->isEnabled());
    QCOMPARE(w.ui->label_status->text(), QString());
    QCOMPARE(rig.sim->cameras->opens(), probed);
    QCOMPARE(rig.sim->cameras->openNow(), 0);  // every probe released

    // A refresh scans again, with the widgets disabled meanwhile.
    rig.sim->cameras->setPresent({0});
    rig.sim->cameras->setBlind({});
    // No events are processed between this click and the next two checks, so the click itself must
    // disable the button and set the message. The end of the scan can only show once the wait
    // below runs the event loop.
    w.ui->pushButton_comrefresh->click();
    QVERIFY(!w.ui->pushButton_comconnect->isEnabled());
    QCOMPARE(w.ui->label_status->text(), QStringLiteral("scanning camera sources"));
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->pushButton_comconnect->isEnabled(), waitlimit);
    // The new result replaces the old list: after the row with 0 and 1 only 0 is left, not 0, 1,
    // 0.
    QCOMPARE(w.camindexfound, QStringList{"0"});
    QCOMPARE(w.ui->label_status->text(), QString());  // the scan's end empties the line
}

void TestCamwinCamera::connectSetsTheNinePropertiesInOrderAndShowsTheLiveViewFullScreen() {
    Rig rig;
    camwin& w = rig.make();
    // Empties the record, so that what is compared below comes from the connect alone.
    rig.sim->cameras->clearSettings();
    w.ui->comboBox_camport->setCurrentIndex(1);
    connectCamera(w);

    using P = std::pair<int, double>;
    // Comparing whole vectors checks order and number too: a swapped pair or a tenth setting
    // fails. Exact comparison of the doubles is sound here, since 0.75, 0.25 and the whole numbers
    // have exact binary forms.
    const std::vector<P> expected{
        {cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G')},
        {cv::CAP_PROP_FRAME_WIDTH, 3840},
        {cv::CAP_PROP_FRAME_HEIGHT, 2160},
        {cv::CAP_PROP_AUTO_WB, 0.75},
        {cv::CAP_PROP_AUTO_EXPOSURE, 0.25},
        {cv::CAP_PROP_FPS, 30},
        {cv::CAP_PROP_EXPOSURE, -8},
        {cv::CAP_PROP_BRIGHTNESS, 50},
        {cv::CAP_PROP_GAIN, 0}};
    QVERIFY(rig.sim->cameras->settings() == expected);
    QTRY_COMPARE_WITH_TIMEOUT(rig.messages,
                              (QStringList{"connecting to camera", "camera connected"}), waitlimit);
    QVERIFY(w.runcam);
    QVERIFY(!w.ui->pushButton_comrefresh->isEnabled());
    QVERIFY(!w.ui->comboBox_camport->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(liveWindow(w)->isFullScreen(), waitlimit);
    QCOMPARE(liveWindow(w)->windowTitle(), QStringLiteral("live-view"));

    // The loop's frames are the camera's, kept whole in framesave.
    waitPasses(w);
    const auto shown = finished(w);
    // The loop keeps running, so which of the two frames it finished last depends on timing;
    // either one is right.
    QVERIFY(identical(*shown, rig.a) || identical(*shown, rig.b));
    disconnectCamera(w);
}

void TestCamwinCamera::cameraThatCannotGiveTheAskedSizeSetsResolutionToItsOwn() {
    Rig rig;
    rig.sim->cameras->deliver({});  // the specimen, at the size the camera takes
    rig.sim->cameras->setMaxSize(cv::Size(320, 180));
    camwin& w = rig.make();
    connectCamera(w);
    // The connect asks for 3840 x 2160, but the geometry must follow what the camera really
    // delivers, here 320 x 180, for both the resolution and the window.
    QCOMPARE(w.geometry().resolution, (std::array<int, 2>{320, 180}));
    QCOMPARE(w.geometry().screenwin, (std::array<int, 2>{320, 180}));
    waitPasses(w);
    QCOMPARE(finished(w)->size(), cv::Size(320, 180));
    disconnectCamera(w);
}

void TestCamwinCamera::secondClickDuringAConnectStartsNothing() {
    Rig rig;
    camwin& w = rig.make();
    // opens() keeps counting from the scan on, so the connect is measured against this starting
    // value.
    const int probes = rig.sim->cameras->opens();
    w.ui->pushButton_comconnect->click();
    // This click follows with no event processed in between, so the first one must already have
    // blocked it before returning. A second connect would show as probes + 2 opens and as repeated
    // messages.
    w.ui->pushButton_comconnect->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->pushButton_comconnect->isEnabled(), waitlimit);
    QCOMPARE(w.ui->pushButton_comconnect->text(), QStringLiteral("disconnect"));
    waitPasses(w);
    QCOMPARE(rig.sim->cameras->opens(), probes + 1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.messages,
                              (QStringList{"connecting to camera", "camera connected"}), waitlimit);
    disconnectCamera(w);
}

void TestCamwinCamera::failingOpenSaysFailedAndReturnsToIdle() {
    Rig rig;
    camwin& w = rig.make();
    rig.sim->cameras->setPresent({});  // unplugged since the scan
    // The button reads "disconnect" from the end of the open until the failure is told.
    QString buttonAtFailed;
    // The text is taken inside the signal, because by the time the waits below return the button
    // may already read "connect" again.
    QObject::connect(w.messageemitter, &Statusemitter::messagesignal, &rig.relay,
                     [&](const QString& text) {
                         if (text == "failed") buttonAtFailed = w.ui->pushButton_comconnect->text();
                     });
    w.ui->pushButton_comconnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.messages, (QStringList{"connecting to camera", "failed"}),
                              waitlimit);
    QCOMPARE(buttonAtFailed, QStringLiteral("disconnect"));
    QTRY_VERIFY_WITH_TIMEOUT(w.ui->pushButton_comconnect->isEnabled(), waitlimit);
    QCOMPARE(w.ui->pushButton_comconnect->text(), QStringLiteral("connect"));
    QVERIFY(w.ui->pushButton_comrefresh->isEnabled());
    QVERIFY(w.ui->comboBox_camport->isEnabled());
    QVERIFY(!w.runcam);
    // A failed open must not leave a live view behind.
    QVERIFY(liveWindow(w) == nullptr);
}

void TestCamwinCamera::connectWithoutACameraInTheListSaysNoCameraPort() {
    Rig rig;
    rig.sim->cameras->setPresent({});
    camwin& w = rig.make();
    QCOMPARE(w.ui->comboBox_camport->count(), 0);
    // With an empty list the refusal comes at once, without an open being tried, so the status can
    // be checked without waiting.
    w.ui->pushButton_comconnect->click();
    QCOMPARE(w.ui->label_status->text(), QStringLiteral("no camera port"));
    QCOMPARE(rig.sim->cameras->opens(), 0);
    QCOMPARE(w.ui->pushButton_comconnect->text(), QStringLiteral("connect"));
}

void TestCamwinCamera::slidersReachTheCameraOnlyWhileItRuns() {
    Rig rig;
    camwin& w = rig.make();
    rig.sim->cameras->clearSettings();
    // Before the connect a move changes only the label; the value stays in the slider until
    // connecting reads it.
    w.ui->horizontalSlider_gain->setValue(12);
    QCOMPARE(w.ui->label_aver->text(), QStringLiteral("12"));
    QVERIFY(rig.sim->cameras->settings().empty());

    connectCamera(w);
    // Connecting passes the slider's value on, and so does every later move.
    const auto atconnect = rig.sim->cameras->settings();
    // Gain is the last property a connect sets, so the slider's 12 stands at the end of the
    // record.
    QCOMPARE(atconnect.back(), (std::pair<int, double>{cv::CAP_PROP_GAIN, 12}));
    // A slider signals only real changes: -3 and 70 differ from the -8 and 50 of a fresh window,
    // so each move sends one setting.
    w.ui->horizontalSlider_exposure->setValue(-3);
    w.ui->horizontalSlider_bright->setValue(70);
    const auto after = rig.sim->cameras->settings();
    // With nine settings at connect the size becomes 11, exposure at index 9 and brightness at
    // index 10.
    QCOMPARE(after.size(), atconnect.size() + 2);
    QCOMPARE(after[after.size() - 2], (std::pair<int, double>{cv::CAP_PROP_EXPOSURE, -3}));
    QCOMPARE(after.back(), (std::pair<int, double>{cv::CAP_PROP_BRIGHTNESS, 70}));
    disconnectCamera(w);
}

void TestCamwinCamera::disconnectReleasesTheCameraAndAReconnectKeepsFreezeAndMeasuring() {
    Rig rig;
    camwin& w = rig.make();
    connectCamera(w);
    QCOMPARE(rig.sim->cameras->openNow(), 1);
    w.ui->pushButton_freeze->click();
    w.ui->pushButton_measure->click();
    QVERIFY(w.freeze);
    QCOMPARE(w.measureID.load(), 1);

    // Drops the messages of the connect, so that the list below holds only what the disconnect
    // says.
    rig.messages.clear();
    disconnectCamera(w);
    QVERIFY(!w.runcam);
    QVERIFY(w.ui->pushButton_comrefresh->isEnabled());
    QVERIFY(w.ui->comboBox_camport->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(rig.sim->cameras->openNow(), 0, waitlimit);
    QTRY_COMPARE_WITH_TIMEOUT(rig.messages, QStringList{"disconnected from camera"}, waitlimit);
    QTRY_VERIFY_WITH_TIMEOUT(liveWindow(w) == nullptr, waitlimit);
    QVERIFY(w.freeze);
    QCOMPARE(w.measureID.load(), 1);

    // Frozen again at once, on the first frame of the new connection: a, processed anew on
    // every pass, and no further frame read.
    w.ui->checkBox_flipx->setChecked(true);
    connectCamera(w);
    // Three passes on a frozen view, with a single frame taken, show that the loop goes on working
    // without reading. The mirrored result shows that the flip, ticked between the connections, is
    // applied to the held frame.
    waitPasses(w, 3);
    QVERIFY(identical(*finished(w), mirrored(rig.a)));
    QCOMPARE(w.capturecounts().taken, std::uint64_t{1});
    QVERIFY(w.freeze);
    QCOMPARE(w.measureID.load(), 1);
    disconnectCamera(w);
}

// The tests use real widgets, so this main has to create a full QApplication. The moc include
// after it is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestCamwinCamera)
#include "tst_camwin_camera.moc"
