#include "io/IO_BioDaq.h"

#include "io/FloatText.h"

#include <cstdio>

namespace quorvel::io {

std::string T_BioDaqIO::CodeText(biodaq::ErrorCode code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(code));
    return buf;
}

T_BioDaqIO::T_BioDaqIO(int deviceNumber, BoardMessageQueue& messages,
                       const std::string& libraryPath)
    : messages_(messages) {
    lib_ = std::make_unique<DynamicLibrary>(
        ResolveLibraryPath(libraryPath, kLibraryEnv, kPlatformLibrary));
    const bool complete = lib_->isLoaded() && lib_->resolve("AdxDeviceClose", api_.deviceClose) &&
                          lib_->resolve("AdxDeviceOpen", api_.deviceOpen) &&
                          lib_->resolve("AdxDeviceGetModuleHandle", api_.getModuleHandle) &&
                          lib_->resolve("AdxDiReadPorts", api_.diReadPorts) &&
                          lib_->resolve("AdxDoWritePorts", api_.doWritePorts) &&
                          lib_->resolve("AdxDoReadBackPorts", api_.doReadBackPorts) &&
                          lib_->resolve("AdxAoWriteSamples", api_.aoWriteSamples) &&
                          lib_->resolve("AdxAiReadSamples", api_.aiReadSamples);
    if (!complete)
        throw DriverError(kLibraryMissingText);

    biodaq::ErrorCode r = api_.deviceOpen(deviceNumber, biodaq::ModeWrite, &device_);
    if (r != 0 || !device_) {
        device_ = nullptr;
        fail("T_BioDaqIO.AdxDeviceOpen, Error Code:" + CodeText(r));
        throw DriverError("AdxDeviceOpen failed");
    }
    r = api_.getModuleHandle(device_, biodaq::DaqDio, 0, &dio_);
    if (r != 0 || !dio_) {
        fail("T_BioDaqIO.dioHandle, Error Code:" + CodeText(r));
        api_.deviceClose(device_);
        device_ = nullptr;
        throw DriverError("dioHandle failed");
    }
    // The analog modules are looked up without a check: a board without them still serves
    // digital outputs, and a call on a missing module is refused below.
    if (api_.getModuleHandle(device_, biodaq::DaqAo, 0, &ao_) != 0)
        ao_ = nullptr;
    if (api_.getModuleHandle(device_, biodaq::DaqAi, 0, &ai_) != 0)
        ai_ = nullptr;
    SendDigitalOutput(0, 0);
    SendAnalogOutput(0, 2.5);
}

T_BioDaqIO::~T_BioDaqIO() {
    std::lock_guard lock(mutex_);
    if (device_)
        api_.deviceClose(device_);
}

void T_BioDaqIO::fail(std::string text) {
    status_.ok = false;
    status_.text = text;
    messages_.post(std::move(text));
}

bool T_BioDaqIO::refused(const char* where, int number, int size, const char* what) {
    if (number >= 0 && number < size)
        return false;
    fail(std::string(where) + what + std::to_string(number) + " is outside 0.." +
         std::to_string(size - 1));
    return true;
}

bool T_BioDaqIO::SendDigitalOutput(int port, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    if (refused("T_BioDaqIO.AdxDoWritePorts, ", port, kDigitalPorts, "Port: "))
        return false;
    const std::string tail = " Value: " + std::to_string(value);
    biodaq::uint8 current = 0;
    const biodaq::ErrorCode r = api_.doReadBackPorts(dio_, port, 1, &current);
    if (r != 0)
        fail("T_BioDaqIO.AdxDoReadBackPorts, Error Code:" + CodeText(r) + tail);
    // When the port state is unknown the byte is written anyway.
    else if (current == value)
        return true;
    biodaq::uint8 out = value;
    const biodaq::ErrorCode w = api_.doWritePorts(dio_, port, 1, &out);
    if (w != 0)
        fail("T_BioDaqIO.AdxDoWritePorts, Error Code: " + CodeText(w) + tail);
    return r == 0 && w == 0;
}

bool T_BioDaqIO::SendAnalogOutput(int channel, double volts) {
    std::lock_guard lock(mutex_);
    if (refused("T_BioDaqIO.SendAnalogOutput, ", channel, kAnalogOutputs, "Channel: "))
        return false;
    if (!ao_) {
        fail("T_BioDaqIO.SendAnalogOutput, the board has no analog output module");
        return false;
    }
    double value = volts;
    const biodaq::ErrorCode r = api_.aoWriteSamples(ao_, channel, 1, nullptr, &value);
    if (r != 0)
        fail("T_BioDaqIO.SendAnalogOutput, Error Code:" + CodeText(r) +
             " Value: " + FloatToText(volts));
    return r == 0;
}

std::optional<std::uint8_t> T_BioDaqIO::ReceiveDigitalInput(int port) {
    std::lock_guard lock(mutex_);
    if (refused("T_BioDaqIO.AdxDioReadDiPorts,  ", port, kDigitalPorts, "Channel: "))
        return std::nullopt;
    biodaq::uint8 value = 0;
    const biodaq::ErrorCode r = api_.diReadPorts(dio_, port, 1, &value);
    if (r != 0) {
        fail("T_BioDaqIO.AdxDioReadDiPorts,  Error Code: " + CodeText(r) +
             " Channel: " + std::to_string(port));
        return std::nullopt;
    }
    return value;
}

std::optional<double> T_BioDaqIO::ReceiveAnalogInput(int channel) {
    std::lock_guard lock(mutex_);
    if (refused("T_BioDaqIO.ReceiveAnalogInput, ", channel, kAnalogInputs, "Channel: "))
        return std::nullopt;
    if (!ai_) {
        fail("T_BioDaqIO.ReceiveAnalogInput, the board has no analog input module");
        return std::nullopt;
    }
    double value = 0;
    const biodaq::ErrorCode r = api_.aiReadSamples(ai_, channel, 1, nullptr, &value);
    if (r != 0) {
        fail("T_BioDaqIO.ReceiveAnalogInput, Error Code: " + CodeText(r) +
             " Channel: " + std::to_string(channel));
        return std::nullopt;
    }
    return value;
}

DriverStatus T_BioDaqIO::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

} // namespace quorvel::io
