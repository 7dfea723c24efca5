#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "imaging/framepool.h"

namespace devices {

// One frame as a camera sent it, with the moment it was grabbed: a JPEG datastream (8-bit,
// one channel, its bytes in order, as V4L2 hands over MJPEG unconverted) or ready 8-bit BGR
// pixels, which pass through.
struct CameraPacket {
    cv::Mat data;
    std::chrono::steady_clock::time_point grabbed;
};

// Frames of a camera that sends them compressed, grabbed and decoded on a thread of its own,
// so that the next frame decodes while the reader works on this one. The reader always gets
// the newest decoded frame and never one it had: a frame nobody took before the next was
// decoded is dropped, not queued, so a reader that keeps up gets frames no older than one
// decode, and a slower one still gets the latest. A grab that fails and data that is no
// sound JPEG reach the reader as a failed read, in their turn.
class DecodingReader {
public:
    // Waits for the camera's next frame and hands it over; false when none came. Called on
    // the reader's own thread only, never at the same time as another grab.
    using Grab = std::function<bool(CameraPacket&)>;

    explicit DecodingReader(Grab grab);
    ~DecodingReader();
    DecodingReader(const DecodingReader&) = delete;
    DecodingReader& operator=(const DecodingReader&) = delete;

    // Starts the thread unless it runs.
    void start();
    // Ends the thread, after the grab under way; frames not yet taken are dropped.
    void stop();

    // The newest frame that was not read before, started when needed and waited for at most
    // `patience`. False when the camera gave no frame, its data was broken or the wait ran
    // out; error() then says which.
    bool read(cv::Mat& frame, std::chrono::milliseconds patience = std::chrono::seconds(1));
    std::string error() const;
    // When the frame last read was grabbed.
    std::chrono::steady_clock::time_point grabbed() const;

    struct Counts {
        std::uint64_t grabs = 0;       // frames the camera delivered
        std::uint64_t decoded = 0;     // of them, decoded (or passed through) whole
        std::uint64_t broken = 0;      // of them, not a sound JPEG
        std::uint64_t failed = 0;      // grabs that brought no frame
        std::uint64_t superseded = 0;  // decoded frames dropped for a newer one
        double decodeseconds = 0;      // time spent decoding, all frames together
    };
    Counts counts() const;

private:
    void run();

    Grab grab;
    std::thread thread;
    // Decoded frames, written over once nobody holds them: one being decoded, one waiting,
    // and the one or two the reader still holds. Used by the thread only.
    imaging::FramePool buffers{CV_8UC3};
    cv::Size lastsize;

    mutable std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    bool stopping = false;
    bool full = false;  // `slot` holds an outcome the reader has not taken
    struct Outcome {
        cv::Mat frame;  // empty: the read fails with `error`
        std::string error;
        std::chrono::steady_clock::time_point grabbed;
    } slot;
    std::chrono::steady_clock::time_point lastgrabbed;
    std::string lasterror;
    Counts tally;
};

}  // namespace devices
