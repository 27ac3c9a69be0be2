// An Advantech BioDAQ board driven through the BioDAQ library. Its failures are reported to the
// operator as message boxes, queued here for the user-interface thread.
#pragma once

#include "io/BioDaqApi.h"
#include "io/BoardMessageQueue.h"
#include "io/DriverStatus.h"
#include "io/DynamicLibrary.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel::io {

class T_BioDaqIO {
public:
    static constexpr int kDigitalPorts = 4;
    static constexpr int kAnalogOutputs = 2;
    static constexpr int kAnalogInputs = 16;
    static constexpr const char* kPlatformLibrary = "libbiodaq.so";
    static constexpr const char* kLibraryEnv = "QUORVEL_BIODAQ_LIB";
    static constexpr const char* kLibraryMissingText =
        "biodaq.dll library can not be loaded or not found. ";

    // Opens the device and puts digital port 0 at 0 and analog output 0 at 2.5 V. Throws
    // DriverError ("AdxDeviceOpen failed", "dioHandle failed", or the library text).
    T_BioDaqIO(int deviceNumber, BoardMessageQueue& messages, const std::string& libraryPath = {});
    ~T_BioDaqIO();
    T_BioDaqIO(const T_BioDaqIO&) = delete;
    T_BioDaqIO& operator=(const T_BioDaqIO&) = delete;

    // Writes only when the byte differs from what the port already drives.
    bool SendDigitalOutput(int port, std::uint8_t value);
    bool SendAnalogOutput(int channel, double volts);
    std::optional<std::uint8_t> ReceiveDigitalInput(int port);
    std::optional<double> ReceiveAnalogInput(int channel);

    // False once any call has failed; the text is that of the latest failure.
    DriverStatus Status() const;

    // "E0000001": a result code as the messages show it.
    static std::string CodeText(biodaq::ErrorCode code);

private:
    void fail(std::string text);
    bool refused(const char* where, int number, int size, const char* what);

    BoardMessageQueue& messages_;
    std::unique_ptr<DynamicLibrary> lib_;
    struct Api {
        biodaq::DeviceCloseFn deviceClose;
        biodaq::DeviceOpenFn deviceOpen;
        biodaq::DeviceGetModuleHandleFn getModuleHandle;
        biodaq::PortsFn diReadPorts;
        biodaq::PortsFn doWritePorts;
        biodaq::PortsFn doReadBackPorts;
        biodaq::SamplesFn aoWriteSamples;
        biodaq::SamplesFn aiReadSamples;
    } api_{};
    biodaq::HANDLE device_ = nullptr;
    biodaq::HANDLE dio_ = nullptr;
    biodaq::HANDLE ao_ = nullptr;
    biodaq::HANDLE ai_ = nullptr;

    mutable std::mutex mutex_;
    DriverStatus status_;
};

} // namespace quorvel::io
