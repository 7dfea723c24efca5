#include "formats/wholefile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace formats {

bool writeWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Unbuffered, so that a full disk fails the write itself: Qt 6.4's commit misses an error
    // of the flush it makes while closing, and then renames an empty file over the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    if (file.write(bytes) != bytes.size() || file.size() != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) return false;
    return QFileInfo(path).size() == bytes.size();
}

}  // namespace formats
