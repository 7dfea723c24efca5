// Recording speed: how many frames per second the XVID encoder takes at 3840 x 2160 and
// 1920 x 1080 on camera-like frames, through the recorder's writer thread and through a bare
// writer on the calling thread.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "devices/videorecorder.h"
#include "reference/testimages.h"

namespace {

constexpr int framesPerRun = 20;

// A short run of camera-like frames: the same scene with fresh sensor noise in each, so the
// encoder cannot skip the differences between frames.
const std::vector<std::shared_ptr<const cv::Mat>>& frames(int width, int height) {
    static std::vector<std::shared_ptr<const cv::Mat>> cache;
    static cv::Size cached;
    if (cached != cv::Size(width, height)) {
        cache.clear();
        const cv::Mat base = testimages::realisticFrame(width, height);
        cv::RNG rng(7);
        for (int i = 0; i < 6; ++i) {
            cv::Mat noise(base.size(), CV_16SC3);
            rng.fill(noise, cv::RNG::NORMAL, 0, 3);
            cv::Mat frame;
            cv::add(base, noise, frame, cv::noArray(), CV_8U);
            cache.push_back(std::make_shared<const cv::Mat>(frame));
        }
        cached = cv::Size(width, height);
    }
    return cache;
}

const int xvid = cv::VideoWriter::fourcc('X', 'V', 'I', 'D');

// One recording of framesPerRun frames per iteration, from opening to the finished file.
void recorderRun(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto& run = frames(width, height);
    QTemporaryDir dir;
    const std::string file = dir.filePath("bench.avi").toStdString();
    for (auto _ : state) {
        devices::VideoRecorder recorder;
        if (!recorder.open(file, xvid, 20.0, cv::Size(width, height))) {
            state.SkipWithError("cannot open the video");
            return;
        }
        for (int i = 0; i < framesPerRun; ++i) recorder.push(run[i % run.size()]);
        recorder.stop();
    }
    state.SetItemsProcessed(state.iterations() * framesPerRun);
}

void directRun(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto& run = frames(width, height);
    QTemporaryDir dir;
    const std::string file = dir.filePath("bench.avi").toStdString();
    for (auto _ : state) {
        cv::VideoWriter writer(file, cv::CAP_FFMPEG, xvid, 20.0, cv::Size(width, height));
        for (int i = 0; i < framesPerRun; ++i) writer.write(*run[i % run.size()]);
        writer.release();
    }
    state.SetItemsProcessed(state.iterations() * framesPerRun);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({3840, 2160})->Args({1920, 1080});
    b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(recorderRun)->Name("encoder/recorder")->Apply(sizes);
BENCHMARK(directRun)->Name("encoder/direct")->Apply(sizes);

BENCHMARK_MAIN();
