// Camera modes: as typed and shown, as a V4L2 driver lists them (through a driver of the test's
// own behind the ioctl calls: there is no camera here), and a camera that refuses one.

#include <QTest>

#include <cerrno>
#include <optional>
#include <vector>

#include <opencv2/videoio.hpp>

#include "devices/cameramode.h"
#include "devices/simulatedcamera.h"
#ifdef __linux__
#include <linux/videodev2.h>

#include "devices/v4l2modes.h"
#endif

using devices::CameraMode;
using devices::fourccOf;

namespace {

// Keeps the order of the modes, so comparing against a QStringList checks the sorting as well as
// the contents, and a failure prints readable modes.
QStringList descriptions(const std::vector<CameraMode>& modes) {
    QStringList list;
    for (const CameraMode& mode : modes) list << QString::fromStdString(mode.description());
    return list;
}

// A camera whose driver takes any size up to 1280 x 720 and clamps larger ones, at any rate.
class ClampingCamera : public devices::CameraDevice {
public:
    bool open(int) override { return true; }
    bool isOpened() const override { return true; }
    // Answers true even when it stores less than was asked: a width of 1920 becomes 1280 and still
    // succeeds. A caller learns of the clamping only by reading the value back through get().
    bool set(int property, double value) override {
        switch (property) {
            case cv::CAP_PROP_FRAME_WIDTH:
                width = std::min(static_cast<int>(value), 1280);
                return true;
            case cv::CAP_PROP_FRAME_HEIGHT:
                height = std::min(static_cast<int>(value), 720);
                return true;
            case cv::CAP_PROP_FPS:
                fps = value;
                return true;
            case cv::CAP_PROP_FOURCC:
                fourcc = value;
                return true;
            default:
                return false;
        }
    }
    // Hands back what set() stored, after clamping, and 0 for a property this camera does not
    // have.
    double get(int property) const override {
        switch (property) {
            case cv::CAP_PROP_FRAME_WIDTH:
                return width;
            case cv::CAP_PROP_FRAME_HEIGHT:
                return height;
            case cv::CAP_PROP_FPS:
                return fps;
            case cv::CAP_PROP_FOURCC:
                return fourcc;
            default:
                return 0;
        }
    }
    // Delivers no frame; the test of this camera sets and reads modes and needs no picture.
    bool grab(devices::CameraPacket&) override { return false; }
    void release() override {}

    // The starting mode lies inside the limits set() keeps, so it would survive being set again
    // unchanged.
    int width = 640;
    int height = 480;
    double fps = 30;
    // Held as a double because camera properties travel as doubles; a 32-bit code fits in one
    // exactly.
    double fourcc = fourccOf('M', 'J', 'P', 'G');
};

#ifdef __linux__

// A V4L2 driver as the ioctl calls see it.
struct FakeDriver {
    // One answer to the frame size query. The order of the fields matters: the lists in uvc4k()
    // fill them by position, and the empty braces there leave the two optional ranges unset.
    struct Size {
        int width = 0;
        int height = 0;
        std::optional<v4l2_frmsize_stepwise> range;  // instead of one size
        std::vector<v4l2_fract> intervals;
        std::optional<v4l2_frmival_stepwise> intervalRange;  // instead of a list
    };
    // A format's place in formats, and a size's place in its sizes, is the index the enumerating
    // calls ask for.
    struct Format {
        std::uint32_t fourcc;
        std::vector<Size> sizes;
    };
    std::uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    // The buffer type whose formats are listed; a query for another type fails. A driver of
    // another kind therefore needs both caps and type changed, as the multi-planar case does.
    std::uint32_t type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    std::vector<Format> formats;
    bool interrupts = false;  // every other call is interrupted by a signal
    // Counts only while interrupts is set, since the test in ioctl() stops at a false interrupts
    // before it reaches the increment.
    int calls = 0;

    // Keeps the convention of the system call: 0 with the caller's structure filled in, or -1 with
    // the reason in errno. A caller lists entries by raising the index from 0 until EINVAL says
    // that there are no more.
    int ioctl(unsigned long request, void* argument) {
        // Calls 1, 3, 5 and so on fail before the argument is touched, and the even ones go
        // through. A caller that repeats an interrupted call succeeds on the second try; one that
        // takes EINTR for the end of a list loses entries.
        if (interrupts && ++calls % 2 == 1) return fail(EINTR);
        if (request == VIDIOC_QUERYCAP) {
            auto& c = *static_cast<v4l2_capability*>(argument);
            // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps is filled in. That field
            // describes the opened node, while capabilities describes the whole device.
            c.capabilities = caps | V4L2_CAP_DEVICE_CAPS;
            c.device_caps = caps;
            return 0;
        }
        if (request == VIDIOC_ENUM_FMT) {
            auto& f = *static_cast<v4l2_fmtdesc*>(argument);
            // With three formats, indices 0 to 2 are answered and index 3 ends the list.
            if (f.type != type || f.index >= formats.size()) return fail(EINVAL);
            f.pixelformat = formats[f.index].fourcc;
            return 0;
        }
        if (request == VIDIOC_ENUM_FRAMESIZES) {
            auto& s = *static_cast<v4l2_frmsizeenum*>(argument);
            const Format* format = find(s.pixel_format);
            if (!format || s.index >= format->sizes.size()) return fail(EINVAL);
            const Size& size = format->sizes[s.index];
            if (size.range) {
                // The type has to be set along with the data: discrete and stepwise share a union,
                // and the type tells the caller which of them to read.
                s.type = V4L2_FRMSIZE_TYPE_STEPWISE;
                s.stepwise = *size.range;
            } else {
                s.type = V4L2_FRMSIZE_TYPE_DISCRETE;
                s.discrete.width = static_cast<std::uint32_t>(size.width);
                s.discrete.height = static_cast<std::uint32_t>(size.height);
            }
            return 0;
        }
        if (request == VIDIOC_ENUM_FRAMEINTERVALS) {
            auto& i = *static_cast<v4l2_frmivalenum*>(argument);
            const Format* format = find(i.pixel_format);
            if (!format) return fail(EINVAL);
            for (const Size& size : format->sizes) {
                // A listed size must match exactly. A range is matched by the width alone, from
                // its smallest to its largest, both included.
                const bool match =
                    size.range
                        ? (i.width >= size.range->min_width && i.width <= size.range->max_width)
                        : (int(i.width) == size.width && int(i.height) == size.height);
                if (!match) continue;
                if (size.intervalRange) {
                    // A range of intervals is a single entry, so index 1 already ends the list.
                    if (i.index > 0) return fail(EINVAL);
                    // A continuous range uses the stepwise member too; its min and max are the
                    // shortest and the longest interval.
                    i.type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
                    i.stepwise = *size.intervalRange;
                    return 0;
                }
                // The first size that matches decides the answer, so running past its intervals
                // ends the list without a look at later sizes.
                if (i.index >= size.intervals.size()) return fail(EINVAL);
                i.type = V4L2_FRMIVAL_TYPE_DISCRETE;
                i.discrete = size.intervals[i.index];
                return 0;
            }
            return fail(EINVAL);
        }
        // The error Linux gives for a request that a device does not know.
        return fail(ENOTTY);
    }

private:
    // Sets errno and returns -1 in one step, so that a failing branch of ioctl() is a single
    // return.
    static int fail(int error) {
        errno = error;
        return -1;
    }
    // Points into formats, so the result holds only until that vector is changed. A format that is
    // not listed gives a null pointer, which both callers turn into EINVAL.
    const Format* find(std::uint32_t fourcc) const {
        for (const Format& f : formats) {
            if (f.fourcc == fourcc) return &f;
        }
        return nullptr;
    }
};

// V4L2 gives the time per frame and not the rate, so 30 frames a second is the fraction 1/30.
v4l2_fract per(std::uint32_t fps) { return {1, fps}; }

// Sizes and rates stand out of order here, 1920x1080 before 3840x2160 and 30 before 60, so the
// expected lists come out right only if the modes are sorted after reading.
FakeDriver uvc4k() {
    FakeDriver d;
    d.formats = {
        {V4L2_PIX_FMT_MJPEG,
         {{1920, 1080, {}, {per(30), per(60)}, {}},
          {3840, 2160, {}, {per(30)}, {}},
          {640, 480, {}, {per(30), per(120)}, {}}}},
        {V4L2_PIX_FMT_YUYV, {{640, 480, {}, {per(30)}, {}}, {1920, 1080, {}, {per(5)}, {}}}},
        // Nothing OpenCV reads: left out.
        {V4L2_PIX_FMT_H264, {{3840, 2160, {}, {per(30)}, {}}}},
    };
    return d;
}

#endif

}  // namespace

// Tests of parsing, writing, sorting and finding modes, of listing them from FakeDriver, and of
// setting them on cameras. Qt Test runs a slot once for each row of the _data slot that bears its
// name. The slots share no state: each builds its own camera or driver.
class TestCameraModes : public QObject {
    Q_OBJECT

private slots:
    void readsModesAsTyped_data();
    void readsModesAsTyped();
    void writesModesShortAndWhole();
    void sortsLargestAndFastestFirstWithoutRepeats();
    void listsWhatTheDriverLists_data();
    void listsWhatTheDriverLists();
    void cameraThatRefusesAModeGoesBackToTheOneBefore();
    void simulatedCamerasOfferTheirModes_data();
    void simulatedCamerasOfferTheirModes();
    void simulatedCameraRefusesModesItCannotDeliver();
};

// The numbers in the invalid rows are only fillers, since the test stops before it compares them.
void TestCameraModes::readsModesAsTyped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("fps");
    QTest::newRow("plain") << "1920x1080@60" << true << 1920 << 1080 << 60.0;
    QTest::newRow("blanks around, capital X") << " 640X480@300 " << true << 640 << 480 << 300.0;
    QTest::newRow("fractional rate") << "1280x720@29.97" << true << 1280 << 720 << 29.97;
    QTest::newRow("no rate") << "1920x1080" << false << 0 << 0 << 0.0;
    QTest::newRow("no size") << "@30" << false << 0 << 0 << 0.0;
    QTest::newRow("zero width") << "0x480@30" << false << 0 << 0 << 0.0;
    QTest::newRow("negative size") << "-640x480@30" << false << 0 << 0 << 0.0;
    QTest::newRow("zero rate") << "640x480@0" << false << 0 << 0 << 0.0;
    QTest::newRow("rate with a unit") << "640x480@30fps" << false << 0 << 0 << 0.0;
    QTest::newRow("words") << "full hd" << false << 0 << 0 << 0.0;
    QTest::newRow("empty") << "" << false << 0 << 0 << 0.0;
}

void TestCameraModes::readsModesAsTyped() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto mode = devices::parseCameraMode(text.toStdString());
    QCOMPARE(mode.has_value(), valid);
    // An invalid text leaves the optional empty, and the comparisons below would read through it.
    if (!valid) return;
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, fps);
    QCOMPARE(mode->width, width);
    QCOMPARE(mode->height, height);
    QCOMPARE(mode->fps, fps);
    // Typed text names no format, and a fourcc of 0 stands for that; findMode() then accepts a
    // mode of any format.
    QCOMPARE(mode->fourcc, 0u);
}

void TestCameraModes::writesModesShortAndWhole() {
    QCOMPARE(QString::fromStdString(devices::defaultCameraMode().description()),
             QStringLiteral("3840x2160@30 MJPG"));
    // 30000 / 1001 is 29.97002997..., which is written with two decimals.
    QCOMPARE(QString::fromStdString(CameraMode{1280, 720, 30000.0 / 1001, 0}.text()),
             QStringLiteral("1280x720@29.97"));
    // The code of Y16 is padded to four characters with a blank, which the description drops.
    QCOMPARE(QString::fromStdString(
                 CameraMode{640, 480, 187.5, fourccOf('Y', '1', '6', ' ')}.description()),
             QStringLiteral("640x480@187.5 Y16"));
    // What is written reads back as the same mode.
    const CameraMode mode{1920, 1080, 59.94, fourccOf('Y', 'U', 'Y', 'V')};
    // The text leaves out the format, so the mode read back has fourcc 0 and must still find the
    // YUYV one by size and rate.
    const auto back = devices::parseCameraMode(mode.text());
    QVERIFY(back);
    QVERIFY(devices::findMode({mode}, *back));
}

void TestCameraModes::sortsLargestAndFastestFirstWithoutRepeats() {
    const auto mjpg = fourccOf('M', 'J', 'P', 'G');
    const auto yuyv = fourccOf('Y', 'U', 'Y', 'V');
    // Seven modes go in and six come out, as 1920x1080@30 MJPG is there twice. Size counts before
    // rate, so 1920x1200@10 leads 1920x1080@60. The two modes of 640x480@30 differ only in format
    // and keep the order they have here, YUYV first.
    std::vector<CameraMode> modes{{640, 480, 30, yuyv},   {1920, 1080, 30, mjpg},
                                  {640, 480, 30, mjpg},   {1920, 1080, 60, mjpg},
                                  {1920, 1080, 30, mjpg}, {1920, 1200, 10, yuyv},
                                  {640, 480, 120, mjpg}};
    devices::sortModes(modes);
    QCOMPARE(descriptions(modes),
             (QStringList{"1920x1200@10 YUYV", "1920x1080@60 MJPG", "1920x1080@30 MJPG",
                          "640x480@120 MJPG", "640x480@30 YUYV", "640x480@30 MJPG"}));
    // A request by size and rate finds the first listed; with a format, that one.
    QCOMPARE(devices::findMode(modes, {640, 480, 30, 0})->fourcc, yuyv);
    QCOMPARE(devices::findMode(modes, {640, 480, 30, mjpg})->fourcc, mjpg);
    // The size is listed at 30 and 120 only; a rate between them is not rounded to a neighbour.
    QVERIFY(!devices::findMode(modes, {640, 480, 60, 0}));
}

void TestCameraModes::listsWhatTheDriverLists_data() {
#ifdef __linux__
    // The number picks a case of the switch in the test, because a row of plain columns is simpler
    // to fill than a whole driver.
    QTest::addColumn<int>("driver");
    QTest::addColumn<QStringList>("modes");
    QTest::newRow("a USB 4K camera")
        << 0 << QStringList{"3840x2160@30 MJPG", "1920x1080@60 MJPG", "1920x1080@30 MJPG",
                            "1920x1080@5 YUYV",  "640x480@120 MJPG",  "640x480@30 MJPG",
                            "640x480@30 YUYV"};
    QTest::newRow("a metadata node") << 1 << QStringList{};
    QTest::newRow("multi-planar monochrome") << 2 << QStringList{"1280x1024@60 GREY"};
    QTest::newRow("ranges rather than lists")
        << 3
        << QStringList{"1280x720@60 Y16", "1280x720@50 Y16", "1280x720@30 Y16", "1280x720@25 Y16",
                       "640x480@60 Y16",  "640x480@50 Y16",  "640x480@30 Y16",  "640x480@25 Y16"};
    QTest::newRow("calls interrupted by signals")
        << 4 << QStringList{"3840x2160@30 MJPG", "1920x1080@60 MJPG", "1920x1080@30 MJPG",
                            "1920x1080@5 YUYV",  "640x480@120 MJPG",  "640x480@30 MJPG",
                            "640x480@30 YUYV"};
#else
    // Skipping from the data slot skips the test itself, whose body is empty on other systems.
    QSKIP("V4L2 is Linux's");
#endif
}

void TestCameraModes::listsWhatTheDriverLists() {
#ifdef __linux__
    QFETCH(int, driver);
    QFETCH(QStringList, modes);
    FakeDriver fake;
    switch (driver) {
        case 0:
            fake = uvc4k();
            break;
        case 1:
            // The formats are those of the 4K camera, so the empty list expected here can only
            // come from the capabilities.
            fake.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
            fake.formats = uvc4k().formats;
            break;
        case 2:
            fake.caps = V4L2_CAP_VIDEO_CAPTURE_MPLANE;
            fake.type = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
            fake.formats = {{V4L2_PIX_FMT_GREY, {{1280, 1024, {}, {per(60)}, {}}}}};
            break;
        case 3: {
            FakeDriver::Size range;
            // Widths of 640 to 1280 in steps of 32, heights of 480 to 720 in steps of 16. The
            // expected list holds both ends, 1280x720 and 640x480.
            range.range = v4l2_frmsize_stepwise{640, 1280, 32, 480, 720, 16};
            // The shortest interval comes first, so the highest rate, 60, is the minimum and 25
            // the maximum. The expected rates 60, 50, 30 and 25 all lie within it.
            range.intervalRange = v4l2_frmival_stepwise{per(60), per(25), {1, 1000}};
            fake.formats = {{V4L2_PIX_FMT_Y16, {range}}};
            break;
        }
        default:
            fake = uvc4k();
            fake.interrupts = true;
            break;
    }
    // The driver is captured by reference, so its count of calls carries on from one call to the
    // next; a copy made for each call would interrupt every one.
    const auto found = devices::v4l2Modes(
        [&fake](unsigned long request, void* argument) { return fake.ioctl(request, argument); });
    QCOMPARE(descriptions(found), modes);
#endif
}

// The window asks for a mode; a camera that does not take it is put back as it was.
void TestCameraModes::cameraThatRefusesAModeGoesBackToTheOneBefore() {
    ClampingCamera camera;
    const auto yuyv = fourccOf('Y', 'U', 'Y', 'V');
    QVERIFY(camera.setMode({1280, 720, 60, yuyv}));
    QCOMPARE(QString::fromStdString(camera.mode().description()),
             QStringLiteral("1280x720@60 YUYV"));
    // Each set() succeeds and the size ends at 1280x720, so the refusal shows only on reading
    // back. The rate must return to 60 as well, although the camera takes 30.
    QVERIFY(!camera.setMode({1920, 1080, 30, 0}));
    QCOMPARE(QString::fromStdString(camera.mode().description()),
             QStringLiteral("1280x720@60 YUYV"));
}

void TestCameraModes::simulatedCamerasOfferTheirModes_data() {
    QTest::addColumn<bool>("mjpeg");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("type");
    QTest::newRow("colour") << false << false << "BGR3" << CV_8UC3;
    QTest::newRow("colour, MJPEG") << true << false << "MJPG" << CV_8UC3;
    QTest::newRow("monochrome") << false << true << "GREY" << CV_8UC1;
    // Monochrome wins over MJPEG: the format stays GREY and the frames keep one channel. An MJPG
    // mode, in contrast, yields decoded frames of three channels.
    QTest::newRow("monochrome, with MJPEG asked") << true << true << "GREY" << CV_8UC1;
}

void TestCameraModes::simulatedCamerasOfferTheirModes() {
    QFETCH(bool, mjpeg);
    QFETCH(bool, mono);
    QFETCH(QString, format);
    QFETCH(int, type);
    // The test and the camera share the control, which is set up before the camera is made and
    // opened.
    auto control = std::make_shared<devices::SimulatedCameraControl>();
    control->setMjpeg(mjpeg);
    if (mono) control->setMonochrome({0});
    devices::SimulatedCamera camera(control);
    QVERIFY(camera.open(0));
    const QString f = " " + format;
    QCOMPARE(descriptions(camera.modes()), (QStringList{"3840x2160@30" + f, "1920x1080@60" + f,
                                                        "1280x720@120" + f, "640x480@300" + f}));
    // It starts where the program's connect puts every camera, and takes each listed mode.
    QCOMPARE(QString::fromStdString(camera.mode().text()), QStringLiteral("3840x2160@30"));
    // No format is asked for, so the description below must show the one the camera lists.
    QVERIFY(camera.setMode({640, 480, 300, 0}));
    QCOMPARE(QString::fromStdString(camera.mode().description()), "640x480@300" + f);
    cv::Mat frame;
    QVERIFY(camera.read(frame));
    QCOMPARE(frame.size(), cv::Size(640, 480));
    QCOMPARE(frame.type(), type);
    QCOMPARE(camera.get(cv::CAP_PROP_FPS), 300.0);
}

void TestCameraModes::simulatedCameraRefusesModesItCannotDeliver() {
    auto control = std::make_shared<devices::SimulatedCameraControl>();
    control->setMaxSize(cv::Size(1920, 1080));
    devices::SimulatedCamera camera(control);
    QVERIFY(camera.open(0));
    QVERIFY(camera.setMode({1920, 1080, 60, 0}));
    // Listed, but larger than it can deliver; and not listed at all.
    QVERIFY(!camera.setMode({3840, 2160, 30, 0}));
    QVERIFY(!camera.setMode({800, 600, 30, 0}));
    // This size is listed at 60 only, so the rate alone is enough for a refusal.
    QVERIFY(!camera.setMode({1920, 1080, 30, 0}));
    // After three refusals the camera still has the last mode it took.
    QCOMPARE(QString::fromStdString(camera.mode().text()), QStringLiteral("1920x1080@60"));
}

QTEST_MAIN(TestCameraModes)
#include "tst_cameramodes.moc"
