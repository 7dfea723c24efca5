#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "devices/camera.h"
#include "devices/framegaps.h"
#include "devices/framestamp.h"
#include "devices/recorder.h"
#include "imaging/framepool.h"

namespace devices {

// The one thread that takes a camera's frames: it grabs every frame the camera delivers,
// decodes it when it came as a JPEG, stamps it with its capture time on the wall clock (the
// device's steady time, mapped once per run), notices frames the camera lost (FrameGaps), and
// hands the frame on twice:
//
//  - to a raw recording, when one is set: every frame (or one per period for a time-lapse),
//    with the number of frames lost just before it. The recorder's add() runs on this thread
//    and must not wait (SerRecorder never does).
//  - to the capture loop as the newest frame, which the loop takes at its own pace. A frame the
//    loop did not take before the next came is skipped for it (the live view may skip; the
//    file never does). A failed grab or data that is no sound JPEG reach the loop as a failed
//    take, in their turn, unless a good frame follows first.
//
// The camera must stay open while the thread runs: stop() before release().
class CaptureThread {
public:
    explicit CaptureThread(CameraDevice& camera);
    ~CaptureThread();  // stops
    CaptureThread(const CaptureThread&) = delete;
    CaptureThread& operator=(const CaptureThread&) = delete;

    // Starts the thread unless it runs; the frame count and the loss detection start anew.
    void start();
    // Ends the thread after the grab under way; a frame not taken is dropped. The recording
    // set stays set (its file is the caller's to stop).
    void stop();
    bool running() const;

    // The newest frame that was not taken before, with its stamp, waiting for it at most
    // `patience` (starting the thread when it does not run). False when the camera gave no
    // frame, its data was broken or the wait ran out; error() then says which.
    bool takeNewest(cv::Mat& frame, FrameStamp* stamp = nullptr,
                    std::chrono::milliseconds patience = std::chrono::seconds(1));
    std::string error() const;
    // The loop is done with every frame it took: its run ends. Said on the loop's thread; each
    // take says the same of the frames taken before it. The camera writes a frame's buffer
    // again only once nothing holds it, which OpenCV counts where ThreadSanitizer cannot see;
    // this tells it (and does nothing else).
    void doneWithTaken();

    // Every frame from the next one on goes to `recorder` as well; none to stop feeding it.
    // With a period above 0 (seconds) only a frame more than the period after the last one
    // handed over goes (a time-lapse; infinity or not-a-number: none). When this returns, the
    // recorder set before gets nothing more and no add() to it is under way.
    void setRecorder(std::shared_ptr<Recorder> recorder, double periodSeconds = 0);
    // A time-lapse period changed while recording, as setRecorder takes it.
    void setRecordingPeriod(double periodSeconds);

    struct Counts {
        std::uint64_t delivered = 0;  // whole frames, decoded or ready
        std::uint64_t lost = 0;       // frames the camera made that never came (gaps)
        std::uint64_t broken = 0;     // frames that came and could not be read
        std::uint64_t failed = 0;     // grabs that brought no frame
        std::uint64_t taken = 0;      // frames the loop took
        std::uint64_t skipped = 0;    // whole frames the loop did not take before the next came
        std::uint64_t recorded = 0;   // frames the recording took
        std::uint64_t refused = 0;    // frames the recording refused (its queue full, or stopped)
        double decodeseconds = 0;     // time spent decoding, all frames together
    };
    // Any thread.
    Counts counts() const;

private:
    void run();
    // Decodes the packet's JPEG into a buffer of the pool; false with `why` when it is broken.
    bool decode(const CameraPacket& packet, cv::Mat& frame, std::string& why, double& seconds);
    void feedRecorder(const cv::Mat& frame, const FrameStamp& stamp);

    CameraDevice& camera;
    std::thread thread;
    std::atomic<bool> alive{false};
    // The thread's own, while it runs.
    imaging::FramePool buffers{CV_8UC3, 8};
    cv::Size lastsize;
    FrameGaps gaps;
    WallClockMap clock;
    std::uint64_t arrived = 0;      // the count a frame without the camera's number gets
    std::uint32_t pendingLost = 0;  // lost since the last whole frame

    mutable std::mutex mutex;  // guards everything below, to `tally`
    std::condition_variable changed;
    bool stopping = false;
    bool full = false;  // `slot` holds an outcome the loop has not taken
    struct Outcome {
        cv::Mat frame;  // empty: the take fails with `error`
        std::string error;
        FrameStamp stamp;
    } slot;
    std::string lasterror;
    Counts tally;
    // The buffers of the last frames the loop took, named (never used) so that its next take
    // can tell ThreadSanitizer it is done with them (FramePool::letGo).
    std::array<const cv::UMatData*, 8> handed{};
    std::size_t handedNext = 0;

    // The recording's hand-over; held while a frame goes in, so that setRecorder(nullptr)
    // returns only once no add() is under way.
    std::mutex recordmutex;  // guards recorder, period and lastRecorded
    std::shared_ptr<Recorder> recorder;
    double period = 0;
    bool recordedAny = false;
    std::chrono::steady_clock::time_point lastRecorded;
};

}  // namespace devices
