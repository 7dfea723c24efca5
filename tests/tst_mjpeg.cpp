// Frames of a camera that sends MJPEG: the JPEG decoder on whole, broken and odd frames. The
// capture thread that decodes them as they come is tested in tst_capturethread.

#include <QTest>

#include <cmath>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/jpegcodec.h"

using devices::JpegDecoder;
using Bytes = std::vector<unsigned char>;

namespace {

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

// Where a marker (0xFF, code) starts; -1 when there is none.
int markerAt(const Bytes& bytes, unsigned char code) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == code) return static_cast<int>(i);
    }
    return -1;
}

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

QTEST_MAIN(TestMjpeg)
#include "tst_mjpeg.moc"
