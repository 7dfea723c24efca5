#pragma once

// A disk that fills up for real: a small tmpfs mounted for one test.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// A folder on a tmpfs of the given size, for as long as the object lives.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes) {
        QProcess mount;
        mount.start("mount",
                    {"-t", "tmpfs", "-o", QString("size=%1k").arg(kilobytes), "tmpfs", dir.path()});
        mounted = mount.waitForFinished(60000) && mount.exitStatus() == QProcess::NormalExit &&
                  mount.exitCode() == 0;
        if (!mounted) why = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
    }
    ~SmallDisk() {
        if (!mounted) return;
        QProcess umount;
        umount.start("umount", {dir.path()});
        umount.waitForFinished(60000);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted = false;
    QString why;
    QString folder() const { return dir.path(); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }

    qint64 available() const {
        QStorageInfo info(dir.path());
        info.refresh();
        return info.bytesAvailable();
    }

    // Fills the disk with a file of its own until only `leave` bytes (whole pages) are free.
    bool fill(qint64 leave = 0) {
        QFile filler(dir.filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray page(4096, 'x');
        while (available() > leave) {
            if (filler.write(page) != page.size()) break;
        }
        return available() == leave;
    }

private:
    QTemporaryDir dir;
};

#define REQUIRE_SMALL_DISK(disk)                                                     \
    if (!(disk).mounted)                                                             \
    QSKIP(                                                                           \
        qPrintable("a full disk needs a small tmpfs, and mounting one failed (root " \
                   "and the right to mount are needed): " +                          \
                   (disk).why))

// Fills the rest of the disk with a file of the given name.
inline bool fillDisk(const SmallDisk& disk, const QString& name) {
    QFile filler(disk.path(name));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    return true;
}
