/*
 * Runs a camera's grabs and JPEG decoding on one thread and passes the results to a reader through
 * a single slot. The thread overwrites a good frame still waiting there, but after a failure it
 * pauses until the reader has taken it. One mutex guards the slot, the counts and the stop flag,
 * and one condition variable wakes both sides; grabbing and decoding run outside the lock. The
 * thread object itself is not guarded, so start, stop and read must not overlap.
 */
#include "devices/decodingreader.h"

#include <utility>

#include "devices/jpegcodec.h"

namespace devices {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

DecodingReader::DecodingReader(Grab grab) : grab(std::move(grab)) {}

DecodingReader::~DecodingReader() { stop(); }

void DecodingReader::start() {
    if (thread.joinable()) return;
    {
        std::lock_guard lock(mutex);
        stopping = false;
        full = false;
        slot = {};
    }
    thread = std::thread([this] { run(); });
}

void DecodingReader::stop() {
    if (!thread.joinable()) return;
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    // Joined without the mutex held, because run needs it to see the flag and return.
    thread.join();
    std::lock_guard lock(mutex);
    full = false;
    slot = {};
}

bool DecodingReader::read(cv::Mat& frame, std::chrono::milliseconds patience) {
    start();
    Outcome taken;
    {
        std::unique_lock lock(mutex);
        // Returns at once when an outcome already waits. Running out of patience leaves the thread
        // going, so a late frame is there for the next read.
        if (!changed.wait_for(lock, patience, [this] { return full; })) {
            lasterror = "the camera delivered no frame in time";
            return false;
        }
        taken = std::move(slot);
        slot = {};
        full = false;
        if (taken.frame.empty()) {
            lasterror = taken.error;
        } else {
            // Set for good frames only: after a failed read grabbed() still gives the time of the
            // last good one.
            lastgrabbed = taken.grabbed;
            lasterror.clear();
        }
    }
    changed.notify_all();  // a thread that reported a failure may grab again
    if (taken.frame.empty()) return false;
    frame = std::move(taken.frame);
    return true;
}

std::string DecodingReader::error() const {
    std::lock_guard lock(mutex);
    return lasterror;
}

Clock::time_point DecodingReader::grabbed() const {
    std::lock_guard lock(mutex);
    return lastgrabbed;
}

DecodingReader::Counts DecodingReader::counts() const {
    std::lock_guard lock(mutex);
    return tally;
}

void DecodingReader::run() {
    JpegDecoder decoder;  // its handle belongs to this thread
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
        }
        CameraPacket packet;
        const bool got = grab(packet) && !packet.data.empty();

        Outcome outcome;
        outcome.grabbed = packet.grabbed;
        bool broken = false;
        double seconds = 0;
        const cv::Mat& data = packet.data;
        if (!got) {
            outcome.error = "the camera delivered no frame";
        } else if (data.type() == CV_8UC3) {
            // Shares the packet's pixels without a copy and takes no decoding time.
            outcome.frame = data;
        } else if (data.type() == CV_8UC1 && data.isContinuous()) {
            // The size of the frame before: a frame of another size gets a buffer of its own.
            cv::Mat target = lastsize.empty() ? cv::Mat() : buffers.take(lastsize);
            const auto begin = Clock::now();
            const bool whole = decoder.decode(data.data, data.total(), target);
            seconds = std::chrono::duration<double>(Clock::now() - begin).count();
            if (whole) {
                outcome.frame = target;
                // Kept from whole frames only; the next decode asks the pool for a buffer of this
                // size.
                lastsize = target.size();
            } else {
                outcome.error = "broken frame from the camera: " + decoder.error();
                broken = true;
            }
        } else {
            outcome.error = "the camera sent a frame in a format that is not read";
            broken = true;
        }

        std::unique_lock lock(mutex);
        // A stop that came during the grab or decode drops this outcome uncounted.
        if (stopping) return;
        // Broken frames count as grabs too: 10 grabs with 2 broken leave 8 decoded.
        ++(got ? tally.grabs : tally.failed);
        if (broken) ++tally.broken;
        if (!outcome.frame.empty()) ++tally.decoded;
        tally.decodeseconds += seconds;
        // Only an untaken good frame counts here, whether a newer frame or a failure replaces it.
        if (full && !slot.frame.empty()) ++tally.superseded;
        // Read before the move below, which gives the frame away.
        const bool failure = outcome.frame.empty();
        slot = std::move(outcome);
        full = true;
        changed.notify_all();
        // After a failure the next grab waits until the reader has seen it: a camera that
        // fails at once is not asked again in a tight loop, and the failure is not lost.
        if (failure) changed.wait(lock, [this] { return !full || stopping; });
    }
}

}  // namespace devices
