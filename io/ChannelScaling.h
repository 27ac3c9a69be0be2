// Conversions between board volts and the chamber's engineering units.
#pragma once

#include "io/ChannelTables.h"

namespace quorvel::io {

// Position of `volts` in the channel's voltage span, 0..100; 0 below the minimum voltage and no
// upper limit. A channel whose span is empty (a calibration never accepted by the screens, but
// possible in a damaged table) gives 0 instead of a division by zero.
double InputPercent(const T_AnalogChannel& ch, double volts);

// Engineering value of `volts`: through the percent for every channel but the oxygen input, which
// is scaled straight from the volts and so may go below Min_EU.
double InputEngineeringValue(const T_AnalogChannel& ch, double volts);

// Stores a reading into the channel: Voltage, then Percent, then EUValue.
void ApplyInputVoltage(T_AnalogChannel& ch, double volts);

// The volts an output is driven to for its Percent. The engineering limits are not used.
double OutputVolts(const T_AnalogChannel& ch);

bool IsOxygenInput(const T_AnalogChannel& ch);

} // namespace quorvel::io
