#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace devices {

// A video file written on a thread of its own, so that encoding never holds up the capture
// loop for longer than it takes to make room in a short queue. The thread owns the writer.
// No frame handed over is dropped: a full queue makes push wait, and stop writes what is
// queued before the file is finished. Gray frames become three equal channels and frames of
// another size are scaled to the video's, since the colour writer would silently skip them.
//
// open and stop belong to one thread; push may come from any other. A push that has begun
// when stop is called is written before the file is finished; one that begins after it is
// refused.
class VideoRecorder {
public:
    static constexpr std::size_t defaultCapacity = 4;

    explicit VideoRecorder(std::size_t capacity = defaultCapacity);
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Opens `path` (its bytes as the system names files), replacing any file of that name,
    // and starts the writer thread. False when the file cannot be written: the recorder then
    // takes no frames.
    bool open(const std::string& path, int fourcc, double fps, cv::Size size);
    bool isOpened() const { return opened; }

    // Queues a finished frame, waiting while the queue is full. False when the recorder is
    // not open or already stopped; the frame is then not taken.
    bool push(std::shared_ptr<const cv::Mat> frame);

    // Writes every queued frame, finishes the file and ends the thread. A second call does
    // nothing.
    void stop();

    // Frames that reached the encoder so far.
    std::uint64_t framesWritten() const { return written; }

private:
    void run();
    void write(const cv::Mat& frame);

    const std::size_t capacity;
    cv::VideoWriter writer;  // used by the writer thread once it runs
    cv::Size size;
    std::mutex queuemutex;           // guards queue and stopping
    std::condition_variable queued;  // a frame arrived or the stop began
    std::condition_variable room;    // the writer took a frame off the queue
    std::deque<std::shared_ptr<const cv::Mat>> queue;
    int pushing = 0;  // pushes under way, waiting for room
    bool stopping = false;
    std::atomic<bool> opened{false};
    std::thread worker;
    std::atomic<std::uint64_t> written{0};
};

}  // namespace devices
