#pragma once

#include <QFile>
#include <QString>

#include <cstdint>

namespace devices {

// An output file that keeps room on its disk for its own ending. Beside the file, a reserve
// file holds a number of bytes written for real (not a sparse hole). When a write finds the
// disk full, the reserve is given up and the write is tried once more, so that what was
// promised (the data under way and the file's index) still fits. The writer then sees
// spaceRanOut() and stops adding, instead of leaving a file without its index.
//
// Used by one thread at a time.
class ReservedFile {
public:
    enum class Failure { None, DiskFull, WriteFailed };

    ReservedFile();
    ~ReservedFile();
    ReservedFile(const ReservedFile&) = delete;
    ReservedFile& operator=(const ReservedFile&) = delete;

    // Creates (or empties) `path` and a reserve of `reserve` bytes beside it. False when
    // either cannot be made; failure() then says why and no file is left behind.
    bool open(const QString& path, std::int64_t reserve);

    // Grows the reserve to at least `bytes`. False when the disk cannot hold that much:
    // the reserve is then left as it is and spaceRanOut() is set.
    bool ensureReserve(std::int64_t bytes);

    // Writes all of `data` at the present position. On a full disk the reserve goes and the
    // write is repeated; false only when even that fails.
    bool write(const std::uint8_t* data, std::int64_t size);
    // Moves the position; false when the file cannot seek there.
    bool seek(std::int64_t position);
    std::int64_t position() const { return file.pos(); }
    std::int64_t size() const { return file.size(); }

    // Gives up the reserve and closes the file. False when the file could not be closed
    // cleanly (the last write failed).
    bool close();
    // Closes and deletes the file, for one that never became what it was meant to be.
    void discard();

    // The disk filled up (the reserve may be gone); the file holds everything written.
    bool spaceRanOut() const { return ranOut; }
    std::int64_t reserved() const { return reserveSize; }
    Failure failure() const { return failed; }

private:
    void releaseReserve();
    bool writeOnce(const std::uint8_t* data, std::int64_t size, std::int64_t& done);
    void noteError(const QFileDevice& device);

    QFile file;
    QFile reserve;  // open while the reserve is held
    std::int64_t reserveSize = 0;
    bool ranOut = false;
    bool created = false;  // the file is ours to delete when it comes to nothing
    Failure failed = Failure::None;
};

}  // namespace devices
