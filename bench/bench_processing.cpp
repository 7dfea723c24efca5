// Frame processing at 3840 x 2160 on a camera-like frame: each step on its own and the whole
// pass, beside the reference implementation and beside one plain frame copy (the memory
// floor). The steps under the master switch always include the HLS round trip.

#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/hlsconvert.h"
#include "imaging/processing.h"
#include "imaging/rowkernels.h"
#include "reference/reference_processing.h"
#include "reference/testimages.h"

namespace {

using imaging::ProcessingSettings;

const cv::Mat& cameraFrame() {
    static const cv::Mat frame = testimages::realisticFrame(3840, 2160);
    return frame;
}

const cv::Mat& cameraHls() {
    static const cv::Mat hls = [] {
        cv::Mat m;
        cv::cvtColor(cameraFrame(), m, cv::COLOR_BGR2HLS);
        return m;
    }();
    return hls;
}

const cv::Mat& cameraGray() {
    static const cv::Mat gray = imaging::grayscale(cameraFrame());
    return gray;
}

// One of our row conversions over a whole frame, rows spread over the threads.
cv::Mat convertRows(const cv::Mat& in,
                    void (*convertRow)(const uchar*, uchar*, int, imaging::HlsPath)) {
    cv::Mat out(in.size(), CV_8UC3);
    cv::parallel_for_(cv::Range(0, in.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            convertRow(in.ptr(y), out.ptr(y), in.cols, imaging::hlsPath());
        }
    });
    return out;
}

void finish(benchmark::internal::Benchmark* b) {
    b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

void registerTimed(const std::string& name, std::function<cv::Mat()> pass) {
    finish(benchmark::RegisterBenchmark(name.c_str(), [pass](benchmark::State& state) {
        // Once untimed: the static inputs are made at their first use.
        benchmark::DoNotOptimize(pass().data);
        for (auto _ : state) {
            cv::Mat out = pass();
            benchmark::DoNotOptimize(out.data);
        }
    }));
}

std::vector<std::pair<std::string, ProcessingSettings>> cases() {
    std::vector<std::pair<std::string, ProcessingSettings>> list;
    auto add = [&](const char* name, auto change) {
        ProcessingSettings s;
        change(s);
        list.emplace_back(name, s);
    };
    add("off", [](ProcessingSettings&) {});
    add("flips", [](ProcessingSettings& s) { s.flipX = s.flipY = true; });
    add("hls_round_trip", [](ProcessingSettings& s) { s.apply = true; });
    add("equaliser", [](ProcessingSettings& s) { s.apply = s.ace = true; });
    add("scaling", [](ProcessingSettings& s) {
        s.apply = true;
        s.lightness = 1.36;
        s.saturation = 1.5;
    });
    add("stretch", [](ProcessingSettings& s) { s.apply = s.autostretch = true; });
    add("offset", [](ProcessingSettings& s) { s.apply = s.offsetsub = true; });
    add("invert", [](ProcessingSettings& s) { s.apply = s.invert = true; });
    add("all_on", [](ProcessingSettings& s) {
        s.flipX = s.flipY = s.apply = s.ace = s.autostretch = s.offsetsub = s.invert = true;
        s.lightness = 1.36;
        s.saturation = 1.5;
    });
    // The capture loop's heaviest case: every step, ending in gray.
    add("all_on_gray", [](ProcessingSettings& s) {
        s.flipX = s.flipY = s.apply = s.ace = s.autostretch = s.offsetsub = s.invert = true;
        s.grayscale = true;
        s.lightness = 1.36;
        s.saturation = 1.5;
    });
    return list;
}

const bool registered = [] {
    registerTimed("processing/frame_copy", [] { return cameraFrame().clone(); });
    for (const auto& [name, settings] : cases()) {
        auto processor = std::make_shared<imaging::FrameProcessor>();
        registerTimed("processing/" + name,
                      [processor, s = settings] { return processor->process(cameraFrame(), s); });
        registerTimed("processing/" + name + "/reference",
                      [s = settings] { return reference::process(cameraFrame(), s); });
    }
    registerTimed("processing/gray_step", [] { return imaging::grayscale(cameraFrame()); });

    // What bounds the pass: OpenCV's own conversions and equaliser on the whole frame.
    registerTimed("processing/bound_cvtcolor_hls_round_trip", [] {
        cv::Mat hls;
        cv::Mat bgr;
        cv::cvtColor(cameraFrame(), hls, cv::COLOR_BGR2HLS);
        cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
        return bgr;
    });
    // Our conversions beside OpenCV's, each on the whole frame over all threads; cv::cvtColor
    // is their reference.
    registerTimed("processing/bgr_to_hls/reference", [] {
        cv::Mat hls;
        cv::cvtColor(cameraFrame(), hls, cv::COLOR_BGR2HLS);
        return hls;
    });
    registerTimed("processing/bgr_to_hls",
                  [] { return convertRows(cameraFrame(), imaging::bgrToHlsRow); });
    registerTimed("processing/hls_to_bgr/reference", [] {
        cv::Mat bgr;
        cv::cvtColor(cameraHls(), bgr, cv::COLOR_HLS2BGR);
        return bgr;
    });
    registerTimed("processing/hls_to_bgr",
                  [] { return convertRows(cameraHls(), imaging::hlsToBgrRow); });
    // The equaliser alone on the camera frame's gray, ours on each path beside OpenCV's
    // (its reference, equal bit for bit), at the sliders' start values.
    registerTimed("processing/equaliser_alone/reference", [] {
        static const cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
        cv::Mat out;
        clahe->apply(cameraGray(), out);
        return out;
    });
    // The range correction's table on the whole frame, in place, on each path that runs here.
    using LookUp = void (*)(const uchar*, uchar*, std::size_t, const uchar*);
    std::vector<std::tuple<const char*, imaging::RangePath, LookUp>> lookUps{
        {"scalar", imaging::RangePath::Table, imaging::rowkernels::lookUp}};
#ifdef ORVANTIS_ROW_KERNELS
    lookUps.insert(
        lookUps.end(),
        {{"avx2", imaging::RangePath::Avx2, imaging::rowkernels::lookUpAvx2},
         {"avx512", imaging::RangePath::Avx512Vbmi, imaging::rowkernels::lookUpAvx512Vbmi}});
#endif
    for (const auto& [name, path, lookUp] : lookUps) {
        if (!imaging::pathRuns(path)) {
            continue;
        }
        auto frame = std::make_shared<cv::Mat>(cameraFrame().clone());
        registerTimed(std::string("processing/range_table/") + name, [frame, lookUp = lookUp] {
            std::array<uchar, 256> table{};
            for (int v = 0; v < 256; ++v) table[v] = static_cast<uchar>(255 - v * 254 / 255);
            lookUp(frame->data, frame->data, frame->total() * 3, table.data());
            return *frame;
        });
    }
    for (const auto& [name, path] : {std::pair{"scalar", imaging::EqualiserPath::Scalar},
                                     std::pair{"avx2", imaging::EqualiserPath::Avx2}}) {
        if (!imaging::pathRuns(path)) {
            continue;
        }
        auto equaliser = std::make_shared<imaging::Equaliser>();
        registerTimed(std::string("processing/equaliser_alone/") + name, [equaliser, path = path] {
            cv::Mat out;
            equaliser->apply(cameraGray(), out, 2.0, cv::Size(8, 8), path);
            return out;
        });
    }
    return true;
}();

}  // namespace
