// Raw recording at the camera's full rate: the simulated camera's colour frames, taken by the
// capture thread and written to a SER file on disk, for a minute (ORVANTIS_SER_SECONDS to
// change it; ORVANTIS_SER_FOLDER for the disk, the system's temporary folder by default).
// The camera runs free, as a real one does: frames the capture thread comes too late for are
// lost at the driver and counted as dropped, like those the writer's full queue drops.
//
// Counters:
//   x_camera_rate   frames written per second over the camera's rate: 1.00 when every frame
//                   the camera was asked for reached the file
//   dropped         frames missing from the file: the writer's queue full, or the camera's
//                   (the capture thread too late for them)
//   dropped_queue   of them, those the writer's full queue dropped
//   camera_x        frames the capture thread got per second over the camera's rate
//   disk_mb_s       bytes written per second, in MB
//   cpu_ms_frame    the whole process's processor time per frame written (all threads)
//   queue_peak_mb   the most the writer's queue held, sampled every 10 ms

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include <opencv2/videoio.hpp>

#include "devices/capturethread.h"
#include "devices/serrecorder.h"
#include "devices/simulatedcamera.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds() {
    const char* text = std::getenv("ORVANTIS_SER_SECONDS");
    const double value = text ? std::atof(text) : 0.0;
    return value > 0 ? value : 60.0;
}

QString folder() {
    const char* text = std::getenv("ORVANTIS_SER_FOLDER");
    return text ? QString::fromLocal8Bit(text) : QDir::tempPath();
}

void serRecording(benchmark::State& state, int width, int height, double fps) {
    for (auto _ : state) {
        QTemporaryDir dir(folder() + "/orvantis-ser-XXXXXX");
        if (!dir.isValid()) {
            state.SkipWithError("no folder to record into");
            return;
        }
        auto control = std::make_shared<devices::SimulatedCameraControl>();
        control->setFreeRunning(true);
        devices::SimulatedCamera camera(control);
        camera.set(cv::CAP_PROP_FRAME_WIDTH, width);
        camera.set(cv::CAP_PROP_FRAME_HEIGHT, height);
        camera.set(cv::CAP_PROP_FPS, fps);
        if (!camera.open(0)) {
            state.SkipWithError("the simulated camera did not open");
            return;
        }
        devices::CaptureThread capture(camera);
        auto recorder = std::make_shared<devices::SerRecorder>();
        devices::RecordingSpec spec;
        spec.path = QFile::encodeName(dir.filePath("bench.ser")).toStdString();
        spec.size = cv::Size(width, height);
        spec.type = CV_8UC3;
        spec.instrument = camera.name();
        if (!recorder->open(spec, {})) {
            state.SkipWithError("the SER file did not open");
            return;
        }
        // The recording starts on a running camera, as REC does in the program: the camera's
        // start (its picture drawn once, its first frames made on the reading thread while its
        // clock already runs free) is no part of the recording.
        capture.start();
        const auto warm = Clock::now() + std::chrono::seconds(30);
        while (capture.counts().delivered < static_cast<std::uint64_t>(fps) &&
               Clock::now() < warm) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        capture.setRecorder(recorder);
        // Timed from the first frame on disk.
        while (recorder->framesWritten() == 0 &&
               recorder->failure() == devices::Recorder::Failure::None) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto begin = Clock::now();
        const std::clock_t cpu = std::clock();
        const auto writtenBefore = recorder->framesWritten();
        const auto deliveredBefore = capture.counts().delivered;
        const auto bytesBefore = recorder->stats().bytesWritten;
        std::int64_t peak = 0;
        const auto end = begin + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds()));
        while (Clock::now() < end && recorder->failure() == devices::Recorder::Failure::None) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            peak = std::max(peak, recorder->stats().queuedBytes);
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        const auto written = recorder->framesWritten() - writtenBefore;
        const auto delivered = capture.counts().delivered - deliveredBefore;
        const auto bytes = recorder->stats().bytesWritten - bytesBefore;
        const double cpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
        capture.setRecorder(nullptr);
        recorder->stop();
        capture.stop();
        camera.release();
        const auto stats = recorder->stats();
        if (recorder->failure() != devices::Recorder::Failure::None) {
            state.SkipWithError("writing failed (a full disk?)");
        }

        state.SetIterationTime(elapsed);
        state.counters["x_camera_rate"] = double(written) / elapsed / fps;
        state.counters["dropped"] = double(stats.dropped);
        state.counters["dropped_queue"] = double(stats.droppedQueue);
        state.counters["camera_x"] = double(delivered) / elapsed / fps;
        state.counters["disk_mb_s"] = double(bytes) / elapsed / 1e6;
        state.counters["cpu_ms_frame"] = written ? 1000.0 * cpuSeconds / double(written) : 0.0;
        state.counters["queue_peak_mb"] = double(peak) / 1e6;
        state.counters["written"] = double(stats.written);
    }
}

void registerCase(const char* name, int width, int height, double fps) {
    benchmark::RegisterBenchmark(
        name, [=](benchmark::State& state) { serRecording(state, width, height, fps); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
}

}  // namespace

int main(int argc, char** argv) {
    registerCase("ser_1920x1080_60", 1920, 1080, 60);
    registerCase("ser_640x480_300", 640, 480, 300);
    registerCase("ser_3840x2160_30", 3840, 2160, 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
