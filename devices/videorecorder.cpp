#include "devices/videorecorder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace devices {

VideoRecorder::VideoRecorder(std::size_t capacity) : capacity(std::max<std::size_t>(capacity, 1)) {}

VideoRecorder::~VideoRecorder() { stop(); }

bool VideoRecorder::open(const std::string& path, double fps, cv::Size size,
                         std::function<void(Failure)> handler) {
    if (opened || stopping) return false;
    if (!writer.open(path, fps, size)) {
        failed = writer.failure();
        return false;
    }
    onFailure = std::move(handler);
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
    meter.setFolder(QFile::encodeName(QFileInfo(name).absolutePath()).toStdString());
    {
        std::lock_guard lock(statsmutex);
        live.diskFree = meter.freeNow();
    }
    worker = std::thread(&VideoRecorder::run, this);
    opened = true;
    return true;
}

bool VideoRecorder::open(const RecordingSpec& spec, FailureHandler handler) {
    return open(spec.path, spec.fps, spec.size, std::move(handler));
}

bool VideoRecorder::add(std::shared_ptr<const cv::Mat> frame, const FrameStamp& stamp) {
    // The time goes in first, under the same order as the frames: the writer writes frames in
    // the order pushed, so the first framesWritten() times are those of the frames in the file.
    // A frame refused takes its time out again; pushes from one thread keep their order.
    {
        std::lock_guard lock(statsmutex);
        times.push_back(stamp.utc);
    }
    if (push(std::move(frame))) return true;
    std::lock_guard lock(statsmutex);
    times.pop_back();
    return false;
}

RecordingStats VideoRecorder::stats() const {
    std::lock_guard lock(statsmutex);
    RecordingStats s = live;
    s.written = written;
    return s;
}

std::vector<std::chrono::system_clock::time_point> VideoRecorder::frameTimes() const {
    std::lock_guard lock(statsmutex);
    const auto n = std::min<std::size_t>(times.size(), written);
    return {times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n)};
}

bool VideoRecorder::push(std::shared_ptr<const cv::Mat> frame) {
    std::unique_lock lock(queuemutex);
    if (!opened || stopping || broken) return false;
    // The writer keeps running until this push is in, even when the stop comes meanwhile.
    ++pushing;
    room.wait(lock, [this] { return queue.size() < capacity || broken; });
    --pushing;
    if (broken) {
        // The writer has given up; it waits for no push to end.
        lock.unlock();
        queued.notify_one();
        return false;
    }
    queue.push_back(std::move(frame));
    lock.unlock();
    queued.notify_one();
    return true;
}

void VideoRecorder::stop() {
    {
        std::lock_guard lock(queuemutex);
        if (stopping) return;
        stopping = true;
    }
    queued.notify_one();
    if (worker.joinable()) worker.join();
}

void VideoRecorder::run() {
    using Clock = std::chrono::steady_clock;
    // Whether the file still stands under its name is asked now and then, also while no
    // frame comes (a long time-lapse period): a deleted save folder is noticed within a
    // second, not at the end.
    auto nextcheck = Clock::now() + fileCheckInterval;
    for (;;) {
        std::shared_ptr<const cv::Mat> frame;
        bool took = false;
        {
            std::unique_lock lock(queuemutex);
            queued.wait_until(lock, nextcheck,
                              [this] { return !queue.empty() || (stopping && pushing == 0); });
            if (!queue.empty()) {
                frame = std::move(queue.front());
                queue.pop_front();
                took = true;
            } else if (stopping && pushing == 0) {
                break;  // everything handed over is written
            }
        }
        if (took) room.notify_one();
        bool ok = true;
        if (Clock::now() >= nextcheck) {
            nextcheck = Clock::now() + fileCheckInterval;
            ok = writer.stillThere();
        }
        if (ok && took && frame && !frame->empty()) {
            ok = writer.write(*frame);
            if (ok) {
                written = writer.framesWritten();
                RecordingStats now;
                meter.update(written, writer.bytesWritten(), now);
                std::lock_guard lock(statsmutex);
                live.framesPerSecond = now.framesPerSecond;
                live.bytesPerSecond = now.bytesPerSecond;
                live.bytesWritten = now.bytesWritten;
                live.diskFree = now.diskFree;
            }
        }
        if (ok) continue;
        // Nothing more can go into the file: refuse further frames, wake the waiting
        // pushes, and end the file with what it holds.
        {
            std::lock_guard lock(queuemutex);
            broken = true;
            queue.clear();
        }
        room.notify_all();
        break;
    }
    writer.finish();
    written = writer.framesWritten();
    failed = writer.failure();
    if (failed != Failure::None && onFailure) onFailure(failed);
}

}  // namespace devices
