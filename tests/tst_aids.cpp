// The exposure and focus aids without a window: the histogram against a plain count, the
// focus score against a plain Tenengrad, and the half-flux radius against the Gaussian's own
// and against SEP, the astronomers' source extractor.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <fstream>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/aids.h"
#include "reference/reference_aids.h"
#include "reference/testimages.h"

// Checks the imaging aids on generated frames and photographs, each result against one worked out
// another way: by the reference code, by OpenCV, by a formula or by a Python process. A slot
// ending in `_data` fills a table, and the slot of the same name runs once per row and fetches its
// columns; the metatypes let matrices and rectangles travel in those columns. Random content comes
// from fixed seeds, so a failure repeats. The slots share no fields and can run alone or in
// another order. The SEP comparison also needs /usr/bin/python3 with numpy and sep.
Q_DECLARE_METATYPE(cv::Mat)
Q_DECLARE_METATYPE(cv::Rect)

namespace {

cv::Mat randomFrame(cv::Size size, int type, int seed) {
    cv::Mat frame(size, type);
    // The upper bound is exclusive for integers, so the values run from 0 to 255. The generator is
    // made anew from the seed, so the same arguments give the same frame.
    cv::RNG(seed).fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

// Left part at `low`, the rest at `high`.
cv::Mat twoLevels(cv::Size size, int split, int low, int high) {
    cv::Mat frame(size, CV_8UC3, cv::Scalar::all(high));
    // `colRange` is a view on the frame's own pixels, so this writes into `frame`. The end is
    // exclusive: columns 0 to split - 1 become `low`, and column `split` keeps `high`.
    frame.colRange(0, split).setTo(cv::Scalar::all(low));
    return frame;
}

// A frame whose buffer ends exactly where its last row does: the last rows of a larger
// buffer, so a read past the end reaches memory that is not the frame's.
cv::Mat atBufferEnd(const cv::Mat& frame) {
    // The seven spare rows come before the frame, not after it. The buffer is exactly as wide as
    // the frame, so the rows follow each other without gaps and the last pixel is the buffer's
    // last.
    auto* whole = new cv::Mat(frame.rows + 7, frame.cols, frame.type(), cv::Scalar::all(77));
    cv::Mat part = (*whole)(cv::Rect(0, 7, frame.cols, frame.rows));
    frame.copyTo(part);
    cv::Mat kept = part;  // holds the buffer
    // Deletes only the matrix header. The pixels are reference counted, and `kept` still refers to
    // them.
    delete whole;
    return kept;
}

// The light of a Gaussian star of standard deviation sigma over each pixel (integrated over
// its area, as a sensor collects it), on a flat background, rounded to 8 bits.
cv::Mat gaussianStar(cv::Size size, cv::Point2d centre, double sigma, double peakLight,
                     double background, double noise = 0.0, int seed = 1) {
    // Kept in floating point until star, noise and background are summed, so the light is rounded
    // once.
    cv::Mat1f light(size, static_cast<float>(background));
    // The share of a normal distribution below `a`: 0.5 at a = 0, nearing 1 far to the right.
    const auto cdf = [sigma](double a) { return 0.5 * std::erfc(-a / (sigma * std::sqrt(2.0))); };
    // The total light of a star of this peak, spread over the pixels it covers.
    const double total = peakLight * 2.0 * CV_PI * sigma * sigma;
    for (int y = 0; y < size.height; ++y) {
        // Whole coordinates are pixel centres, so pixel y covers y - 0.5 to y + 0.5. The Gaussian
        // is the product of a row part and a column part, so wy serves the whole row. With sigma 2
        // and peak 150 the total is 3770; a pixel on the centre takes 0.197 of it each way, about
        // 147, a little under the peak.
        const double wy = cdf(y + 0.5 - centre.y) - cdf(y - 0.5 - centre.y);
        for (int x = 0; x < size.width; ++x) {
            const double wx = cdf(x + 0.5 - centre.x) - cdf(x - 0.5 - centre.x);
            light(y, x) += static_cast<float>(total * wx * wy);
        }
    }
    // Noise goes on before the rounding, as grey levels of the given standard deviation; at 0 the
    // generator is not touched and `seed` has no effect.
    if (noise > 0.0) {
        cv::Mat1f n(size);
        cv::RNG(seed).fill(n, cv::RNG::NORMAL, 0.0, noise);
        light += n;
    }
    cv::Mat gray;
    // Rounds and clips to 0..255. A star brighter than that gets a flat top, which the saturated
    // case further down relies on.
    light.convertTo(gray, CV_8U);
    cv::Mat frame;
    cv::cvtColor(gray, frame, cv::COLOR_GRAY2BGR);
    return frame;
}

}  // namespace

class TestAids : public QObject {
    Q_OBJECT

private slots:
    void luminanceIsOpenCvsForEveryColour();
    void histogramCountsEqualAPlainCount_data();
    void histogramCountsEqualAPlainCount();
    void sharesAtTheEndsAreExactForTheSample();
    void sampleHoldsAtMostTheBudgetAtEverySize();
    void framesTheAidsCannotReadGiveNothing();
    void focusScoreEqualsAPlainTenengrad_data();
    void focusScoreEqualsAPlainTenengrad();
    void focusRegionIsCutToTheFrameOrTheCentreQuarter();
    void scoreFallsStrictlyAsTheBlurGrows();
    void halfFluxRadiusOfGaussianStarsIs1_1774SigmaAndAgreesWithSep();
    void starOutcomesNameWhatTheRegionHolds_data();
    void starOutcomesNameWhatTheRegionHolds();
};

// A 4096 x 4096 frame has 2^24 pixels, just enough to hold each 24-bit colour once, so the
// comparison is exhaustive rather than a sample.
void TestAids::luminanceIsOpenCvsForEveryColour() {
    cv::Mat all(4096, 4096, CV_8UC3);
    for (int i = 0; i < 1 << 24; ++i) {
        // The upper 12 bits of i choose the row, the lower 12 the column. For i = 0x123456 that is
        // row 0x123, column 0x456, holding blue 0x56, green 0x34 and red 0x12.
        uchar* p = all.ptr<uchar>(i >> 12, i & 4095);
        p[0] = static_cast<uchar>(i);
        p[1] = static_cast<uchar>(i >> 8);
        p[2] = static_cast<uchar>(i >> 16);
    }
    cv::Mat gray;
    cv::cvtColor(all, gray, cv::COLOR_BGR2GRAY);
    // Mismatches are counted and compared once at the end, which spares a test macro call for each
    // of 16 million pixels.
    int differ = 0;
    for (int i = 0; i < 1 << 24; ++i) {
        const uchar* p = all.ptr<uchar>(i >> 12, i & 4095);
        differ += imaging::luminanceOf(p[0], p[1], p[2]) != gray.at<uchar>(i >> 12, i & 4095);
    }
    QCOMPARE(differ, 0);
}

void TestAids::histogramCountsEqualAPlainCount_data() {
    QTest::addColumn<cv::Mat>("frame");
    const cv::Size small(160, 120);
    const cv::Size large(1283, 721);  // sampled with a step above 1, odd both ways
    QTest::newRow("flat 0") << cv::Mat(small, CV_8UC3, cv::Scalar::all(0));
    QTest::newRow("flat 255") << cv::Mat(large, CV_8UC3, cv::Scalar::all(255));
    QTest::newRow("flat colour") << cv::Mat(large, CV_8UC3, cv::Scalar(10, 200, 90));
    QTest::newRow("two levels") << twoLevels(large, 500, 0, 255);
    QTest::newRow("two levels small") << twoLevels(small, 33, 40, 250);
    QTest::newRow("random") << randomFrame(small, CV_8UC3, 1);
    QTest::newRow("random large") << randomFrame(large, CV_8UC3, 2);
    QTest::newRow("random one pixel wide") << randomFrame({1, 999}, CV_8UC3, 3);
    QTest::newRow("random odd width") << randomFrame({333, 187}, CV_8UC3, 4);
    QTest::newRow("random at buffer end") << atBufferEnd(randomFrame({641, 480}, CV_8UC3, 5));
    QTest::newRow("gray random") << randomFrame(large, CV_8UC1, 6);
    QTest::newRow("gray at buffer end") << atBufferEnd(randomFrame({331, 77}, CV_8UC1, 7));
    QTest::newRow("photograph 4K") << testimages::realisticFrame();
}

void TestAids::histogramCountsEqualAPlainCount() {
    QFETCH(cv::Mat, frame);
    const imaging::Histogram h = imaging::histogram(frame);
    // The reference below samples with the step the histogram reports, so that step is first tied
    // to `histogramStep`; otherwise a wrong step would be followed by both sides and go unnoticed.
    QCOMPARE(h.step, imaging::histogramStep(frame.size()));
    const reference::Counts expected = reference::histogram(frame, h.step);
    QCOMPARE(std::uint64_t{h.samples}, expected.samples);
    // A colour frame yields four sets of counts, one more than its channels, and a gray frame a
    // single one.
    QCOMPARE(h.channels, frame.channels() == 3 ? 4 : 1);
    for (int c = 0; c < h.channels; ++c) {
        for (int v = 0; v < 256; ++v) {
            QVERIFY2(h.counts[static_cast<std::size_t>(c)][static_cast<std::size_t>(v)] ==
                         expected.counts[static_cast<std::size_t>(c)][static_cast<std::size_t>(v)],
                     qPrintable(QStringLiteral("channel %1 value %2").arg(c).arg(v)));
        }
    }
}

void TestAids::sharesAtTheEndsAreExactForTheSample() {
    // 1283 columns sampled every `step` from step / 2: the first `split` columns are black.
    const cv::Size size(1283, 721);
    const int step = imaging::histogramStep(size);
    // With a step of 1 the sample would be the whole frame and the arithmetic below would prove
    // nothing about sampling.
    QVERIFY(step > 1);
    const int split = 500;
    const imaging::Histogram h = imaging::histogram(twoLevels(size, split, 0, 255));
    // Counts the positions step / 2, step / 2 + step, ... below the limit, a division rounded up.
    // At a step of 3 they start at 1: across is 1284 / 3 = 428, down 722 / 3 = 240, and dark 501 /
    // 3 = 167, the last dark column being 499.
    const int across = (size.width - step / 2 + step - 1) / step;
    const int down = (size.height - step / 2 + step - 1) / step;
    const int dark = (split - step / 2 + step - 1) / step;
    QCOMPARE(h.samples, static_cast<std::uint32_t>(across * down));
    for (int c = 0; c < 4; ++c) {
        const imaging::ChannelSummary s = imaging::summarise(h, c);
        QCOMPARE(s.shareAt0, static_cast<double>(dark * down) / (across * down));
        QCOMPARE(s.shareAt255, static_cast<double>((across - dark) * down) / (across * down));
        QCOMPARE(s.maximum, 255);
        // Black samples add nothing to the sum and `down` cancels, leaving the share of white
        // columns. At a step of 3 that is 255 * 261 / 428, about 155.5.
        QCOMPARE(s.mean, 255.0 * (across - dark) / across);
    }
    // The three colour values differ, so a mixed-up channel shows: index 3 must give 11, the last
    // value of the pixel, not 3 or 7.
    const imaging::ChannelSummary flat =
        imaging::summarise(imaging::histogram(cv::Mat(size, CV_8UC3, cv::Scalar(3, 7, 11))), 3);
    QCOMPARE(flat.mean, 11.0);
    QCOMPARE(flat.maximum, 11);
    QCOMPARE(flat.shareAt0, 0.0);
    QCOMPARE(flat.shareAt255, 0.0);
}

void TestAids::sampleHoldsAtMostTheBudgetAtEverySize() {
    for (const cv::Size size :
         {cv::Size(160, 120), cv::Size(362, 362), cv::Size(363, 363), cv::Size(1920, 1080),
          cv::Size(3840, 2160), cv::Size(7680, 4320), cv::Size(200000, 1), cv::Size(1, 200000)}) {
        const int step = imaging::histogramStep(size);
        // The same rounded-up count as in the test above, for a step of s. The divisions are
        // whole-number ones; only the product is floating point.
        const auto count = [&size](int s) {
            return static_cast<double>((size.width - s / 2 + s - 1) / s) *
                   ((size.height - s / 2 + s - 1) / s);
        };
        QVERIFY2(count(step) <= imaging::histogramBudget, qPrintable(QString::number(step)));
        // The smallest such step: one less would hold too many.
        if (step > 1) QVERIFY(count(step - 1) > imaging::histogramBudget);
    }
    // Pins the budget from both sides: a step of 8 takes 480 x 270 = 129600 samples, while 7 would
    // take 549 x 309 = 169641.
    QCOMPARE(imaging::histogramStep({3840, 2160}), 8);
}

// An empty frame, one of 16 bits and one of four channels must come back as empty results, not as
// an error or as numbers from misread pixels.
void TestAids::framesTheAidsCannotReadGiveNothing() {
    for (const cv::Mat& frame : {cv::Mat(), cv::Mat(20, 20, CV_16UC3, cv::Scalar::all(9)),
                                 cv::Mat(20, 20, CV_8UC4, cv::Scalar::all(9))}) {
        const imaging::FrameAids aids = imaging::frameAids(frame, {}, true);
        QCOMPARE(aids.histogram.channels, 0);
        QCOMPARE(aids.focus.pixels, std::uint64_t{0});
        QVERIFY(!aids.star);
        // Channel 0 does not exist in this histogram and there are no samples to divide by; the
        // mean must still be 0, not a NaN.
        QCOMPARE(imaging::summarise(aids.histogram, 0).mean, 0.0);
    }
}

// An empty rectangle stands for the centre quarter. The rows vary what the gradient meets at its
// borders: regions inside the frame, regions reaching its edges, and frames with nothing behind
// their last row.
void TestAids::focusScoreEqualsAPlainTenengrad_data() {
    QTest::addColumn<cv::Mat>("frame");
    QTest::addColumn<cv::Rect>("region");
    const cv::Mat photo = testimages::realisticFrame(1280, 720);
    QTest::newRow("random, centre quarter") << randomFrame({160, 120}, CV_8UC3, 1) << cv::Rect();
    QTest::newRow("random, whole frame")
        << randomFrame({161, 121}, CV_8UC3, 2) << cv::Rect(0, 0, 161, 121);
    QTest::newRow("photograph, centre quarter") << photo << cv::Rect();
    QTest::newRow("photograph, whole frame in strips") << photo << cv::Rect(0, 0, 1280, 720);
    // Cut to the frame this leaves columns 1200 to 1279 and rows 0 to 68, so 80 x 69 pixels.
    QTest::newRow("photograph, a corner beyond the frame") << photo << cv::Rect(1200, -30, 200, 99);
    QTest::newRow("photograph, odd region") << photo << cv::Rect(101, 203, 333, 187);
    QTest::newRow("at buffer end")
        << atBufferEnd(randomFrame({331, 200}, CV_8UC3, 3)) << cv::Rect(0, 100, 331, 100);
    QTest::newRow("gray") << randomFrame({640, 480}, CV_8UC1, 4) << cv::Rect(0, 0, 640, 480);
    QTest::newRow("gray at buffer end")
        << atBufferEnd(randomFrame({1001, 600}, CV_8UC1, 5)) << cv::Rect(0, 0, 1001, 600);
}

void TestAids::focusScoreEqualsAPlainTenengrad() {
    QFETCH(cv::Mat, frame);
    QFETCH(cv::Rect, region);
    const imaging::FocusScore score = imaging::focusScore(frame, region);
    // Gives the region really scored, after cutting or falling back. Whether that choice is right
    // is tested separately in `focusRegionIsCutToTheFrameOrTheCentreQuarter`.
    const cv::Rect scored = imaging::focusRegion(frame.size(), region);
    QCOMPARE(score.region, scored);
    const std::vector<cv::Range> strips = imaging::focusStrips(scored);
    // The strips lie in the region, evenly, and hold no more than the budget allows.
    std::uint64_t rows = 0;
    for (std::size_t k = 0; k < strips.size(); ++k) {
        QVERIFY(strips[k].start >= scored.y && strips[k].end <= scored.y + scored.height);
        // In order and without overlap, so no row is scored twice.
        if (k > 0) QVERIFY(strips[k].start >= strips[k - 1].end);
        rows += static_cast<std::uint64_t>(strips[k].size());
    }
    if (strips.size() > 1)
        QVERIFY(rows * static_cast<std::uint64_t>(scored.width) <= imaging::focusBudget);
    // The reference scores the same strips, so a difference here lies in the gradient sums and not
    // in the choice of rows.
    const reference::Score expected =
        reference::tenengrad(frame, scored.x, scored.x + scored.width, strips);
    // Without this, two empty scores would agree and the row would pass without testing anything.
    QVERIFY(expected.pixels > 0);
    QCOMPARE(score.pixels, expected.pixels);
    QCOMPARE(score.score, expected.score);
}

void TestAids::focusRegionIsCutToTheFrameOrTheCentreQuarter() {
    const cv::Size frame(1000, 600);
    // Half the width and half the height, centred: a quarter of the area.
    const cv::Rect quarter(250, 150, 500, 300);
    QCOMPARE(imaging::centreQuarter(frame), quarter);
    QCOMPARE(imaging::focusRegion(frame, {}), quarter);
    QCOMPARE(imaging::focusRegion(frame, {900, 500, 300, 300}), cv::Rect(900, 500, 100, 100));
    QCOMPARE(imaging::focusRegion(frame, {2000, 10, 50, 50}), quarter);  // outside
    // Five columns are too few although 250 pixels remain, while the 8 x 8 region below, with only
    // 64, is kept. The limit is therefore on the sides, not on the area.
    QCOMPARE(imaging::focusRegion(frame, {995, 10, 50, 50}), quarter);   // 5 pixels left
    QCOMPARE(imaging::focusRegion(frame, {10, 20, 8, 8}), cv::Rect(10, 20, 8, 8));
}

void TestAids::scoreFallsStrictlyAsTheBlurGrows() {
    const cv::Mat photo = testimages::realisticFrame(960, 540);
    double before = 0.0;
    for (int k = 0; k <= 10; ++k) {
        const double sigma = 0.5 * k;
        cv::Mat blurred = photo;
        // With an empty kernel size OpenCV derives the kernel from sigma, which must then be above
        // 0; pass 0 skips the blur and only sets the first score to compare with.
        if (k > 0) cv::GaussianBlur(photo, blurred, cv::Size(), sigma);
        const double score = imaging::focusScore(blurred, {}).score;
        if (k > 0) QVERIFY2(score < before, qPrintable(QStringLiteral("sigma %1").arg(sigma)));
        before = score;
    }
}

// Stars of 1.5 pixels and more, as a camera matched to its telescope sees them: on smaller
// ones the pixels' own size adds to the star's (their light is taken as spread evenly over
// each pixel, as SEP takes it), by 6 % at a sigma of 1.2.
void TestAids::halfFluxRadiusOfGaussianStarsIs1_1774SigmaAndAgreesWithSep() {
    // Centres are in pixels with whole numbers at pixel centres, the peak is light above the
    // background, and the noise is a standard deviation in grey levels.
    struct Case {
        double sigma;
        cv::Point2d centre;
        double peak;
        double noise;
    };
    // Peak plus background stays at 220 or below, clear of 255, since the loop requires that no
    // star counts as saturated.
    const std::vector<Case> cases{
        {1.5, {100.3, 99.8}, 180, 0.0},  {1.8, {99.5, 100.5}, 120, 1.5},
        {2.2, {100.0, 100.0}, 200, 0.0}, {3.0, {100.7, 99.1}, 90, 2.0},
        {4.5, {99.2, 100.4}, 150, 1.0},  {6.0, {100.1, 100.9}, 60, 1.5},
        {8.0, {100.5, 99.5}, 40, 1.0},
    };
    QTemporaryDir dir;
    // The script takes six arguments per star: file, width, height, x, y and aperture radius. It
    // prints one line for each, the radius holding half the light and SEP's flag, so one process
    // serves all the stars. The order must match what the loop appends.
    QStringList arguments{
        "-c",
        "import sys, numpy, sep\n"
        "a = sys.argv[1:]\n"
        "for i in range(0, len(a), 6):\n"
        "    p, w, h, x, y, r = a[i], int(a[i+1]), int(a[i+2]), "
        "float(a[i+3]), float(a[i+4]), float(a[i+5])\n"
        "    d = numpy.fromfile(p, dtype='<f4').reshape(h, w).astype(numpy.float64)\n"
        "    f, flag = sep.flux_radius(d, [x], [y], [r], 0.5, subpix=5)\n"
        "    print(repr(float(f[0])), int(flag[0]))\n"};
    std::vector<double> ours;
    const double background = 20.0;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const cv::Mat frame =
            gaussianStar({200, 200}, c.centre, c.sigma, c.peak, background, c.noise, int(k) + 1);
        const imaging::StarSize s = imaging::measureStar(frame, {0, 0, 200, 200});
        QCOMPARE(s.outcome, imaging::StarOutcome::star);
        QVERIFY(!s.saturated);
        QVERIFY2(std::abs(s.centre.x - c.centre.x) < 0.1 && std::abs(s.centre.y - c.centre.y) < 0.1,
                 qPrintable(QStringLiteral("sigma %1: centre %2 %3")
                                .arg(c.sigma)
                                .arg(s.centre.x)
                                .arg(s.centre.y)));
        // A Gaussian holds 1 - exp(-r² / (2 sigma²)) of its light within r. That is one half at r
        // = sigma * sqrt(2 ln 2) = 1.1774 sigma: 3.53 pixels for a sigma of 3.
        const double expected = 1.1774 * c.sigma;
        QVERIFY2(
            std::abs(s.hfr - expected) <= 0.05 * expected,
            qPrintable(
                QStringLiteral("sigma %1: %2, expected %3").arg(c.sigma).arg(s.hfr).arg(expected)));
        ours.push_back(s.hfr);
        // The same pixels for SEP, with the background it does not estimate here taken off,
        // measured at our centre within our aperture.
        cv::Mat gray;
        cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
        cv::Mat1f light;
        // Subtracted in floating point, so pixels that noise took below the background stay
        // negative; clipping them to 0 would add light to the star.
        gray.convertTo(light, CV_32F, 1.0, -background);
        const QString file = dir.filePath(QStringLiteral("star%1.f32").arg(k));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // Python reads it. Writing it in one piece relies on the fresh matrix having no gaps
        // between rows, and the script expects little-endian floats.
        std::ofstream(file.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(light.data),
                   static_cast<std::streamsize>(light.total() * sizeof(float)));
        // 17 significant digits carry a double through text unchanged, so SEP measures at exactly
        // our centre and aperture.
        arguments << file << "200"
                  << "200" << QString::number(s.centre.x, 'g', 17)
                  << QString::number(s.centre.y, 'g', 17) << QString::number(s.aperture, 'g', 17);
    }
    QProcess sep;
    sep.start(QStringLiteral("/usr/bin/python3"), arguments);
    // Also false when the program could not be started. `dir` must live until here, as it removes
    // the star files when it goes.
    QVERIFY(sep.waitForFinished(60000));
    QVERIFY2(sep.exitCode() == 0, sep.readAllStandardError().constData());
    // Trimming drops the last line break, which would otherwise split off an empty extra line and
    // upset the count below.
    const QStringList lines = QString::fromUtf8(sep.readAllStandardOutput()).trimmed().split('\n');
    QCOMPARE(lines.size(), static_cast<qsizetype>(cases.size()));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const QStringList parts = lines[static_cast<qsizetype>(k)].split(' ');
        QCOMPARE(parts.value(1), QStringLiteral("0"));  // SEP's flag: nothing amiss
        const double theirs = parts.value(0).toDouble();
        // Tighter than the 5 % allowed against the formula, because both sides measure the same
        // rounded, noisy pixels.
        QVERIFY2(std::abs(ours[k] - theirs) <= 0.02 * theirs,
                 qPrintable(QStringLiteral("sigma %1: ours %2, SEP %3")
                                .arg(cases[k].sigma)
                                .arg(ours[k])
                                .arg(theirs)));
    }
}

void TestAids::starOutcomesNameWhatTheRegionHolds_data() {
    QTest::addColumn<cv::Mat>("frame");
    QTest::addColumn<cv::Rect>("region");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("saturated");
    QTest::addColumn<double>("hfr");  // 0: not measured
    const cv::Size size(300, 200);
    const cv::Rect whole(0, 0, 300, 200);
    cv::Mat noise(size, CV_8UC3);
    cv::RNG(3).fill(noise, cv::RNG::NORMAL, 30, 3);
    QTest::newRow("noise only") << noise << whole << int(imaging::StarOutcome::faint) << false
                                << 0.0;
    // A clone, because the row above shares its pixels with `noise`: drawing there would put the
    // planet into the noise-only case too.
    cv::Mat planet = noise.clone();
    cv::circle(planet, {150, 100}, 60, cv::Scalar::all(200), cv::FILLED);
    QTest::newRow("a planet") << planet << whole << int(imaging::StarOutcome::extended) << false
                              << 0.0;
    // Larger than the window around its brightest point, with darker belts across it.
    cv::Mat big(cv::Size(900, 600), CV_8UC3);
    cv::RNG(4).fill(big, cv::RNG::NORMAL, 15, 3);
    cv::circle(big, {450, 300}, 170, cv::Scalar::all(170), cv::FILLED);
    // Seven belts, from y = 160 to 400, wider than the disc and so running past its sides into the
    // sky. The spot drawn next spans rows 297 to 303, between two belts, and is the brightest part
    // of the disc.
    for (int y = 160; y < 440; y += 40)
        cv::rectangle(big, cv::Rect(250, y, 400, 14), cv::Scalar::all(120), cv::FILLED);
    cv::circle(big, {450, 300}, 3, cv::Scalar::all(210), cv::FILLED);
    QTest::newRow("a planet larger than the window")
        << big << cv::Rect(0, 0, 900, 600) << int(imaging::StarOutcome::extended) << false << 0.0;
    // The centre is 1.5 pixels from the first column, less than one sigma, so much of the star's
    // light falls outside the frame.
    QTest::newRow("a star at the edge") << gaussianStar(size, {1.5, 100}, 2.0, 150, 20) << whole
                                        << int(imaging::StarOutcome::edge) << false << 0.0;
    // Clipped to 255 within about 2.7 pixels of the centre. It still counts as a star, but the 0
    // leaves its radius unchecked.
    QTest::newRow("a saturated star") << gaussianStar(size, {150, 100}, 2.0, 600, 20) << whole
                                      << int(imaging::StarOutcome::star) << true << 0.0;
    // Two stars: the region chooses the fainter one.
    cv::Mat two = gaussianStar(size, {60, 100}, 1.5, 200, 20);
    // Made on a background of 0, since the sum below would otherwise raise the sky from 20 to 40.
    cv::Mat other = gaussianStar(size, {230, 90}, 3.0, 90, 0);
    cv::add(two, other, two);
    QTest::newRow("the star in the region")
        << two << cv::Rect(180, 40, 100, 100) << int(imaging::StarOutcome::star) << false
        << 1.1774 * 3.0;
    // The region lies wholly beyond the 300 columns. Here that gives no star, whereas
    // `focusRegion` falls back to the centre quarter.
    QTest::newRow("no region") << noise << cv::Rect(400, 0, 10, 10)
                               << int(imaging::StarOutcome::none) << false << 0.0;
}

void TestAids::starOutcomesNameWhatTheRegionHolds() {
    QFETCH(cv::Mat, frame);
    QFETCH(cv::Rect, region);
    QFETCH(int, outcome);
    QFETCH(bool, saturated);
    QFETCH(double, hfr);
    const imaging::StarSize s = imaging::measureStar(frame, region);
    QCOMPARE(int(s.outcome), outcome);
    QCOMPARE(s.saturated, saturated);
    // Rows with a radius of 0 check only the outcome and the saturation flag.
    if (hfr > 0.0) {
        QVERIFY2(std::abs(s.hfr - hfr) <= 0.05 * hfr, qPrintable(QString::number(s.hfr)));
        // The centre must be in the frame's coordinates: one counted from the region's corner at
        // (180, 40) would land near (50, 50), outside the region.
        QVERIFY(region.contains(cv::Point(cvRound(s.centre.x), cvRound(s.centre.y))));
    }
}

// Runs without an application object; the blocking wait on the Python process needs no event loop.
QTEST_APPLESS_MAIN(TestAids)
#include "tst_aids.moc"
