#include <QTest>

#include <algorithm>
#include <array>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/hlsconvert.h"
#include "reference/testimages.h"

using imaging::HlsPath;
using imaging::HlsScaling;
using imaging::ValueSpan;

Q_DECLARE_METATYPE(HlsScaling)

// Without AVX2 every conversion goes through cv::cvtColor, and the comparisons would only
// compare it with itself.
#define SKIP_WITHOUT_VECTOR_PATH()                                 \
    if (!imaging::hlsPathRuns(HlsPath::Avx2)) {                    \
        QSKIP("no AVX2 here: the rows go to cv::cvtColor itself"); \
    }

namespace {

// Every byte triple comes once in 16 slices of 4096 x 256 pixels (small buffers, quickly
// allocated and reused): slice k holds the triples k * 2^20 up to (k + 1) * 2^20 - 1, the
// bytes of each as its three channels.
constexpr int sliceCount = 16;

void fillSlice(cv::Mat& slice, int k) {
    slice.create(256, 4096, CV_8UC3);
    uchar* p = slice.ptr();
    for (int i = k << 20; i < (k + 1) << 20; ++i, p += 3) {
        p[0] = static_cast<uchar>(i);
        p[1] = static_cast<uchar>(i >> 8);
        p[2] = static_cast<uchar>(i >> 16);
    }
}

// The first pixel where the two frames differ, with its input, or an empty text.
QByteArray firstDifference(const cv::Mat& input, const cv::Mat& actual, const cv::Mat& expected) {
    cv::Mat differs;
    cv::compare(actual.reshape(1), expected.reshape(1), differs, cv::CMP_NE);
    std::vector<cv::Point> where;
    cv::findNonZero(differs, where);
    if (where.empty()) {
        return {};
    }
    const int y = where.front().y;
    const int x = where.front().x / 3;
    auto text = [&](const cv::Mat& m) {
        const cv::Vec3b p = m.at<cv::Vec3b>(y, x);
        return QByteArray::number(p[0]) + "," + QByteArray::number(p[1]) + "," +
               QByteArray::number(p[2]);
    };
    return QByteArray::number(static_cast<qlonglong>(where.size())) + " values differ; first at (" +
           QByteArray::number(x) + "," + QByteArray::number(y) + "): input " + text(input) +
           " gives " + text(actual) + ", expected " + text(expected);
}

// What the round trip must give: cv::cvtColor, the tables, cv::cvtColor back, the flip.
cv::Mat expectedRoundTrip(const cv::Mat& bgr, const cv::Mat& lightness, const HlsScaling& scaling,
                          uchar flip, ValueSpan& span) {
    cv::Mat hls;
    cv::cvtColor(bgr, hls, cv::COLOR_BGR2HLS);
    std::vector<cv::Mat> channels;
    cv::split(hls, channels);
    const cv::Mat lightnessTable(1, 256, CV_8U, const_cast<uchar*>(scaling.lightness.data()));
    const cv::Mat saturationTable(1, 256, CV_8U, const_cast<uchar*>(scaling.saturation.data()));
    cv::LUT(lightness.empty() ? channels[1] : lightness, lightnessTable, channels[1]);
    cv::LUT(channels[2], saturationTable, channels[2]);
    cv::merge(channels, hls);
    cv::Mat out;
    cv::cvtColor(hls, out, cv::COLOR_HLS2BGR);
    double lo = 0;
    double hi = 0;
    cv::minMaxIdx(out.reshape(1), &lo, &hi);
    span.lo = std::min(span.lo, static_cast<uchar>(lo));
    span.hi = std::max(span.hi, static_cast<uchar>(hi));
    cv::bitwise_xor(out, cv::Scalar::all(flip), out);
    return out;
}

// The round trip through our rows, each row in buffers of exactly its size (so that a read
// or write past a row's end is one past an allocation, which AddressSanitizer reports): in
// place or, mirrored, into a buffer of its own.
cv::Mat ourRoundTrip(const cv::Mat& bgr, const cv::Mat& lightness, const HlsScaling& scaling,
                     uchar flip, ValueSpan& span, bool mirrored, HlsPath path) {
    cv::Mat out(bgr.size(), CV_8UC3);
    const std::size_t bytes = 3 * static_cast<std::size_t>(bgr.cols);
    for (int y = 0; y < out.rows; ++y) {
        std::vector<uchar> src(bgr.ptr(y), bgr.ptr(y) + bytes);
        std::vector<uchar> separate(mirrored ? bytes : 0);
        std::vector<uchar> level;
        if (!lightness.empty()) level.assign(lightness.ptr(y), lightness.ptr(y) + bgr.cols);
        uchar* dst = mirrored ? separate.data() : src.data();
        imaging::hlsRoundTripRow(src.data(), dst, out.cols, mirrored,
                                 level.empty() ? nullptr : level.data(), scaling, flip, span, path);
        std::copy(dst, dst + bytes, out.ptr(y));
    }
    return out;
}

// The round trip's paths that run here: OpenCV's conversions around our tables, mirror and
// flip everywhere, our own conversions where the processor has AVX2.
QList<HlsPath> everyPath() {
    QList<HlsPath> paths{HlsPath::OpenCv};
    if (imaging::hlsPathRuns(HlsPath::Avx2)) paths.append(HlsPath::Avx2);
    return paths;
}

cv::Mat mirrored(const cv::Mat& frame) {
    cv::Mat out;
    cv::flip(frame, out, 1);
    return out;
}

HlsScaling scalingBy(double lightness, double saturation) {
    std::array<uchar, 256> l{};
    std::array<uchar, 256> s{};
    for (int v = 0; v < 256; ++v) {
        l[v] = cv::saturate_cast<uchar>(static_cast<int>(lightness * v));
        s[v] = cv::saturate_cast<uchar>(static_cast<int>(saturation * v));
    }
    return HlsScaling(l, s);
}

cv::Mat randomFrame(int rows, int cols, int type, int seed) {
    cv::Mat m(rows, cols, type);
    cv::RNG rng(static_cast<uint64>(seed));
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

}  // namespace

class HlsTest : public QObject {
    Q_OBJECT

private slots:
    void vectorPathRunsWhereOpenCvTakesItsAvx2Path();
    void bgrToHlsEqualsCvtColorForEveryColour();
    void hlsToBgrEqualsCvtColorForEveryByteTriple();
    void roundTripEqualsCvtColorAndTablesForEveryColour_data();
    void roundTripEqualsCvtColorAndTablesForEveryColour();
    void rowsOfAnyWidthEqualCvtColor_data();
    void rowsOfAnyWidthEqualCvtColor();
};

void HlsTest::vectorPathRunsWhereOpenCvTakesItsAvx2Path() {
    SKIP_WITHOUT_VECTOR_PATH();
    // The probe at first use agreed, so production takes the vector path.
    QCOMPARE(imaging::hlsPath(), HlsPath::Avx2);
}

void HlsTest::bgrToHlsEqualsCvtColorForEveryColour() {
    SKIP_WITHOUT_VECTOR_PATH();
    cv::Mat bgr;
    cv::Mat expected;
    cv::Mat actual;
    for (int k = 0; k < sliceCount; ++k) {
        fillSlice(bgr, k);
        cv::cvtColor(bgr, expected, cv::COLOR_BGR2HLS);
        actual.create(bgr.size(), CV_8UC3);
        for (int y = 0; y < bgr.rows; ++y) {
            imaging::bgrToHlsRow(bgr.ptr(y), actual.ptr(y), bgr.cols, HlsPath::Avx2);
        }
        QCOMPARE(firstDifference(bgr, actual, expected), QByteArray());
    }
}

void HlsTest::hlsToBgrEqualsCvtColorForEveryByteTriple() {
    // Hue beyond 180 included: cv::cvtColor takes it, so do we.
    SKIP_WITHOUT_VECTOR_PATH();
    cv::Mat hls;
    cv::Mat expected;
    cv::Mat actual;
    for (int k = 0; k < sliceCount; ++k) {
        fillSlice(hls, k);
        cv::cvtColor(hls, expected, cv::COLOR_HLS2BGR);
        actual.create(hls.size(), CV_8UC3);
        for (int y = 0; y < hls.rows; ++y) {
            imaging::hlsToBgrRow(hls.ptr(y), actual.ptr(y), hls.cols, HlsPath::Avx2);
        }
        QCOMPARE(firstDifference(hls, actual, expected), QByteArray());
    }
}

void HlsTest::roundTripEqualsCvtColorAndTablesForEveryColour_data() {
    // One row for each way through the round trip: the tables looked up, multiplied or not
    // used, L replaced or not, the row mirrored or not.
    QTest::addColumn<HlsScaling>("scaling");
    QTest::addColumn<bool>("replaceLightness");
    QTest::addColumn<int>("flip");
    QTest::addColumn<bool>("mirror");
    QTest::newRow("identity, inverted") << HlsScaling() << false << 255 << false;
    QTest::newRow("looked up") << scalingBy(1.36, 1.5) << false << 0 << false;
    QTest::newRow("multiplied, mirrored") << HlsScaling::byFactors(1.36, 1.5) << false << 0 << true;
    // 1.16 has no float multiplier: its products in double precision fall on both sides.
    QTest::newRow("factors looked up") << HlsScaling::byFactors(1.16, 2.0) << false << 0 << false;
    QTest::newRow("lightness replaced, mirrored") << HlsScaling() << true << 0 << true;
    QTest::newRow("lightness replaced, looked up, inverted")
        << scalingBy(4.52, 0.3) << true << 255 << false;
    QTest::newRow("lightness replaced, multiplied, saturation 0")
        << HlsScaling::byFactors(0.52, 0.0) << true << 0 << false;
}

void HlsTest::roundTripEqualsCvtColorAndTablesForEveryColour() {
    QFETCH(HlsScaling, scaling);
    QFETCH(bool, replaceLightness);
    QFETCH(int, flip);
    QFETCH(bool, mirror);
    const QByteArray row = QTest::currentDataTag();
    QCOMPARE(scaling.multiplied, row.contains("multiplied"));
    for (const HlsPath path : everyPath()) {
        cv::Mat bgr;
        ValueSpan span;
        ValueSpan expectedSpan;
        // OpenCV's own conversions around our tables are the same arithmetic on every colour;
        // the sanitizer builds, which look at memory, take the first and the last slice.
        const bool few = testimages::sanitized && path == HlsPath::OpenCv;
        for (int k = 0; k < sliceCount; k += few ? sliceCount - 1 : 1) {
            fillSlice(bgr, k);
            const cv::Mat lightness =
                replaceLightness ? randomFrame(bgr.rows, bgr.cols, CV_8UC1, k) : cv::Mat();
            const cv::Mat expected =
                expectedRoundTrip(mirror ? mirrored(bgr) : bgr, lightness, scaling,
                                  static_cast<uchar>(flip), expectedSpan);
            const cv::Mat actual =
                ourRoundTrip(bgr, lightness, scaling, static_cast<uchar>(flip), span, mirror, path);
            const QByteArray difference = firstDifference(bgr, actual, expected);
            QVERIFY2(difference.isEmpty(),
                     (QByteArray(imaging::pathName(path)) + ": " + difference).constData());
        }
        QCOMPARE(span.lo, expectedSpan.lo);
        QCOMPARE(span.hi, expectedSpan.hi);
    }
}

void HlsTest::rowsOfAnyWidthEqualCvtColor_data() {
    // OpenCV leaves the last width % 8 pixels of each row to its scalar code, which rounds
    // differently; narrow rows are scalar throughout.
    QTest::addColumn<int>("width");
    for (const int width : {1, 7, 8, 9, 15, 255, 256, 257, 263, 641, 3843}) {
        QTest::addRow("%d pixels", width) << width;
    }
}

void HlsTest::rowsOfAnyWidthEqualCvtColor() {
    QFETCH(int, width);
    const cv::Mat bgr = randomFrame(97, width, CV_8UC3, width);
    const cv::Mat lightness = randomFrame(97, width, CV_8UC1, width + 1);
    for (const HlsScaling& scaling : {scalingBy(1.36, 1.5), HlsScaling::byFactors(1.36, 1.5)}) {
        for (const bool mirror : {false, true}) {
            for (const HlsPath path : everyPath()) {
                ValueSpan span;
                ValueSpan expectedSpan;
                const cv::Mat expected = expectedRoundTrip(mirror ? mirrored(bgr) : bgr, lightness,
                                                           scaling, 255, expectedSpan);
                QCOMPARE(firstDifference(
                             bgr, ourRoundTrip(bgr, lightness, scaling, 255, span, mirror, path),
                             expected),
                         QByteArray());
                QCOMPARE(span.lo, expectedSpan.lo);
                QCOMPARE(span.hi, expectedSpan.hi);
            }
        }
    }

    // The conversions alone, where they are ours: elsewhere they are cv::cvtColor itself.
    if (!imaging::hlsPathRuns(HlsPath::Avx2)) return;
    cv::Mat expectedHls;
    cv::Mat expectedBgr;
    cv::cvtColor(bgr, expectedHls, cv::COLOR_BGR2HLS);
    cv::cvtColor(bgr, expectedBgr, cv::COLOR_HLS2BGR);
    cv::Mat hls(bgr.size(), CV_8UC3);
    cv::Mat back(bgr.size(), CV_8UC3);
    for (int y = 0; y < bgr.rows; ++y) {
        imaging::bgrToHlsRow(bgr.ptr(y), hls.ptr(y), width, HlsPath::Avx2);
        imaging::hlsToBgrRow(bgr.ptr(y), back.ptr(y), width, HlsPath::Avx2);
    }
    QCOMPARE(firstDifference(bgr, hls, expectedHls), QByteArray());
    QCOMPARE(firstDifference(bgr, back, expectedBgr), QByteArray());
}

QTEST_GUILESS_MAIN(HlsTest)
#include "tst_hls.moc"
