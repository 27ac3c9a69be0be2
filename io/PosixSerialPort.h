// A serial device (or pseudo-terminal) through POSIX termios: raw bytes, 8 data bits, no parity,
// one stop bit. For the simulator and tests; the console itself uses its toolkit's serial port.
#pragma once

#include "io/SerialTransport.h"

#include <cstddef>
#include <string>

namespace quorvel::io {

class PosixSerialPort final : public SerialTransport {
public:
    explicit PosixSerialPort(std::string path, int baud = 9600);
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    bool open() override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    bool send(std::string_view bytes) override;

    // Waits up to `timeoutMs` for bytes and returns what has arrived, at most kMaxReadBytes
    // (empty on time-out, error or a closed port).
    static constexpr std::size_t kMaxReadBytes = 1024;
    std::string read(int timeoutMs);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int baud_;
    int fd_ = -1;
};

} // namespace quorvel::io
