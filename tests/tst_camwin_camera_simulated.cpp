// The simulated camera on its own: size and rate as asked, exposure, brightness and gain,
// noise that averaging removes, the scale's spacing, the controls the tests steer it by, and
// its MJPEG mode.

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "devices/jpegcodec.h"
#include "devices/simulatedcamera.h"

using devices::SimulatedCamera;
using devices::SimulatedCameraControl;

namespace {

std::unique_ptr<SimulatedCamera> openCamera(std::shared_ptr<SimulatedCameraControl> control,
                                            cv::Size size, double fps = 240) {
    auto camera = std::make_unique<SimulatedCamera>(std::move(control));
    camera->set(cv::CAP_PROP_FRAME_WIDTH, size.width);
    camera->set(cv::CAP_PROP_FRAME_HEIGHT, size.height);
    camera->set(cv::CAP_PROP_FPS, fps);
    if (!camera->open(0)) return nullptr;
    return camera;
}

double meanLevel(SimulatedCamera& camera) {
    cv::Mat frame;
    if (!camera.read(frame)) return -1;
    return cv::mean(frame)[1];
}

cv::Mat meanOf(SimulatedCamera& camera, int n) {
    cv::Mat sum;
    for (int i = 0; i < n; ++i) {
        cv::Mat frame;
        if (!camera.read(frame)) return {};
        if (sum.empty()) sum = cv::Mat::zeros(frame.size(), CV_32FC3);
        cv::accumulate(frame, sum);
    }
    return sum / n;
}

// The share of values that differ by more than 3 between two frames: robust against the
// few pixels where the swimming cells moved meanwhile.
double differing(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::absdiff(cv::Mat_<cv::Vec3f>(a), cv::Mat_<cv::Vec3f>(b), diff);
    return static_cast<double>(cv::countNonZero(diff.reshape(1) > 3)) / (diff.total() * 3);
}

}  // namespace

class TestSimulatedCamera : public QObject {
    Q_OBJECT

private slots:
    void deliversTheSizeAndRateAsked();
    void followsExposureBrightnessAndGain_data();
    void followsExposureBrightnessAndGain();
    void noiseAveragesAway();
    void scaleTicksStandOneSpacingApart();
    void controlsSteerOpensAndReads();
    void followsTheLamp();
    void makesEachFrameBeforeItIsReadUnlessThePictureChanged();
    void mjpegFramesLookAsThePlainOnes();
    void mjpegCompressesItsLoopOncePerPicture();
    void mjpegDecodesWhatTheCameraSends();
    void framesAreNumberedAndStampedWhenDue_data();
    void framesAreNumberedAndStampedWhenDue();
    void monochromeModelDeliversGrayFrames();
    void freeRunningCameraLosesTheFramesItsReaderWasTooLateFor();
};

void TestSimulatedCamera::deliversTheSizeAndRateAsked() {
    auto control = std::make_shared<SimulatedCameraControl>();
    SimulatedCamera camera(control);
    QVERIFY(camera.open(0));
    QCOMPARE(camera.get(cv::CAP_PROP_FRAME_WIDTH), 3840.0);
    QCOMPARE(camera.get(cv::CAP_PROP_FRAME_HEIGHT), 2160.0);
    cv::Mat frame;
    QVERIFY(camera.read(frame));
    QCOMPARE(frame.size(), cv::Size(3840, 2160));
    QCOMPARE(frame.type(), CV_8UC3);

    camera.set(cv::CAP_PROP_FRAME_WIDTH, 640);
    camera.set(cv::CAP_PROP_FRAME_HEIGHT, 360);
    camera.set(cv::CAP_PROP_FPS, 50);
    QCOMPARE(camera.get(cv::CAP_PROP_FPS), 50.0);
    QVERIFY(camera.read(frame));
    // Paced like a camera: each further frame comes one period after the one before.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 5; ++i) QVERIFY(camera.read(frame));
    QVERIFY2(clock.elapsed() >= 95, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(frame.size(), cv::Size(640, 360));
}

void TestSimulatedCamera::followsExposureBrightnessAndGain_data() {
    QTest::addColumn<int>("property");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("exposure") << int(cv::CAP_PROP_EXPOSURE) << -10.0 << -7.0;
    QTest::newRow("brightness") << int(cv::CAP_PROP_BRIGHTNESS) << 20.0 << 80.0;
    QTest::newRow("gain") << int(cv::CAP_PROP_GAIN) << 0.0 << 20.0;
}

void TestSimulatedCamera::followsExposureBrightnessAndGain() {
    QFETCH(int, property);
    QFETCH(double, low);
    QFETCH(double, high);
    auto camera = openCamera(std::make_shared<SimulatedCameraControl>(), {320, 180});
    QVERIFY(camera);
    camera->set(cv::CAP_PROP_EXPOSURE, -9);  // dark enough that nothing clips at the start
    camera->set(property, low);
    const double dim = meanLevel(*camera);
    camera->set(property, high);
    const double bright = meanLevel(*camera);
    QVERIFY2(bright > dim + 20, qPrintable(QStringLiteral("%1 -> %2").arg(dim).arg(bright)));
    QCOMPARE(camera->get(property), high);
}

void TestSimulatedCamera::noiseAveragesAway() {
    auto camera = openCamera(std::make_shared<SimulatedCameraControl>(), {320, 180});
    QVERIFY(camera);
    cv::Mat one, two;
    QVERIFY(camera->read(one));
    QVERIFY(camera->read(two));
    const double single = differing(one, two);
    const double averaged = differing(meanOf(*camera, 16), meanOf(*camera, 16));
    // Noise of about 4 makes most values of two frames differ by more than 3; in means of
    // 16 frames it is a quarter of that, and hardly any do.
    QVERIFY2(single > 0.4, qPrintable(QString::number(single)));
    QVERIFY2(averaged < 0.1, qPrintable(QString::number(averaged)));
}

void TestSimulatedCamera::scaleTicksStandOneSpacingApart() {
    const cv::Size size(1920, 1080);
    const int spacing = SimulatedCamera::scaleSpacing(size.width);
    QCOMPARE(spacing, 50);
    QCOMPARE(SimulatedCamera::scaleSpacing(3840), 100);
    auto camera = openCamera(std::make_shared<SimulatedCameraControl>(), size);
    QVERIFY(camera);
    const cv::Mat frame = meanOf(*camera, 8);  // the ticks stand out of the noise
    const cv::Point origin = SimulatedCamera::scaleOrigin(size);
    const auto darkest = [&](int x, int y) {
        double v = 255;
        for (int dx = -1; dx <= 1; ++dx) v = std::min(v, double(frame.at<cv::Vec3f>(y, x + dx)[1]));
        return v;
    };
    for (int t = 0; t <= 20; ++t) {
        const int x = origin.x + t * spacing;
        QVERIFY2(darkest(x, origin.y - 4) < 90, qPrintable(QString::number(t)));
        if (t < 20)
            QVERIFY2(darkest(x + spacing / 2, origin.y - 4) > 150, qPrintable(QString::number(t)));
    }
}

void TestSimulatedCamera::controlsSteerOpensAndReads() {
    auto control = std::make_shared<SimulatedCameraControl>();
    control->setPresent({0, 3});
    control->setBlind({3});
    SimulatedCamera camera(control);
    QVERIFY(!camera.open(1));
    QVERIFY(!camera.isOpened());
    QVERIFY(camera.open(3));
    cv::Mat frame;
    QVERIFY(!camera.read(frame));  // opens, but no frame comes
    QVERIFY(camera.open(0));       // the open of another index releases the first
    QCOMPARE(control->openNow(), 1);
    QCOMPARE(control->opens(), 2);

    const cv::Mat a(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat b(4, 6, CV_8UC3, cv::Scalar(9, 8, 7));
    control->deliver({a, b});
    QCOMPARE(camera.get(cv::CAP_PROP_FRAME_WIDTH), 6.0);
    for (const cv::Mat& expected : {a, b, a}) {
        QVERIFY(camera.read(frame));
        QCOMPARE(cv::norm(frame, expected, cv::NORM_INF), 0.0);
        QVERIFY(frame.data != expected.data);  // a copy the reader may change
    }

    control->setUnplugged(true);
    QVERIFY(!camera.read(frame));
    QVERIFY(camera.isOpened());
    control->setUnplugged(false);
    QVERIFY(camera.read(frame));
    QCOMPARE(control->framesDelivered(), std::uint64_t{4});
    camera.release();
    QCOMPARE(control->openNow(), 0);
    QVERIFY(!camera.read(frame));
}

// The picture follows the lamp from one frame to the next, on the same open camera: dark
// with the lamp off, the slide in brightfield, its edges in the lamp's colour in darkfield,
// and brighter with more light.
void TestSimulatedCamera::followsTheLamp() {
    auto camera = openCamera(std::make_shared<SimulatedCameraControl>(), cv::Size(320, 180));
    QVERIFY(camera);
    devices::LampLight light;
    camera->setLamp([&light] { return light; });
    const auto meanAt = [&](lamp::Mode mode, int intensity) {
        light = {mode, intensity};
        return cv::mean(meanOf(*camera, 3));
    };
    using lamp::Mode;

    const cv::Scalar bright = meanAt(Mode::brightfield, 255);
    const cv::Scalar off = meanAt(Mode::off, 255);
    const cv::Scalar dim = meanAt(Mode::brightfield, 64);
    const cv::Scalar red = meanAt(Mode::darkfieldred, 255);
    const cv::Scalar white = meanAt(Mode::darkfieldwhite, 255);
    const cv::Scalar blue = meanAt(Mode::darkfieldblue, 255);

    QVERIFY2(off[0] < 16 && off[1] < 16 && off[2] < 16, "lamp off leaves the noise only");
    QVERIFY(bright[1] > 100);
    QVERIFY(dim[1] < bright[1] * 0.5 && dim[1] > off[1]);
    // Darkfield: a dark background with the structures lit, in the lamp's colour.
    QVERIFY(white[1] < bright[1] * 0.5 && white[1] > off[1] + 4);
    QVERIFY(red[2] > 2 * red[1] && red[2] > 2 * red[0]);
    QVERIFY(blue[0] > 2 * blue[1] && blue[0] > 2 * blue[2]);
    QVERIFY(meanAt(Mode::darkfieldred, 80)[2] < red[2]);
}

// A camera reads each frame out when it is due: the simulation makes the next frame while the
// reader is away, so that a late reader finds it made, and makes it anew when the picture
// changed in between.
void TestSimulatedCamera::makesEachFrameBeforeItIsReadUnlessThePictureChanged() {
    auto control = std::make_shared<SimulatedCameraControl>();
    auto camera = openCamera(control, {320, 180});
    QVERIFY(camera);
    camera->set(cv::CAP_PROP_EXPOSURE, -9);
    cv::Mat frame;
    for (int i = 0; i < 3; ++i) QVERIFY(camera->read(frame));
    QCOMPARE(control->framesMadeAhead(), std::uint64_t{2});  // all but the first
    const double dim = cv::mean(frame)[1];

    camera->set(cv::CAP_PROP_EXPOSURE, -7);
    QVERIFY(camera->read(frame));
    QCOMPARE(control->framesMadeAhead(), std::uint64_t{2});
    QVERIFY2(cv::mean(frame)[1] > dim + 20, qPrintable(QString::number(cv::mean(frame)[1])));
    QVERIFY(camera->read(frame));
    QCOMPARE(control->framesMadeAhead(), std::uint64_t{3});
    QCOMPARE(control->framesDelivered(), std::uint64_t{5});
}

namespace {

std::shared_ptr<SimulatedCameraControl> mjpegControl() {
    auto control = std::make_shared<SimulatedCameraControl>();
    control->setMjpeg(true);
    return control;
}

// Reads until a read gives what `wanted` says, or a minute has gone.
template <typename Wanted>
bool readUntil(SimulatedCamera& camera, cv::Mat& frame, Wanted wanted) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        const bool got = camera.read(frame);
        if (wanted(got)) return true;
    }
    return false;
}

}  // namespace

void TestSimulatedCamera::mjpegFramesLookAsThePlainOnes() {
    auto plain = openCamera(std::make_shared<SimulatedCameraControl>(), {320, 180});
    auto mjpeg = openCamera(mjpegControl(), {320, 180});
    QVERIFY(plain && mjpeg);
    cv::Mat frame;
    QVERIFY(mjpeg->read(frame));
    QCOMPARE(frame.size(), cv::Size(320, 180));
    QCOMPARE(frame.type(), CV_8UC3);
    // The same picture: means of a few frames differ by the noise and the compression only.
    cv::Mat diff;
    cv::absdiff(meanOf(*plain, 8), meanOf(*mjpeg, 8), diff);
    const cv::Scalar apart = cv::mean(diff);
    QVERIFY2(apart[0] < 4 && apart[1] < 4 && apart[2] < 4,
             qPrintable(QStringLiteral("%1 %2 %3").arg(apart[0]).arg(apart[1]).arg(apart[2])));
}

// A camera compresses in hardware: the simulation compresses its loop of frames once, and
// again only when the picture changes.
void TestSimulatedCamera::mjpegCompressesItsLoopOncePerPicture() {
    auto control = mjpegControl();
    auto camera = openCamera(control, {320, 180});  // 240 frames a second: 60 in the loop
    QVERIFY(camera);
    camera->set(cv::CAP_PROP_EXPOSURE, -9);
    // Each read waits for a frame it has not had: 300 reads span more than two loops.
    cv::Mat frame;
    for (int i = 0; i < 300; ++i) QVERIFY(camera->read(frame));
    QCOMPARE(control->framesCompressed(), std::uint64_t{60});
    const double dim = cv::mean(frame)[1];

    camera->set(cv::CAP_PROP_EXPOSURE, -7);
    for (int i = 0; i < 300; ++i) QVERIFY(camera->read(frame));
    QCOMPARE(control->framesCompressed(), std::uint64_t{120});
    QVERIFY2(cv::mean(frame)[1] > dim + 20, qPrintable(QString::number(cv::mean(frame)[1])));
    QCOMPARE(control->framesDelivered(), std::uint64_t{600});
}

// Frames handed over as JPEG bytes go through the camera's decoder: a broken one fails its
// read, the camera stays open, and the next sound one reads.
void TestSimulatedCamera::mjpegDecodesWhatTheCameraSends() {
    auto control = mjpegControl();
    std::vector<unsigned char> jpeg;
    devices::JpegEncoder encoder;
    QVERIFY(encoder.encode(cv::Mat(48, 64, CV_8UC3, cv::Scalar(77, 77, 77)), 90, jpeg));
    const auto bytes = [](const std::vector<unsigned char>& data, std::size_t size) {
        return cv::Mat(1, static_cast<int>(size), CV_8UC1, const_cast<unsigned char*>(data.data()))
            .clone();
    };
    control->deliver({bytes(jpeg, jpeg.size() / 2)});
    auto camera = openCamera(control, {64, 48});
    QVERIFY(camera);
    cv::Mat frame;
    QVERIFY(!camera->read(frame));
    QVERIFY(camera->isOpened());

    control->deliver({bytes(jpeg, jpeg.size())});
    QVERIFY(readUntil(*camera, frame, [](bool got) { return got; }));
    QCOMPARE(frame.size(), cv::Size(64, 48));
    QCOMPARE(cv::norm(frame, cv::Mat(48, 64, CV_8UC3, cv::Scalar(77, 77, 77)), cv::NORM_INF), 0.0);

    control->setUnplugged(true);
    QVERIFY(readUntil(*camera, frame, [](bool got) { return !got; }));
    control->setUnplugged(false);
    QVERIFY(readUntil(*camera, frame, [](bool got) { return got; }));
    camera->release();
    QCOMPARE(control->openNow(), 0);
}

void TestSimulatedCamera::framesAreNumberedAndStampedWhenDue_data() {
    QTest::addColumn<bool>("mjpeg");
    QTest::newRow("ready pixels") << false;
    QTest::newRow("MJPEG") << true;
}

// Each frame carries its number in the camera's stream and the moment it was due, one period
// after the one before; a skipped frame leaves a gap in both.
void TestSimulatedCamera::framesAreNumberedAndStampedWhenDue() {
    QFETCH(bool, mjpeg);
    auto control = mjpeg ? mjpegControl() : std::make_shared<SimulatedCameraControl>();
    auto camera = openCamera(control, {160, 120}, 100);
    QVERIFY(camera);
    std::vector<devices::FrameStamp> stamps;
    cv::Mat frame;
    for (int i = 0; i < 8; ++i) {
        if (i == 5) control->skipFrames(2);
        devices::FrameStamp stamp;
        QVERIFY(camera->read(frame, &stamp));
        stamps.push_back(stamp);
    }
    const std::vector<std::uint64_t> numbers{0, 1, 2, 3, 4, 7, 8, 9};
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        QVERIFY(stamps[i].numbered);
        QCOMPARE(stamps[i].sequence, numbers[i]);
        if (i == 0) continue;
        // A late reader makes the camera late too, never early.
        const auto apart = stamps[i].steady - stamps[i - 1].steady;
        const auto periods = static_cast<long>(numbers[i] - numbers[i - 1]);
        QVERIFY2(apart >= periods * std::chrono::milliseconds(10) - std::chrono::microseconds(1),
                 qPrintable(QString::number(std::chrono::duration<double>(apart).count())));
    }
}

// The monochrome model: 8-bit gray frames of the same specimen, noise and exposure included;
// a camera sends its gray samples as they are, so MJPEG asked of all cameras leaves it gray.
void TestSimulatedCamera::monochromeModelDeliversGrayFrames() {
    auto control = mjpegControl();
    control->setMonochrome({2});
    control->setPresent({0, 1, 2});
    auto gray = std::make_unique<SimulatedCamera>(control);
    gray->set(cv::CAP_PROP_FRAME_WIDTH, 320);
    gray->set(cv::CAP_PROP_FRAME_HEIGHT, 180);
    gray->set(cv::CAP_PROP_FPS, 240);
    QVERIFY(gray->open(2));
    QCOMPARE(QString::fromStdString(gray->name()),
             QStringLiteral("Orvantis simulated mono camera"));
    cv::Mat one;
    cv::Mat two;
    QVERIFY(gray->read(one));
    QVERIFY(gray->read(two));
    QCOMPARE(one.type(), CV_8UC1);
    QCOMPARE(one.size(), cv::Size(320, 180));
    QVERIFY(cv::norm(one, two, cv::NORM_INF) > 0);  // fresh noise in every frame
    // The colour camera's picture, in gray.
    auto colour = openCamera(std::make_shared<SimulatedCameraControl>(), {320, 180});
    QVERIFY(colour);
    cv::Mat expected;
    cv::cvtColor(meanOf(*colour, 4), expected, cv::COLOR_BGR2GRAY);
    cv::Mat sum = cv::Mat::zeros(one.size(), CV_32FC1);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(gray->read(one));
        cv::accumulate(one, sum);
    }
    cv::Mat diff;
    cv::absdiff(sum / 4, expected, diff);
    QVERIFY2(cv::mean(diff)[0] < 4, qPrintable(QString::number(cv::mean(diff)[0])));
    const double before = cv::mean(one)[0];
    gray->set(cv::CAP_PROP_EXPOSURE, -7);
    QVERIFY(gray->read(one));
    QVERIFY(cv::mean(one)[0] > before + 20);
}

// On its own clock, as a real camera: a reader that comes late finds the last few frames the
// driver kept, and the ones before are gone, a gap in the numbers that the stamps agree with.
void TestSimulatedCamera::freeRunningCameraLosesTheFramesItsReaderWasTooLateFor() {
    using namespace std::chrono;
    auto control = std::make_shared<SimulatedCameraControl>();
    control->setFreeRunning(true);
    auto camera = openCamera(control, {160, 120}, 100);
    QVERIFY(camera);
    cv::Mat frame;
    devices::FrameStamp first;
    QVERIFY(camera->read(frame, &first));
    // Away for ten frame periods: the camera goes on without the reader.
    std::this_thread::sleep_for(milliseconds(100));
    const auto back = steady_clock::now();
    devices::FrameStamp late;
    QVERIFY(camera->read(frame, &late));
    const auto lost = late.sequence - first.sequence - 1;
    QVERIFY2(lost >= std::uint64_t(10 - SimulatedCamera::driverBuffers),
             qPrintable(QString::number(lost)));
    const auto apart = late.steady - first.steady;
    QVERIFY(abs(apart - milliseconds(10) * static_cast<long>(lost + 1)) < microseconds(10));
    // The one handed over is the oldest the driver still held.
    QVERIFY(late.steady <= back);
    QVERIFY(late.steady > back - milliseconds(10) * SimulatedCamera::driverBuffers);
}

QTEST_MAIN(TestSimulatedCamera)
#include "tst_camwin_camera_simulated.moc"
