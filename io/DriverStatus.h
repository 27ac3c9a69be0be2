// What a board driver reports about its calls, and the error that ends a driver's creation.
#pragma once

#include <stdexcept>
#include <string>

namespace quorvel::io {

struct DriverStatus {
    bool ok = true;
    std::string text; // message of the failure, empty while ok
};

// Thrown by a driver's constructor when its library or device cannot be had; the message is the
// one the installation's technician knows (for example "DRV_DeviceOpen failed").
class DriverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quorvel::io
