// Frames of a camera that sends MJPEG: the JPEG decoder on whole, broken and odd frames, and
// the decoding thread between camera and reader (newest frame first, never one twice, the
// next decoded while the reader holds this one, failures in their turn).

#include <QTest>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/decodingreader.h"
#include "devices/jpegcodec.h"

using devices::CameraPacket;
using devices::DecodingReader;
using devices::JpegDecoder;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int deadline = 60000;  // ms; the suite runs beside busy loops

// A picture with edges, colour and a gradient, at any size.
cv::Mat picture(cv::Size size) {
    cv::Mat frame(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b(
                static_cast<uchar>(x * 255 / size.width), static_cast<uchar>(y * 255 / size.height),
                static_cast<uchar>(128 + 100 * std::sin(x * 0.3 + y * 0.2)));
        }
    }
    return frame;
}

// Compressed by OpenCV's own encoder, not ours.
Bytes jpegOf(const cv::Mat& frame, std::vector<int> params = {}) {
    Bytes bytes;
    params.insert(params.end(), {cv::IMWRITE_JPEG_QUALITY, 90});
    // OpenCV's default chroma is 4:2:0.
    if (!cv::imencode(".jpg", frame, bytes, params)) qFatal("no JPEG encoder");
    return bytes;
}

Bytes flatJpeg(int level) { return jpegOf(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(level))); }

cv::Mat asPacket(const Bytes& bytes) {
    return cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1,
                   const_cast<unsigned char*>(bytes.data()))
        .clone();
}

// Where a marker (0xFF, code) starts; -1 when there is none.
int markerAt(const Bytes& bytes, unsigned char code) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == code) return static_cast<int>(i);
    }
    return -1;
}

// A camera that the test drives: each grab waits for the next packet the test pushes.
class ScriptedCamera {
public:
    void push(const Bytes& jpeg, Clock::time_point grabbed = Clock::now()) {
        push(asPacket(jpeg), true, grabbed);
    }
    void push(cv::Mat data, bool ok = true, Clock::time_point grabbed = Clock::now()) {
        {
            std::lock_guard lock(mutex);
            queue.push_back({{std::move(data), grabbed}, ok});
        }
        changed.notify_all();
    }
    // Every grab from now on fails at once.
    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        changed.notify_all();
    }
    bool grab(CameraPacket& packet) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return closed || !queue.empty(); });
        if (queue.empty()) return false;
        packet = queue.front().packet;
        const bool ok = queue.front().ok;
        queue.pop_front();
        return ok;
    }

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

struct ReaderRig {
    ReaderRig() { reader.start(); }
    ~ReaderRig() {
        camera.close();
        reader.stop();
    }
    // Waits until the thread has dealt with `n` grabs in all.
    bool handled(std::uint64_t n) {
        const bool reached = QTest::qWaitFor(
            [&] {
                const auto c = reader.counts();
                return c.grabs + c.failed >= n;
            },
            deadline);
        const auto c = reader.counts();
        if (!reached) return false;
        return c.grabs + c.failed == n;
    }
    ScriptedCamera camera;
    DecodingReader reader{[this](CameraPacket& packet) { return camera.grab(packet); }};
};

int level(const cv::Mat& frame) { return static_cast<int>(std::lround(cv::mean(frame)[1])); }

}  // namespace

class TestMjpeg : public QObject {
    Q_OBJECT

private slots:
    void decodesWhatAnotherEncoderWrote_data();
    void decodesWhatAnotherEncoderWrote();
    void refusesBrokenData_data();
    void refusesBrokenData();
    void acceptsStrayBytesBeforeAMarker();
    void readerGetsTheNewestFrameAndNeverOneTwice();
    void nextFrameDecodesWhileTheReaderHoldsThisOne();
    void brokenAndMissingFramesFailOneReadEach();
    void readyPixelsPassThrough();
};

void TestMjpeg::decodesWhatAnotherEncoderWrote_data() {
    QTest::addColumn<cv::Mat>("source");
    QTest::addColumn<Bytes>("jpeg");
    const cv::Mat odd = picture({37, 23});
    QTest::newRow("4:2:0, odd size") << odd << jpegOf(odd);
    QTest::newRow("progressive") << odd << jpegOf(odd, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    cv::Mat grey;
    cv::cvtColor(odd, grey, cv::COLOR_BGR2GRAY);
    QTest::newRow("grey") << grey << jpegOf(grey);
    const cv::Mat dot(1, 1, CV_8UC3, cv::Scalar(10, 120, 240));
    QTest::newRow("one pixel") << dot << jpegOf(dot);
    // 4:2:2, as USB cameras send, from the encoder the simulated camera uses.
    const cv::Mat wide = picture({65, 31});
    Bytes ours;
    devices::JpegEncoder encoder;
    QVERIFY(encoder.encode(wide, 85, ours));
    QTest::newRow("4:2:2") << wide << ours;
    // Many MJPEG cameras leave the Huffman tables out of every frame: the standard ones apply.
    Bytes bare;
    for (std::size_t i = 0; i < ours.size();) {
        if (ours[i] == 0xFF && i + 3 < ours.size() && ours[i + 1] == 0xC4) {
            i += 2 + (ours[i + 2] << 8 | ours[i + 3]);
        } else {
            bare.push_back(ours[i++]);
        }
    }
    QVERIFY(bare.size() < ours.size());
    QTest::newRow("4:2:2 without Huffman tables") << wide << bare;
}

void TestMjpeg::decodesWhatAnotherEncoderWrote() {
    QFETCH(cv::Mat, source);
    QFETCH(Bytes, jpeg);
    const cv::Mat expected = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    JpegDecoder decoder;
    cv::Mat frame;
    QVERIFY2(decoder.decode(jpeg.data(), jpeg.size(), frame), decoder.error().c_str());
    QCOMPARE(frame.type(), CV_8UC3);
    QCOMPARE(frame.size(), source.size());
    // The same library's arithmetic underneath: the pixels agree with OpenCV's own reading,
    // and stay near the source.
    QVERIFY(cv::norm(frame, expected, cv::NORM_INF) <= 1);
    cv::Mat colour = source;
    if (source.channels() == 1) cv::cvtColor(source, colour, cv::COLOR_GRAY2BGR);
    QVERIFY2(cv::PSNR(frame, colour) > 30, qPrintable(QString::number(cv::PSNR(frame, colour))));

    // A buffer of the right size is written over, not replaced.
    const uchar* buffer = frame.data;
    QVERIFY(decoder.decode(jpeg.data(), jpeg.size(), frame));
    QCOMPARE(frame.data, buffer);
}

void TestMjpeg::refusesBrokenData_data() {
    QTest::addColumn<Bytes>("data");
    const Bytes whole = jpegOf(picture({96, 64}));
    const int scan = markerAt(whole, 0xDA);  // start of scan
    QVERIFY(scan > 0);
    QTest::newRow("empty") << Bytes{};
    QTest::newRow("header only") << Bytes(whole.begin(), whole.begin() + scan);
    QTest::newRow("cut in the middle") << Bytes(whole.begin(), whole.begin() + whole.size() / 2);
    QTest::newRow("cut short of the end")
        << Bytes(whole.begin(), whole.begin() + (whole.size() - 40));
    Bytes garbage(5000);
    cv::RNG(3).fill(garbage, cv::RNG::UNIFORM, 0, 256);
    QTest::newRow("noise") << garbage;
    Bytes png;
    cv::imencode(".png", picture({16, 16}), png);
    QTest::newRow("a PNG") << png;
    // The frame header (SOF0: marker, length, precision, height, width) claims a size that
    // would take gigabytes.
    const int sof = markerAt(whole, 0xC0);
    QVERIFY(sof > 0);
    Bytes huge = whole;
    for (int i : {5, 7}) {
        huge[sof + i] = 0xEA;
        huge[sof + i + 1] = 0x60;  // 60000
    }
    QTest::newRow("60000 x 60000") << huge;
    Bytes zero = whole;
    zero[sof + 7] = zero[sof + 8] = 0;
    QTest::newRow("no width") << zero;
}

void TestMjpeg::refusesBrokenData() {
    QFETCH(Bytes, data);
    JpegDecoder decoder;
    cv::Mat frame;
    QVERIFY(!decoder.decode(data.data(), data.size(), frame));
    QVERIFY(!decoder.error().empty());
    // The same decoder reads a sound frame afterwards.
    const Bytes good = flatJpeg(90);
    QVERIFY2(decoder.decode(good.data(), good.size(), frame), decoder.error().c_str());
    QCOMPARE(level(frame), 90);
}

// Some cameras put stray bytes before the end marker of every frame; the picture is whole.
void TestMjpeg::acceptsStrayBytesBeforeAMarker() {
    const Bytes clean = jpegOf(picture({64, 48}));
    Bytes stray = clean;
    stray.insert(stray.end() - 2, 16, 0x00);
    JpegDecoder decoder;
    cv::Mat expected;
    cv::Mat frame;
    QVERIFY(decoder.decode(clean.data(), clean.size(), expected));
    QVERIFY2(decoder.decode(stray.data(), stray.size(), frame), decoder.error().c_str());
    QCOMPARE(cv::norm(frame, expected, cv::NORM_INF), 0.0);
}

void TestMjpeg::readerGetsTheNewestFrameAndNeverOneTwice() {
    ReaderRig rig;
    cv::Mat frame;
    rig.camera.push(flatJpeg(40));
    QVERIFY(rig.reader.read(frame, std::chrono::milliseconds(deadline)));
    QCOMPARE(level(frame), 40);

    // Three frames come while the reader is away: it gets the last, stamped as grabbed.
    const auto stamp = Clock::now() + std::chrono::hours(1);
    rig.camera.push(flatJpeg(80));
    rig.camera.push(flatJpeg(120));
    rig.camera.push(flatJpeg(160), stamp);
    QVERIFY(rig.handled(4));
    QVERIFY(rig.reader.read(frame, std::chrono::milliseconds(deadline)));
    QCOMPARE(level(frame), 160);
    QVERIFY(rig.reader.grabbed() == stamp);
    QCOMPARE(rig.reader.counts().superseded, std::uint64_t{2});

    // Nothing new: no frame, rather than the last one again.
    QVERIFY(!rig.reader.read(frame, std::chrono::milliseconds(0)));
    QVERIFY(!rig.reader.error().empty());
    rig.camera.push(flatJpeg(200));
    QVERIFY(rig.reader.read(frame, std::chrono::milliseconds(deadline)));
    QCOMPARE(level(frame), 200);
    QCOMPARE(rig.reader.counts().decoded, std::uint64_t{5});
}

void TestMjpeg::nextFrameDecodesWhileTheReaderHoldsThisOne() {
    ReaderRig rig;
    cv::Mat held;
    rig.camera.push(flatJpeg(30));
    QVERIFY(rig.reader.read(held, std::chrono::milliseconds(deadline)));
    const cv::Mat copy = held.clone();
    // More frames than the thread keeps buffers for: none of them is decoded into the frame
    // the reader holds.
    for (int i = 1; i <= 8; ++i) {
        rig.camera.push(flatJpeg(30 + 20 * i));
        QVERIFY(rig.handled(1 + i));
    }
    QCOMPARE(cv::norm(held, copy, cv::NORM_INF), 0.0);
    cv::Mat next;
    QVERIFY(rig.reader.read(next, std::chrono::milliseconds(deadline)));
    QCOMPARE(level(next), 190);
    QCOMPARE(level(held), 30);
}

void TestMjpeg::brokenAndMissingFramesFailOneReadEach() {
    ReaderRig rig;
    cv::Mat frame;
    const Bytes good = flatJpeg(70);
    rig.camera.push(good);
    rig.camera.push(Bytes(good.begin(), good.begin() + good.size() / 2));
    QVERIFY(rig.handled(2));
    // The newest is the broken one: this read fails, and the next frame reads again.
    QVERIFY(!rig.reader.read(frame, std::chrono::milliseconds(deadline)));
    QVERIFY2(rig.reader.error().find("broken") != std::string::npos, rig.reader.error().c_str());
    rig.camera.push(flatJpeg(110));
    QVERIFY(rig.reader.read(frame, std::chrono::milliseconds(deadline)));
    QCOMPARE(level(frame), 110);

    rig.camera.push(cv::Mat(), false);  // the camera delivered nothing
    QVERIFY(!rig.reader.read(frame, std::chrono::milliseconds(deadline)));
    rig.camera.push(flatJpeg(150));
    QVERIFY(rig.reader.read(frame, std::chrono::milliseconds(deadline)));
    QCOMPARE(level(frame), 150);

    rig.camera.push(cv::Mat(4, 4, CV_16UC1, cv::Scalar(9)));  // nothing a camera sends
    QVERIFY(!rig.reader.read(frame, std::chrono::milliseconds(deadline)));
    const auto counts = rig.reader.counts();
    QCOMPARE(counts.broken, std::uint64_t{2});
    QCOMPARE(counts.failed, std::uint64_t{1});
    QCOMPARE(counts.decoded, std::uint64_t{3});
}

void TestMjpeg::readyPixelsPassThrough() {
    ReaderRig rig;
    const cv::Mat pixels = picture({33, 17});
    rig.camera.push(pixels.clone());
    cv::Mat frame;
    QVERIFY(rig.reader.read(frame, std::chrono::milliseconds(deadline)));
    QCOMPARE(cv::norm(frame, pixels, cv::NORM_INF), 0.0);
}

QTEST_MAIN(TestMjpeg)
#include "tst_mjpeg.moc"
