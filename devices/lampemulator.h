#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "devices/lampprotocol.h"
#include "devices/pty_posix.h"

namespace devices {

// Our lamp, on a pseudo-terminal: it speaks the lamp protocol as the firmware does, keeps
// every line it receives in order, and can misbehave the ways real devices do. Serves the
// tests and --simulate. Unavailable (no port) where there are no pseudo-terminals.
class LampEmulator {
public:
    // How it answers the identification question.
    enum class Reply {
        Identify,  // the identification reply
        Silent,    // nothing
        Wrong,     // a line of the right length that differs in one byte
        Partial,   // the reply's first bytes, no line end
        NotText,   // a line of the right length that is not UTF-8
        Garbage,   // an endless stream of bytes without a line end
    };

    explicit LampEmulator(Reply reply = Reply::Identify);
    ~LampEmulator();
    LampEmulator(const LampEmulator&) = delete;
    LampEmulator& operator=(const LampEmulator&) = delete;

    // The device name a serial port opens; empty when the emulator is not available.
    QString portName() const { return port; }
    bool running() const { return !port.isEmpty(); }

    // Every complete line received so far, each with its LF, in order of arrival.
    QList<QByteArray> lines() const;
    // Every byte received so far, line ends and unfinished lines included.
    QByteArray received() const;

    // The lamp's state as the lines so far set it; safe from any thread, so a simulated
    // picture can follow the lamp. The mode is off until one comes; intensity is the last
    // value sent, 255 until the first one comes.
    lamp::Mode mode() const { return static_cast<lamp::Mode>(currentmode.load()); }
    int intensity() const { return currentintensity.load(); }

    // Pulls the plug: the pseudo-terminal goes away, and the port with it.
    void unplug();

    // Some firmware prints its status all the time: from now on the lamp sends letters
    // without a line end, at most bytesPerSecond of them (0 stops it). lineRate is the pace
    // of a real line, 115200 baud at ten bits a byte; a rate far above it sends as fast as
    // the terminal takes the bytes.
    static constexpr int lineRate = 11520;
    void chatter(int bytesPerSecond);
    // How many chattered bytes the terminal has taken so far.
    qint64 chattered() const { return chatteredbytes.load(); }

    // The identification reply comes this long after the question instead of at once.
    void delayReply(int ms) { replydelayms = ms; }

private:
    void serve();
    void handle(const QByteArray& line);
    void speak();

    const Reply reply;
    pty::Terminal terminal;
    QString port;
    std::atomic<bool> stop{false};
    std::atomic<bool> streaming{false};
    std::atomic<int> chatterrate{0};
    std::atomic<qint64> chatteredbytes{0};
    std::atomic<int> replydelayms{0};
    // Used by the serving thread only.
    std::chrono::steady_clock::time_point chatterfrom;  // since when the present rate runs
    qint64 chatterdue = 0;                              // bytes sent at it so far
    int chatterseen = 0;                                // the rate the two above are for
    std::optional<std::chrono::steady_clock::time_point> replyat;  // a late reply's time
    std::string latereply;                                         // and its bytes
    std::atomic<int> currentmode{0};
    std::atomic<int> currentintensity{255};
    mutable std::mutex mutex;  // guards linelist, bytes and pending
    QList<QByteArray> linelist;
    QByteArray bytes;
    QByteArray pending;  // the unfinished line
    std::thread server;
};

}  // namespace devices
