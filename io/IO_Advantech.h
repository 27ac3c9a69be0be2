// An Advantech acquisition board driven through the Advantech device driver library: either the
// digital outputs alone (beside an NI device) or the whole board.
#pragma once

#include "io/AdvantechApi.h"
#include "io/DriverStatus.h"
#include "io/DynamicLibrary.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel::io {

class TAdvantechIO {
public:
    static constexpr int kDigitalPorts = 4;
    static constexpr int kAnalogOutputs = 2;
    static constexpr int kAnalogInputs = 16;
    static constexpr const char* kPlatformLibrary = "libadsapi32.so";
    static constexpr const char* kLibraryEnv = "QUORVEL_ADVANTECH_LIB";
    static constexpr const char* kLibraryMissingText =
        "adsapi32.dll library can not be loaded or not found. ";

    // Digital outputs only. Throws DriverError when the library or the device is not there.
    TAdvantechIO(int deviceNumber, const std::string& libraryPath = {});
    // The whole board; both analog outputs are configured with the given range.
    TAdvantechIO(int deviceNumber, float aoMin, float aoMax, const std::string& libraryPath = {});
    ~TAdvantechIO();
    TAdvantechIO(const TAdvantechIO&) = delete;
    TAdvantechIO& operator=(const TAdvantechIO&) = delete;

    bool ConfigureAIChannel(int channel, int gain);
    // Writes only when the byte differs from what the port already drives.
    bool SendDigitalOutput(int port, std::uint8_t value);
    bool SendAnalogOutput(int channel, double volts);
    std::optional<std::uint8_t> ReceiveDigitalInput(int port);
    std::optional<double> ReceiveAnalogInput(int channel, int gain);

    // The outcome of the latest call alone.
    DriverStatus Status() const;
    bool WholeBoard() const { return wholeBoard_; }

private:
    void open(int deviceNumber, const std::string& libraryPath);
    void fail(const std::string& where, ads::LRESULT code, const std::string& tail);
    // Refuses a channel outside the board's tables, or one the library was not opened for.
    bool refused(const std::string& where, int number, int size, bool wholeBoardOnly);
    std::string errorMessage(ads::LRESULT code) const;

    bool wholeBoard_;
    std::unique_ptr<DynamicLibrary> lib_;
    struct Api {
        ads::GetErrorMessageFn getErrorMessage;
        ads::DeviceCloseFn deviceClose;
        ads::DeviceOpenFn deviceOpen;
        ads::DioPortsFn writeDoPorts;
        ads::DioPortsFn getCurrentDoPortsState;
        ads::AOConfigFn aoConfig;
        ads::AIConfigFn aiConfig;
        ads::AOVoltageOutFn aoVoltageOut;
        ads::AIVoltageInFn aiVoltageIn;
        ads::DioPortsFn readDiPorts;
    } api_{};
    ads::LONG handle_ = 0;
    bool open_ = false;
    ads::LRESULT lastError_ = 0;

    mutable std::mutex mutex_;
    DriverStatus status_;
};

} // namespace quorvel::io
