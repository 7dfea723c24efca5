// The window's camera properties (DirectShow's conventions) as V4L2 takes them: exposure as
// 2^v seconds in units of 100 us, auto exposure as V4L2's menu, brightness and gain as shares
// of the camera's range; everything else unchanged.

#include <QTest>

#include <opencv2/videoio.hpp>

#include "devices/v4l2settings.h"

class TestV4l2Settings : public QObject {
    Q_OBJECT

private slots:
    void mapsTheSlidersValues_data();
    void mapsTheSlidersValues();
    void readsTheDriversExposureInSeconds();
};

void TestV4l2Settings::mapsTheSlidersValues_data() {
    QTest::addColumn<int>("property");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("share");
    const int exposure = cv::CAP_PROP_EXPOSURE;
    QTest::newRow("exposure 0: one second") << exposure << 0.0 << 10000.0 << false;
    QTest::newRow("exposure -1: half a second") << exposure << -1.0 << 5000.0 << false;
    QTest::newRow("exposure -8: 3.9 ms") << exposure << -8.0 << 39.0 << false;
    QTest::newRow("exposure -10: 0.98 ms") << exposure << -10.0 << 10.0 << false;
    QTest::newRow("exposure -13: the shortest") << exposure << -13.0 << 1.0 << false;
    QTest::newRow("exposure below the slider") << exposure << -20.0 << 1.0 << false;
    QTest::newRow("exposure above the slider") << exposure << 3.0 << 10000.0 << false;
    const int automatic = cv::CAP_PROP_AUTO_EXPOSURE;
    QTest::newRow("auto exposure off: manual") << automatic << 0.25 << 1.0 << false;
    QTest::newRow("auto exposure on: aperture priority") << automatic << 0.75 << 3.0 << false;
    QTest::newRow("brightness 0") << int(cv::CAP_PROP_BRIGHTNESS) << 0.0 << 0.0 << true;
    QTest::newRow("brightness 50") << int(cv::CAP_PROP_BRIGHTNESS) << 50.0 << 0.5 << true;
    QTest::newRow("brightness 100") << int(cv::CAP_PROP_BRIGHTNESS) << 100.0 << 1.0 << true;
    QTest::newRow("gain 25") << int(cv::CAP_PROP_GAIN) << 25.0 << 0.25 << true;
    QTest::newRow("gain beyond") << int(cv::CAP_PROP_GAIN) << 140.0 << 1.0 << true;
    QTest::newRow("frame rate") << int(cv::CAP_PROP_FPS) << 30.0 << 30.0 << false;
    QTest::newRow("width") << int(cv::CAP_PROP_FRAME_WIDTH) << 3840.0 << 3840.0 << false;
    QTest::newRow("auto white balance") << int(cv::CAP_PROP_AUTO_WB) << 0.75 << 0.75 << false;
}

void TestV4l2Settings::mapsTheSlidersValues() {
    QFETCH(int, property);
    QFETCH(double, value);
    QFETCH(double, expected);
    QFETCH(bool, share);
    const devices::V4l2Setting setting = devices::v4l2Setting(property, value);
    QCOMPARE(setting.property, property);
    QCOMPARE(setting.value, expected);
    QCOMPARE(setting.share, share);
}

// The records' seconds come from what the driver holds, in its units of 100 us: the slider's
// -8 (2^-8 s, 3.9 ms) becomes 39 units there, 3.9 ms exactly.
void TestV4l2Settings::readsTheDriversExposureInSeconds() {
    QCOMPARE(devices::v4l2ExposureSeconds(10000.0), 1.0);
    QCOMPARE(devices::v4l2ExposureSeconds(devices::v4l2Setting(cv::CAP_PROP_EXPOSURE, -8.0).value),
             0.0039);
    QCOMPARE(devices::v4l2ExposureSeconds(1.0), 0.0001);
}

QTEST_MAIN(TestV4l2Settings)
#include "tst_v4l2settings.moc"
