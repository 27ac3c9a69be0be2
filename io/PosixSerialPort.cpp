/*
 * Opens a POSIX serial device in raw, non-blocking mode, writes whole byte strings by waiting
 * briefly whenever the line is full, and reads what arrives within a time-out, capped per call.
 * fd_ is the only open state: -1 means closed, and each call checks it first.
 */
#include "io/PosixSerialPort.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace quorvel::io {

namespace {

// Any rate not listed, 9600 itself included, falls back to B9600; for example baud 14400 opens the
// line at 9600.
speed_t speedFor(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B9600;
    }
}

} // namespace

PosixSerialPort::PosixSerialPort(std::string path, int baud)
    : path_(std::move(path)), baud_(baud) {}

PosixSerialPort::~PosixSerialPort() {
    close();
}

bool PosixSerialPort::open() {
    // Opening a port that is already open does nothing and reports success.
    if (fd_ >= 0)
        return true;
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&tio);
    // With CRTSCTS cleared and CLOCAL set, the port waits neither for hardware flow control nor
    // for a modem carrier.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // With VMIN and VTIME at zero, read returns at once with whatever is buffered, so read()
    // relies on poll for its waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speedFor(baud_));
    ::cfsetospeed(&tio, speedFor(baud_));
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void PosixSerialPort::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool PosixSerialPort::send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return false;
        } else {
            return false;
        }
    }
    // An empty byte string succeeds on an open port; a port that is closed on entry sends nothing
    // and fails.
    return fd_ >= 0;
}

std::string PosixSerialPort::read(int timeoutMs) {
    std::string out;
    if (fd_ < 0)
        return out;
    pollfd p{fd_, POLLIN, 0};
    // POLLHUP or POLLERR without POLLIN also gives an empty result.
    if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
        return out;
    char buf[512];
    // A flooding peer cannot keep the caller here or grow the answer without end: what is
    // beyond kMaxReadBytes waits for the next read.
    while (out.size() < kMaxReadBytes) {
        // With 1000 bytes already read, the next read asks for at most 1024 - 1000 = 24 bytes; the
        // loop also ends when read returns 0 or fails with EAGAIN.
        const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, kMaxReadBytes - out.size()));
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return out;
}

} // namespace quorvel::io
