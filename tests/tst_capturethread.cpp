// The capture thread between a camera and the rest: the newest frame for the loop (never one
// twice, the next decoded while the loop holds this one, failures in their turn), the capture
// times, lost frames, and every frame for a recording whatever the loop does.

#include <QTest>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "devices/bufferclock.h"
#include "devices/capturethread.h"
#include "devices/framegaps.h"
#include "waitlimit.h"

using devices::CameraPacket;
using devices::CaptureThread;
using devices::FrameStamp;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Gives a frame of 64 by 48 pixels in one even gray. A flat area survives JPEG's lossy coding, so
// level() can tell decoded frames apart by their brightness. Without an encoder no test could mean
// anything, hence the abort.
Bytes flatJpeg(int level) {
    Bytes bytes;
    if (!cv::imencode(".jpg", cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(level)), bytes)) {
        qFatal("no JPEG encoder");
    }
    return bytes;
}

// Wraps the bytes as a matrix of one row and copies them. The copy is essential: callers pass
// temporaries, and the wrapper alone would point into freed memory once they are gone. cv::Mat
// takes a non-const pointer, but nothing is written through it.
cv::Mat asBytes(const Bytes& bytes) {
    return cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1,
                   const_cast<unsigned char*>(bytes.data()))
        .clone();
}

// Reads the second channel, so it suits colour frames; for a gray one cv::mean leaves that entry
// at 0.
int level(const cv::Mat& frame) { return static_cast<int>(std::lround(cv::mean(frame)[1])); }

// A camera that the test drives: each grab waits for the next packet the test pushes.
class ScriptedCamera : public devices::CameraDevice {
public:
    // Closing wakes a grab that is still waiting but does not end the thread that called it; ~Rig
    // stops that thread before the camera goes.
    ~ScriptedCamera() override { close(); }
    bool open(int) override { return true; }
    bool isOpened() const override { return true; }
    bool set(int, double) override { return false; }
    // Answers for the frame rate alone. The 0.0 it starts with stands for a camera that states no
    // rate.
    double get(int property) const override {
        return property == cv::CAP_PROP_FPS ? fps.load() : 0.0;
    }
    void release() override {}

    // A JPEG's bytes.
    void push(const Bytes& jpeg, FrameStamp stamp = now()) {
        CameraPacket packet;
        packet.data = asBytes(jpeg);
        packet.jpeg = true;
        packet.stamp = stamp;
        push(packet, true);
    }
    // Ready pixels, or (ok false) a grab that brings nothing.
    void push(cv::Mat pixels, bool ok = true, FrameStamp stamp = now()) {
        CameraPacket packet;
        packet.data = std::move(pixels);
        packet.stamp = stamp;
        push(packet, ok);
    }
    // The lock ends before the notification, so the woken grab does not run straight into a mutex
    // that is still held.
    void push(CameraPacket packet, bool ok) {
        {
            std::lock_guard lock(mutex);
            queue.push_back({std::move(packet), ok});
        }
        changed.notify_all();
    }
    // Every grab from now on fails at once.
    void close() {
        {
            // Set under the mutex: otherwise the change could fall between a grab's look at the
            // condition and its going to sleep, and the wake-up would be lost.
            std::lock_guard lock(mutex);
            closed = true;
        }
        changed.notify_all();
    }
    bool grab(CameraPacket& packet) override {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return closed || !queue.empty(); });
        // Looks at the queue and not at closed, so packets pushed before the close are still
        // handed out in order. A grab fails for the close once the queue is empty.
        if (queue.empty()) return false;
        // The packet is filled in even when ok is false; the result alone says that the grab
        // brought nothing. Copying the cv::Mat shares its pixels and does not duplicate them.
        packet = queue.front().packet;
        const bool ok = queue.front().ok;
        queue.pop_front();
        return ok;
    }

    // Sets just the steady time and leaves the frame without a number. As a default argument it is
    // evaluated at every push, so the stamp is the moment of that push.
    static FrameStamp now() {
        FrameStamp stamp;
        stamp.steady = Clock::now();
        return stamp;
    }
    // Lets a test choose number and time freely, so gaps and spacing do not depend on how fast the
    // test runs.
    static FrameStamp numbered(std::uint64_t sequence, Clock::time_point at) {
        FrameStamp stamp;
        stamp.steady = at;
        stamp.sequence = sequence;
        stamp.numbered = true;
        return stamp;
    }

    std::atomic<double> fps{0.0};

private:
    struct Entry {
        CameraPacket packet;
        bool ok;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Entry> queue;
    bool closed = false;
};

// A recording that keeps what it was handed.
class CollectingRecorder : public devices::Recorder {
public:
    bool open(const devices::RecordingSpec&, FailureHandler) override { return true; }
    bool isOpened() const override { return true; }
    // Called while the test may be reading, hence the lock. The shared pointer keeps the frame's
    // pixels in use for as long as this recorder lives.
    bool add(std::shared_ptr<const cv::Mat> frame, const FrameStamp& stamp) override {
        std::lock_guard lock(mutex);
        frames.push_back(frame);
        stamps.push_back(stamp);
        return true;
    }
    void stop() override {}
    std::uint64_t framesWritten() const override { return count(); }
    Failure failure() const override { return Failure::None; }
    devices::RecordingStats stats() const override { return {}; }
    std::vector<std::chrono::system_clock::time_point> frameTimes() const override { return {}; }

    std::uint64_t count() const {
        std::lock_guard lock(mutex);
        return stamps.size();
    }
    // Returns a copy made under the lock, so a test can walk through it while more frames arrive.
    std::vector<FrameStamp> taken() const {
        std::lock_guard lock(mutex);
        return stamps;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<const cv::Mat>> frames;
    std::vector<FrameStamp> stamps;
};

// A camera with a running capture thread on it. Every test that uses one makes its own, so the
// counts start from zero.
struct Rig {
    Rig() { capture.start(); }
    ~Rig() {
        // The order matters: a thread waiting in grab() for a packet that will not come has to be
        // let out before it is stopped.
        camera.close();
        capture.stop();
    }
    // Waits until the thread has dealt with `n` grabs in all.
    bool handled(std::uint64_t n) {
        const auto done = [&] {
            const auto c = capture.counts();
            return c.delivered + c.broken + c.failed;
        };
        return QTest::qWaitFor([&] { return done() >= n; }, waitlimit) && done() == n;
    }
    // Declared before capture, which keeps a reference to it: members are built in this order and
    // destroyed in reverse.
    ScriptedCamera camera;
    CaptureThread capture{camera};
};

constexpr std::chrono::milliseconds patience{waitlimit};

}  // namespace

class TestCaptureThread : public QObject {
    Q_OBJECT

private slots:
    void loopGetsTheNewestFrameAndNeverOneTwice();
    void nextFrameDecodesWhileTheLoopHoldsThisOne();
    void brokenAndMissingFramesFailOneTakeEach();
    void readyPixelsPassThrough_data();
    void readyPixelsPassThrough();
    void stampsKeepTheCamerasSpacingOnTheWallClock();
    void lostFramesShowAsGaps_data();
    void lostFramesShowAsGaps();
    void bufferStampsAreTakenFromTheClockTheyCameOn_data();
    void bufferStampsAreTakenFromTheClockTheyCameOn();
    void recordingGetsEveryFrameWhileTheLoopIsSlow();
    void recordingLearnsOfFramesLostBeforeEachFrame();
    void timeLapseHandsOverOneFramePerPeriod_data();
    void timeLapseHandsOverOneFramePerPeriod();
};

void TestCaptureThread::loopGetsTheNewestFrameAndNeverOneTwice() {
    Rig rig;
    cv::Mat frame;
    rig.camera.push(flatJpeg(40));
    QVERIFY(rig.capture.takeNewest(frame, nullptr, patience));
    QCOMPARE(level(frame), 40);

    // Three frames come while the loop is away: it gets the last, with its stamp.
    const FrameStamp last = ScriptedCamera::numbered(7, Clock::now() + 1h);
    rig.camera.push(flatJpeg(80));
    rig.camera.push(flatJpeg(120));
    rig.camera.push(flatJpeg(160), last);
    // Without this wait the loop might take 80 or 120 while 160 is still being decoded.
    QVERIFY(rig.handled(4));
    FrameStamp stamp;
    QVERIFY(rig.capture.takeNewest(frame, &stamp, patience));
    QCOMPARE(level(frame), 160);
    QVERIFY(stamp.steady == last.steady);
    QCOMPARE(stamp.sequence, std::uint64_t{7});
    // The frames with 80 and 120 were replaced before anyone took them.
    QCOMPARE(rig.capture.counts().skipped, std::uint64_t{2});

    // Nothing new: no frame, rather than the last one again.
    QVERIFY(!rig.capture.takeNewest(frame, nullptr, 0ms));
    QVERIFY(!rig.capture.error().empty());
    rig.camera.push(flatJpeg(200));
    QVERIFY(rig.capture.takeNewest(frame, nullptr, patience));
    QCOMPARE(level(frame), 200);
    const auto counts = rig.capture.counts();
    // 1 + 3 + 1 frames were delivered. Three were taken (40, 160 and 200), and together with the
    // two skipped that accounts for all 5.
    QCOMPARE(counts.delivered, std::uint64_t{5});
    QCOMPARE(counts.taken, std::uint64_t{3});
}

void TestCaptureThread::nextFrameDecodesWhileTheLoopHoldsThisOne() {
    Rig rig;
    cv::Mat held;
    rig.camera.push(flatJpeg(30));
    QVERIFY(rig.capture.takeNewest(held, nullptr, patience));
    // A plain cv::Mat copy would share the pixels and change along with held; the clone keeps them
    // as they were.
    const cv::Mat copy = held.clone();
    // More frames than the thread keeps buffers for: none of them is decoded into the frame
    // the loop holds.
    for (int i = 1; i <= 12; ++i) {
        rig.camera.push(flatJpeg(30 + 15 * i));
        // Waiting for each frame in turn makes the thread decode all twelve one after another and
        // so go round its buffers. Their levels run from 45 to 30 + 15 * 12 = 210.
        QVERIFY(rig.handled(1 + i));
    }
    // The greatest difference between any two bytes is 0, so not one byte of the held frame was
    // overwritten.
    QCOMPARE(cv::norm(held, copy, cv::NORM_INF), 0.0);
    cv::Mat next;
    QVERIFY(rig.capture.takeNewest(next, nullptr, patience));
    QCOMPARE(level(next), 210);
    QCOMPARE(level(held), 30);
}

void TestCaptureThread::brokenAndMissingFramesFailOneTakeEach() {
    Rig rig;
    cv::Mat frame;
    const Bytes good = flatJpeg(70);
    rig.camera.push(good);
    // The first half of a JPEG: it starts like a proper one but its image data breaks off.
    rig.camera.push(Bytes(good.begin(), good.begin() + good.size() / 2));
    QVERIFY(rig.handled(2));
    // The newest is the broken one: this take fails, and the next frame reads again.
    QVERIFY(!rig.capture.takeNewest(frame, nullptr, patience));
    QVERIFY2(rig.capture.error().find("broken") != std::string::npos, rig.capture.error().c_str());
    rig.camera.push(flatJpeg(110));
    QVERIFY(rig.capture.takeNewest(frame, nullptr, patience));
    QCOMPARE(level(frame), 110);

    rig.camera.push(cv::Mat(), false);  // the camera delivered nothing
    QVERIFY(!rig.capture.takeNewest(frame, nullptr, patience));
    rig.camera.push(flatJpeg(150));
    QVERIFY(rig.capture.takeNewest(frame, nullptr, patience));
    QCOMPARE(level(frame), 150);

    // Pixels of type float count as broken, while a grab that brought nothing counts as failed.
    // That makes two broken, one failed, and three delivered with 70, 110 and 150, although 70 was
    // never taken.
    rig.camera.push(cv::Mat(4, 4, CV_32FC1, cv::Scalar(9)));  // nothing a camera sends
    QVERIFY(!rig.capture.takeNewest(frame, nullptr, patience));
    const auto counts = rig.capture.counts();
    QCOMPARE(counts.broken, std::uint64_t{2});
    QCOMPARE(counts.failed, std::uint64_t{1});
    QCOMPARE(counts.delivered, std::uint64_t{3});
}

void TestCaptureThread::readyPixelsPassThrough_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("8-bit colour") << CV_8UC3;
    QTest::newRow("8-bit gray") << CV_8UC1;
    QTest::newRow("16-bit gray") << CV_16UC1;
}

void TestCaptureThread::readyPixelsPassThrough() {
    QFETCH(int, type);
    Rig rig;
    cv::Mat pixels(17, 33, type);
    // The seed is fixed, so every run sees the same pixels. The upper limit is exclusive: 65536
    // and 256 allow the full range up to 65535 and 255.
    cv::RNG(5).fill(pixels, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_16U ? 65536 : 256);
    // The camera gets a copy, so the comparison below is with pixels that the capture thread has
    // had no access to.
    rig.camera.push(pixels.clone());
    cv::Mat frame;
    QVERIFY(rig.capture.takeNewest(frame, nullptr, patience));
    // The type goes first because cv::norm needs two matrices of equal type.
    QCOMPARE(frame.type(), type);
    QCOMPARE(cv::norm(frame, pixels, cv::NORM_INF), 0.0);
}

// The camera's steady times become wall times by one mapping per run: the spacing stays
// exactly as the camera gave it, and the times are now's.
void TestCaptureThread::stampsKeepTheCamerasSpacingOnTheWallClock() {
    Rig rig;
    const auto start = Clock::now();
    const auto wallBefore = std::chrono::system_clock::now();
    const std::vector<std::chrono::microseconds> offsets{0us, 16667us, 33333us, 1000000us};
    auto recorder = std::make_shared<CollectingRecorder>();
    rig.capture.setRecorder(recorder);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        rig.camera.push(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(1)), true,
                        ScriptedCamera::numbered(i, start + offsets[i]));
    }
    QVERIFY(rig.handled(offsets.size()));
    const auto stamps = recorder->taken();
    QCOMPARE(stamps.size(), offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // Exact equality is possible because one fixed offset is added to every steady time.
        // Reading the wall clock per frame would give arrival times, which lie close together here
        // as the frames are pushed without pause.
        QVERIFY(stamps[i].utc - stamps[0].utc == offsets[i]);
    }
    const auto apart = stamps[0].utc - wallBefore;
    // The result must lie near the present; the wide limits leave room for a slow machine and for
    // the moment at which the two clocks were compared.
    QVERIFY2(apart > -1s && apart < 10s,
             qPrintable(QString::number(std::chrono::duration<double>(apart).count())));
}

void TestCaptureThread::lostFramesShowAsGaps_data() {
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<double>("fps");
    // Numbered: each frame's number; timed: the interval before it, in nominal periods.
    QTest::addColumn<QList<double>>("steps");
    QTest::addColumn<QList<int>>("lost");
    // From 1 to 3 one number is missing: 3 - 1 - 1 = 1.
    QTest::newRow("numbered, one lost")
        << true << 60.0 << QList<double>{0, 1, 3, 4} << QList<int>{0, 0, 1, 0};
    // The first frame has nothing before it, so starting at 10 counts as no loss. From 11 to 15
    // three are missing.
    QTest::newRow("numbered, three lost")
        << true << 60.0 << QList<double>{10, 11, 15} << QList<int>{0, 0, 3};
    // A number that falls back, here from 6 to 0, means a new count and not a loss; a plain
    // unsigned difference would be huge.
    QTest::newRow("numbered, counting anew")
        << true << 60.0 << QList<double>{5, 6, 0, 1} << QList<int>{0, 0, 0, 0};
    // An interval of 2 periods holds one lost frame, one of 3 periods two.
    QTest::newRow("timed, one and two lost")
        << false << 60.0 << QList<double>{0, 1, 1, 2, 1, 3} << QList<int>{0, 0, 0, 1, 0, 2};
    // 1.4, 0.6 and 1.45 periods all round to 1, so uneven arrival alone is not taken for a loss.
    QTest::newRow("timed, jitter under half a period")
        << false << 300.0 << QList<double>{0, 1, 1.4, 0.6, 1.45, 1} << QList<int>{0, 0, 0, 0, 0, 0};
    // Three times slower than asked: the first intervals count until their median takes over.
    QTest::newRow("timed, a camera slower than asked")
        << false << 60.0 << QList<double>{0, 3, 3, 3, 3, 3, 6} << QList<int>{0, 2, 2, 2, 0, 0, 1};
    // Without a nominal rate nothing counts until three intervals have shown the rate.
    QTest::newRow("timed, rate unknown")
        << false << 0.0 << QList<double>{0, 2, 1, 1, 1, 2} << QList<int>{0, 0, 0, 0, 0, 1};
}

void TestCaptureThread::lostFramesShowAsGaps() {
    QFETCH(bool, numbered);
    QFETCH(double, fps);
    QFETCH(QList<double>, steps);
    QFETCH(QList<int>, lost);
    devices::FrameGaps gaps;
    // Without a rate the stamps still need some spacing, so 1/30 s is used for them, while next()
    // is given the 0.
    const double period = fps > 0 ? 1.0 / fps : 1.0 / 30;
    auto at = Clock::now();
    QList<int> found;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        FrameStamp stamp;
        if (numbered) {
            stamp.numbered = true;
            stamp.sequence = static_cast<std::uint64_t>(steps[i]);
            // Numbered frames advance by one period whatever their number, so the times show no
            // gap and the result must come from the numbers.
            at +=
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
        } else {
            at += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(steps[i] * period));
        }
        stamp.steady = at;
        found << static_cast<int>(gaps.next(stamp, fps));
    }
    QCOMPARE(found, lost);
}

void TestCaptureThread::bufferStampsAreTakenFromTheClockTheyCameOn_data() {
    QTest::addColumn<QString>("clock");
    QTest::addColumn<double>("ageMs");  // how long before the read returned the buffer was stamped
    QTest::addColumn<double>("expectedAgeMs");
    QTest::addColumn<int>("kind");
    using Kind = devices::BufferClock::Kind;
    QTest::newRow("monotonic, as V4L2 stamps") << "steady" << 12.5 << 12.5 << int(Kind::steady);
    QTest::newRow("wall clock") << "wall" << 40.0 << 40.0 << int(Kind::wall);
    // The values 1, 34.3 and 67.6 are near neither clock, so they are not taken for times. The
    // frame then gets the time of the read, which is an age of 0.
    QTest::newRow("a stream position") << "position" << 0.0 << 0.0 << int(Kind::none);
    QTest::newRow("nothing (0)") << "zero" << 0.0 << 0.0 << int(Kind::none);
    // A negative age puts the stamp 3 s after the read, which no buffer can have; the time of the
    // read is used instead.
    QTest::newRow("in the future") << "steady" << -3000.0 << 0.0 << int(Kind::none);
}

void TestCaptureThread::bufferStampsAreTakenFromTheClockTheyCameOn() {
    QFETCH(QString, clock);
    QFETCH(double, ageMs);
    QFETCH(double, expectedAgeMs);
    QFETCH(int, kind);
    using Ms = std::chrono::duration<double, std::milli>;
    devices::BufferClock buffers;
    auto steadyNow = Clock::now();
    auto wallNow = std::chrono::system_clock::now();
    for (int frame = 0; frame < 3; ++frame) {
        double value = 0;
        if (clock == "steady") value = Ms(steadyNow.time_since_epoch()).count() - ageMs;
        if (clock == "wall") value = Ms(wallNow.time_since_epoch()).count() - ageMs;
        if (clock == "position") value = 33.3 * frame + 1;
        const auto stamp = buffers.stamp(value, steadyNow, wallNow);
        // The kind has to be right from the first frame on and stay so for the following two.
        QCOMPARE(int(buffers.kind()), kind);
        const double age = Ms(steadyNow - stamp).count();
        // The allowance covers rounding: at about 1.7e12 ms since the epoch, neighbouring doubles
        // lie some 0.00024 ms apart.
        QVERIFY2(std::abs(age - expectedAgeMs) < 0.01, qPrintable(QString::number(age)));
        // Both clocks are moved on by hand and by the same amount, so they keep their relation and
        // the test does not have to wait.
        steadyNow += 33ms;
        wallNow += 33ms;
    }
}

// The loop takes a frame now and then; the recording gets every frame the camera delivers.
void TestCaptureThread::recordingGetsEveryFrameWhileTheLoopIsSlow() {
    Rig rig;
    auto recorder = std::make_shared<CollectingRecorder>();
    rig.capture.setRecorder(recorder);
    const auto start = Clock::now();
    constexpr int frames = 40;
    int took = 0;
    for (int i = 0; i < frames; ++i) {
        rig.camera.push(cv::Mat(8, 8, CV_8UC1, cv::Scalar(i)), true,
                        ScriptedCamera::numbered(i, start + i * 5ms));
        // The loop: one frame in every eight, whenever it comes to it.
        cv::Mat frame;
        // True for i = 7, 15, 23, 31 and 39, which gives 40 / 8 = 5 takes. handled() comes first,
        // so frame i itself is there to be taken.
        if (i % 8 == 7 && rig.handled(i + 1) && rig.capture.takeNewest(frame, nullptr, patience)) {
            ++took;
        }
    }
    QVERIFY(rig.handled(frames));
    // Removed after all 40 frames have been dealt with; done earlier, it could cut off the last
    // ones. The frame pushed next must not reach the recorder any more.
    rig.capture.setRecorder(nullptr);
    rig.camera.push(cv::Mat(8, 8, CV_8UC1, cv::Scalar(99)));
    QVERIFY(rig.handled(frames + 1));

    const auto stamps = recorder->taken();
    QCOMPARE(int(stamps.size()), frames);
    for (int i = 0; i < frames; ++i) {
        QCOMPARE(stamps[i].sequence, std::uint64_t(i));
        // The numbers follow one another, so frames that the loop skipped must not appear as
        // missing.
        QCOMPARE(stamps[i].missedBefore, 0u);
    }
    const auto counts = rig.capture.counts();
    QCOMPARE(took, frames / 8);
    QCOMPARE(counts.recorded, std::uint64_t(frames));
    // 40 - 5 - 1 = 34. The 1 leaves room for a frame that is still waiting to be taken and so is
    // not skipped yet.
    QVERIFY2(counts.skipped >= std::uint64_t(frames - took - 1),
             qPrintable(QString::number(counts.skipped)));
}

// A gap in the numbers and a frame that could not be read both reach the recording as frames
// missing before the next whole one; frames lost before it started do not.
void TestCaptureThread::recordingLearnsOfFramesLostBeforeEachFrame() {
    Rig rig;
    const auto start = Clock::now();
    const auto pixels = [](int v) { return cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(v)); };
    rig.camera.push(pixels(0), true, ScriptedCamera::numbered(0, start));
    rig.camera.push(pixels(1), true, ScriptedCamera::numbered(3, start + 30ms));  // 2 lost
    // The first two frames must be through before the recorder is set, or they could end up in the
    // recording.
    QVERIFY(rig.handled(2));
    auto recorder = std::make_shared<CollectingRecorder>();
    rig.capture.setRecorder(recorder);
    rig.camera.push(pixels(2), true, ScriptedCamera::numbered(6, start + 60ms));  // 2 lost
    rig.camera.push(pixels(3), true, ScriptedCamera::numbered(7, start + 70ms));
    rig.camera.push(pixels(4), true, ScriptedCamera::numbered(9, start + 90ms));  // 1 lost
    CameraPacket broken;
    // These bytes open like a JPEG and then end, so decoding fails. The camera did number the
    // frame, so the numbers 9, 10 and 11 show no gap, and the frame missing before 11 is known
    // from the failed decoding alone.
    broken.data = asBytes(Bytes{0xFF, 0xD8, 0x00});
    broken.jpeg = true;
    broken.stamp = ScriptedCamera::numbered(10, start + 100ms);
    rig.camera.push(broken, true);
    rig.camera.push(pixels(5), true, ScriptedCamera::numbered(11, start + 110ms));
    // Two frames before the recording and five after it, the broken one included.
    QVERIFY(rig.handled(7));

    const auto stamps = recorder->taken();
    // The frames numbered 6, 7, 9 and 11. The two lost before 6 do not count for the recording, as
    // 6 is its first frame.
    QCOMPARE(stamps.size(), std::size_t{4});
    QCOMPARE(stamps[0].missedBefore, 0u);  // before the recording
    QCOMPARE(stamps[1].missedBefore, 0u);
    QCOMPARE(stamps[2].missedBefore, 1u);
    QCOMPARE(stamps[3].missedBefore, 1u);  // the broken one
    const auto counts = rig.capture.counts();
    // 2 + 2 + 1 from the gaps in the numbers, including those before the recording. The broken
    // frame is counted separately.
    QCOMPARE(counts.lost, std::uint64_t{5});
    QCOMPARE(counts.broken, std::uint64_t{1});
}

void TestCaptureThread::timeLapseHandsOverOneFramePerPeriod_data() {
    QTest::addColumn<double>("period");
    QTest::addColumn<QList<int>>("handed");
    // Frames come every 10 ms, numbered 0 to 9.
    QTest::newRow("35 ms") << 0.035 << QList<int>{0, 4, 8};
    // The next frame comes exactly 10 ms later, which is not more than the period, so every second
    // frame is handed over.
    QTest::newRow("10 ms: strictly more than the period") << 0.010 << QList<int>{0, 2, 4, 6, 8};
    QTest::newRow("0: every frame") << 0.0 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("below 0: every frame") << -1.0 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Not even the first frame is handed over, and the same holds for the row below.
    QTest::newRow("infinite: none") << std::numeric_limits<double>::infinity() << QList<int>{};
    QTest::newRow("not a number: none") << std::numeric_limits<double>::quiet_NaN() << QList<int>{};
}

void TestCaptureThread::timeLapseHandsOverOneFramePerPeriod() {
    QFETCH(double, period);
    QFETCH(QList<int>, handed);
    Rig rig;
    auto recorder = std::make_shared<CollectingRecorder>();
    // The period is in seconds: 0.035 is 35 ms.
    rig.capture.setRecorder(recorder, period);
    const auto start = Clock::now();
    for (int i = 0; i < 10; ++i) {
        // The frames are pushed without pause, so the 10 ms between them exist in the stamps
        // alone, and it is the stamps that must decide.
        rig.camera.push(cv::Mat(4, 4, CV_8UC1, cv::Scalar(i)), true,
                        ScriptedCamera::numbered(i, start + i * 10ms));
    }
    // Frames held back from the recording still count as delivered, so this waits for all ten; an
    // empty list means something only after that.
    QVERIFY(rig.handled(10));
    QList<int> got;
    for (const FrameStamp& stamp : recorder->taken()) got << static_cast<int>(stamp.sequence);
    QCOMPARE(got, handed);
}

QTEST_MAIN(TestCaptureThread)
#include "tst_capturethread.moc"
