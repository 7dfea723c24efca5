#include "devices/fileguard_platform.h"

#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace devices::fileguard {

#ifdef _WIN32

// Qt opens files without sharing their deletion: an open file can be neither deleted nor
// opened for itself alone by anyone else, which is the lock.
bool lock(QFileDevice& file) { return file.isOpen(); }

bool held(const QString& path) {
    const std::wstring name = QFileInfo(path).absoluteFilePath().toStdWString();
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return false;
}

bool stillNamed(QFileDevice& file, const QString& path) {
    return file.isOpen() && QFileInfo::exists(path);
}

void hide(const QString& path) {
    const std::wstring name = QFileInfo(path).absoluteFilePath().toStdWString();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(name.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
    }
}

#else

bool lock(QFileDevice& file) {
    const int fd = file.handle();
    if (fd < 0) return false;
    // flock belongs to the open file itself: it goes when the file is closed or the process
    // ends, however it ends.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool held(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    const bool busy = locked != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // lets go of the lock this took, if it took one
    return busy;
}

bool stillNamed(QFileDevice& file, const QString& path) {
    const int fd = file.handle();
    if (fd < 0) return false;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || opened.st_nlink == 0) return false;
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void hide(const QString&) {}

#endif

}  // namespace devices::fileguard
