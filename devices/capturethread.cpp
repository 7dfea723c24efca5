#include "devices/capturethread.h"

#include <cmath>
#include <utility>

#include <opencv2/videoio.hpp>

#include "devices/jpegcodec.h"

namespace devices {

namespace {

using Clock = std::chrono::steady_clock;

// After a failed grab the next waits until the loop has seen the failure, or this long: a
// camera that fails at once is not asked again in a tight loop, and a recording still gets the
// frames that come after.
constexpr auto failurePause = std::chrono::milliseconds(100);

bool readyPixels(int type) {
    return type == CV_8UC3 || type == CV_8UC1 || type == CV_16UC1 || type == CV_16UC3;
}

}  // namespace

CaptureThread::CaptureThread(CameraDevice& camera) : camera(camera) {}

CaptureThread::~CaptureThread() { stop(); }

void CaptureThread::start() {
    if (thread.joinable()) return;
    {
        std::lock_guard lock(mutex);
        stopping = false;
        full = false;
        slot = {};
    }
    gaps.reset();
    clock = WallClockMap();
    arrived = 0;
    pendingLost = 0;
    lastsize = {};
    thread = std::thread([this] { run(); });
    alive = true;
}

void CaptureThread::stop() {
    if (!thread.joinable()) return;
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
    alive = false;
    std::lock_guard lock(mutex);
    full = false;
    slot = {};
    handed.fill(nullptr);
}

bool CaptureThread::running() const { return alive; }

bool CaptureThread::takeNewest(cv::Mat& frame, FrameStamp* stamp,
                               std::chrono::milliseconds patience) {
    Outcome taken;
    {
        std::unique_lock lock(mutex);
        // What the loop did with the frames it took before is done, by its own pass order.
        for (const cv::UMatData* buffer : handed) imaging::FramePool::letGo(buffer);
        if (!changed.wait_for(lock, patience, [this] { return full; })) {
            lasterror = "the camera delivered no frame in time";
            return false;
        }
        taken = std::move(slot);
        slot = {};
        full = false;
        lasterror = taken.frame.empty() ? taken.error : std::string();
        if (!taken.frame.empty()) {
            ++tally.taken;
            handed[handedNext] = taken.frame.u;
            handedNext = (handedNext + 1) % handed.size();
        }
    }
    changed.notify_all();  // a thread that reported a failure may grab again
    if (taken.frame.empty()) return false;
    frame = std::move(taken.frame);
    if (stamp) *stamp = taken.stamp;
    return true;
}

void CaptureThread::doneWithTaken() {
    std::lock_guard lock(mutex);
    for (const cv::UMatData* buffer : handed) imaging::FramePool::letGo(buffer);
}

std::string CaptureThread::error() const {
    std::lock_guard lock(mutex);
    return lasterror;
}

CaptureThread::Counts CaptureThread::counts() const {
    std::lock_guard lock(mutex);
    return tally;
}

void CaptureThread::setRecorder(std::shared_ptr<Recorder> newrecorder, double periodSeconds) {
    std::lock_guard lock(recordmutex);
    recorder = std::move(newrecorder);
    period = periodSeconds;
    recordedAny = false;
}

void CaptureThread::setRecordingPeriod(double periodSeconds) {
    std::lock_guard lock(recordmutex);
    period = periodSeconds;
}

bool CaptureThread::decode(const CameraPacket& packet, cv::Mat& frame, std::string& why,
                           double& seconds) {
    thread_local JpegDecoder decoder;  // its handle belongs to this thread
    const cv::Mat& data = packet.data;
    if (!data.isContinuous() || data.type() != CV_8UC1) {
        why = "the camera sent a frame in a format that is not read";
        return false;
    }
    // The size of the frame before: a frame of another size gets a buffer of its own.
    cv::Mat target = lastsize.empty() ? cv::Mat() : buffers.take(lastsize);
    const auto begin = Clock::now();
    const bool whole = decoder.decode(data.data, data.total(), target);
    seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    if (!whole) {
        why = "broken frame from the camera: " + decoder.error();
        return false;
    }
    lastsize = target.size();
    frame = target;
    return true;
}

void CaptureThread::feedRecorder(const cv::Mat& frame, const FrameStamp& stamp) {
    bool handed = false;
    bool taken = false;
    {
        std::lock_guard lock(recordmutex);
        if (!recorder) return;
        FrameStamp given = stamp;
        if (period > 0 || std::isnan(period)) {
            // A time-lapse: frames lost between two handed over do not count.
            if (!std::isfinite(period)) return;
            if (recordedAny &&
                !(std::chrono::duration<double>(stamp.steady - lastRecorded).count() > period)) {
                return;
            }
            given.missedBefore = 0;
        }
        // Frames lost before the recording began are none of its business.
        if (!recordedAny) given.missedBefore = 0;
        taken = recorder->add(std::make_shared<const cv::Mat>(frame), given);
        handed = true;
        recordedAny = true;
        lastRecorded = stamp.steady;
    }
    std::lock_guard lock(mutex);
    if (handed) ++(taken ? tally.recorded : tally.refused);
}

void CaptureThread::run() {
    double lastfps = -1;
    cv::Size lastframesize;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
        }
        CameraPacket packet;
        const bool got = camera.grab(packet) && !packet.data.empty();

        Outcome outcome;
        std::uint32_t lost = 0;
        bool broken = false;
        double seconds = 0;
        if (!got) {
            outcome.error = "the camera delivered no frame";
        } else {
            FrameStamp stamp = packet.stamp;
            if (!stamp.numbered) stamp.sequence = arrived;
            ++arrived;
            stamp.utc = clock.utc(stamp.steady);

            cv::Mat frame;
            if (packet.jpeg) {
                broken = !decode(packet, frame, outcome.error, seconds);
            } else if (readyPixels(packet.data.type())) {
                frame = packet.data;
            } else {
                outcome.error = "the camera sent a frame in a format that is not read";
                broken = true;
            }
            // A new rate or size is a new mode: its stream starts anew.
            const double fps = camera.get(cv::CAP_PROP_FPS);
            const cv::Size size = broken ? lastframesize : frame.size();
            if (fps != lastfps || size != lastframesize) gaps.reset();
            lastfps = fps;
            lastframesize = size;
            lost = gaps.next(stamp, fps);
            if (broken) {
                pendingLost += lost + 1;  // a frame the camera made and we could not read
            } else {
                stamp.missedBefore = pendingLost + lost;
                pendingLost = 0;
                outcome.frame = frame;
                outcome.stamp = stamp;
            }
        }
        if (!outcome.frame.empty()) feedRecorder(outcome.frame, outcome.stamp);
        // This thread's own hold on the frame ends before the loop can take it: whoever lets go
        // of it last, the loop's use of it comes after.
        packet = {};

        std::unique_lock lock(mutex);
        if (stopping) return;
        ++(got ? (broken ? tally.broken : tally.delivered) : tally.failed);
        tally.lost += lost;
        tally.decodeseconds += seconds;
        if (full && !slot.frame.empty()) ++tally.skipped;
        const bool failure = outcome.frame.empty();
        slot = std::move(outcome);
        full = true;
        changed.notify_all();
        if (failure) {
            changed.wait_for(lock, failurePause, [this] { return !full || stopping; });
        }
    }
}

}  // namespace devices
