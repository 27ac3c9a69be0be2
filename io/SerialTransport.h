// A serial line as the record link sees it: opened and closed around a run, and a way to answer
// the peer. Received bytes are handed to the link by whoever owns the port (the console's serial
// port object, or a poll loop over PosixSerialPort).
#pragma once

#include <string_view>

namespace quorvel::io {

class SerialTransport {
public:
    virtual ~SerialTransport() = default;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool send(std::string_view bytes) = 0;
};

} // namespace quorvel::io
