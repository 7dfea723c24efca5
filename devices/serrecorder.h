#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "devices/recorder.h"
#include "devices/reservedfile.h"
#include "formats/serfile.h"

namespace devices {

// A SER file of the camera's own frames, as they came: no processing, no conversion. The
// writer runs on a thread of its own behind a queue in memory, so that whoever hands frames
// over (the capture thread) never waits for the disk: when the queue is full, the frame is
// dropped and counted, with where it fell, and the recording goes on.
//
// The file is sound at every moment it can be: the header's frame count is brought up to
// date every second while recording (so even a killed program leaves a file that readers take
// up to then), and at the end, after a full disk, a failed write or a plain stop, the file
// holds the header counting exactly its whole frames, then those frames, then the trailer of
// their capture times. A reserve beside the file (ReservedFile) keeps the room for the frame
// under way and the trailer. A file whose folder is deleted meanwhile is noticed within
// headerEvery, frames coming or not, and fails as Vanished.
class SerRecorder : public Recorder {
public:
    // The queue's start size: a second of 4K colour at 30 frames a second is 746 MB; this holds
    // about 0.7 s of that, 1.4 s of 1080p at 60 and 1.9 s of 640 x 480 at 300, which rides out
    // a disk's usual hiccup. The window may choose another; one frame always fits.
    static constexpr std::int64_t defaultQueueBytes = std::int64_t{512} << 20;
    // How often the header's frame count is rewritten while recording.
    static constexpr std::chrono::milliseconds headerEvery{1000};

    explicit SerRecorder(std::int64_t queueBytes = defaultQueueBytes);
    ~SerRecorder() override;  // stops
    SerRecorder(const SerRecorder&) = delete;
    SerRecorder& operator=(const SerRecorder&) = delete;

    bool open(const RecordingSpec& spec, FailureHandler onFailure) override;
    bool isOpened() const override { return opened; }
    // Queues the frame without waiting. A frame of another size or type than the file's, or
    // one that finds the queue full, is dropped and counted; so are the frames the stamp says
    // the camera lost just before it.
    bool add(std::shared_ptr<const cv::Mat> frame, const FrameStamp& stamp) override;
    void stop() override;

    std::uint64_t framesWritten() const override { return written; }
    Failure failure() const override { return failed; }
    RecordingStats stats() const override;
    std::vector<std::chrono::system_clock::time_point> frameTimes() const override;

    std::int64_t queueBytes() const { return capacity; }

private:
    void run();
    bool writeFrame(const cv::Mat& frame, const FrameStamp& stamp);
    bool writeHeader();
    void finish();
    void fail(Failure why);
    void noteDrop(DropCause cause, std::uint32_t count,
                  std::chrono::system_clock::time_point utc);  // with queuemutex held

    const std::int64_t capacity;
    std::int64_t frameBytes = 0;
    cv::Size size;
    int type = CV_8UC3;
    FailureHandler onFailure;
    // The writer thread's once it runs (before: open's).
    ReservedFile file;
    formats::SerHeader header;
    std::int64_t end = 0;  // where the next frame goes
    RecordingMeter meter;

    mutable std::mutex queuemutex;  // guards everything down to `drops`
    std::condition_variable queued;
    struct Entry {
        std::shared_ptr<const cv::Mat> frame;
        FrameStamp stamp;
    };
    std::deque<Entry> queue;
    std::int64_t inqueue = 0;    // bytes
    std::uint64_t accepted = 0;  // frames taken into the queue since the start
    bool stopping = false;
    bool broken = false;   // writing failed: no frame is taken any more
    RecordingStats drops;  // its drop counts and list only

    mutable std::mutex statsmutex;  // guards live and times
    RecordingStats live;            // the writer's own figures
    // The capture time of every frame in the file: the trailer, written at the end.
    std::vector<std::chrono::system_clock::time_point> times;

    std::atomic<bool> opened{false};
    std::atomic<std::uint64_t> written{0};
    std::atomic<Failure> failed{Failure::None};
    std::thread worker;
};

}  // namespace devices
