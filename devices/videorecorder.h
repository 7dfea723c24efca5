#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devices/aviwriter.h"
#include "devices/recorder.h"

namespace devices {

// A video file written on a thread of its own, so that encoding never holds up the capture
// loop for longer than it takes to make room in a short queue. The thread owns the writer
// (XVID in AVI, see AviWriter). No frame handed over is dropped: a full queue makes push
// wait, and stop writes what is queued before the file is finished.
//
// When writing fails (a full disk, above all), the recorder takes no more frames, drops
// what is queued, finishes the file with every frame that fit and tells the failure handler
// once, on its own thread. So it does when the file no longer stands under its name (its
// folder was deleted): that is seen within fileCheckInterval, frames coming or not.
//
// open and stop belong to one thread; push may come from any other. A push that has begun
// when stop is called is written before the file is finished; one that begins after it is
// refused.
//
// Behind the Recorder interface add() is push() that also keeps the frame's capture time.
class VideoRecorder : public Recorder {
public:
    using Failure = AviWriter::Failure;
    static constexpr std::size_t defaultCapacity = 4;
    static constexpr std::chrono::milliseconds fileCheckInterval{500};

    explicit VideoRecorder(std::size_t capacity = defaultCapacity);
    ~VideoRecorder() override;
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Opens `path` (its bytes as the system names files), replacing any file of that name,
    // writes the file's header and starts the writer thread. False when the file cannot be
    // made or the disk cannot hold its start; failure() then says why and the recorder
    // takes no frames. `onFailure`, when given, hears of a failure while recording.
    bool open(const std::string& path, double fps, cv::Size size,
              std::function<void(Failure)> onFailure = {});
    // The same with the path, nominal rate and size a RecordingSpec names.
    bool open(const RecordingSpec& spec, FailureHandler onFailure) override;
    bool isOpened() const override { return opened; }

    // Queues a finished frame, waiting while the queue is full. False when the recorder is
    // not open, stopped, or has stopped writing after a failure; the frame is then not
    // taken.
    bool push(std::shared_ptr<const cv::Mat> frame);
    // push(), and the frame's capture time kept for frameTimes().
    bool add(std::shared_ptr<const cv::Mat> frame, const FrameStamp& stamp) override;

    // Writes every queued frame, finishes the file and ends the thread. A second call does
    // nothing.
    void stop() override;

    // Frames in the file so far; after stop, exactly the frames the finished file holds.
    std::uint64_t framesWritten() const override { return written; }
    // Why the recording could not start or stopped by itself; None when all went well.
    Failure failure() const override { return failed; }
    // Written, the rates and the free space; nothing is ever dropped.
    RecordingStats stats() const override;
    // The times of the frames handed over with add() that are in the file.
    std::vector<std::chrono::system_clock::time_point> frameTimes() const override;

private:
    void run();

    const std::size_t capacity;
    AviWriter writer;  // used by the writer thread once it runs
    std::function<void(Failure)> onFailure;
    std::mutex queuemutex;           // guards queue, stopping and broken
    std::condition_variable queued;  // a frame arrived or the stop began
    std::condition_variable room;    // the writer took a frame off the queue, or gave up
    std::deque<std::shared_ptr<const cv::Mat>> queue;
    int pushing = 0;  // pushes under way, waiting for room
    bool stopping = false;
    bool broken = false;  // writing failed: no frame is taken any more
    std::atomic<bool> opened{false};
    RecordingMeter meter;           // the writer thread's
    mutable std::mutex statsmutex;  // guards live and times
    RecordingStats live;
    std::vector<std::chrono::system_clock::time_point> times;  // in the order pushed
    std::thread worker;
    std::atomic<std::uint64_t> written{0};
    std::atomic<Failure> failed{Failure::None};
};

}  // namespace devices
