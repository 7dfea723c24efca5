#pragma once

// A SER file as its bytes say, read at the offsets the format gives: for the tests that check
// what the recorder and the window write, independently of the code that writes it.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

struct SerBytes {
    QByteArray all;
    std::int32_t at32(qint64 offset) const {
        std::int32_t v;
        std::memcpy(&v, all.constData() + offset, 4);
        return qFromLittleEndian(v);
    }
    std::int64_t at64(qint64 offset) const {
        std::int64_t v;
        std::memcpy(&v, all.constData() + offset, 8);
        return qFromLittleEndian(v);
    }
    int colour() const { return at32(18); }
    int width() const { return at32(26); }
    int height() const { return at32(30); }
    int depth() const { return at32(34); }
    int frames() const { return at32(38); }
    QByteArray text(int offset) const { return all.mid(offset, 40).split('\0').first(); }
    qint64 frameBytes() const {
        return qint64(width()) * height() * (colour() == 0 ? 1 : 3) * (depth() > 8 ? 2 : 1);
    }
    QByteArray frame(int i) const { return all.mid(178 + i * frameBytes(), frameBytes()); }
    std::int64_t trailer(int i) const { return at64(178 + frames() * frameBytes() + 8 * i); }
    // Header, counted frames and their trailer, and not a byte more.
    bool whole() const {
        return all.size() >= 178 &&
               all.size() == 178 + frames() * frameBytes() + 8 * qint64(frames());
    }
};

inline SerBytes readSer(const QString& path) {
    QFile file(path);
    return {file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()};
}

inline QByteArray bytesOf(const cv::Mat& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data),
                      static_cast<qsizetype>(frame.total() * frame.elemSize()));
}
