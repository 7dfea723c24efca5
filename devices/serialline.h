#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "devices/handoff.h"

class QSerialPort;

namespace devices {

// A serial port with a thread of its own. The port is created, used and closed only on
// that thread; every other thread hands it work. The waiting calls are for background
// threads (a connect task); the queued ones return at once and run in the order they were
// posted, so a GUI thread can send without waiting on the device.
//
// Any failure closes the port: a device that fails once is let go, not kept half open.
class SerialLine {
public:
    SerialLine();
    // Runs everything posted so far, closes the port and stops the thread.
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // --- waiting calls; never from the GUI thread ---
    // Opens the named port (closing any open one) at the baud rate, 8N1, no handshake.
    bool open(const QString& name, int baudrate);
    // Drops what came in so far, then writes the bytes out.
    bool write(const QByteArray& bytes);
    // One line: up to and including the first LF, at most limit bytes, or what came
    // within timeoutms. None when the read failed.
    std::optional<QByteArray> readline(int limit, int timeoutms);
    void close();

    // --- queued calls, run in order on the port's thread ---
    void send(const QByteArray& bytes);  // skipped when the port is not open
    void pause(int ms);
    void closelater();
    // Calls done(ok) on receiver's thread once everything before it has run; ok is whether
    // the port is still open, so no send since the last open failed.
    void report(Handoff& receiver, std::function<void(bool)> done);

    // Whether the port is open, as its thread last saw it.
    bool isopen() const;

private:
    template <typename Result>
    Result wait(std::function<Result()> job);
    void post(std::function<void()> job);

    // Runs on the port's thread.
    bool sendnow(const QByteArray& bytes);
    void closenow();

    QThread thread;
    std::unique_ptr<Handoff> context;  // lives on `thread`; runs every call there
    QSerialPort* port = nullptr;       // created and deleted on `thread` only
    std::atomic<bool> openflag{false};
};

}  // namespace devices
