#pragma once

#include <QFileDevice>
#include <QString>

// What the output files ask of the operating system directly: a lock that lives exactly as
// long as a file is open (a process killed mid-recording lets go of it), and whether an open
// file is still the one its name leads to. POSIX and Windows each have their branch.
namespace devices::fileguard {

// Takes a lock on the open file that lasts until it is closed, by this process or by its
// end. False when the system refused it.
bool lock(QFileDevice& file);

// Whether the file at `path` is held by a writer that is still running: locked by lock(), or
// (where the system has no such locks) open somewhere. False when nobody holds it.
bool held(const QString& path);

// Whether the open file is still the one that `path` names: neither the file nor a folder
// above it was deleted, moved away or replaced meanwhile. Where the system cannot tell
// (an open file there cannot be deleted), whether `path` exists.
bool stillNamed(QFileDevice& file, const QString& path);

// Hides the file from file browsers where a leading dot in its name does not (Windows).
void hide(const QString& path);

}  // namespace devices::fileguard
