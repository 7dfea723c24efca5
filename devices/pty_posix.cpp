/*
 * Turns POSIX pseudo-terminal calls into counts and plain failures, so callers never look at
 * errno. open() makes the master and slave pair and leaves both descriptors to the caller, since
 * nothing here keeps state. Without pseudo-terminals, the stubs report failure or do nothing.
 */
#include "devices/pty_posix.h"

#if defined(__unix__) || defined(__APPLE__)
#define ORVANTIS_HAVE_PTY 1
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace devices::pty {

#ifdef ORVANTIS_HAVE_PTY

bool available() { return true; }

std::optional<Terminal> open() {
    Terminal t;
    t.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (t.master < 0) return std::nullopt;
    char name[128];
    // The slave can be opened only once granted and unlocked.
    if (::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0 ||
        ::ptsname_r(t.master, name, sizeof name) != 0) {
        ::close(t.master);
        return std::nullopt;
    }
    t.path = name;
    t.slave = ::open(name, O_RDWR | O_NOCTTY);
    termios tio{};
    if (t.slave < 0 || ::tcgetattr(t.slave, &tio) != 0) {
        if (t.slave >= 0) ::close(t.slave);
        ::close(t.master);
        return std::nullopt;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(t.slave, TCSANOW, &tio);
    ::fcntl(t.master, F_SETFL, ::fcntl(t.master, F_GETFL) | O_NONBLOCK);
    return t;
}

long readsome(int fd, char* buffer, std::size_t size, int timeoutms) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutms);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    // Testing POLLIN first lets bytes left before a hang-up be read; a hang-up alone gives -1.
    if (!(p.revents & POLLIN)) return -1;
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
    return n;
}

long writesome(int fd, const char* data, std::size_t size) {
    const ssize_t n = ::write(fd, data, size);
    // A full buffer counts as 0 written, so the caller keeps the rest and retries.
    if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
    return n;
}

void close(int fd) {
    if (fd >= 0) ::close(fd);
}

bool hungup(int fd) {
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    // poll reports these three unasked.
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

#else

bool available() { return false; }
std::optional<Terminal> open() { return std::nullopt; }
long readsome(int, char*, std::size_t, int) { return -1; }
long writesome(int, const char*, std::size_t) { return -1; }
void close(int) {}
bool hungup(int) { return false; }

#endif

}  // namespace devices::pty
