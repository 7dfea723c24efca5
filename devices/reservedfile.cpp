#include "devices/reservedfile.h"

#include <QTemporaryFile>

#include <algorithm>
#include <vector>

namespace devices {

namespace {

// The reserve grows in steps of this size, written as zeros so that the disk really holds
// the blocks.
constexpr std::int64_t reserveStep = 256 * 1024;

}  // namespace

ReservedFile::ReservedFile() = default;

ReservedFile::~ReservedFile() {
    releaseReserve();
    if (file.isOpen()) file.close();
}

bool ReservedFile::open(const QString& path, std::int64_t bytes) {
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        noteError(file);
        return false;
    }
    created = true;
    // Beside the file, so on the same disk; a unique name, then opened without a buffer so
    // that every failed write shows at once.
    QTemporaryFile name(path + QStringLiteral(".XXXXXX.reserve"));
    name.setAutoRemove(false);
    if (name.open()) {
        name.close();
        reserve.setFileName(name.fileName());
    }
    if (reserve.fileName().isEmpty() ||
        !reserve.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        noteError(reserve.fileName().isEmpty() ? static_cast<QFileDevice&>(name) : reserve);
        if (!reserve.fileName().isEmpty()) QFile::remove(reserve.fileName());
        discard();
        return false;
    }
    if (!ensureReserve(bytes)) {
        failed = ranOut ? Failure::DiskFull : Failure::WriteFailed;
        discard();
        return false;
    }
    return true;
}

bool ReservedFile::ensureReserve(std::int64_t bytes) {
    if (!reserve.isOpen()) return false;
    if (reserveSize >= bytes) return true;
    // Grown to a whole step at a time, so that a long recording adds to it only now and then.
    const std::int64_t goal = (bytes + reserveStep - 1) / reserveStep * reserveStep;
    static const std::vector<char> zeros(reserveStep, 0);
    while (reserveSize < goal) {
        const std::int64_t chunk = std::min(reserveStep, goal - reserveSize);
        const qint64 n = reserve.write(zeros.data(), chunk);
        if (n > 0) reserveSize += n;
        if (n != chunk) break;
    }
    if (reserveSize >= bytes) return true;
    noteError(reserve);
    ranOut = true;
    return false;
}

bool ReservedFile::writeOnce(const std::uint8_t* data, std::int64_t size, std::int64_t& done) {
    while (done < size) {
        const qint64 n = file.write(reinterpret_cast<const char*>(data) + done, size - done);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

bool ReservedFile::write(const std::uint8_t* data, std::int64_t size) {
    std::int64_t done = 0;
    if (writeOnce(data, size, done)) return true;
    noteError(file);
    if (failed != Failure::DiskFull || !reserve.isOpen()) return false;
    // The disk is full: the reserve makes room for the rest of this write and the ending.
    ranOut = true;
    releaseReserve();
    file.unsetError();
    if (writeOnce(data, size, done)) return true;
    noteError(file);
    return false;
}

bool ReservedFile::seek(std::int64_t position) { return file.seek(position); }

bool ReservedFile::close() {
    releaseReserve();
    created = false;
    if (!file.isOpen()) return false;
    const bool clean = file.error() == QFileDevice::NoError;
    file.close();
    return clean && file.error() == QFileDevice::NoError;
}

void ReservedFile::discard() {
    releaseReserve();
    if (file.isOpen()) file.close();
    if (created) file.remove();
    created = false;
}

void ReservedFile::releaseReserve() {
    if (reserve.fileName().isEmpty()) return;
    reserve.close();
    reserve.remove();
    reserve.setFileName(QString());
    reserveSize = 0;
}

void ReservedFile::noteError(const QFileDevice& device) {
    // Qt reports a full disk (ENOSPC, ERROR_DISK_FULL) as a resource error.
    if (device.error() == QFileDevice::ResourceError) {
        failed = Failure::DiskFull;
    } else if (failed == Failure::None) {
        failed = Failure::WriteFailed;
    }
}

}  // namespace devices
