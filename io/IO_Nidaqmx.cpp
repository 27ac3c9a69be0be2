#include "io/IO_Nidaqmx.h"

#include <utility>

namespace quorvel::io {

namespace {

enum ChanKind { kDO, kDI, kAO, kAI };
constexpr double kTimeoutSeconds = 10.0;

const char* opName(int op) {
    static const char* const names[] = {"SendDigitalOutput", "ReceiveDigitalInput",
                                        "SendAnalogOutput", "ReceiveAnalogInput"};
    return names[op];
}

} // namespace

std::string T_NidaqmxIO::PhysicalChannel(const std::string& device, const char* kind, int number) {
    return device + "/" + kind + std::to_string(number);
}

T_NidaqmxIO::T_NidaqmxIO(std::string deviceName, double aiMin, double aiMax, double aoMin,
                         double aoMax, const std::string& libraryPath)
    : device_(std::move(deviceName)), aiMin_(aiMin), aiMax_(aiMax), aoMin_(aoMin), aoMax_(aoMax) {
    lib_ = std::make_unique<DynamicLibrary>(
        ResolveLibraryPath(libraryPath, kLibraryEnv, kPlatformLibrary));
    // A library without one of the functions is as unusable as a missing one.
    const bool complete = lib_->isLoaded() && lib_->resolve("DAQmxCreateTask", api_.createTask) &&
                          lib_->resolve("DAQmxCreateDOChan", api_.createDOChan) &&
                          lib_->resolve("DAQmxCreateDIChan", api_.createDIChan) &&
                          lib_->resolve("DAQmxCreateAOVoltageChan", api_.createAOChan) &&
                          lib_->resolve("DAQmxCreateAIVoltageChan", api_.createAIChan) &&
                          lib_->resolve("DAQmxStartTask", api_.startTask) &&
                          lib_->resolve("DAQmxStopTask", api_.stopTask) &&
                          lib_->resolve("DAQmxClearTask", api_.clearTask) &&
                          lib_->resolve("DAQmxWriteDigitalLines", api_.writeLines) &&
                          lib_->resolve("DAQmxReadDigitalLines", api_.readLines) &&
                          lib_->resolve("DAQmxWriteAnalogScalarF64", api_.writeScalar) &&
                          lib_->resolve("DAQmxReadAnalogScalarF64", api_.readScalar);
    if (!complete)
        throw DriverError(kLibraryMissingText);
}

T_NidaqmxIO::~T_NidaqmxIO() {
    std::lock_guard lock(mutex_);
    auto clear = [this](auto& table) {
        for (Task& t : table)
            if (t.exists)
                api_.clearTask(t.handle);
    };
    clear(doTasks_);
    clear(diTasks_);
    clear(aoTasks_);
    clear(aiTasks_);
}

void T_NidaqmxIO::createTask(Task& task, const std::string& channel, int kind) {
    // A second configuration of the same channel keeps the first task instead of leaking it.
    if (task.exists)
        return;
    daqmx::TaskHandle h = nullptr;
    if (api_.createTask("", &h) < 0 || !h)
        return;
    task.handle = h;
    task.exists = true;
    switch (kind) {
    case kDO:
        api_.createDOChan(h, channel.c_str(), "", daqmx::Val_ChanForAllLines);
        break;
    case kDI:
        api_.createDIChan(h, channel.c_str(), "", daqmx::Val_ChanForAllLines);
        break;
    case kAO:
        api_.createAOChan(h, channel.c_str(), "", aoMin_, aoMax_, daqmx::Val_Volts, nullptr);
        break;
    default:
        api_.createAIChan(h, channel.c_str(), "", daqmx::Val_Diff, aiMin_, aiMax_, daqmx::Val_Volts,
                          nullptr);
        break;
    }
}

void T_NidaqmxIO::ConfigureDigitalOutputLine(int line) {
    std::lock_guard lock(mutex_);
    if (line >= 0 && line < kDigitalLines)
        createTask(doTasks_[line], PhysicalChannel(device_, "line", line), kDO);
}

void T_NidaqmxIO::ConfigureDigitalInputLine(int line) {
    std::lock_guard lock(mutex_);
    if (line >= 0 && line < kDigitalLines)
        createTask(diTasks_[line], PhysicalChannel(device_, "line", line), kDI);
}

void T_NidaqmxIO::ConfigureAnalogOutput(int channel) {
    std::lock_guard lock(mutex_);
    if (channel >= 0 && channel < kAnalogOutputs)
        createTask(aoTasks_[channel], PhysicalChannel(device_, "ao", channel), kAO);
}

void T_NidaqmxIO::ConfigureAnalogInput(int channel) {
    std::lock_guard lock(mutex_);
    if (channel >= 0 && channel < kAnalogInputs)
        createTask(aiTasks_[channel], PhysicalChannel(device_, "ai", channel), kAI);
}

void T_NidaqmxIO::recordFailure(Op op, daqmx::int32 status, const std::string& detail) {
    status_.ok = false;
    status_.text =
        std::string(status > 0 ? " Warning in : T_NidaqmxIO." : " Error in : T_NidaqmxIO.") +
        opName(static_cast<int>(op)) + " ";
    if (!detail.empty())
        status_.text += "(" + detail + ") ";
}

T_NidaqmxIO::Task* T_NidaqmxIO::usableTask(Task* table, int size, int number, const char* kind,
                                           Op op) {
    if (number < 0 || number >= size) {
        recordFailure(op, -1,
                      PhysicalChannel(device_, kind, number) + " is outside " + kind + "0.." +
                          kind + std::to_string(size - 1));
        return nullptr;
    }
    Task& t = table[number];
    if (!t.exists) {
        recordFailure(op, -1, PhysicalChannel(device_, kind, number) + " has no task");
        return nullptr;
    }
    return &t;
}

bool T_NidaqmxIO::SendDigitalOutput(int line, std::uint8_t level) {
    std::lock_guard lock(mutex_);
    Task* t = usableTask(doTasks_.data(), kDigitalLines, line, "line", Op::SendDigitalOutput);
    if (!t)
        return false;
    api_.startTask(t->handle);
    const daqmx::uInt8 data = level;
    const daqmx::int32 st = api_.writeLines(t->handle, 1, 0, kTimeoutSeconds,
                                            daqmx::Val_GroupByChannel, &data, nullptr, nullptr);
    if (st != 0)
        recordFailure(Op::SendDigitalOutput, st);
    api_.stopTask(t->handle);
    return st == 0;
}

std::optional<std::uint8_t> T_NidaqmxIO::ReceiveDigitalInput(int line) {
    std::lock_guard lock(mutex_);
    Task* t = usableTask(diTasks_.data(), kDigitalLines, line, "line", Op::ReceiveDigitalInput);
    if (!t)
        return std::nullopt;
    api_.startTask(t->handle);
    daqmx::uInt8 data = 0;
    const daqmx::int32 st = api_.readLines(t->handle, 1, kTimeoutSeconds, daqmx::Val_GroupByChannel,
                                           &data, 1, nullptr, nullptr, nullptr);
    if (st != 0)
        recordFailure(Op::ReceiveDigitalInput, st);
    api_.stopTask(t->handle);
    // A warning still delivers the sample; only an error leaves nothing to use.
    if (st < 0)
        return std::nullopt;
    return data;
}

bool T_NidaqmxIO::SendAnalogOutput(int channel, double volts) {
    std::lock_guard lock(mutex_);
    Task* t = usableTask(aoTasks_.data(), kAnalogOutputs, channel, "ao", Op::SendAnalogOutput);
    if (!t)
        return false;
    api_.startTask(t->handle);
    const daqmx::int32 st = api_.writeScalar(t->handle, 0, kTimeoutSeconds, volts, nullptr);
    if (st != 0)
        recordFailure(Op::SendAnalogOutput, st);
    api_.stopTask(t->handle);
    return st == 0;
}

std::optional<double> T_NidaqmxIO::ReceiveAnalogInput(int channel) {
    std::lock_guard lock(mutex_);
    Task* t = usableTask(aiTasks_.data(), kAnalogInputs, channel, "ai", Op::ReceiveAnalogInput);
    if (!t)
        return std::nullopt;
    api_.startTask(t->handle);
    double volts = 0;
    const daqmx::int32 st = api_.readScalar(t->handle, kTimeoutSeconds, &volts, nullptr);
    if (st != 0)
        recordFailure(Op::ReceiveAnalogInput, st);
    api_.stopTask(t->handle);
    if (st < 0)
        return std::nullopt;
    return volts;
}

DriverStatus T_NidaqmxIO::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

} // namespace quorvel::io
