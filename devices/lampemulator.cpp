#include "devices/lampemulator.h"

#include <algorithm>
#include <charconv>

#include "devices/lampprotocol.h"

namespace devices {

namespace {

// A whole decimal number after prefix, or -1.
int numberafter(const QByteArray& line, std::string_view prefix) {
    const std::string_view text(line.constData(), line.size());
    if (!text.starts_with(prefix)) return -1;
    const std::string_view digits = text.substr(prefix.size());
    int value = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() ? value : -1;
}

}  // namespace

LampEmulator::LampEmulator(Reply reply) : reply(reply) {
    if (auto t = pty::open()) {
        terminal = *t;
        port = QString::fromStdString(terminal.path);
        server = std::thread([this] { serve(); });
    }
}

LampEmulator::~LampEmulator() {
    stop = true;
    if (server.joinable()) server.join();
    pty::close(terminal.master);
    pty::close(terminal.slave);
}

void LampEmulator::unplug() {
    stop = true;
    if (server.joinable()) server.join();
    pty::close(terminal.master);
    pty::close(terminal.slave);
    terminal.master = terminal.slave = -1;
}

// Callers get copies of their own: a copy that shared its data with the server thread's
// list would let that thread grow the data in place as soon as the caller lets go, with no
// ordering between the two but Qt's relaxed reference count.
QList<QByteArray> LampEmulator::lines() const {
    std::lock_guard lock(mutex);
    QList<QByteArray> copy;
    copy.reserve(linelist.size());
    for (const QByteArray& line : linelist) copy.append(QByteArray(line.constData(), line.size()));
    return copy;
}

QByteArray LampEmulator::received() const {
    std::lock_guard lock(mutex);
    return QByteArray(bytes.constData(), bytes.size());
}

void LampEmulator::chatter(int bytesPerSecond) { chatterrate = std::max(bytesPerSecond, 0); }

void LampEmulator::serve() {
    char buffer[256];
    while (!stop) {
        speak();
        const bool talking = streaming || chatterrate > 0 || replyat;
        const long n = pty::readsome(terminal.master, buffer, sizeof buffer, talking ? 2 : 20);
        if (n <= 0) continue;  // a hang-up cannot happen: the emulator holds the slave open
        QList<QByteArray> complete;
        {
            std::lock_guard lock(mutex);
            bytes.append(buffer, n);
            for (long i = 0; i < n; ++i) {
                pending.append(buffer[i]);
                if (buffer[i] == lamp::lineend) {
                    linelist.append(pending);
                    complete.append(pending);
                    pending.clear();
                }
            }
        }
        for (const QByteArray& line : complete) handle(line.chopped(1));
    }
}

void LampEmulator::speak() {
    // Whatever the terminal has no room for is dropped, as a device's output is when nobody
    // reads it.
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    if (replyat && now >= *replyat) {
        pty::writesome(terminal.master, latereply.data(), latereply.size());
        replyat.reset();
    }
    static const std::string letters = [] {
        std::string text(16384, ' ');
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
        return text;
    }();
    if (streaming) pty::writesome(terminal.master, letters.data(), 64);

    const int rate = chatterrate.load();
    if (rate != chatterseen) {
        chatterseen = rate;
        chatterfrom = now;
        chatterdue = 0;
    }
    if (rate <= 0) return;
    // Paced from when the rate was set, so the long-run rate holds whatever the waits.
    const double seconds = std::chrono::duration<double>(now - chatterfrom).count();
    const qint64 due =
        std::min<qint64>(static_cast<qint64>(seconds * rate) - chatterdue, letters.size());
    if (due <= 0) return;
    const long taken =
        pty::writesome(terminal.master, letters.data(), static_cast<std::size_t>(due));
    chatterdue += due;
    if (taken > 0) chatteredbytes += taken;
}

void LampEmulator::handle(const QByteArray& line) {
    if (line == QByteArray(lamp::identifyquestion.data(), lamp::identifyquestion.size())) {
        std::string answer(lamp::identificationreply);
        switch (reply) {
            case Reply::Identify:
                break;
            case Reply::Silent:
                return;
            case Reply::Wrong:
                answer[0] = static_cast<char>(answer[0] ^ 0x20);
                break;
            case Reply::NotText:
                answer[0] = '\xFF';
                break;
            case Reply::Partial:
                answer.resize(answer.size() / 2);
                break;
            case Reply::Garbage:
                streaming = true;
                return;
        }
        if (const int delay = replydelayms.load(); delay > 0) {
            latereply = answer;
            replyat = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        } else {
            pty::writesome(terminal.master, answer.data(), answer.size());
        }
        return;
    }
    if (const int mode = numberafter(line, lamp::modeprefix); mode >= 0 && mode < lamp::modecount) {
        currentmode = mode;
    } else if (const int v = numberafter(line, lamp::intensityprefix); v >= 0 && v <= 255) {
        currentintensity = v;
    }
    // Anything else is not for this lamp and is ignored, as the firmware does.
}

}  // namespace devices
