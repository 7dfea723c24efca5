// Recording speed: how many frames per second the XVID encoder takes at 3840 x 2160 and
// 1920 x 1080 on camera-like frames, through the recorder's writer thread, through our bare
// writer on the calling thread and through OpenCV's writer (the one recordings used before,
// for comparison); and the capture loop's passes per second with the simulated camera,
// recording and not. Each encoder case also reports its processor time per frame.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <ctime>
#include <functional>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "camwin.h"
#include "devices/aviwriter.h"
#include "devices/devicefactory.h"
#include "devices/videorecorder.h"
#include "everystep.h"
#include "guibenchmain.h"
#include "hostwindow.h"
#include "reference/testimages.h"
#include "ui_camcom_gui.h"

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

// The whole process's processor time per frame since `start`, all threads.
void cpuPerFrame(benchmark::State& state, std::clock_t start) {
    state.counters["cpu_ms_per_frame"] = 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC /
                                         double(state.iterations() * framesPerRun);
}

// One recording of framesPerRun frames per iteration, from opening to the finished file.
void recorderRun(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto& run = frames(width, height);
    QTemporaryDir dir;
    const std::string file = dir.filePath("bench.avi").toStdString();
    const std::clock_t cpu = std::clock();
    for (auto _ : state) {
        devices::VideoRecorder recorder;
        if (!recorder.open(file, 20.0, cv::Size(width, height))) {
            state.SkipWithError("cannot open the video");
            return;
        }
        for (int i = 0; i < framesPerRun; ++i) recorder.push(run[i % run.size()]);
        recorder.stop();
    }
    state.SetItemsProcessed(state.iterations() * framesPerRun);
    cpuPerFrame(state, cpu);
}

void directRun(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto& run = frames(width, height);
    QTemporaryDir dir;
    const std::string file = dir.filePath("bench.avi").toStdString();
    const std::clock_t cpu = std::clock();
    for (auto _ : state) {
        devices::AviWriter writer;
        if (!writer.open(file, 20.0, cv::Size(width, height))) {
            state.SkipWithError("cannot open the video");
            return;
        }
        for (int i = 0; i < framesPerRun; ++i) writer.write(*run[i % run.size()]);
        writer.finish();
    }
    state.SetItemsProcessed(state.iterations() * framesPerRun);
    cpuPerFrame(state, cpu);
}

void opencvRun(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto& run = frames(width, height);
    QTemporaryDir dir;
    const std::string file = dir.filePath("bench.avi").toStdString();
    const std::clock_t cpu = std::clock();
    for (auto _ : state) {
        cv::VideoWriter writer(file, cv::CAP_FFMPEG, xvid, 20.0, cv::Size(width, height));
        for (int i = 0; i < framesPerRun; ++i) writer.write(*run[i % run.size()]);
        writer.release();
    }
    state.SetItemsProcessed(state.iterations() * framesPerRun);
    cpuPerFrame(state, cpu);
}

// One file kept open: each iteration is framesPerRun frames after ten that warm the encoder
// up (its first frames allocate its pictures), the cost of a long recording.
void steadyRun(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto& run = frames(width, height);
    QTemporaryDir dir;
    devices::AviWriter writer;
    if (!writer.open(dir.filePath("bench.avi").toStdString(), 20.0, cv::Size(width, height))) {
        state.SkipWithError("cannot open the video");
        return;
    }
    for (int i = 0; i < 10; ++i) writer.write(*run[i % run.size()]);
    const std::clock_t cpu = std::clock();
    for (auto _ : state) {
        for (int i = 0; i < framesPerRun; ++i) writer.write(*run[i % run.size()]);
    }
    state.SetItemsProcessed(state.iterations() * framesPerRun);
    cpuPerFrame(state, cpu);
    writer.finish();
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({3840, 2160})->Args({1920, 1080});
    b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

// Lets the GUI thread run, as its event loop would, until `done` holds; false after a minute.
bool rununtil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// The capture loop with a simulated camera of the given size at its 30 frames per second,
// the live view full screen and processing off, or every processing step on with gray and
// the overlay; one iteration is 30 passes. Recording writes every pass.
void loopRate(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const bool recording = state.range(2) != 0;
    const bool processing = state.range(3) != 0;
    constexpr int passes = 30;

    QTemporaryDir dir;
    const QString oldcwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    auto sim = std::make_shared<devices::SimulatedDevices>();
    sim->cameras->setMaxSize(cv::Size(width, height));
    Fakeparentwin host;
    host.devices = sim;
    {
        camwin w(0, &host);
        // The loop's passes: the camera's frames go to the capture thread whatever the loop does.
        const auto delivered = [&] { return w.passes.load(); };
        const bool started =
            rununtil([&] { return w.ui->pushButton_comconnect->isEnabled(); }) &&
            (w.ui->pushButton_comconnect->click(),
             rununtil([&] { return w.ui->pushButton_comconnect->text() == "disconnect"; })) &&
            rununtil([&] { return delivered() > 5; });
        if (!started) {
            state.SkipWithError("the simulated camera did not start");
        } else {
            if (processing) tickEveryStep(*w.ui);
            if (recording) w.ui->pushButton_record->click();
            const auto warm = delivered();
            rununtil([&] { return delivered() >= warm + 10; });
            // The whole process's processor time (all threads, the simulated camera's
            // included): unlike the pass rate, it does not depend on what else runs.
            const std::clock_t cpu = std::clock();
            for (auto _ : state) {
                const auto start = delivered();
                rununtil([&] { return delivered() >= start + passes; });
            }
            state.SetItemsProcessed(state.iterations() * passes);
            state.counters["cpu_ms_per_pass"] = 1000.0 * double(std::clock() - cpu) /
                                                CLOCKS_PER_SEC /
                                                double(state.iterations() * passes);
            if (recording) w.ui->pushButton_record->click();
        }
        w.closeSW();
    }
    QDir::setCurrent(oldcwd);
}

void loopCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "recording", "processing"});
    for (const auto& size : {std::pair{3840, 2160}, std::pair{1920, 1080}}) {
        for (int recording : {0, 1}) b->Args({size.first, size.second, recording, 0});
    }
    // Every step on while recording: no target, two cores are not enough for both.
    b->Args({3840, 2160, 1, 1});
    b->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3);
    b->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(recorderRun)->Name("encoder/recorder")->Apply(sizes);
BENCHMARK(directRun)->Name("encoder/direct")->Apply(sizes);
BENCHMARK(opencvRun)->Name("encoder/opencv")->Apply(sizes);
BENCHMARK(steadyRun)->Name("encoder/steady")->Apply(sizes);
BENCHMARK(loopRate)->Name("loop")->Apply(loopCases);

int main(int argc, char** argv) { return runGuiBenchmarks(argc, argv); }
