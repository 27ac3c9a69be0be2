// A Keithley KPCI-3100 board driven through DriverLINX Service Requests: three 8-line digital
// ports, two analog outputs, analog inputs with a gain.
#pragma once

#include "io/DriverStatus.h"
#include "io/ServiceRequest.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel::io {

class T_KeithleyIO {
public:
    static constexpr int kPorts = 3;
    static constexpr int kAnalogOutputs = 2;
    static constexpr int kAnalogInputs = 16;
    static constexpr const char* kDriverName = "KPCI3100";

    // Driver states.
    static constexpr int kNoDriver = 1;
    static constexpr int kDriverSelected = 2;
    static constexpr int kDeviceReady = 4;
    static constexpr int kRequestSent = 6;
    static constexpr int kRequestDone = 7;
    static constexpr int kRequestFailed = 8;

    enum class PortDirection { Input = 1, Output = 2 };

    // Selects the driver and initialises device 0. Never throws: a driver that is not found leaves
    // the board in state 1, where every request fails.
    explicit T_KeithleyIO(std::unique_ptr<ServiceRequest> request);

    int State() const;
    bool ConfigurePort(int port, PortDirection direction);
    bool SendDigitalOutput(int port, std::uint8_t value);
    std::optional<std::uint8_t> ReceiveDigitalInput(int port);
    bool SendAnalogOutput(int channel, double volts);
    std::optional<double> ReceiveAnalogInput(int channel, int gain);

    // The outcome of the latest request.
    DriverStatus Status() const;

private:
    void singleValueSetup(int subsystem, int channel, std::optional<double> gain);
    bool perform(const std::string& what);
    bool refused(const std::string& what, int number, int size);

    std::unique_ptr<ServiceRequest> sr_;
    int state_ = kNoDriver;
    mutable std::mutex mutex_;
    DriverStatus status_;
};

} // namespace quorvel::io
