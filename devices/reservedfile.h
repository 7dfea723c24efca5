#pragma once

#include <QFile>
#include <QString>

#include <cstdint>

namespace devices {

// Room on the disk for the record written beside a recording once it is finished: a fixed
// part and a part for each frame's time in it. A writer adds it to its reserve, which is let
// go just before the record is written.
inline constexpr std::int64_t recordRoom = 16 * 1024;
inline constexpr std::int64_t recordRoomPerFrame = 40;

// An output file that keeps room on its disk for its own ending. Beside the file, a reserve
// file holds a number of bytes written for real (not a sparse hole). When a write finds the
// disk full, the reserve is given up and the write is tried once more, so that what was
// promised (the data under way and the file's index) still fits. The writer then sees
// spaceRanOut() and stops adding, instead of leaving a file without its index.
//
// The reserve is named so that file browsers hide it (".data1.avi.AbC123.reserve") and is
// locked while it lives: a reserve that a killed program left behind holds no lock, and the
// next open in that folder deletes it.
//
// Used by one thread at a time.
class ReservedFile {
public:
    enum class Failure { None, DiskFull, WriteFailed, Vanished };

    ReservedFile();
    ~ReservedFile();
    ReservedFile(const ReservedFile&) = delete;
    ReservedFile& operator=(const ReservedFile&) = delete;

    // Creates (or empties) `path` and a reserve of `reserve` bytes beside it. The reserve
    // comes first, with room for the file's start besides: an existing file of that name is
    // emptied only once the new one is known to fit. False when either cannot be made;
    // failure() then says why, no new file is left behind and an existing one is untouched.
    bool open(const QString& path, std::int64_t reserve);

    // Deletes the reserves in `folder` that no open ReservedFile holds any more: those of a
    // program that was killed while writing. open() does it for its own folder.
    static void removeStaleReserves(const QString& folder);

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
    // Closes and deletes the file, for one that never became what it was meant to be. A file
    // that no longer stands under its name (vanished()) is only closed: the name may be
    // another's by now.
    void discard();

    // Whether the open file no longer stands under its name: it, or its folder, was deleted
    // or moved away. What is written then goes nowhere the user can find it. A few system
    // calls; callers ask now and then, not on every write.
    bool vanished();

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
    QString named;         // the file's absolute path, as it was opened
    Failure failed = Failure::None;
};

}  // namespace devices
