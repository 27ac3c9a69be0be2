/*
 * Converts a board reading into a channel's percent and engineering value, and an output's percent
 * into volts; ApplyInputVoltage chains the two input conversions so the three reading fields of a
 * channel agree.
 */
#include "io/ChannelScaling.h"

namespace quorvel::io {

bool IsOxygenInput(const T_AnalogChannel& ch) {
    return ch.Signal_Name == kOxygenName;
}

double InputPercent(const T_AnalogChannel& ch, double volts) {
    const double span = ch.Max_Voltage - ch.Min_Voltage;
    if (volts < ch.Min_Voltage || span == 0)
        return 0.0;
    // For a 1..5 V channel, 3 V gives (3 - 1) * 100 / 4 = 50.
    return (volts - ch.Min_Voltage) * 100.0 / span;
}

double InputEngineeringValue(const T_AnalogChannel& ch, double volts) {
    if (IsOxygenInput(ch)) {
        const double span = ch.Max_Voltage - ch.Min_Voltage;
        if (span == 0)
            return ch.Min_EU;
        return ch.Min_EU + (volts - ch.Min_Voltage) / span * (ch.Max_EU - ch.Min_EU);
    }
    return ch.Min_EU + (ch.Max_EU - ch.Min_EU) * InputPercent(ch, volts) / 100.0;
}

void ApplyInputVoltage(T_AnalogChannel& ch, double volts) {
    ch.Voltage = volts;
    ch.Percent = InputPercent(ch, volts);
    ch.EUValue = InputEngineeringValue(ch, volts);
}

double OutputVolts(const T_AnalogChannel& ch) {
    // Percent is not clamped here: a 0..5 V output at 40 % gives 2 V.
    return ch.Min_Voltage + (ch.Max_Voltage - ch.Min_Voltage) * ch.Percent / 100.0;
}

} // namespace quorvel::io
