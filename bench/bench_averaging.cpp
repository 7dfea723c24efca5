// The averaging step at 3840 x 2160 with N = 20, beside the plain reference and beside one
// frame copy. Each benchmark reports "x_clone": its time per pass over the time of one clone
// of a frame, measured alternately with its passes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include <opencv2/core.hpp>

#include "imaging/runningmean.h"
#include "reference/reference_averaging.h"
#include "reference/testimages.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kCount = 20;

// A few camera-like frames: the photograph with fresh sensor noise each.
const std::vector<cv::Mat>& frames() {
    static const std::vector<cv::Mat> all = [] {
        const cv::Mat photo = testimages::realisticFrame(kWidth, kHeight);
        std::vector<cv::Mat> v;
        cv::Mat noise(photo.size(), CV_16SC3);
        for (int i = 0; i < 4; ++i) {
            cv::RNG rng(31 + i);
            rng.fill(noise, cv::RNG::NORMAL, 0, 4);
            cv::Mat frame;
            cv::add(photo, noise, frame, cv::noArray(), CV_8U);
            v.push_back(frame);
        }
        return v;
    }();
    return all;
}

// Times each pass, and after each pass (outside the benchmark's timing) one clone of a frame,
// so that the ratio compares both under the same load of the machine.
class PassClock {
public:
    template <typename F>
    void time(benchmark::State& state, F pass) {
        passSeconds += seconds(pass);
        state.PauseTiming();
        cloneSeconds += seconds([&] {
            cv::Mat copy = frames()[passes % frames().size()].clone();
            benchmark::DoNotOptimize(copy.data);
        });
        state.ResumeTiming();
        ++passes;
    }
    // Time per pass over the time of one clone.
    void report(benchmark::State& state) const {
        state.counters["x_clone"] = cloneSeconds > 0 ? passSeconds / cloneSeconds : 0.0;
    }

private:
    template <typename F>
    static double seconds(F f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double passSeconds = 0.0;
    double cloneSeconds = 0.0;
    size_t passes = 0;
};

void BM_FrameClone(benchmark::State& state) {
    const auto& f = frames();
    PassClock clock;
    size_t i = 0;
    for (auto _ : state) {
        clock.time(state, [&] {
            cv::Mat copy = f[i++ % f.size()].clone();
            benchmark::DoNotOptimize(copy.data);
        });
    }
    clock.report(state);
}

// The memory floor without allocation: a copy into a frame that already exists.
void BM_FrameCopyIntoExisting(benchmark::State& state) {
    const auto& f = frames();
    cv::Mat copy = f[0].clone();
    PassClock clock;
    size_t i = 0;
    for (auto _ : state) {
        clock.time(state, [&] { f[i++ % f.size()].copyTo(copy); });
        benchmark::DoNotOptimize(copy.data);
    }
    clock.report(state);
}

// Filling: passes 0 to N - 1, over and over, into a ring whose memory is already in use (as
// after the first filling of a run; the very first touch of fresh memory is the system's
// page-fault cost, the same for any code that stores N frames).
void BM_AveragingFilling(benchmark::State& state) {
    const auto& f = frames();
    imaging::RunningMean mean;
    cv::Mat shown;
    int k = 0;
    for (; k < 2 * kCount; ++k) shown = mean.step(f[k % f.size()], k, kCount);
    PassClock clock;
    k = 0;
    for (auto _ : state) {
        clock.time(state, [&] { shown = mean.step(f[k % f.size()], k, kCount); });
        k = (k + 1) % kCount;
    }
    clock.report(state);
}

// Sliding: the ring is full, each pass replaces the oldest frame.
void BM_AveragingSliding(benchmark::State& state) {
    const auto& f = frames();
    imaging::RunningMean mean;
    cv::Mat shown;
    int k = 0;
    for (; k < 2 * kCount; ++k) shown = mean.step(f[k % f.size()], k, kCount);
    PassClock clock;
    for (auto _ : state) {
        clock.time(state, [&] { shown = mean.step(f[k % f.size()], k, kCount); });
        ++k;
    }
    clock.report(state);
}

void BM_ReferenceSliding(benchmark::State& state) {
    const auto& f = frames();
    reference::RunningMean mean;
    cv::Mat shown;
    int k = 0;
    for (; k < kCount; ++k) shown = mean.step(f[k % f.size()], k, kCount);
    PassClock clock;
    for (auto _ : state) {
        clock.time(state, [&] { shown = mean.step(f[k % f.size()], k, kCount); });
        ++k;
    }
    clock.report(state);
}

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->MinTime(0.5);
}

}  // namespace

// Named "averaging/<case>", with the copy into an existing frame as the group's floor, so
// that the summary sets each beside it and the sliding pass beside its reference.
BENCHMARK(BM_FrameClone)->Name("averaging/frame_clone")->Apply(configure);
BENCHMARK(BM_FrameCopyIntoExisting)->Name("averaging/frame_copy")->Apply(configure);
BENCHMARK(BM_AveragingFilling)->Name("averaging/filling")->Apply(configure);
BENCHMARK(BM_AveragingSliding)->Name("averaging/sliding")->Apply(configure);
BENCHMARK(BM_ReferenceSliding)
    ->Name("averaging/sliding/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Iterations(4);
