// The capture loop and the live view at 3840 x 2160 with the simulated camera at 30 fps:
// passes per second of the real window's loop (processing off, every step on, averaging
// on, and from a camera that delivers MJPEG), the cost of imshow into a 1920 x 1080 window
// beside one plain frame copy, the decode of one MJPEG frame, and how long a frame takes
// from its read to its paint. Rates are also given as ratios to the camera's 30 frames per
// second.
//
// Runs on Qt's offscreen platform, so it needs no display: the live view is still painted,
// into the window's backing store. The loop's CPU column is the whole process's (the loop,
// the simulated camera, the GUI thread's paint, OpenCV's threads) per pass, which a busy
// machine stretches less than the wall time.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camwin.h"
#include "devices/devicefactory.h"
#include "devices/jpegcodec.h"
#include "devices/liveview.h"
#include "devices/simulatedcamera.h"
#include "devices/simulatedmjpeg.h"
#include "everystep.h"
#include "guibenchmain.h"
#include "hostwindow.h"
#include "ui_camcom_gui.h"

namespace {

constexpr double cameraRate = 30.0;
const std::string liveviewname = "live-view";

// Runs the GUI thread's events until `done` holds, sleeping between them rather than
// spinning, which would take a core from the loop being timed.
template <typename Done>
void runUntil(Done done) {
    QTimer tick;  // wakes the wait when no event comes
    tick.start(2);
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A control window over the simulated camera, in a working folder of its own, connected and
// showing the live view windowed at 1920 x 1080.
class LoopRig {
public:
    // With `mjpeg` the camera delivers MJPEG, decoded beside the loop on the camera's thread.
    explicit LoopRig(bool mjpeg = false) : oldcwd(QDir::currentPath()) {
        QDir::setCurrent(dir.path());
        sim->cameras->setMjpeg(mjpeg);
        host.devices = sim;
        win = std::make_unique<camwin>(0, &host);
        runUntil([&] { return win->ui->pushButton_comconnect->isEnabled(); });
        win->fullscreenmode = false;
        win->ui->pushButton_comconnect->click();
        runUntil([&] { return win->liveview->window(liveviewname) != nullptr; });
        win->liveview->window(liveviewname)->resize(1920, 1080);
        // The simulated MJPEG camera compresses its loop of 45 frames as they first come up,
        // which a real camera does in hardware: timing starts once it has.
        if (mjpeg) runUntil([&] { return sim->cameras->framesCompressed() >= 45; });
        waitPasses(5);
    }
    ~LoopRig() {
        if (win->ui->pushButton_comconnect->text() == "disconnect") {
            win->ui->pushButton_comconnect->click();
            runUntil([&] { return win->ui->pushButton_comconnect->text() == "connect"; });
        }
        win.reset();
        QDir::setCurrent(oldcwd);
    }

    void waitPasses(int n) {
        const auto target = win->passes.load() + n;
        runUntil([&] { return win->passes.load() >= target; });
    }

    QTemporaryDir dir;
    QString oldcwd;
    std::shared_ptr<devices::SimulatedDevices> sim = std::make_shared<devices::SimulatedDevices>();
    Fakeparentwin host;
    std::unique_ptr<camwin> win;
};

// Times passes of the running loop; one iteration is one pass.
void timePasses(benchmark::State& state, LoopRig& rig) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) rig.waitPasses(1);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = static_cast<double>(state.iterations()) / seconds;
    state.counters["passes_per_s"] = rate;
    state.counters["x_camera_rate"] = rate / cameraRate;
}

void BM_loop_processing_off(benchmark::State& state) {
    LoopRig rig;
    timePasses(state, rig);
}

void switchEveryStepOn(LoopRig& rig) {
    tickEveryStep(*rig.win->ui);
    rig.waitPasses(3);
}

void BM_loop_every_step_on(benchmark::State& state) {
    LoopRig rig;
    switchEveryStepOn(rig);
    timePasses(state, rig);
}

// A camera that delivers MJPEG, as a real 4K one does: each frame is decoded on the camera's
// own thread while the loop processes the one before.
void BM_loop_mjpeg_processing_off(benchmark::State& state) {
    LoopRig rig(true);
    timePasses(state, rig);
}

void BM_loop_mjpeg_every_step_on(benchmark::State& state) {
    LoopRig rig(true);
    switchEveryStepOn(rig);
    timePasses(state, rig);
}

void BM_loop_averaging_on(benchmark::State& state) {
    LoopRig rig;
    // The first 20 frames fill the ring and freeze the view; live again, it slides on.
    rig.win->ui->pushButton_average->click();
    runUntil([&] { return rig.win->freeze.load(); });
    rig.win->ui->pushButton_freeze->click();
    rig.waitPasses(3);
    timePasses(state, rig);
}

// A frame of the simulated camera, as the loop gets it.
const cv::Mat& cameraFrame() {
    static const cv::Mat frame = [] {
        devices::SimulatedCamera camera(std::make_shared<devices::SimulatedCameraControl>());
        camera.open(0);
        cv::Mat f;
        camera.read(f);
        return f;
    }();
    return frame;
}

// The live view alone: a window of the facade, on this (the GUI) thread.
struct ViewRig {
    explicit ViewRig(cv::Size size) {
        view.namedWindow(liveviewname);
        view.resizeWindow(liveviewname, size.width, size.height);
        runUntil([&] {
            QWidget* w = view.window(liveviewname);
            return w && w->size() == QSize(size.width, size.height);
        });
    }
    devices::LiveView view;
};

void BM_liveview_frame_copy(benchmark::State& state) {
    const cv::Mat& frame = cameraFrame();
    for (auto _ : state) {
        cv::Mat copy = frame.clone();
        benchmark::DoNotOptimize(copy.data);
    }
}

// What the simulated camera itself costs per 4K frame (asked for 1000 fps, so that its
// pacing does not hide the work); a real camera's frame costs the loop nothing like it. The
// next frame is made on the camera's own thread while this one is read, so the CPU column is
// the whole process's.
void BM_liveview_simulated_frame(benchmark::State& state) {
    devices::SimulatedCamera camera(std::make_shared<devices::SimulatedCameraControl>());
    camera.set(cv::CAP_PROP_FPS, 1000);
    camera.open(0);
    cv::Mat frame;
    camera.read(frame);  // draws the specimen once
    for (auto _ : state) {
        camera.read(frame);
        benchmark::DoNotOptimize(frame.data);
    }
}

// The decode of one 4K frame of the simulated MJPEG camera (libjpeg-turbo), which the
// camera's thread pays for every frame beside the loop.
void BM_liveview_mjpeg_decode(benchmark::State& state) {
    std::vector<unsigned char> jpeg;
    devices::JpegEncoder encoder;
    if (!encoder.encode(cameraFrame(), devices::SimulatedMjpeg::quality, jpeg)) {
        state.SkipWithError(encoder.error().c_str());
        return;
    }
    devices::JpegDecoder decoder;
    cv::Mat frame;
    for (auto _ : state) {
        if (!decoder.decode(jpeg.data(), jpeg.size(), frame)) {
            state.SkipWithError(decoder.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(frame.data);
    }
    state.counters["jpeg_kb"] = static_cast<double>(jpeg.size()) / 1024.0;
}

void BM_liveview_imshow(benchmark::State& state) {
    ViewRig rig(cv::Size(1920, 1080));
    const cv::Mat& frame = cameraFrame();
    for (auto _ : state) {
        rig.view.imshow(liveviewname, frame);
        state.PauseTiming();
        QCoreApplication::processEvents();  // the window takes and paints it, untimed
        state.ResumeTiming();
    }
}

// A window whose size is no whole fraction of the frame's: 1500 x 844, 2.56 times smaller.
void BM_liveview_imshow_any_window(benchmark::State& state) {
    ViewRig rig(cv::Size(1500, 844));
    const cv::Mat& frame = cameraFrame();
    for (auto _ : state) {
        rig.view.imshow(liveviewname, frame);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// From the moment the read returned to the frame painted: processing (off), overlay,
// framesave, imshow, the hand-over to the GUI thread and the paint. The read's own wait for
// the camera is left out.
void BM_liveview_read_to_paint(benchmark::State& state) {
    LoopRig rig;
    // The loop gives way: its camera is disconnected, and this thread makes the passes.
    rig.win->ui->pushButton_comconnect->click();
    runUntil([&] { return rig.win->ui->pushButton_comconnect->text() == "connect"; });
    camwin& w = *rig.win;
    devices::SimulatedCamera camera(rig.sim->cameras);
    camera.open(0);
    w.liveview->namedWindow(liveviewname);
    w.liveview->resizeWindow(liveviewname, 1920, 1080);
    runUntil([&] { return w.liveview->window(liveviewname) != nullptr; });
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cv::Mat frame;
        camera.read(frame);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto painted = w.liveview->framesPainted();
        cv::Mat finished = w.grayscalestep(w.imagemani(frame));
        w.overlaystep(finished, cameraRate);
        auto done = std::make_shared<const cv::Mat>(std::move(finished));
        w.keepframe(done);
        w.liveview->imshow(liveviewname, *done);
        runUntil([&] { return w.liveview->framesPainted() > painted; });
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The share of the camera's frame period that one frame spends from read to paint.
    state.counters["x_camera_period"] =
        total / static_cast<double>(state.iterations()) * cameraRate;
}

void finish(benchmark::internal::Benchmark* b) { b->UseRealTime()->Unit(benchmark::kMillisecond); }

}  // namespace

BENCHMARK(BM_loop_processing_off)->Iterations(150)->MeasureProcessCPUTime()->Apply(finish);
BENCHMARK(BM_loop_every_step_on)->Iterations(60)->MeasureProcessCPUTime()->Apply(finish);
BENCHMARK(BM_loop_averaging_on)->Iterations(150)->MeasureProcessCPUTime()->Apply(finish);
BENCHMARK(BM_loop_mjpeg_processing_off)->Iterations(150)->MeasureProcessCPUTime()->Apply(finish);
BENCHMARK(BM_loop_mjpeg_every_step_on)->Iterations(60)->MeasureProcessCPUTime()->Apply(finish);
BENCHMARK(BM_liveview_frame_copy)->Repetitions(5)->ReportAggregatesOnly(true)->Apply(finish);
BENCHMARK(BM_liveview_simulated_frame)
    ->Repetitions(5)
    ->MeasureProcessCPUTime()
    ->ReportAggregatesOnly(true)
    ->Apply(finish);
BENCHMARK(BM_liveview_mjpeg_decode)->Repetitions(5)->ReportAggregatesOnly(true)->Apply(finish);
BENCHMARK(BM_liveview_imshow)->Repetitions(5)->ReportAggregatesOnly(true)->Apply(finish);
BENCHMARK(BM_liveview_imshow_any_window)->Repetitions(5)->ReportAggregatesOnly(true)->Apply(finish);
BENCHMARK(BM_liveview_read_to_paint)->Iterations(60)->Apply(finish);

int main(int argc, char** argv) { return runGuiBenchmarks(argc, argv); }
