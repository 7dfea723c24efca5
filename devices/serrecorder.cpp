#include "devices/serrecorder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "imaging/framepool.h"

namespace devices {

namespace {

using Clock = std::chrono::steady_clock;

// Room the file keeps beyond the frame under way and the trailer: the header's rewrite needs
// none (its bytes are there), this is for a file system's own blocks.
constexpr std::int64_t endingRoom = 64 * 1024;

formats::SerColour colourOf(int type) {
    return CV_MAT_CN(type) == 1 ? formats::SerColour::mono : formats::SerColour::bgr;
}

bool storable(int type) {
    return type == CV_8UC1 || type == CV_8UC3 || type == CV_16UC1 || type == CV_16UC3;
}

// The local time's ticks for a moment: UTC and the zone's offset then.
std::int64_t localTicks(std::chrono::system_clock::time_point utc) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(utc.time_since_epoch()).count();
    const int offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
    return formats::serTicks(utc) + std::int64_t{offset} * 10000000;
}

}  // namespace

SerRecorder::SerRecorder(std::int64_t queueBytes)
    : capacity(std::max<std::int64_t>(queueBytes, 0)) {}

SerRecorder::~SerRecorder() { stop(); }

bool SerRecorder::open(const RecordingSpec& spec, FailureHandler handler) {
    if (opened || worker.joinable()) return false;
    if (!storable(spec.type) || spec.size.width <= 0 || spec.size.height <= 0) {
        failed = Failure::WriteFailed;
        return false;
    }
    size = spec.size;
    type = spec.type;
    header = {};
    header.colour = colourOf(type);
    header.width = size.width;
    header.height = size.height;
    header.depth = CV_MAT_DEPTH(type) == CV_16U ? 16 : 8;
    header.observer = spec.observer;
    header.instrument = spec.instrument;
    header.telescope = spec.telescope;
    frameBytes = header.frameBytes();

    const QString path = QFile::decodeName(QByteArray::fromStdString(spec.path));
    // A recording starts only where its header, its first frame and that frame's time fit.
    if (!file.open(path, frameBytes + 8 + endingRoom)) {
        failed = file.failure() == Failure::None ? Failure::WriteFailed : file.failure();
        return false;
    }
    end = 0;
    if (!writeHeader() || file.spaceRanOut()) {
        failed = file.failure() == Failure::None ? Failure::WriteFailed : file.failure();
        file.discard();
        return false;
    }
    end = formats::serHeaderSize;
    meter.setFolder(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString());
    {
        std::lock_guard lock(statsmutex);
        live = {};
        live.diskFree = meter.freeNow();
        times.clear();
    }
    onFailure = std::move(handler);
    worker = std::thread(&SerRecorder::run, this);
    opened = true;
    return true;
}

void SerRecorder::noteDrop(DropCause cause, std::uint32_t count,
                           std::chrono::system_clock::time_point utc) {
    if (count == 0) return;
    drops.dropped += count;
    (cause == DropCause::queue ? drops.droppedQueue : drops.droppedCamera) += count;
    auto& list = drops.drops;
    if (!list.empty() && list.back().cause == cause && list.back().before == accepted) {
        list.back().count += count;  // the same run, one frame after another
    } else if (list.size() < RecordingStats::maxDropsListed) {
        list.push_back({accepted, utc, count, cause});
    }
}

bool SerRecorder::add(std::shared_ptr<const cv::Mat> frame, const FrameStamp& stamp) {
    if (!frame || frame->empty()) return false;
    {
        std::lock_guard lock(queuemutex);
        if (!opened || stopping || broken) return false;
        noteDrop(DropCause::camera, stamp.missedBefore, stamp.utc);
        // A frame that cannot go into this file (the camera's mode changed) is one missing.
        if (frame->size() != size || frame->type() != type) {
            noteDrop(DropCause::camera, 1, stamp.utc);
            return false;
        }
        if (!queue.empty() && inqueue + frameBytes > capacity) {
            noteDrop(DropCause::queue, 1, stamp.utc);
            return false;
        }
        queue.push_back({std::move(frame), stamp});
        inqueue += frameBytes;
        ++accepted;
    }
    queued.notify_one();
    return true;
}

void SerRecorder::stop() {
    {
        std::lock_guard lock(queuemutex);
        if (stopping) return;
        stopping = true;
    }
    queued.notify_one();
    if (worker.joinable()) worker.join();
}

void SerRecorder::run() {
    auto lastHeader = Clock::now();
    std::uint64_t counted = 0;  // the frame count the header on disk holds
    bool ok = true;
    while (ok) {
        Entry entry;
        {
            std::unique_lock lock(queuemutex);
            // A pause in the frames still brings the header's count up to date.
            queued.wait_for(lock, headerEvery, [this] { return !queue.empty() || stopping; });
            if (queue.empty() && stopping) break;  // everything handed over is written
            if (!queue.empty()) {
                entry = std::move(queue.front());
                queue.pop_front();
                inqueue -= frameBytes;
            }
        }
        if (entry.frame) {
            ok = writeFrame(*entry.frame, entry.stamp);
            // The camera's buffer goes back as soon as it is on disk.
            imaging::FramePool::letGo(*entry.frame);
            entry.frame.reset();
        }
        if (ok && Clock::now() - lastHeader >= headerEvery) {
            if (file.vanished()) {
                // Its folder (or the file) was deleted: what follows would go nowhere the user
                // can find it.
                fail(Failure::Vanished);
                ok = false;
            } else if (written != counted) {
                ok = writeHeader();
                counted = written;
            }
            lastHeader = Clock::now();
        }
        // The reserve had to give way: this frame is in, and the ending still fits.
        if (ok && file.spaceRanOut()) {
            fail(Failure::DiskFull);
            ok = false;
        }
    }
    if (!ok) {
        // Nothing more goes into the file: refuse further frames and end it with what it holds.
        std::lock_guard lock(queuemutex);
        broken = true;
        queue.clear();
        inqueue = 0;
    }
    finish();
    if (failed != Failure::None && onFailure) onFailure(failed);
}

bool SerRecorder::writeFrame(const cv::Mat& frame, const FrameStamp& stamp) {
    const std::uint64_t before = written;
    // The disk must hold this frame and the trailer after it before the frame goes in.
    if (!file.ensureReserve(frameBytes + 8 * std::int64_t(before + 1) + endingRoom)) {
        fail(Failure::DiskFull);
        return false;
    }
    cv::Mat source = frame;
    if (std::endian::native == std::endian::big && frame.depth() == CV_16U) {
        // The file's 16-bit samples are little-endian.
        source = frame.clone();
        auto* bytes = source.ptr<std::uint8_t>();
        for (std::size_t i = 0; i + 1 < source.total() * source.elemSize(); i += 2) {
            std::swap(bytes[i], bytes[i + 1]);
        }
    }
    bool whole = true;
    if (source.isContinuous()) {
        whole = file.write(source.data, frameBytes);
    } else {
        const auto row = static_cast<std::int64_t>(source.cols * source.elemSize());
        for (int y = 0; y < source.rows && whole; ++y) whole = file.write(source.ptr(y), row);
    }
    if (!whole) {
        fail(file.failure() == Failure::None ? Failure::WriteFailed : file.failure());
        return false;
    }
    end += frameBytes;
    {
        std::lock_guard lock(statsmutex);
        times.push_back(stamp.utc);
    }
    written = before + 1;
    if (before == 0) {
        // The header's dates are the first frame's.
        header.utcTicks = formats::serTicks(stamp.utc);
        header.localTicks = localTicks(stamp.utc);
        if (!writeHeader()) return false;
    }
    RecordingStats now;
    meter.update(written, end, now);
    std::lock_guard lock(statsmutex);
    live.framesPerSecond = now.framesPerSecond;
    live.bytesPerSecond = now.bytesPerSecond;
    live.diskFree = now.diskFree;
    live.written = now.written;
    live.bytesWritten = now.bytesWritten;
    return true;
}

// The header with the count of the frames written so far; then back to where the next frame
// goes.
bool SerRecorder::writeHeader() {
    header.frames = static_cast<std::uint32_t>(written.load());
    const auto bytes = formats::encodeSerHeader(header);
    if (!file.seek(0) || !file.write(bytes.data(), static_cast<std::int64_t>(bytes.size())) ||
        !file.seek(std::max<std::int64_t>(end, formats::serHeaderSize))) {
        fail(file.failure() == Failure::None ? Failure::WriteFailed : file.failure());
        return false;
    }
    return true;
}

void SerRecorder::finish() {
    if (failed == Failure::Vanished) {
        // Only let go: the name may be another file's by now.
        file.discard();
        return;
    }
    std::vector<std::int64_t> ticks;
    {
        std::lock_guard lock(statsmutex);
        ticks.reserve(times.size());
        for (const auto& t : times) ticks.push_back(formats::serTicks(t));
    }
    // After the last whole frame, whatever a failed write left beyond it: the trailer, then the
    // header with the count of those frames. A trailer that does not fit leaves the frames
    // counted without one, which readers take as they are.
    end = formats::serHeaderSize + frameBytes * std::int64_t(written);
    const auto trailer = formats::encodeSerTrailer(ticks);
    if (!file.seek(end)) {
        fail(Failure::WriteFailed);
    } else if (!trailer.empty() &&
               !file.write(trailer.data(), static_cast<std::int64_t>(trailer.size()))) {
        fail(file.failure() == Failure::None ? Failure::WriteFailed : file.failure());
    }
    writeHeader();
    if (written == 0 && failed != Failure::None) {
        // Not one frame fit: no empty video is left behind.
        file.discard();
        return;
    }
    if (!file.close())
        fail(file.failure() == Failure::None ? Failure::WriteFailed : file.failure());
}

void SerRecorder::fail(Failure why) {
    Failure none = Failure::None;
    failed.compare_exchange_strong(none, why);
}

RecordingStats SerRecorder::stats() const {
    RecordingStats s;
    {
        std::lock_guard lock(statsmutex);
        s = live;
    }
    std::lock_guard lock(queuemutex);
    s.dropped = drops.dropped;
    s.droppedCamera = drops.droppedCamera;
    s.droppedQueue = drops.droppedQueue;
    s.drops = drops.drops;
    s.queued = queue.size();
    s.queuedBytes = inqueue;
    return s;
}

std::vector<std::chrono::system_clock::time_point> SerRecorder::frameTimes() const {
    std::lock_guard lock(statsmutex);
    return times;
}

}  // namespace devices
