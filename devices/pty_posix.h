#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The one place where the devices talk to the operating system directly: POSIX
// pseudo-terminals for the lamp emulator. Where there are none (Windows), open() says so
// and the emulator is simply not available.
namespace devices::pty {

struct Terminal {
    int master = -1;   // the emulator's end
    int slave = -1;    // held open by the emulator so the master never sees a hang-up
    std::string path;  // the slave's device name, which a serial port opens
};

bool available();
// A new pseudo-terminal in raw mode (no echo, no line end translation); none on failure.
std::optional<Terminal> open();
// Waits up to timeoutms for bytes on fd and reads up to size of them: the count, 0 when
// none came, -1 when the other end is gone or the read failed.
long readsome(int fd, char* buffer, std::size_t size, int timeoutms);
// Writes what fits without waiting; the count written, -1 on failure.
long writesome(int fd, const char* data, std::size_t size);
void close(int fd);
// Whether the terminal on fd has hung up: what was behind it (a pseudo-terminal's master, a
// USB serial adapter) is gone. False where that cannot be told.
bool hungup(int fd);

}  // namespace devices::pty
