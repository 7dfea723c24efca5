#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "devices/framestamp.h"
#include "devices/reservedfile.h"

namespace devices {

// Why frames of a recording are missing.
enum class DropCause {
    camera,  // lost before they reached the program: a gap in the camera's stream, a broken frame
    queue,   // the writer's queue was full: the disk did not keep up
};

// A run of frames missing from a recording.
struct FrameDrop {
    std::uint64_t before = 0;  // frames in the file before the gap: the next frame's index
    // The capture time of the frame the gap came just before (camera), or of the first frame
    // dropped (queue).
    std::chrono::system_clock::time_point utc;
    std::uint32_t count = 0;
    DropCause cause = DropCause::camera;
};

// What a recording is asked to write.
struct RecordingSpec {
    std::string path;  // its bytes as the system names files; a file of that name is replaced
    cv::Size size;
    // The frames' OpenCV type. SER stores CV_8UC3 (BGR), CV_8UC1, CV_16UC1 and CV_16UC3 as they
    // are; AVI converts whatever comes to colour.
    int type = CV_8UC3;
    double fps = 20.0;  // AVI's nominal rate; SER frames carry their own times
    // SER's header texts.
    std::string instrument;  // the camera's name
    std::string telescope;
    std::string observer;
};

// A running recording as the window shows it, read from any thread.
struct RecordingStats {
    std::uint64_t written = 0;  // frames in the file
    std::uint64_t dropped = 0;  // frames missing from it, all causes
    std::uint64_t droppedCamera = 0;
    std::uint64_t droppedQueue = 0;
    std::vector<FrameDrop> drops;  // where they fell: the first maxDropsListed runs
    double framesPerSecond = 0;    // written, over the last seconds
    double bytesPerSecond = 0;     // to the disk, over the last seconds
    std::int64_t bytesWritten = 0;
    std::int64_t diskFree = -1;  // bytes free on the file's disk; -1 while unknown
    std::size_t queued = 0;      // frames waiting for the writer
    std::int64_t queuedBytes = 0;

    // Seconds until the disk is full at the present rate; infinity while nothing is written
    // or the free space is unknown.
    double secondsLeft() const;
    static constexpr std::size_t maxDropsListed = 10000;
};

// A video file written on a thread of its own: the AVI recording of what the live view shows
// (VideoRecorder) and the SER recording of the camera's own frames (SerRecorder). The window
// learns one verb for both.
//
// open and stop belong to one thread; add may come from any other. Failures while recording
// (a full disk, above all) end the file with every frame that fit, and are told once to the
// handler, on the writer's thread.
class Recorder {
public:
    using Failure = ReservedFile::Failure;
    using FailureHandler = std::function<void(Failure)>;

    virtual ~Recorder() = default;
    // Creates the file and starts the writer. False when the file cannot be made or the disk
    // cannot hold its start; failure() then says why and the recorder takes no frames.
    virtual bool open(const RecordingSpec& spec, FailureHandler onFailure) = 0;
    virtual bool isOpened() const = 0;
    // Hands a frame over with its capture time. False when the frame is not taken: not open,
    // stopped, failed, or (SER) dropped for want of room, which is counted.
    virtual bool add(std::shared_ptr<const cv::Mat> frame, const FrameStamp& stamp) = 0;
    // Writes what is queued, finishes the file and ends the writer. A second call does nothing.
    virtual void stop() = 0;

    // Frames in the file so far; after stop, exactly the frames the finished file holds.
    virtual std::uint64_t framesWritten() const = 0;
    // Why the recording could not start or stopped by itself; None when all went well.
    virtual Failure failure() const = 0;
    virtual RecordingStats stats() const = 0;
    // The capture time of every frame in the file, in order; whole once stopped.
    virtual std::vector<std::chrono::system_clock::time_point> frameTimes() const = 0;
};

// The frame and byte rates of the last seconds, and the free space of a disk looked up now and
// then: the live figures both recorders give. Used by one thread.
class RecordingMeter {
public:
    explicit RecordingMeter(std::string folder = {});
    void setFolder(std::string folder);
    // After each frame written: the totals so far. Fills the rates and the free space in.
    void update(std::uint64_t frames, std::int64_t bytes, RecordingStats& stats);
    // The free space now, whatever the last look was.
    std::int64_t freeNow() const;

private:
    struct Sample {
        std::chrono::steady_clock::time_point at;
        std::uint64_t frames;
        std::int64_t bytes;
    };
    std::string folder;
    std::deque<Sample> samples;
    std::chrono::steady_clock::time_point lastLook;
    std::int64_t lastFree = -1;
};

}  // namespace devices
