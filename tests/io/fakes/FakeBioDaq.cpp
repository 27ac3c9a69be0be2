// A stand-in for the BioDAQ library: one board with four digital ports, two analog outputs and
// sixteen analog inputs, every call logged.
#include "io/BioDaqApi.h"

#include "FakeCommon.h"

#include <array>
#include <cmath>
#include <string>
#include <type_traits>

using namespace quorvel::io::biodaq;

namespace {

// These are the error results of this library; 0 means success.
constexpr ErrorCode kErrDeviceMissing = 0xE0000002;
constexpr ErrorCode kErrHandle = 0xE0000001;
constexpr ErrorCode kErrRead = 0xE0000100;
constexpr ErrorCode kErrWrite = 0xE0000101;
constexpr ErrorCode kErrChannel = 0xE0000102;

// Handles are the addresses of these tags.
int gDevice, gDio, gAo, gAi;

// There is one board for all device numbers, so open is a single flag rather than a set of
// handles.
struct State {
    std::mutex mutex;
    bool open = false;
    std::array<uint8, 4> doPorts{};
    std::array<uint8, 4> diPorts{};
    std::array<double, 2> ao{};
    std::array<double, 16> ai{};
    fake::CallLog log;
    fake::Failures failures;
    State() { failures.setFromEnv("QUORVEL_FAKE_BIODAQ_FAILURE"); }
};

State& state() {
    static State s;
    return s;
}

} // namespace

extern "C" {

// Any device number yields the same handle, &gDevice, and accessMode is only logged. A second open
// simply sets the flag again.
ErrorCode AdxDeviceOpen(int32 deviceNumber, int32 accessMode, HANDLE* device) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("AdxDeviceOpen " + std::to_string(deviceNumber) + " " + std::to_string(accessMode));
    if (s.failures.has("device-missing", "device" + std::to_string(deviceNumber)))
        return kErrDeviceMissing;
    s.open = true;
    *device = &gDevice;
    return 0;
}

// Closing needs exactly &gDevice on an open device, so a second close fails with kErrHandle.
ErrorCode AdxDeviceClose(HANDLE device) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("AdxDeviceClose");
    if (device != &gDevice || !s.open)
        return kErrHandle;
    s.open = false;
    return 0;
}

// The device must be open and index must be 0. The digital module can be refused with the "dio"
// device-missing failure. Any type other than the three known ones leaves module null and returns
// kErrHandle.
ErrorCode AdxDeviceGetModuleHandle(HANDLE device, int32 type, int32 index, HANDLE* module) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("AdxDeviceGetModuleHandle " + std::to_string(type) + " " + std::to_string(index));
    if (device != &gDevice || !s.open || index != 0)
        return kErrHandle;
    if (type == DaqDio && s.failures.has("device-missing", "dio"))
        return kErrDeviceMissing;
    *module = type == DaqDio ? &gDio : type == DaqAo ? &gAo : type == DaqAi ? &gAi : nullptr;
    return *module ? 0 : kErrHandle;
}

// A module is recognised only by its address being &gDio. Exactly one port, 0 to 3, is written,
// from data[0].
ErrorCode AdxDoWritePorts(HANDLE dio, int32 portStart, int32 portCount, uint8* data) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("AdxDoWritePorts " + std::to_string(portStart) + " " + std::to_string(data[0]));
    if (dio != &gDio)
        return kErrHandle;
    if (portCount != 1 || portStart < 0 || portStart >= 4)
        return kErrChannel;
    if (s.failures.has("write-error", "port" + std::to_string(portStart)))
        return kErrWrite;
    s.doPorts[static_cast<std::size_t>(portStart)] = data[0];
    return 0;
}

// Reads back what was last written to the output port, or what the test set.
ErrorCode AdxDoReadBackPorts(HANDLE dio, int32 portStart, int32 portCount, uint8* data) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("AdxDoReadBackPorts " + std::to_string(portStart));
    if (dio != &gDio)
        return kErrHandle;
    if (portCount != 1 || portStart < 0 || portStart >= 4)
        return kErrChannel;
    if (s.failures.has("read-error", "port" + std::to_string(portStart)))
        return kErrRead;
    data[0] = s.doPorts[static_cast<std::size_t>(portStart)];
    return 0;
}

// The "portN" read-error key is shared with AdxDoReadBackPorts.
ErrorCode AdxDiReadPorts(HANDLE dio, int32 portStart, int32 portCount, uint8* data) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("AdxDiReadPorts " + std::to_string(portStart));
    if (dio != &gDio)
        return kErrHandle;
    if (portCount != 1 || portStart < 0 || portStart >= 4)
        return kErrChannel;
    if (s.failures.has("read-error", "port" + std::to_string(portStart)))
        return kErrRead;
    data[0] = s.diPorts[static_cast<std::size_t>(portStart)];
    return 0;
}

// The untyped data argument is ignored, and only one scaled value is used. write-error fails the
// call and keeps the old value. stuck-valve reports success but also keeps the old value.
ErrorCode AdxAoWriteSamples(HANDLE ao, int32 channelStart, int32 channelCount, void*,
                            double* scaled) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("AdxAoWriteSamples " + std::to_string(channelStart) + " " + fake::number(*scaled));
    if (ao != &gAo)
        return kErrHandle;
    if (channelCount != 1 || channelStart < 0 || channelStart >= 2)
        return kErrChannel;
    const std::string ch = "ao" + std::to_string(channelStart);
    if (s.failures.has("write-error", ch))
        return kErrWrite;
    if (!s.failures.has("stuck-valve", ch))
        s.ao[static_cast<std::size_t>(channelStart)] = *scaled;
    return 0;
}

// sensor-dropout returns 0.0 with success, while read-error fails the call.
ErrorCode AdxAiReadSamples(HANDLE ai, int32 channelStart, int32 channelCount, void*,
                           double* scaled) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("AdxAiReadSamples " + std::to_string(channelStart));
    if (ai != &gAi)
        return kErrHandle;
    if (channelCount != 1 || channelStart < 0 || channelStart >= 16)
        return kErrChannel;
    const std::string ch = "ai" + std::to_string(channelStart);
    if (s.failures.has("read-error", ch))
        return kErrRead;
    *scaled =
        s.failures.has("sensor-dropout", ch) ? 0.0 : s.ai[static_cast<std::size_t>(channelStart)];
    return 0;
}

// ---- test controls

void fake_biodaq_reset() {
    // The flag that says the board is open is not reset. Failures are reloaded from the
    // environment, dropping any set in code.
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.doPorts.fill(0);
    s.diPorts.fill(0);
    s.ao.fill(0);
    s.ai.fill(0);
    s.log.clear();
    s.failures.setFromEnv("QUORVEL_FAKE_BIODAQ_FAILURE");
}
void fake_biodaq_set_failure(const char* failureText) {
    state().failures.set(failureText);
}
int fake_biodaq_log_size() {
    return state().log.size();
}
int fake_biodaq_log_entry(int i, char* buf, int size) {
    return state().log.entry(i, buf, size);
}
long long fake_biodaq_log_time_ns(int i) {
    return state().log.timeNs(i);
}
void fake_biodaq_log_clear() {
    state().log.clear();
}
// Returns 0 or 1, since there is only one board.
int fake_biodaq_open_count() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.open ? 1 : 0;
}
void fake_biodaq_set_di(int port, int value) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.diPorts.at(static_cast<std::size_t>(port)) = static_cast<uint8>(value);
}
void fake_biodaq_set_do(int port, int value) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.doPorts.at(static_cast<std::size_t>(port)) = static_cast<uint8>(value);
}
int fake_biodaq_get_do(int port) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.doPorts.at(static_cast<std::size_t>(port));
}
void fake_biodaq_set_ai(int channel, double volts) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.ai.at(static_cast<std::size_t>(channel)) = volts;
}
double fake_biodaq_get_ao(int channel) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.ao.at(static_cast<std::size_t>(channel));
}

} // extern "C"

// These assertions tie each function's signature to the pointer type in the API header.
static_assert(std::is_same_v<decltype(&AdxDeviceOpen), DeviceOpenFn>);
static_assert(std::is_same_v<decltype(&AdxDeviceClose), DeviceCloseFn>);
static_assert(std::is_same_v<decltype(&AdxDeviceGetModuleHandle), DeviceGetModuleHandleFn>);
static_assert(std::is_same_v<decltype(&AdxDoWritePorts), PortsFn>);
static_assert(std::is_same_v<decltype(&AdxAoWriteSamples), SamplesFn>);
