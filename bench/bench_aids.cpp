// The exposure and focus aids at 3840 x 2160: the histogram, the focus score over the centre
// quarter, the star's half-flux radius, and the pass's whole share of them, in processor
// time, beside the plain reference counts and one frame copy.
//
// Target: histogram and score together at most 2 ms of processor time a 4K pass
// (aids/histogram_and_score, counter budget_ms). The machine is shared: take the minimum of
// the repetitions (the _min rows), which the other processes disturb least.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/aids.h"
#include "reference/reference_aids.h"
#include "reference/testimages.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr double budgetMs = 2.0;

const cv::Mat& colourFrame() {
    static const cv::Mat frame = testimages::realisticFrame(kWidth, kHeight);
    return frame;
}

// The same picture with a star of sigma 2 near the middle, brighter than anything else, for
// the half-flux radius.
const cv::Mat& starFrame() {
    static const cv::Mat frame = [] {
        cv::Mat f;
        cv::multiply(colourFrame(), cv::Scalar::all(0.3), f);
        const cv::Point2d at(kWidth / 2 + 200.4, kHeight / 2 - 100.7);
        for (int y = -12; y <= 12; ++y) {
            for (int x = -12; x <= 12; ++x) {
                const int px = static_cast<int>(at.x) + x;
                const int py = static_cast<int>(at.y) + y;
                const double d2 = (px - at.x) * (px - at.x) + (py - at.y) * (py - at.y);
                cv::Vec3b& p = f.at<cv::Vec3b>(py, px);
                for (int c = 0; c < 3; ++c)
                    p[c] = cv::saturate_cast<uchar>(p[c] + 200.0 * std::exp(-d2 / 8.0));
            }
        }
        return f;
    }();
    return frame;
}

// Copies enough to spill any cache, visited in turn, as fresh camera frames come.
const std::vector<cv::Mat>& coldFrames() {
    static const std::vector<cv::Mat> frames = [] {
        std::vector<cv::Mat> v;
        for (int i = 0; i < 8; ++i) v.push_back(colourFrame().clone());
        return v;
    }();
    return frames;
}

void budget(benchmark::State& state) { state.counters["budget_ms"] = budgetMs; }

void BM_AidsFrameCopy(benchmark::State& state) {
    const cv::Mat& frame = colourFrame();
    cv::Mat dst = frame.clone();
    for (auto _ : state) {
        frame.copyTo(dst);
        benchmark::DoNotOptimize(dst.data);
    }
}

void BM_AidsHistogram(benchmark::State& state) {
    const cv::Mat& frame = colourFrame();
    for (auto _ : state) benchmark::DoNotOptimize(imaging::histogram(frame).samples);
}

void BM_AidsHistogramReference(benchmark::State& state) {
    const cv::Mat& frame = colourFrame();
    const int step = imaging::histogramStep(frame.size());
    for (auto _ : state) benchmark::DoNotOptimize(reference::histogram(frame, step).samples);
}

void BM_AidsFocusScore(benchmark::State& state) {
    const cv::Mat& frame = colourFrame();
    for (auto _ : state) benchmark::DoNotOptimize(imaging::focusScore(frame, {}).score);
}

void BM_AidsFocusScoreReference(benchmark::State& state) {
    const cv::Mat& frame = colourFrame();
    const cv::Rect region = imaging::centreQuarter(frame.size());
    const std::vector<cv::Range> strips = imaging::focusStrips(region);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            reference::tenengrad(frame, region.x, region.x + region.width, strips).score);
    }
}

void BM_AidsStar(benchmark::State& state) {
    const cv::Mat& frame = starFrame();
    const cv::Rect region = imaging::centreQuarter(frame.size());
    for (auto _ : state) benchmark::DoNotOptimize(imaging::measureStar(frame, region).hfr);
}

// What the capture loop computes on every pass outside telescope mode.
void BM_AidsHistogramAndScore(benchmark::State& state) {
    const cv::Mat& frame = colourFrame();
    for (auto _ : state) benchmark::DoNotOptimize(imaging::frameAids(frame, {}, false).focus.score);
    budget(state);
}

void BM_AidsHistogramAndScoreCold(benchmark::State& state) {
    const auto& frames = coldFrames();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(imaging::frameAids(frames[i], {}, false).focus.score);
        i = (i + 1) % frames.size();
    }
    budget(state);
}

// And in telescope mode, with the star's half-flux radius.
void BM_AidsHistogramScoreAndStar(benchmark::State& state) {
    const cv::Mat& frame = starFrame();
    for (auto _ : state) benchmark::DoNotOptimize(imaging::frameAids(frame, {}, true).focus.score);
    budget(state);
}

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

// Named "aids/<case>", each with the minimum of its repetitions beside mean and median, in
// processor time of the whole process.
#define AIDS_BENCH(fn, name)                 \
    BENCHMARK(fn)                            \
        ->Name(name)                         \
        ->Unit(benchmark::kMicrosecond)      \
        ->MeasureProcessCPUTime()            \
        ->Repetitions(15)                    \
        ->ComputeStatistics("min", smallest) \
        ->ReportAggregatesOnly(true)

AIDS_BENCH(BM_AidsFrameCopy, "aids/frame_copy");
AIDS_BENCH(BM_AidsHistogram, "aids/histogram");
AIDS_BENCH(BM_AidsHistogramReference, "aids/histogram/reference");
AIDS_BENCH(BM_AidsFocusScore, "aids/focus_score");
AIDS_BENCH(BM_AidsFocusScoreReference, "aids/focus_score/reference");
AIDS_BENCH(BM_AidsStar, "aids/star");
AIDS_BENCH(BM_AidsHistogramAndScore, "aids/histogram_and_score");
AIDS_BENCH(BM_AidsHistogramAndScoreCold, "aids/histogram_and_score_cold");
AIDS_BENCH(BM_AidsHistogramScoreAndStar, "aids/histogram_score_and_star");
