// A stand-in for the Advantech device driver library: one board per device number with four
// digital ports, two analog outputs and sixteen analog inputs, every call logged.
#include "io/AdvantechApi.h"

#include "FakeCommon.h"

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <type_traits>

using namespace quorvel::io::ads;

namespace {

// These are the error results this library returns; 0 means success.
constexpr LRESULT kErrDeviceMissing = 3;
constexpr LRESULT kErrInvalidHandle = 4;
constexpr LRESULT kErrRead = 101;
constexpr LRESULT kErrWrite = 102;
constexpr LRESULT kErrChannel = 103;

// All calls share this one state, guarded by mutex. open holds the handles currently open, and
// failures is loaded from the environment when the state is first built.
struct State {
    std::mutex mutex;
    std::set<LONG> open;
    std::array<BYTE, 4> doPorts{};
    std::array<BYTE, 4> diPorts{};
    std::array<float, 2> ao{};
    std::array<float, 16> ai{};
    std::array<int, 16> aiGain{};
    fake::CallLog log;
    fake::Failures failures;
    State() { failures.setFromEnv("QUORVEL_FAKE_ADVANTECH_FAILURE"); }
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
State& state() {
    static State s;
    return s;
}

// Callers must already hold s.mutex.
bool valid(State& s, LONG handle) {
    return s.open.count(handle) != 0;
}

} // namespace

extern "C" {

// Every call is logged before the failure check, so refused opens also appear in the log. The
// handle is 1000 plus the device number; device 3 gets 1003. Because open is a set, opening the
// same device twice leaves one entry.
LRESULT DRV_DeviceOpen(ULONG deviceNum, LONG* driverHandle) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("DRV_DeviceOpen " + std::to_string(deviceNum));
    if (s.failures.has("device-missing", "device" + std::to_string(deviceNum)))
        return kErrDeviceMissing;
    *driverHandle = static_cast<LONG>(1000 + deviceNum);
    s.open.insert(*driverHandle);
    return 0;
}

// The log shows the device number by subtracting 1000 back out. An unknown or already closed
// handle gives kErrInvalidHandle, because erase then returns 0.
LRESULT DRV_DeviceClose(LONG* driverHandle) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("DRV_DeviceClose " + std::to_string(*driverHandle - 1000));
    return s.open.erase(*driverHandle) ? 0 : kErrInvalidHandle;
}

// The caller's buffer must hold 80 bytes; snprintf cuts the text to 79 plus the terminator.
void DRV_GetErrorMessage(LRESULT error, char* message) {
    const std::string text = "fake Advantech error " + std::to_string(error);
    std::snprintf(message, 80, "%s", text.c_str());
}

// This only checks the handle and the channel; the range it is given is logged but not kept.
LRESULT DRV_AOConfig(LONG handle, PT_AOConfig* cfg) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("DRV_AOConfig " + std::to_string(cfg->chan) + " " + fake::number(cfg->MinValue) +
              " " + fake::number(cfg->MaxValue));
    if (!valid(s, handle))
        return kErrInvalidHandle;
    return cfg->chan < s.ao.size() ? 0 : kErrChannel;
}

// The gain is kept per channel but is not used when a voltage is read.
LRESULT DRV_AIConfig(LONG handle, PT_AIConfig* cfg) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("DRV_AIConfig " + std::to_string(cfg->DasChan) + " " + std::to_string(cfg->DasGain));
    if (!valid(s, handle))
        return kErrInvalidHandle;
    if (cfg->DasChan >= s.ai.size())
        return kErrChannel;
    s.aiGain[cfg->DasChan] = cfg->DasGain;
    return 0;
}

// Checks run in this order: handle, channel, then failures. With write-error the call fails and
// the output keeps its value. With stuck-valve the call succeeds, but the output still keeps its
// old value.
LRESULT DRV_AOVoltageOut(LONG handle, PT_AOVoltageOut* out) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("DRV_AOVoltageOut " + std::to_string(out->chan) + " " +
              fake::number(out->OutputValue));
    if (!valid(s, handle))
        return kErrInvalidHandle;
    if (out->chan >= s.ao.size())
        return kErrChannel;
    const std::string ch = "ao" + std::to_string(out->chan);
    if (s.failures.has("write-error", ch))
        return kErrWrite;
    if (!s.failures.has("stuck-valve", ch))
        s.ao[out->chan] = out->OutputValue;
    return 0;
}

// read-error fails the call. sensor-dropout succeeds but reads 0 V instead of the stored input.
LRESULT DRV_AIVoltageIn(LONG handle, PT_AIVoltageIn* in) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("DRV_AIVoltageIn " + std::to_string(in->chan) + " " + std::to_string(in->gain));
    if (!valid(s, handle))
        return kErrInvalidHandle;
    if (in->chan >= s.ai.size())
        return kErrChannel;
    const std::string ch = "ai" + std::to_string(in->chan);
    if (s.failures.has("read-error", ch))
        return kErrRead;
    *in->voltage = s.failures.has("sensor-dropout", ch) ? 0.0f : s.ai[in->chan];
    return 0;
}

// Only one port at a time is allowed, and only buffer[0] is used. The failure key is "port" plus
// the index, as in "port2".
LRESULT AdxDioWriteDoPorts(LONG handle, ULONG portStart, ULONG portCount, BYTE* buffer) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("AdxDioWriteDoPorts " + std::to_string(portStart) + " " + std::to_string(buffer[0]));
    if (!valid(s, handle))
        return kErrInvalidHandle;
    if (portCount != 1 || portStart >= s.doPorts.size())
        return kErrChannel;
    if (s.failures.has("write-error", "port" + std::to_string(portStart)))
        return kErrWrite;
    s.doPorts[portStart] = buffer[0];
    return 0;
}

// Returns the last value written, whether by AdxDioWriteDoPorts or by fake_advantech_set_do.
LRESULT AdxDioGetCurrentDoPortsState(LONG handle, ULONG portStart, ULONG portCount, BYTE* buffer) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("AdxDioGetCurrentDoPortsState " + std::to_string(portStart));
    if (!valid(s, handle))
        return kErrInvalidHandle;
    if (portCount != 1 || portStart >= s.doPorts.size())
        return kErrChannel;
    if (s.failures.has("read-error", "port" + std::to_string(portStart)))
        return kErrRead;
    buffer[0] = s.doPorts[portStart];
    return 0;
}

// Uses the same "portN" read-error key as the output readback, so a single failure entry breaks
// both.
LRESULT AdxDioReadDiPorts(LONG handle, ULONG portStart, ULONG portCount, BYTE* buffer) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add("AdxDioReadDiPorts " + std::to_string(portStart));
    if (!valid(s, handle))
        return kErrInvalidHandle;
    if (portCount != 1 || portStart >= s.diPorts.size())
        return kErrChannel;
    if (s.failures.has("read-error", "port" + std::to_string(portStart)))
        return kErrRead;
    buffer[0] = s.diPorts[portStart];
    return 0;
}

// ---- test controls

void fake_advantech_reset() {
    // Port values, voltages, gains and the log are cleared, but open handles stay open. The
    // failures are reloaded from the environment, which replaces any failure set in code.
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.doPorts.fill(0);
    s.diPorts.fill(0);
    s.ao.fill(0);
    s.ai.fill(0);
    s.aiGain.fill(0);
    s.log.clear();
    s.failures.setFromEnv("QUORVEL_FAKE_ADVANTECH_FAILURE");
}
void fake_advantech_set_failure(const char* failureText) {
    state().failures.set(failureText);
}
int fake_advantech_log_size() {
    return state().log.size();
}
// The index, buffer and size are passed on unchanged to the call log.
int fake_advantech_log_entry(int i, char* buf, int size) {
    return state().log.entry(i, buf, size);
}
long long fake_advantech_log_time_ns(int i) {
    return state().log.timeNs(i);
}
void fake_advantech_log_clear() {
    state().log.clear();
}
// Returns the number of distinct handles still open.
int fake_advantech_open_count() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.open.size());
}
// at() throws std::out_of_range for a port outside 0 to 3; the same holds for the channel setters
// below.
void fake_advantech_set_di(int port, int value) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.diPorts.at(static_cast<std::size_t>(port)) = static_cast<BYTE>(value);
}
void fake_advantech_set_do(int port, int value) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.doPorts.at(static_cast<std::size_t>(port)) = static_cast<BYTE>(value);
}
int fake_advantech_get_do(int port) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.doPorts.at(static_cast<std::size_t>(port));
}
void fake_advantech_set_ai(int channel, double volts) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.ai.at(static_cast<std::size_t>(channel)) = static_cast<float>(volts);
}
double fake_advantech_get_ao(int channel) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.ao.at(static_cast<std::size_t>(channel));
}

} // extern "C"

// Each assertion checks that a function matches the pointer type declared in the API header. A
// header change then fails the build here instead of at load time.
static_assert(std::is_same_v<decltype(&DRV_DeviceOpen), DeviceOpenFn>);
static_assert(std::is_same_v<decltype(&DRV_DeviceClose), DeviceCloseFn>);
static_assert(std::is_same_v<decltype(&DRV_GetErrorMessage), GetErrorMessageFn>);
static_assert(std::is_same_v<decltype(&DRV_AOConfig), AOConfigFn>);
static_assert(std::is_same_v<decltype(&DRV_AIConfig), AIConfigFn>);
static_assert(std::is_same_v<decltype(&DRV_AOVoltageOut), AOVoltageOutFn>);
static_assert(std::is_same_v<decltype(&DRV_AIVoltageIn), AIVoltageInFn>);
static_assert(std::is_same_v<decltype(&AdxDioWriteDoPorts), DioPortsFn>);
