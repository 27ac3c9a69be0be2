/*
 * Loads the Advantech library, resolves the functions the chosen mode needs and opens the device;
 * the whole-board mode also resolves the analog and input functions and sets both output ranges.
 * Every public call takes the mutex, clears status_ and lets refused reject a bad or unavailable
 * channel before calling the library. fail turns a nonzero code into the status text, using the
 * library's own message. Status therefore reports only the most recent call.
 */
#include "io/IO_Advantech.h"

#include "io/FloatText.h"

namespace quorvel::io {

// wholeBoard_ is set before open because open uses it to decide which functions to resolve.
TAdvantechIO::TAdvantechIO(int deviceNumber, const std::string& libraryPath) : wholeBoard_(false) {
    open(deviceNumber, libraryPath);
}

TAdvantechIO::TAdvantechIO(int deviceNumber, float aoMin, float aoMax,
                           const std::string& libraryPath)
    : wholeBoard_(true) {
    open(deviceNumber, libraryPath);
    for (ads::USHORT ch = 0; ch < kAnalogOutputs; ++ch) {
        // The struct's order is channel, maximum, minimum, which is why aoMax comes before aoMin.
        ads::PT_AOConfig cfg{ch, aoMax, aoMin};
        lastError_ = api_.aoConfig(handle_, &cfg);
        if (lastError_ != 0) {
            // A constructor that throws skips the destructor, so the device opened above is closed
            // here.
            api_.deviceClose(&handle_);
            open_ = false;
            throw DriverError("DRV_AOConfig " + std::to_string(ch) + " failed");
        }
    }
}

void TAdvantechIO::open(int deviceNumber, const std::string& libraryPath) {
    lib_ = std::make_unique<DynamicLibrary>(
        ResolveLibraryPath(libraryPath, kLibraryEnv, kPlatformLibrary));
    // && stops at the first missing name, and a library that did not load is never searched.
    bool complete = lib_->isLoaded() &&
                    lib_->resolve("DRV_GetErrorMessage", api_.getErrorMessage) &&
                    lib_->resolve("DRV_DeviceClose", api_.deviceClose) &&
                    lib_->resolve("DRV_DeviceOpen", api_.deviceOpen) &&
                    lib_->resolve("AdxDioWriteDoPorts", api_.writeDoPorts) &&
                    lib_->resolve("AdxDioGetCurrentDoPortsState", api_.getCurrentDoPortsState);
    if (complete && wholeBoard_)
        complete = lib_->resolve("DRV_AOConfig", api_.aoConfig) &&
                   lib_->resolve("DRV_AIConfig", api_.aiConfig) &&
                   lib_->resolve("DRV_AOVoltageOut", api_.aoVoltageOut) &&
                   lib_->resolve("DRV_AIVoltageIn", api_.aiVoltageIn) &&
                   lib_->resolve("AdxDioReadDiPorts", api_.readDiPorts);
    // A library that loads but lacks one of the functions gets the same text as one that did not
    // load.
    if (!complete)
        throw DriverError(kLibraryMissingText);
    lastError_ = api_.deviceOpen(static_cast<ads::ULONG>(deviceNumber), &handle_);
    if (lastError_ != 0)
        throw DriverError("DRV_DeviceOpen failed");
    // open_ is what makes the destructor close the handle, so it is set only after the device has
    // opened.
    open_ = true;
}

TAdvantechIO::~TAdvantechIO() {
    // Taking the lock makes the destructor wait for any call that holds it before the device is
    // closed.
    std::lock_guard lock(mutex_);
    if (open_)
        api_.deviceClose(&handle_);
}

std::string TAdvantechIO::errorMessage(ads::LRESULT code) const {
    char buf[ads::kErrorMessageSize] = {};
    api_.getErrorMessage(code, buf);
    // The buffer starts zeroed and its last byte is forced to zero, so a message that fills all
    // 256 bytes is still terminated.
    buf[sizeof buf - 1] = '\0';
    return buf;
}

void TAdvantechIO::fail(const std::string& where, ads::LRESULT code, const std::string& tail) {
    lastError_ = code;
    status_.ok = false;
    // Code 5 from SendAnalogOutput at 2.5 V gives "TAdvantechIO.SendAnalogOutput, Error Code: 5
    // Error Msg: <library text> Value: 2.5".
    status_.text =
        where + "Error Code: " + std::to_string(code) + " Error Msg: " + errorMessage(code) + tail;
}

// The functions behind whole-board calls are resolved only in that mode and stay null in api_
// otherwise, so the wholeBoardOnly check keeps them from being called.
bool TAdvantechIO::refused(const std::string& where, int number, int size, bool wholeBoardOnly) {
    std::string why;
    // The range is checked first: port 4 with 4 ports reads "4 is outside 0..3" on either kind of
    // board.
    if (number < 0 || number >= size)
        why = std::to_string(number) + " is outside 0.." + std::to_string(size - 1);
    else if (wholeBoardOnly && !wholeBoard_)
        why = std::to_string(number) + " is not in use on a board that drives outputs only";
    if (why.empty())
        return false;
    status_.ok = false;
    status_.text = where + "Channel: " + why;
    return true;
}

bool TAdvantechIO::ConfigureAIChannel(int channel, int gain) {
    std::lock_guard lock(mutex_);
    status_ = {};
    if (refused("TAdvantechIO.ConfigureAIChannel, ", channel, kAnalogInputs, true))
        return false;
    ads::PT_AIConfig cfg{static_cast<ads::USHORT>(channel), static_cast<ads::USHORT>(gain)};
    const ads::LRESULT r = api_.aiConfig(handle_, &cfg);
    if (r != 0)
        fail("TAdvantechIO.ConfigureAIChannel, ", r, " Channel: " + std::to_string(channel));
    return r == 0;
}

bool TAdvantechIO::SendDigitalOutput(int port, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    status_ = {};
    if (refused(" TAdvantechIO.SendDigitalOutput, ", port, kDigitalPorts, false))
        return false;
    const std::string tail = " Value: " + std::to_string(value);
    // One port, one byte: the port's current output is read so that an unchanged byte needs no
    // write.
    ads::BYTE current = 0;
    const ads::LRESULT r =
        api_.getCurrentDoPortsState(handle_, static_cast<ads::ULONG>(port), 1, &current);
    if (r != 0)
        fail(" AdxDioGetCurrentDoPortsState, ", r, tail);
    // When the port state is unknown the byte is written anyway.
    else if (current == value)
        return true;
    ads::BYTE out = value;
    const ads::LRESULT w = api_.writeDoPorts(handle_, static_cast<ads::ULONG>(port), 1, &out);
    // If both calls fail, the write's text replaces the read's in status_, and lastError_ ends as
    // the write's code.
    if (w != 0)
        fail(" TAdvantechIO.SendDigitalOutput, ", w, tail);
    return r == 0 && w == 0;
}

bool TAdvantechIO::SendAnalogOutput(int channel, double volts) {
    std::lock_guard lock(mutex_);
    status_ = {};
    if (refused("TAdvantechIO.SendAnalogOutput, ", channel, kAnalogOutputs, true))
        return false;
    // The library takes volts as a float; the status text shows the double that was requested.
    ads::PT_AOVoltageOut out{static_cast<ads::USHORT>(channel), static_cast<float>(volts)};
    const ads::LRESULT r = api_.aoVoltageOut(handle_, &out);
    if (r != 0)
        fail("TAdvantechIO.SendAnalogOutput, ", r, " Value: " + FloatToText(volts));
    return r == 0;
}

std::optional<std::uint8_t> TAdvantechIO::ReceiveDigitalInput(int port) {
    std::lock_guard lock(mutex_);
    status_ = {};
    if (refused("TAdvantechIO.AdxDioReadDiPorts,  ", port, kDigitalPorts, true))
        return std::nullopt;
    ads::BYTE value = 0;
    const ads::LRESULT r = api_.readDiPorts(handle_, static_cast<ads::ULONG>(port), 1, &value);
    if (r != 0) {
        fail("TAdvantechIO.AdxDioReadDiPorts,  ", r, " Channel: " + std::to_string(port));
        return std::nullopt;
    }
    return value;
}

std::optional<double> TAdvantechIO::ReceiveAnalogInput(int channel, int gain) {
    std::lock_guard lock(mutex_);
    status_ = {};
    if (refused("TAdvantechIO.ReceiveAnalogInput, ", channel, kAnalogInputs, true))
        return std::nullopt;
    float volts = 0;
    // Trigger mode 0; the library writes the reading through the pointer into volts.
    ads::PT_AIVoltageIn in{static_cast<ads::USHORT>(channel), static_cast<ads::USHORT>(gain), 0,
                           &volts};
    const ads::LRESULT r = api_.aiVoltageIn(handle_, &in);
    if (r != 0) {
        fail("TAdvantechIO.ReceiveAnalogInput, ", r, " Channel: " + std::to_string(channel));
        return std::nullopt;
    }
    return static_cast<double>(volts);
}

DriverStatus TAdvantechIO::Status() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so a call on another thread cannot change it while it
    // is being read.
    return status_;
}

} // namespace quorvel::io
