// The overlay stage at 3840 x 2160: the frame maximum (its main cost), the information
// block, the measuring line, and the whole step, beside a plain maximum loop and one frame
// copy (the memory floor).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

#include "imaging/measurement.h"
#include "imaging/overlay.h"
#include "reference/testimages.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

const cv::Mat& colourFrame() {
    static const cv::Mat frame = testimages::realisticFrame(kWidth, kHeight);
    return frame;
}

// The same picture without a single 255, so no early stop can help the maximum.
const cv::Mat& unsaturatedFrame() {
    static const cv::Mat frame = [] {
        cv::Mat f;
        cv::min(colourFrame(), cv::Scalar::all(254), f);
        return f;
    }();
    return frame;
}

// Copies enough to spill any cache, visited in turn, for the figures a fresh camera frame
// gives.
const std::vector<cv::Mat>& coldFrames() {
    static const std::vector<cv::Mat> frames = [] {
        std::vector<cv::Mat> v;
        for (int i = 0; i < 8; ++i) v.push_back(unsaturatedFrame().clone());
        return v;
    }();
    return frames;
}

int plainMax(const cv::Mat& frame) {
    int m = 0;
    for (int y = 0; y < frame.rows; ++y) {
        const uchar* row = frame.ptr<uchar>(y);
        for (int i = 0; i < frame.cols * frame.channels(); ++i) m = std::max<int>(m, row[i]);
    }
    return m;
}

void setBytes(benchmark::State& state, const cv::Mat& frame) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(frame.total() * frame.elemSize()));
}

// One pass of the overlay step as the capture loop runs it: info block and a measurement
// in microscope mode.
void overlayPass(cv::Mat& frame) {
    static const std::vector<double> mags{1.0, 10.0};
    static const std::vector<double> focal{1.0, 400.0};
    imaging::InfoValues info{0, 30.0, -8, 50, 12, 1800, 900};
    info.frmSat = imaging::frameSaturation(frame);
    imaging::drawInfoBlock(frame, info);
    const cv::Point first(400, 1500), end(1800, 900);
    imaging::MeasureInputs in;
    in.distance = imaging::pixelDistance(first, end);
    in.measurescale = imaging::scaleMicroscope;
    in.objID = 1;
    in.micobjmags = mags;
    in.telfocal = focal;
    in.pxlen = 2.8;
    imaging::drawMeasurement(frame, first, end, imaging::measureLabel(in));
}

// Every input is built before the timed loop: the statics above are made at their first
// call, which must not be timed.

void BM_OverlayFrameCopy(benchmark::State& state) {
    const cv::Mat& frame = colourFrame();
    cv::Mat dst = frame.clone();
    for (auto _ : state) {
        frame.copyTo(dst);
        benchmark::DoNotOptimize(dst.data);
    }
    setBytes(state, frame);
}

// The real picture holds a 255, so the maximum stops early: bytes per second would mean
// nothing here.
void BM_OverlaySaturation(benchmark::State& state) {
    const cv::Mat& frame = colourFrame();
    for (auto _ : state) benchmark::DoNotOptimize(imaging::frameSaturation(frame));
}

void BM_OverlaySaturationNo255(benchmark::State& state) {
    const cv::Mat& frame = unsaturatedFrame();
    for (auto _ : state) benchmark::DoNotOptimize(imaging::frameSaturation(frame));
    setBytes(state, frame);
}

void BM_OverlaySaturationNo255Cold(benchmark::State& state) {
    const auto& frames = coldFrames();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(imaging::frameSaturation(frames[i]));
        i = (i + 1) % frames.size();
    }
    setBytes(state, unsaturatedFrame());
}

void BM_OverlaySaturationPlainLoop(benchmark::State& state) {
    const cv::Mat& frame = unsaturatedFrame();
    for (auto _ : state) benchmark::DoNotOptimize(plainMax(frame));
    setBytes(state, frame);
}

void BM_OverlayInfoBlock(benchmark::State& state) {
    cv::Mat frame = colourFrame().clone();
    const imaging::InfoValues info{239, 30.0, -8, 50, 12, 1800, 900};
    for (auto _ : state) {
        imaging::drawInfoBlock(frame, info);
        benchmark::DoNotOptimize(frame.data);
    }
}

void BM_OverlayMeasurement(benchmark::State& state) {
    cv::Mat frame = colourFrame().clone();
    for (auto _ : state) {
        imaging::MeasureInputs in;
        in.distance = imaging::pixelDistance({400, 1500}, {1800, 900});
        imaging::drawMeasurement(frame, {400, 1500}, {1800, 900}, imaging::measureLabel(in));
        benchmark::DoNotOptimize(frame.data);
    }
}

void BM_OverlayWholeStep(benchmark::State& state) {
    cv::Mat frame = unsaturatedFrame().clone();
    overlayPass(frame);  // makes the step's own statics
    for (auto _ : state) {
        overlayPass(frame);
        benchmark::DoNotOptimize(frame.data);
    }
}

void BM_OverlayWholeStepCold(benchmark::State& state) {
    std::vector<cv::Mat> frames = coldFrames();
    overlayPass(frames.back());
    std::size_t i = 0;
    for (auto _ : state) {
        overlayPass(frames[i]);
        benchmark::DoNotOptimize(frames[i].data);
        i = (i + 1) % frames.size();
    }
}

void BM_OverlayWholeStepGray(benchmark::State& state) {
    cv::Mat frame;
    cv::extractChannel(unsaturatedFrame(), frame, 1);
    for (auto _ : state) {
        overlayPass(frame);
        benchmark::DoNotOptimize(frame.data);
    }
}

}  // namespace

// Named "overlay/<case>", the plain loop as the maximum's reference, so that the summary
// sets each beside the group's frame copy.
#define OVERLAY_BENCH(fn, name)         \
    BENCHMARK(fn)                       \
        ->Name(name)                    \
        ->Unit(benchmark::kMicrosecond) \
        ->UseRealTime()                 \
        ->Repetitions(9)                \
        ->ReportAggregatesOnly(true)

OVERLAY_BENCH(BM_OverlayFrameCopy, "overlay/frame_copy");
OVERLAY_BENCH(BM_OverlaySaturation, "overlay/saturation_stops_at_255");
OVERLAY_BENCH(BM_OverlaySaturationNo255, "overlay/saturation");
OVERLAY_BENCH(BM_OverlaySaturationNo255Cold, "overlay/saturation_cold");
OVERLAY_BENCH(BM_OverlaySaturationPlainLoop, "overlay/saturation/reference");
OVERLAY_BENCH(BM_OverlayInfoBlock, "overlay/info_block");
OVERLAY_BENCH(BM_OverlayMeasurement, "overlay/measuring_line");
OVERLAY_BENCH(BM_OverlayWholeStep, "overlay/whole_step");
OVERLAY_BENCH(BM_OverlayWholeStepCold, "overlay/whole_step_cold");
OVERLAY_BENCH(BM_OverlayWholeStepGray, "overlay/whole_step_gray");
