#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "imaging/runningmean.h"
#include "reference/reference_averaging.h"
#include "reference/testimages.h"

using testimages::identical;

namespace {

enum class Pattern { Random, AllMax, Extremes };

// Frame number `index` of a deterministic sequence.
cv::Mat makeFrame(cv::Size size, int channels, Pattern pattern, int index) {
    cv::Mat frame(size, CV_8UC(channels));
    cv::RNG rng(1000 + index);
    switch (pattern) {
        case Pattern::Random:
            rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
            break;
        case Pattern::AllMax:
            frame.setTo(cv::Scalar::all(255));
            break;
        case Pattern::Extremes:
            // mostly 255 with some 0, so the sum climbs to its top and drops back
            rng.fill(frame, cv::RNG::UNIFORM, 0, 8);
            frame = frame > 0;
            break;
    }
    return frame;
}

// Switches OpenCV's optimisations, and with them the wide vector kernels, for one scope.
class OptimizedScope {
public:
    explicit OptimizedScope(bool on) : before(cv::useOptimized()) { cv::setUseOptimized(on); }
    ~OptimizedScope() { cv::setUseOptimized(before); }
    OptimizedScope(const OptimizedScope&) = delete;
    OptimizedScope& operator=(const OptimizedScope&) = delete;

private:
    bool before;
};

// The hidden ring matches the reference's queue, oldest first.
void compareBuffers(const imaging::RunningMean& mean, const reference::RunningMean& ref) {
    QCOMPARE(mean.count(), static_cast<int>(ref.frames.size()));
    for (int i = 0; i < mean.count(); ++i) QVERIFY(identical(mean.frame(i), ref.frames[i]));
}

}  // namespace

Q_DECLARE_METATYPE(Pattern)

class TestAveraging : public QObject {
    Q_OBJECT

private slots:
    void meanMatchesTheReferenceThroughFillingFreezeAndSliding_data();
    void meanMatchesTheReferenceThroughFillingFreezeAndSliding();
    void everyPossibleSumDividesExactly_data();
    void everyPossibleSumDividesExactly();
    void framesEndingWithTheirBufferAreReadOnlyInside();
    void meanOf100And101IsTruncatedTo100();
    void countOfOneShowsTheNewestFrame();
    void startsAfreshWhenThereIsNothingToGoOnFrom_data();
    void startsAfreshWhenThereIsNothingToGoOnFrom();
    void bufferFollowsACountChangedWithoutReset();
    void returnedFramesAreSeparateFromInputAndFromEachOther();
    void noisyPhotographSequenceMatchesTheReference();
};

void TestAveraging::meanMatchesTheReferenceThroughFillingFreezeAndSliding_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Pattern>("pattern");
    QTest::addColumn<bool>("view");  // the input is a view into a larger frame

    const QSize small(37, 23);
    for (int n : {1, 2, 3, 20, 257, 258, 300, 1000}) {
        QTest::addRow("N=%d random", n) << n << small << Pattern::Random << false;
        QTest::addRow("N=%d all 255", n) << n << small << Pattern::AllMax << false;
    }
    QTest::addRow("N=257 extremes") << 257 << small << Pattern::Extremes << false;
    QTest::addRow("N=300 extremes") << 300 << small << Pattern::Extremes << false;
    // large enough to be split over threads and to run the vector code
    QTest::addRow("N=20 random, wide frame") << 20 << QSize(301, 157) << Pattern::Random << false;
    QTest::addRow("N=300 random, wide frame") << 300 << QSize(301, 157) << Pattern::Random << false;
    QTest::addRow("N=20 random, view") << 20 << QSize(301, 157) << Pattern::Random << true;
}

void TestAveraging::meanMatchesTheReferenceThroughFillingFreezeAndSliding() {
    QFETCH(int, n);
    QFETCH(QSize, size);
    QFETCH(Pattern, pattern);
    QFETCH(bool, view);

    // both kernels: the widest the processor has, and the baseline one
    for (const bool optimized : {true, false}) {
        const OptimizedScope scope(optimized);
        imaging::RunningMean mean;
        reference::RunningMean ref;
        const cv::Size cvsize(size.width(), size.height());
        // through the filling phase, the N-th pass and well into sliding
        const int passes = 2 * n + 40;
        for (int k = 0; k < passes; ++k) {
            cv::Mat frame = makeFrame(cvsize, 3, pattern, k);
            if (view) {
                cv::Mat big(cvsize.height + 4, cvsize.width + 5, CV_8UC3, cv::Scalar::all(7));
                frame.copyTo(big(cv::Rect(3, 1, cvsize.width, cvsize.height)));
                frame = big(cv::Rect(3, 1, cvsize.width, cvsize.height));
                QVERIFY(!frame.isContinuous());
            }
            const cv::Mat got = mean.step(frame, k, n);
            const cv::Mat want = ref.step(frame, k, n);
            QVERIFY2(identical(got, want),
                     qPrintable(QStringLiteral("pass %1, optimized %2").arg(k).arg(optimized)));
            QCOMPARE(mean.count(), std::min(k + 1, n));
            QCOMPARE(mean.sum().depth(), n > 257 ? CV_32S : CV_16U);
        }
        compareBuffers(mean, ref);
        if (pattern == Pattern::AllMax) {
            cv::Mat wide;
            mean.sum().convertTo(wide, CV_32S);
            QCOMPARE(cv::norm(wide, cv::NORM_INF), 255.0 * n);  // past 65535 for N > 257
        }
    }
}

// A ring of N frames whose sums after d passes take every value from 0 to 255 * d, so every
// division the mean can ever need is checked against plain integer division.
void TestAveraging::everyPossibleSumDividesExactly_data() {
    QTest::addColumn<int>("n");
    QTest::newRow("16-bit sums, N=257") << 257;
    QTest::newRow("32-bit sums, N=300") << 300;
}

void TestAveraging::everyPossibleSumDividesExactly() {
    QFETCH(int, n);
    const int values = 255 * n + 1;
    cv::Mat position(1, values, CV_32S);
    for (int p = 0; p < values; ++p) position.at<int>(p) = p;

    for (const bool optimized : {true, false}) {
        const OptimizedScope scope(optimized);
        imaging::RunningMean mean;
        for (int j = 0; j < n; ++j) {
            // pass j adds clamp(p - 255 j, 0, 255): the sum after d passes is min(p, 255 d)
            cv::Mat frame;
            cv::Mat shifted = position - 255 * j;
            shifted.convertTo(frame, CV_8U);  // saturates to 0..255
            const cv::Mat got = mean.step(frame, j, n);
            const int d = j + 1;
            for (int p = 0; p < values; ++p) {
                const int want = std::min(p, 255 * d) / d;
                if (got.at<uint8_t>(p) != want)
                    QFAIL(qPrintable(QStringLiteral("sum %1 over %2 frames gave %3, not %4")
                                         .arg(std::min(p, 255 * d))
                                         .arg(d)
                                         .arg(got.at<uint8_t>(p))
                                         .arg(want)));
            }
        }
    }
}

// Frames over buffers of exactly their size, as a driver hands them over: the sanitizer
// builds report any read past the last byte.
void TestAveraging::framesEndingWithTheirBufferAreReadOnlyInside() {
    for (const bool optimized : {true, false}) {
        const OptimizedScope scope(optimized);
        for (int width = 1; width <= 40; ++width) {
            for (const int height : {1, 3}) {
                imaging::RunningMean mean;
                reference::RunningMean ref;
                for (int k = 0; k < 7; ++k) {
                    const cv::Mat source =
                        makeFrame(cv::Size(width, height), 3, Pattern::Random, k);
                    auto bytes = std::make_unique<uchar[]>(source.total() * 3);
                    const cv::Mat frame(height, width, CV_8UC3, bytes.get());
                    source.copyTo(frame);
                    QVERIFY2(identical(mean.step(frame, k, 3), ref.step(frame, k, 3)),
                             qPrintable(QStringLiteral("%1 x %2, pass %3, optimized %4")
                                            .arg(width)
                                            .arg(height)
                                            .arg(k)
                                            .arg(optimized)));
                }
            }
        }
    }
}

void TestAveraging::meanOf100And101IsTruncatedTo100() {
    imaging::RunningMean mean;
    mean.step(cv::Mat(5, 7, CV_8UC3, cv::Scalar::all(100)), 0, 2);
    const cv::Mat got = mean.step(cv::Mat(5, 7, CV_8UC3, cv::Scalar::all(101)), 1, 2);
    QVERIFY(identical(got, cv::Mat(5, 7, CV_8UC3, cv::Scalar::all(100))));
}

void TestAveraging::countOfOneShowsTheNewestFrame() {
    imaging::RunningMean mean;
    for (int k = 0; k < 6; ++k) {
        const cv::Mat frame = makeFrame(cv::Size(300, 250), 3, Pattern::Random, k);
        QVERIFY(identical(mean.step(frame, k, 1), frame));
        QCOMPARE(mean.count(), 1);
    }
}

void TestAveraging::startsAfreshWhenThereIsNothingToGoOnFrom_data() {
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("history");  // passes made before, at the first size
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("channels");

    const QSize same(41, 29);
    QTest::newRow("k=0 while sliding") << 0 << 30 << same << 3;
    QTest::newRow("k=0 while filling") << 0 << 5 << same << 3;
    QTest::newRow("k>0 on a new run (no buffer)") << 25 << 0 << same << 3;
    QTest::newRow("k>0 after a size change") << 25 << 25 << QSize(40, 29) << 3;
    QTest::newRow("k>0 after a change of channels") << 25 << 25 << same << 1;
}

void TestAveraging::startsAfreshWhenThereIsNothingToGoOnFrom() {
    QFETCH(int, k);
    QFETCH(int, history);
    QFETCH(QSize, size);
    QFETCH(int, channels);

    const int n = 20;
    imaging::RunningMean mean;
    for (int j = 0; j < history; ++j)
        mean.step(makeFrame(cv::Size(41, 29), 3, Pattern::Random, j), j, n);
    const cv::Mat frame =
        makeFrame(cv::Size(size.width(), size.height()), channels, Pattern::Random, 99);
    QVERIFY(identical(mean.step(frame, k, n), frame));
    QVERIFY(mean.restarted());
    QCOMPARE(mean.count(), 1);

    // and it goes on filling from there
    reference::RunningMean ref;
    ref.step(frame, 0, n);
    for (int j = 1; j < 2 * n; ++j) {
        const cv::Mat next =
            makeFrame(cv::Size(size.width(), size.height()), channels, Pattern::Random, 100 + j);
        QVERIFY(identical(mean.step(next, k + j, n), ref.step(next, j, n)));
        QVERIFY(!mean.restarted());
        QCOMPARE(mean.count(), std::min(j + 1, n));
    }
}

// The window resets the pass count with every new count, but a count changed in between
// must still never leave more than N frames in the buffer, and sums that outgrow 16 bits
// must widen.
void TestAveraging::bufferFollowsACountChangedWithoutReset() {
    struct Phase {
        int n;
        int passes;
    };
    const Phase phases[] = {{20, 45}, {5, 12}, {30, 50}, {300, 320}, {258, 20}, {10, 30}, {1, 3}};
    imaging::RunningMean mean;
    reference::RunningMean ref;
    int k = 0;
    for (const Phase& phase : phases) {
        for (int j = 0; j < phase.passes; ++j, ++k) {
            const cv::Mat frame = makeFrame(cv::Size(23, 11), 3, Pattern::Extremes, k);
            QVERIFY2(identical(mean.step(frame, k, phase.n), ref.step(frame, k, phase.n)),
                     qPrintable(QStringLiteral("pass %1, N=%2").arg(k).arg(phase.n)));
            QVERIFY(mean.count() <= phase.n);
        }
        compareBuffers(mean, ref);
    }
}

void TestAveraging::returnedFramesAreSeparateFromInputAndFromEachOther() {
    imaging::RunningMean mean;
    std::vector<cv::Mat> inputs, results, copies;
    for (int k = 0; k < 8; ++k) {
        inputs.push_back(makeFrame(cv::Size(64, 48), 3, Pattern::Random, k));
        results.push_back(mean.step(inputs.back(), k, 3));
        copies.push_back(results.back().clone());
    }
    for (size_t i = 0; i < results.size(); ++i) {
        for (const cv::Mat& in : inputs) QVERIFY(results[i].data != in.data);
        for (size_t j = 0; j < i; ++j) QVERIFY(results[i].data != results[j].data);
        // later passes left every result that is still held alone
        QVERIFY(identical(results[i], copies[i]));
    }
    // drawing into a result or changing an input does not reach the running mean
    results.back().setTo(cv::Scalar::all(0));
    inputs.back().setTo(cv::Scalar::all(0));
    reference::RunningMean ref;
    for (int k = 5; k < 8; ++k)
        ref.step(makeFrame(cv::Size(64, 48), 3, Pattern::Random, k), k - 5, 3);
    const cv::Mat next = makeFrame(cv::Size(64, 48), 3, Pattern::Random, 8);
    QVERIFY(identical(mean.step(next, 8, 3), ref.step(next, 3, 3)));
    // a result that is let go may be reused, but never one that is still held
    const cv::Mat held = mean.step(next, 9, 3);
    const cv::Mat heldcopy = held.clone();
    results.clear();
    for (int k = 10; k < 14; ++k) {
        const cv::Mat other = mean.step(next, k, 3);
        QVERIFY(other.data != held.data);
    }
    QVERIFY(identical(held, heldcopy));
}

void TestAveraging::noisyPhotographSequenceMatchesTheReference() {
    const cv::Mat photo = testimages::realisticFrame(641, 481);
    const int n = 20;
    imaging::RunningMean mean;
    reference::RunningMean ref;
    cv::Mat noise(photo.size(), CV_16SC3);
    for (int k = 0; k < 3 * n; ++k) {
        cv::RNG rng(7 * k + 1);
        rng.fill(noise, cv::RNG::NORMAL, 0, 6);
        cv::Mat frame;
        cv::add(photo, noise, frame, cv::noArray(), CV_8U);
        QVERIFY2(identical(mean.step(frame, k, n), ref.step(frame, k, n)),
                 qPrintable(QStringLiteral("pass %1").arg(k)));
    }
    // the mean of 20 noisy frames is closer to the photograph than any one of them
    cv::Mat last;
    cv::add(photo, noise, last, cv::noArray(), CV_8U);
    const cv::Mat got = mean.step(last, 3 * n, n);
    QVERIFY(cv::norm(got, photo, cv::NORM_L2) < 0.5 * cv::norm(last, photo, cv::NORM_L2));
}

QTEST_GUILESS_MAIN(TestAveraging)
#include "tst_averaging.moc"
