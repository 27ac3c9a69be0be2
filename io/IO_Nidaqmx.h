// One National Instruments device driven through the NI-DAQmx library: a single-sample task per
// channel, started and stopped around every read and write.
#pragma once

#include "io/DriverStatus.h"
#include "io/DynamicLibrary.h"
#include "io/NidaqmxApi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel::io {

class T_NidaqmxIO {
public:
    static constexpr int kDigitalLines = 12;
    static constexpr int kAnalogOutputs = 2;
    static constexpr int kAnalogInputs = 4;
    static constexpr const char* kPlatformLibrary = "libnidaqmx.so.1";
    static constexpr const char* kLibraryEnv = "QUORVEL_NIDAQMX_LIB";
    static constexpr const char* kLibraryMissingText =
        "nicaiu.dll library can not be loaded or not found. ";

    // Loads the library (see ResolveLibraryPath); throws DriverError with kLibraryMissingText when
    // it cannot be loaded or lacks one of the functions.
    T_NidaqmxIO(std::string deviceName, double aiMin, double aiMax, double aoMin, double aoMax,
                const std::string& libraryPath = {});
    ~T_NidaqmxIO();
    T_NidaqmxIO(const T_NidaqmxIO&) = delete;
    T_NidaqmxIO& operator=(const T_NidaqmxIO&) = delete;

    // Channel set-up; a failure here shows at the channel's first read or write. A channel outside
    // the tables is left alone.
    void ConfigureDigitalOutputLine(int line);
    void ConfigureDigitalInputLine(int line);
    void ConfigureAnalogOutput(int channel);
    void ConfigureAnalogInput(int channel);

    // Each returns false / nothing when the call failed; the status then says why.
    bool SendDigitalOutput(int line, std::uint8_t level);
    std::optional<std::uint8_t> ReceiveDigitalInput(int line);
    bool SendAnalogOutput(int channel, double volts);
    std::optional<double> ReceiveAnalogInput(int channel);

    // Once a call has failed the flag stays false; the text is that of the last failure.
    DriverStatus Status() const;
    const std::string& DeviceName() const { return device_; }

    // "Dev1" + "/line" + 3 -> "Dev1/line3".
    static std::string PhysicalChannel(const std::string& device, const char* kind, int number);

private:
    struct Task {
        daqmx::TaskHandle handle = nullptr;
        bool exists = false;
    };
    enum class Op { SendDigitalOutput, ReceiveDigitalInput, SendAnalogOutput, ReceiveAnalogInput };

    void createTask(Task& task, const std::string& channel, int kind);
    // Under the lock: the task of a channel or nullptr, recording a refusal in the status.
    Task* usableTask(Task* table, int size, int number, const char* kind, Op op);
    void recordFailure(Op op, daqmx::int32 status, const std::string& detail = {});

    std::string device_;
    double aiMin_, aiMax_, aoMin_, aoMax_;
    std::unique_ptr<DynamicLibrary> lib_;
    struct Api {
        daqmx::CreateTaskFn createTask;
        daqmx::CreateDOChanFn createDOChan;
        daqmx::CreateDIChanFn createDIChan;
        daqmx::CreateAOVoltageChanFn createAOChan;
        daqmx::CreateAIVoltageChanFn createAIChan;
        daqmx::StartTaskFn startTask;
        daqmx::StopTaskFn stopTask;
        daqmx::ClearTaskFn clearTask;
        daqmx::WriteDigitalLinesFn writeLines;
        daqmx::ReadDigitalLinesFn readLines;
        daqmx::WriteAnalogScalarF64Fn writeScalar;
        daqmx::ReadAnalogScalarF64Fn readScalar;
    } api_{};

    mutable std::mutex mutex_;
    std::array<Task, kDigitalLines> doTasks_{};
    std::array<Task, kDigitalLines> diTasks_{};
    std::array<Task, kAnalogOutputs> aoTasks_{};
    std::array<Task, kAnalogInputs> aiTasks_{};
    DriverStatus status_;
};

} // namespace quorvel::io
