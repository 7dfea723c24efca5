#include <QList>
#include <QScopeGuard>
#include <QSize>
#include <QTest>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/equaliser.h"
#include "reference/testimages.h"

using imaging::EqualiserPath;

Q_DECLARE_METATYPE(cv::Mat)

namespace {

// Every path this build and processor run.
QList<EqualiserPath> everyPath() {
    QList<EqualiserPath> paths;
    for (const EqualiserPath path : {EqualiserPath::Scalar, EqualiserPath::Avx2}) {
        if (imaging::pathRuns(path)) {
            paths.append(path);
        }
    }
    return paths;
}

// The kinds of gray frames the equaliser meets: a photograph, noise over the whole range
// and over a narrow one (heavy clipping with a remainder to hand out), one flat value (all
// counts in one bin) and a smooth gradient.
cv::Mat grayFrame(const QByteArray& kind, cv::Size size) {
    cv::Mat frame(size, CV_8UC1);
    cv::RNG rng(static_cast<uint64>(size.width * 7919 + size.height));
    if (kind == "photograph") {
        static const cv::Mat photograph = [] {
            cv::Mat gray;
            cv::cvtColor(testimages::loadPhotograph(), gray, cv::COLOR_BGR2GRAY);
            return gray;
        }();
        cv::resize(photograph, frame, size, 0, 0, cv::INTER_LINEAR);
    } else if (kind == "noise") {
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    } else if (kind == "narrow noise") {
        rng.fill(frame, cv::RNG::UNIFORM, 100, 108);
    } else if (kind == "flat") {
        frame.setTo(77);
    } else if (kind == "gradient") {
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                frame.at<uchar>(y, x) =
                    static_cast<uchar>(255 * (x + 2 * y) / (size.width + 2 * size.height));
            }
        }
    } else if (kind == "mosaic") {
        // The other kinds side by side: photograph and noise above, gradient and narrow
        // noise below, so that fine grids see each kind alone and coarse ones a mixture.
        const int midX = size.width / 2;
        const int midY = size.height / 2;
        auto place = [&](const char* part, cv::Rect where) {
            if (!where.empty()) {
                grayFrame(part, where.size()).copyTo(frame(where));
            }
        };
        place("photograph", {0, 0, midX, midY});
        place("noise", {midX, 0, size.width - midX, midY});
        place("gradient", {0, midY, midX, size.height - midY});
        place("narrow noise", {midX, midY, size.width - midX, size.height - midY});
    } else {
        qFatal("no frame of kind %s", kind.constData());
    }
    return frame;
}

const QList<QByteArray> kinds{"photograph", "noise", "narrow noise", "flat", "gradient"};

// A copy over a buffer of exactly its own size, so that a read past its last byte is a read
// past the allocation, which AddressSanitizer reports.
struct ExactGray {
    explicit ExactGray(const cv::Mat& source)
        : bytes(std::make_unique<uchar[]>(source.total())),
          frame(source.size(), CV_8UC1, bytes.get()) {
        source.copyTo(frame);
    }
    std::unique_ptr<uchar[]> bytes;
    cv::Mat frame;
};

// Empty when the equaliser gives cv::CLAHE's frame on every path, else what differs.
QString differences(imaging::Equaliser& equaliser, const cv::Mat& gray, double clipLimit,
                    int tiles) {
    const ExactGray exact(gray);
    cv::Mat expected;
    cv::createCLAHE(clipLimit, cv::Size(tiles, tiles))->apply(exact.frame, expected);
    for (const EqualiserPath path : everyPath()) {
        cv::Mat out;
        equaliser.apply(exact.frame, out, clipLimit, cv::Size(tiles, tiles), path);
        if (!testimages::identical(out, expected)) {
            cv::Mat diff = out != expected;
            std::vector<cv::Point> where;
            cv::findNonZero(diff, where);
            const cv::Point p = where.empty() ? cv::Point() : where.front();
            return QStringLiteral(
                       "%1 x %2, clip %3, %4 tiles, path %5: %6 pixels differ, "
                       "first at (%7, %8): %9 instead of %10")
                .arg(gray.cols)
                .arg(gray.rows)
                .arg(clipLimit)
                .arg(tiles)
                .arg(int(path))
                .arg(where.size())
                .arg(p.x)
                .arg(p.y)
                .arg(out.at<uchar>(p))
                .arg(expected.at<uchar>(p));
        }
    }
    return {};
}

}  // namespace

class EqualiserTest : public QObject {
    Q_OBJECT

private slots:
    void everySliderSettingGivesOpenCvsFrame_data();
    void everySliderSettingGivesOpenCvsFrame();
    void framesOfEverySizeGiveOpenCvsFrame_data();
    void framesOfEverySizeGiveOpenCvsFrame();
};

void EqualiserTest::everySliderSettingGivesOpenCvsFrame_data() {
    QTest::addColumn<cv::Mat>("gray");
    // Prime sides, which few grids divide, and fewer rows than the largest grid, so
    // that every setting meets the extended frame and its reflected rows and columns.
    const cv::Size size = testimages::sanitized ? cv::Size(29, 23) : cv::Size(61, 47);
    // Every kind in one frame, and a flat one (all counts of every tile in one bin).
    for (const char* kind : {"mosaic", "flat"}) {
        QTest::newRow(kind) << grayFrame(kind, size);
    }
}

void EqualiserTest::everySliderSettingGivesOpenCvsFrame() {
    QFETCH(cv::Mat, gray);
    // The sweep checks arithmetic on a small frame, which ours equalises on this thread
    // alone; OpenCV's is kept from handing each of its many small calls to the pool, which
    // on a loaded machine costs more than the work.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const auto restore = qScopeGuard([threads] { cv::setNumThreads(threads); });
    // One equaliser for every setting: its buffers are kept from one frame to the next.
    imaging::Equaliser equaliser;
    // The sanitizer builds, many times slower, take every grid at a few clip limits and
    // every clip limit at a few grids.
    auto taken = [](int tiles, int contrast) {
        return !testimages::sanitized || QList{1, 7, 8, 50}.contains(tiles) ||
               QList{1, 2, 20, 99, 100}.contains(contrast);
    };
    for (int tiles = 1; tiles <= 50; ++tiles) {
        for (int contrast = 1; contrast <= 100; ++contrast) {
            if (!taken(tiles, contrast)) {
                continue;
            }
            const QString failure = differences(equaliser, gray, contrast / 10.0, tiles);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }
}

void EqualiserTest::framesOfEverySizeGiveOpenCvsFrame_data() {
    QTest::addColumn<cv::Mat>("gray");
    QList<cv::Size> sizes{{1, 1},   {3, 1},     {1, 3},     {2, 3},    {9, 5},
                          {16, 3},  {17, 9},    {37, 23},   {64, 48},  {65, 48},
                          {64, 49}, {200, 150}, {512, 512}, {513, 255}};
    if (!testimages::sanitized) {
        sizes.append({{640, 480}, {1283, 721}});
    }
    for (const cv::Size size : sizes) {
        for (const QByteArray& kind : kinds) {
            QTest::addRow("%s %dx%d", kind.constData(), size.width, size.height)
                << grayFrame(kind, size);
        }
    }
    // The camera's own frame, where the default grid divides both sides and 7 tiles do not.
    cv::Mat camera;
    cv::cvtColor(testimages::realisticFrame(), camera, cv::COLOR_BGR2GRAY);
    QTest::newRow("camera frame") << camera;
}

void EqualiserTest::framesOfEverySizeGiveOpenCvsFrame() {
    QFETCH(cv::Mat, gray);
    imaging::Equaliser equaliser;
    // The grids at and near the sliders' ends and a few between; clip limits at the ends,
    // the default, and none at all (0), which cv::CLAHE takes as no clipping.
    for (const int tiles : {1, 2, 3, 7, 8, 13, 49, 50}) {
        for (const double clipLimit : {0.1, 2.0, 10.0, 0.0}) {
            const QString failure = differences(equaliser, gray, clipLimit, tiles);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }
}

QTEST_GUILESS_MAIN(EqualiserTest)
#include "tst_equaliser.moc"
