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
// A device that is gone (hung up, unplugged, or a write that the system refuses or never
// takes) closes the port: it is let go, not kept half open. A read that merely found
// nothing is no such failure and closes nothing.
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
    // within timeoutms. None when the device is gone.
    std::optional<QByteArray> readline(int limit, int timeoutms);
    void close();
    // From now on nothing reads the open port: what the device sends is dropped as it comes.
    // Should the device go away, the port closes and lost() runs on receiver's thread, once.
    // False when the port is not open or its device is gone.
    bool hold(Handoff& receiver, std::function<void()> lost);
    // The bytes the port holds unread.
    qint64 buffered();

    // --- queued calls, run in order on the port's thread ---
    void send(const QByteArray& bytes);  // skipped when the port is not open
    void pause(int ms);
    void closelater();
    // Closes the port and refuses every later open: the program is leaving, and a connect
    // still under way must not open the port again behind it.
    void retire();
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
    bool gone() const;
    void checkline();
    void closenow();
    // Closes the port after a failure and tells whoever holds it.
    void dropnow();

    QThread thread;
    std::unique_ptr<Handoff> context;  // lives on `thread`; runs every call there
    // All of the following are used on `thread` only.
    QSerialPort* port = nullptr;
    bool held = false;                // nothing reads the port; its input is dropped
    bool retired = false;             // no port opens any more
    Handoff* lostreceiver = nullptr;  // with lost: told when a held port's device goes
    std::function<void()> lost;
    std::atomic<bool> openflag{false};  // written on `thread`, read anywhere
};

}  // namespace devices
