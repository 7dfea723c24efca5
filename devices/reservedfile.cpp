#include "devices/reservedfile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <vector>

#include "devices/fileguard_platform.h"

namespace devices {

namespace {

// The reserve grows in steps of this size, written as zeros so that the disk really holds
// the blocks.
constexpr std::int64_t reserveStep = 256 * 1024;
// Held in the reserve until the file is made, then given to the file's first writes (its
// header): one whole step, so that the reserve keeps whole steps.
constexpr std::int64_t startRoom = reserveStep;

const QString reserveSuffix = QStringLiteral(".reserve");

}  // namespace

ReservedFile::ReservedFile() = default;

ReservedFile::~ReservedFile() {
    releaseReserve();
    if (file.isOpen()) file.close();
}

bool ReservedFile::open(const QString& path, std::int64_t bytes) {
    const QFileInfo target(path);
    named = target.absoluteFilePath();
    file.setFileName(named);
    removeStaleReserves(target.absolutePath());

    // Beside the file, so on the same disk; a unique name that file browsers hide, opened
    // without a buffer so that every failed write shows at once, and locked while it lives.
    QTemporaryFile name(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                        QStringLiteral(".XXXXXX") + reserveSuffix);
    name.setAutoRemove(false);
    if (name.open()) {
        name.close();
        reserve.setFileName(name.fileName());
    }
    if (reserve.fileName().isEmpty() ||
        !reserve.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        noteError(reserve.fileName().isEmpty() ? static_cast<QFileDevice&>(name) : reserve);
        if (!reserve.fileName().isEmpty()) QFile::remove(reserve.fileName());
        reserve.setFileName(QString());
        return false;
    }
    fileguard::lock(reserve);
    fileguard::hide(reserve.fileName());

    // Room for the promise and for the file's start: until both are known to fit, an
    // earlier file of this name stays as it is.
    if (!ensureReserve(bytes + startRoom)) {
        failed = ranOut ? Failure::DiskFull : Failure::WriteFailed;
        releaseReserve();
        return false;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        noteError(file);
        releaseReserve();
        return false;
    }
    created = true;
    // The start's room goes back to the disk, for the file's first writes; the reserve grows
    // on from its new end, never leaving a hole behind.
    if (reserve.resize(reserveSize - startRoom)) reserveSize -= startRoom;
    reserve.seek(reserveSize);
    return true;
}

void ReservedFile::removeStaleReserves(const QString& folder) {
    // Ours, hidden or (as earlier versions named them) not: name.XXXXXX.reserve.
    static const QRegularExpression pattern(QStringLiteral("^.+\\.[A-Za-z0-9]{6}\\") +
                                            reserveSuffix + QStringLiteral("$"));
    const QDir dir(folder);
    const QStringList candidates =
        dir.entryList({QStringLiteral("*") + reserveSuffix}, QDir::Files | QDir::Hidden);
    for (const QString& entry : candidates) {
        if (!pattern.match(entry).hasMatch()) continue;
        const QString path = dir.filePath(entry);
        // A running writer, in this program or another, holds the lock on its reserve.
        if (!fileguard::held(path)) QFile::remove(path);
    }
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
    const bool ours = created && file.isOpen() && fileguard::stillNamed(file, named);
    if (file.isOpen()) file.close();
    if (ours) file.remove();
    created = false;
}

bool ReservedFile::vanished() { return file.isOpen() && !fileguard::stillNamed(file, named); }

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
