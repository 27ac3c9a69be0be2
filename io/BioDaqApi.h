// The functions of the Advantech BioDAQ C library the console calls, declared from the published
// API. Result codes are 32-bit: 0 success, anything else a failure.
#pragma once

#include <cstdint>

namespace quorvel::io::biodaq {

using ErrorCode = std::uint32_t;
using HANDLE = void*;
using int32 = std::int32_t;
using uint8 = std::uint8_t;

constexpr int32 ModeWrite = 1;
constexpr int32 DaqAi = 3;
constexpr int32 DaqAo = 4;
constexpr int32 DaqDio = 5;

using DeviceOpenFn = ErrorCode (*)(int32 deviceNumber, int32 accessMode, HANDLE* device);
using DeviceCloseFn = ErrorCode (*)(HANDLE device);
using DeviceGetModuleHandleFn = ErrorCode (*)(HANDLE device, int32 type, int32 index,
                                              HANDLE* module);
using PortsFn = ErrorCode (*)(HANDLE dio, int32 portStart, int32 portCount, uint8* data);
using SamplesFn = ErrorCode (*)(HANDLE module, int32 channelStart, int32 channelCount,
                                void* rawData, double* scaledData);

} // namespace quorvel::io::biodaq
