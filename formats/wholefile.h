#pragma once

#include <QByteArray>
#include <QString>

namespace formats {

// Writes `bytes` to `path` so that the file is either whole or untouched: the bytes go to a
// temporary file in the same folder, which replaces `path` only once every write, the
// flush and the close have succeeded and it holds all the bytes. False when anything failed
// (a full disk, no right to write, a missing folder); `path` then keeps what it held before
// and no temporary file is left behind.
bool writeWholeFile(const QString& path, const QByteArray& bytes);

}  // namespace formats
