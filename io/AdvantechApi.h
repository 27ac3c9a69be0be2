// The functions of the Advantech device driver library (adsapi32) the console calls, declared
// from the published API. Every call but the error text takes the driver handle of DRV_DeviceOpen
// first; a result of 0 is success.
#pragma once

#include <cstdint>

namespace quorvel::io::ads {

using LRESULT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using FLOAT = float;
using BYTE = std::uint8_t;

struct PT_AOConfig {
    USHORT chan;
    FLOAT MaxValue;
    FLOAT MinValue;
};
struct PT_AIConfig {
    USHORT DasChan;
    USHORT DasGain;
};
struct PT_AOVoltageOut {
    USHORT chan;
    FLOAT OutputValue;
};
struct PT_AIVoltageIn {
    USHORT chan;
    USHORT gain;
    USHORT TrigMode;
    FLOAT* voltage;
};

// The error text buffer the library fills; its documentation asks for at least 80 characters.
constexpr int kErrorMessageSize = 256;

using DeviceOpenFn = LRESULT (*)(ULONG deviceNum, LONG* driverHandle);
using DeviceCloseFn = LRESULT (*)(LONG* driverHandle);
using GetErrorMessageFn = void (*)(LRESULT error, char* message);
using AOConfigFn = LRESULT (*)(LONG driverHandle, PT_AOConfig* config);
using AIConfigFn = LRESULT (*)(LONG driverHandle, PT_AIConfig* config);
using AOVoltageOutFn = LRESULT (*)(LONG driverHandle, PT_AOVoltageOut* out);
using AIVoltageInFn = LRESULT (*)(LONG driverHandle, PT_AIVoltageIn* in);
using DioPortsFn = LRESULT (*)(LONG driverHandle, ULONG portStart, ULONG portCount, BYTE* buffer);

} // namespace quorvel::io::ads
