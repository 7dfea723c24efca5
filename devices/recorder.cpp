#include "devices/recorder.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <limits>

namespace devices {

namespace {

using Clock = std::chrono::steady_clock;
// The rates are taken over this long a stretch, so that a disk's hiccup shows but one frame's
// write does not make them jump.
constexpr auto rateSpan = std::chrono::seconds(2);
// The free space is looked up this often (a statfs call).
constexpr auto freeSpaceEvery = std::chrono::milliseconds(500);

}  // namespace

double RecordingStats::secondsLeft() const {
    if (diskFree < 0 || bytesPerSecond <= 0) return std::numeric_limits<double>::infinity();
    return static_cast<double>(diskFree) / bytesPerSecond;
}

RecordingMeter::RecordingMeter(std::string folder) : folder(std::move(folder)) {}

void RecordingMeter::setFolder(std::string newfolder) {
    folder = std::move(newfolder);
    lastLook = {};
    lastFree = -1;
}

std::int64_t RecordingMeter::freeNow() const {
    if (folder.empty()) return -1;
    QStorageInfo disk(QFile::decodeName(QByteArray::fromStdString(folder)));
    if (!disk.isValid() || !disk.isReady()) return -1;
    return disk.bytesAvailable();
}

void RecordingMeter::update(std::uint64_t frames, std::int64_t bytes, RecordingStats& stats) {
    const auto now = Clock::now();
    samples.push_back({now, frames, bytes});
    while (samples.size() > 2 && now - samples[1].at >= rateSpan) samples.pop_front();
    const Sample& first = samples.front();
    const double seconds = std::chrono::duration<double>(now - first.at).count();
    if (seconds > 0) {
        stats.framesPerSecond = static_cast<double>(frames - first.frames) / seconds;
        stats.bytesPerSecond = static_cast<double>(bytes - first.bytes) / seconds;
    }
    if (lastFree < 0 || now - lastLook >= freeSpaceEvery) {
        lastFree = freeNow();
        lastLook = now;
    }
    stats.diskFree = lastFree;
    stats.written = frames;
    stats.bytesWritten = bytes;
}

}  // namespace devices
