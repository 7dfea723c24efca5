// The simulated cameras' lens and sky: the focus blurs as a lens does and the focus score
// falls with it, camera 1 shows a night sky whose stars have the size the seeing and the focus
// give them, and the blur of a small moving thing costs only its surroundings.

#include <QTest>

#include <cmath>
#include <memory>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "devices/simulatedcamera.h"
#include "devices/simulatedsky.h"
#include "imaging/aids.h"

using devices::SimulatedCamera;
using devices::SimulatedCameraControl;
using devices::SimulatedSky;

namespace {

std::unique_ptr<SimulatedCamera> openCamera(int index, cv::Size size) {
    auto camera = std::make_unique<SimulatedCamera>(std::make_shared<SimulatedCameraControl>());
    camera->set(cv::CAP_PROP_FRAME_WIDTH, size.width);
    camera->set(cv::CAP_PROP_FRAME_HEIGHT, size.height);
    camera->set(cv::CAP_PROP_FPS, 1000);
    if (!camera->open(index)) return nullptr;
    return camera;
}

cv::Mat readFrame(SimulatedCamera& camera) {
    cv::Mat frame;
    if (!camera.read(frame)) return {};
    return frame.clone();
}

// The second moment of an image's values about their centre: sigma² of a Gaussian.
double spread(const cv::Mat1f& image) {
    const cv::Moments m = cv::moments(image);
    return (m.mu20 + m.mu02) / (2.0 * m.m00);
}

}  // namespace

class TestSimulatedSky : public QObject {
    Q_OBJECT

private slots:
    void lensBlurSpreadsAPointAsAGaussian_data();
    void lensBlurSpreadsAPointAsAGaussian();
    void drawingOutOfFocusChangesOnlyTheSurroundings();
    void cameraOneShowsTheSkyAndTheOthersTheSlide();
    void focusIsAPropertyInSteps();
    void scoreFallsStrictlyAsTheFocusMovesAway_data();
    void scoreFallsStrictlyAsTheFocusMovesAway();
    void skyStarsHaveTheSizeOfTheSeeingAndTheFocus();
};

void TestSimulatedSky::lensBlurSpreadsAPointAsAGaussian_data() {
    QTest::addColumn<double>("sigma");
    for (const double sigma : {0.8, 2.0, 2.6, 4.0, 7.5, 12.0})
        QTest::newRow(qPrintable(QString::number(sigma))) << sigma;
}

void TestSimulatedSky::lensBlurSpreadsAPointAsAGaussian() {
    QFETCH(double, sigma);
    cv::Mat1f point = cv::Mat1f::zeros(241, 240);
    point(120, 119) = 10000.0f;
    cv::Mat1f blurred;
    devices::lensBlur(point, blurred, sigma);
    // The light stays, spread as widely as the Gaussian spreads it (within 5 %), and round.
    QVERIFY(std::abs(cv::sum(blurred)[0] - 10000.0) < 10.0);
    const double s2 = spread(blurred);
    QVERIFY2(std::abs(std::sqrt(s2) - sigma) <= 0.05 * sigma,
             qPrintable(QString::number(std::sqrt(s2))));
    const cv::Moments m = cv::moments(blurred);
    QVERIFY(std::abs(m.mu20 - m.mu02) <= 0.05 * m.mu20);
    // A wide blur is made on blocks of pixels, whose light it takes as at their centres: it
    // stays in place within a fifth of its sigma.
    QVERIFY(std::abs(m.m10 / m.m00 - 119) <= 0.2 * sigma &&
            std::abs(m.m01 / m.m00 - 120) <= 0.2 * sigma);
}

void TestSimulatedSky::drawingOutOfFocusChangesOnlyTheSurroundings() {
    cv::Mat frame(400, 600, CV_8UC3, cv::Scalar(50, 60, 70));
    cv::randu(frame, 40, 80);
    const cv::Mat before = frame.clone();
    const cv::Rect area(200, 150, 40, 30);
    const double sigma = 3.0;
    cv::Point seen(-1, -1);
    devices::drawDefocused(frame, area, sigma, [&](cv::Mat& part, cv::Point offset) {
        seen = offset;
        cv::rectangle(part, cv::Rect(area.tl() - offset, area.size()), cv::Scalar::all(200),
                      cv::FILLED);
    });
    const int margin = static_cast<int>(std::ceil(3 * sigma)) + 2;
    const cv::Rect around(area.x - margin, area.y - margin, area.width + 2 * margin,
                          area.height + 2 * margin);
    QCOMPARE(seen, around.tl());
    cv::Mat changed;
    cv::absdiff(frame, before, changed);
    cv::Mat outside = changed.clone();
    outside(around).setTo(cv::Scalar::all(0));
    QCOMPARE(cv::countNonZero(outside.reshape(1)), 0);
    // The rectangle's light spread beyond its edges, and none of it went missing.
    QVERIFY(frame.at<cv::Vec3b>(area.y - 2, area.x + 20)[0] >
            before.at<cv::Vec3b>(area.y - 2, area.x + 20)[0] + 20);
    cv::Mat added;
    cv::subtract(frame(around), before(around), added, cv::noArray(), CV_32F);
    cv::Mat expected;
    cv::subtract(cv::Mat(area.size(), CV_32FC3, cv::Scalar::all(200)), before(area), expected,
                 cv::noArray(), CV_32F);
    QVERIFY(std::abs(cv::sum(added)[0] - cv::sum(expected)[0]) < 0.02 * cv::sum(expected)[0]);
}

void TestSimulatedSky::cameraOneShowsTheSkyAndTheOthersTheSlide() {
    const cv::Size size(960, 540);
    auto slide = openCamera(0, size);
    auto sky = openCamera(devices::skyCamera, size);
    QVERIFY(slide && sky);
    const cv::Mat a = readFrame(*slide);
    const cv::Mat b = readFrame(*sky);
    cv::Mat gray;
    cv::cvtColor(a, gray, cv::COLOR_BGR2GRAY);
    QVERIFY(cv::mean(gray)[0] > 120);  // a lit slide
    cv::cvtColor(b, gray, cv::COLOR_BGR2GRAY);
    QVERIFY(cv::mean(gray)[0] < 30);  // a dark sky
    // The planet in the middle, banded: bright zones and darker belts across its centre.
    const cv::Point2d centre = SimulatedSky::planetCentre(size);
    const int radius = static_cast<int>(SimulatedSky::planetDiameter(size.width) / 2);
    const cv::Mat column =
        gray(cv::Rect(cvRound(centre.x), cvRound(centre.y) - radius / 2, 1, radius));
    double low = 0;
    double high = 0;
    cv::minMaxLoc(column, &low, &high);
    QVERIFY2(high > 150 && high - low > 30,
             qPrintable(QStringLiteral("%1..%2").arg(low).arg(high)));
    // Each star stands out of the sky where the scene puts it, the brighter ones more.
    double last = 1e9;
    for (const SimulatedSky::Light& light : SimulatedSky::lights()) {
        if (light.size > 0 || light.peak < 40) continue;
        const cv::Point at(cvRound(size.width / 2.0 + light.at.x * size.width),
                           cvRound(size.height / 2.0 + light.at.y * size.width));
        double peak = 0;
        cv::minMaxLoc(gray(cv::Rect(at - cv::Point(3, 3), cv::Size(7, 7))), nullptr, &peak);
        QVERIFY2(peak > 14 + light.peak / 3, qPrintable(QString::number(light.peak)));
        if (light.peak < 255) {
            QVERIFY(peak <= last + 25);  // listed from bright to faint, seeing aside
            last = peak;
        }
    }
}

void TestSimulatedSky::focusIsAPropertyInSteps() {
    auto camera = openCamera(0, {320, 180});
    QVERIFY(camera);
    QCOMPARE(camera->get(cv::CAP_PROP_FOCUS), 0.0);
    QVERIFY(camera->set(cv::CAP_PROP_FOCUS, 3));
    QCOMPARE(camera->get(cv::CAP_PROP_FOCUS), 3.0);
    QCOMPARE(devices::defocusSigma(3, 3840), 3 * devices::defocusPerStep);
    QCOMPARE(devices::defocusSigma(-3, 1920), 1.5 * devices::defocusPerStep);
}

void TestSimulatedSky::scoreFallsStrictlyAsTheFocusMovesAway_data() {
    QTest::addColumn<int>("camera");
    QTest::newRow("slide") << 0;
    QTest::newRow("sky") << devices::skyCamera;
}

// At 960 pixels a step blurs by a quarter of the 4K step: steps 0 to 10 take the blur's sigma
// from 0 to 5 in halves. Each score is the mean over a few frames, as the noise, the
// swimmers and the seeing change from frame to frame.
void TestSimulatedSky::scoreFallsStrictlyAsTheFocusMovesAway() {
    QFETCH(int, camera);
    const cv::Size size(960, 540);
    auto device = openCamera(camera, size);
    QVERIFY(device);
    double before = 0.0;
    for (int step = 0; step <= 10; ++step) {
        device->set(cv::CAP_PROP_FOCUS, step);
        QCOMPARE(devices::defocusSigma(step, size.width), 0.5 * step);
        double score = 0.0;
        constexpr int frames = 6;
        for (int k = 0; k < frames; ++k)
            score += imaging::focusScore(readFrame(*device), {}).score / frames;
        if (step > 0) {
            QVERIFY2(score < before, qPrintable(QStringLiteral("sigma %1: %2 after %3")
                                                    .arg(0.5 * step)
                                                    .arg(score)
                                                    .arg(before)));
        }
        before = score;
    }
}

void TestSimulatedSky::skyStarsHaveTheSizeOfTheSeeingAndTheFocus() {
    const cv::Size size(1920, 1080);
    auto sky = openCamera(devices::skyCamera, size);
    QVERIFY(sky);
    // The brightest star that does not clip.
    const SimulatedSky::Light* star = nullptr;
    for (const SimulatedSky::Light& light : SimulatedSky::lights()) {
        if (light.size == 0 && light.peak < 235 && (!star || light.peak > star->peak))
            star = &light;
    }
    QVERIFY(star);
    const cv::Point at(cvRound(size.width / 2.0 + star->at.x * size.width),
                       cvRound(size.height / 2.0 + star->at.y * size.width));
    const cv::Rect region(at - cv::Point(30, 30), cv::Size(61, 61));
    const double seeing = SimulatedSky::seeingSigma(size.width);
    // Out of focus a star's light spreads and its peak sinks into the noise: three steps
    // leave a fifteenth of it.
    for (const int step : {0, 1, 3}) {
        sky->set(cv::CAP_PROP_FOCUS, step);
        const double blur = devices::defocusSigma(step, size.width);
        // The pixels add a twelfth of a pixel² to the star's own spread.
        const double expected = 1.1774 * std::sqrt(seeing * seeing + blur * blur + 1.0 / 12);
        double hfr = 0.0;
        constexpr int frames = 8;
        for (int k = 0; k < frames; ++k) {
            const imaging::StarSize s = imaging::measureStar(readFrame(*sky), region);
            QVERIFY2(s.outcome == imaging::StarOutcome::star,
                     qPrintable(QStringLiteral("step %1: outcome %2, peak %3, aperture %4")
                                    .arg(step)
                                    .arg(int(s.outcome))
                                    .arg(s.peak)
                                    .arg(s.aperture)));
            hfr += s.hfr / frames;
        }
        // The seeing breathes by 7 % from frame to frame and the noise lies on the star.
        QVERIFY2(std::abs(hfr - expected) <= 0.1 * expected,
                 qPrintable(
                     QStringLiteral("step %1: %2, expected %3").arg(step).arg(hfr).arg(expected)));
    }
    // In the middle, the planet is no star.
    sky->set(cv::CAP_PROP_FOCUS, 0);
    QCOMPARE(imaging::measureStar(readFrame(*sky), imaging::centreQuarter(size)).outcome,
             imaging::StarOutcome::extended);
}

QTEST_APPLESS_MAIN(TestSimulatedSky)
#include "tst_simulatedsky.moc"
