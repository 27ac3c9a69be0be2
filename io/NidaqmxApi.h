// The functions of the NI-DAQmx C interface the console calls, declared from the published API.
// Status results: 0 success, negative an error, positive a warning.
#pragma once

#include <cstdint>

namespace quorvel::io::daqmx {

using TaskHandle = void*;
using int32 = std::int32_t;
using uInt32 = std::uint32_t;
using uInt8 = std::uint8_t;
using float64 = double;
using bool32 = std::uint32_t;

// Passed as the units argument of the analog voltage channel creators.
constexpr int32 Val_Volts = 10348;
// Passed as terminalConfig to CreateAIVoltageChanFn, selecting differential input.
constexpr int32 Val_Diff = 10106;
// Passed as lineGrouping to the digital channel creators, putting all listed lines in one channel.
constexpr int32 Val_ChanForAllLines = 1;
// Passed as dataLayout or fillMode to the digital line write and read calls, grouping samples by
// channel.
constexpr bool32 Val_GroupByChannel = 0;

using CreateTaskFn = int32 (*)(const char* taskName, TaskHandle* taskHandle);
using CreateDOChanFn = int32 (*)(TaskHandle task, const char* lines, const char* nameToAssign,
                                 int32 lineGrouping);
using CreateDIChanFn = CreateDOChanFn;
using CreateAOVoltageChanFn = int32 (*)(TaskHandle task, const char* physicalChannel,
                                        const char* nameToAssign, float64 minVal, float64 maxVal,
                                        int32 units, const char* customScale);
using CreateAIVoltageChanFn = int32 (*)(TaskHandle task, const char* physicalChannel,
                                        const char* nameToAssign, int32 terminalConfig,
                                        float64 minVal, float64 maxVal, int32 units,
                                        const char* customScale);
using StartTaskFn = int32 (*)(TaskHandle task);
using StopTaskFn = StartTaskFn;
using ClearTaskFn = StartTaskFn;
using WriteDigitalLinesFn = int32 (*)(TaskHandle task, int32 numSampsPerChan, bool32 autoStart,
                                      float64 timeout, bool32 dataLayout, const uInt8* writeArray,
                                      int32* sampsPerChanWritten, bool32* reserved);
using ReadDigitalLinesFn = int32 (*)(TaskHandle task, int32 numSampsPerChan, float64 timeout,
                                     bool32 fillMode, uInt8* readArray, uInt32 arraySizeInBytes,
                                     int32* sampsPerChanRead, int32* numBytesPerSamp,
                                     bool32* reserved);
using WriteAnalogScalarF64Fn = int32 (*)(TaskHandle task, bool32 autoStart, float64 timeout,
                                         float64 value, bool32* reserved);
using ReadAnalogScalarF64Fn = int32 (*)(TaskHandle task, float64 timeout, float64* value,
                                        bool32* reserved);

} // namespace quorvel::io::daqmx
