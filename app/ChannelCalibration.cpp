/*
 * Backs calibration and output tests for the analog and digital channels. Text entries pass
 * through ParseNumber, and the Allowed functions gate actions on the calibration right and on
 * whether a run is in progress. Each calibration validates its inputs, writes the new values and
 * an audit line in one transaction and syncs the audit marker; only then does it change the live
 * channel in the I/O system. The test and toggle functions drive outputs directly and refuse
 * during a run.
 */
#include "app/ChannelCalibration.h"

#include "common/IniFile.h"
#include "common/Units.h"
#include "io/ChannelScaling.h"
#include "store/AuditTrail.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quorvel::app {

namespace {

// For example, 37 becomes 98.6.
double celsiusToFahrenheit(double c) {
    return c * 9.0 / 5.0 + 32.0;
}

} // namespace

// Spaces and tabs are trimmed, and only digits, '.', '-' and '+' may remain, so "1e3" and "1,5"
// are refused. Empty, blank, unparsable or infinite text gives no value, while " 12.5 " gives
// 12.5.
std::optional<double> ParseNumber(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos)
        return std::nullopt;
    const std::string t = text.substr(b, e - b + 1);
    for (char ch : t)
        if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '+'))
            return std::nullopt;
    std::optional<double> v = IniFile::parseFloat(t);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// Input calibration needs the calibration right, and during a run only the oxygen slot may be
// calibrated.
bool InputCalibrationAllowed(const people::AccessFlags& rights, bool runInProgress, int slot) {
    return rights.CalibrationRight && (!runInProgress || slot == io::kOxygenSlot);
}

bool OutputCalibrationAllowed(const people::AccessFlags& rights, bool runInProgress) {
    return rights.CalibrationRight && !runInProgress;
}

std::string InputEuText(const io::T_AnalogChannel& ch, int slot, double value,
                        PressureScale pressureScale, int temperatureScale) {
    (void)ch;
    char buf[64];
    // The pressure value is in psi and is shown in the chosen scale, rounded to that unit's
    // decimals; other slots print with one decimal, with temperature passed through
    // TemperatureForDisplay first.
    if (slot == io::kPressureSlot)
        return FormatPressure(pressureScale,
                              RoundToDecimals(pressureUnit(pressureScale).decimals,
                                              ConvertPressure(kPsi, pressureScale, value)));
    if (slot == io::kTemperatureSlot)
        value = TemperatureForDisplay(temperatureScale, value);
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

namespace {

// A channel's calibration as one line: "EU min..max at volts min..max, gain g".
std::string calibrationText(const io::T_AnalogChannel& ch) {
    return IniFile::formatFloat(ch.Min_EU) + ".." + IniFile::formatFloat(ch.Max_EU) + " EU at " +
           IniFile::formatFloat(ch.Min_Voltage) + ".." + IniFile::formatFloat(ch.Max_Voltage) +
           " V, gain " + std::to_string(ch.Gain);
}

} // namespace

CalibrationResult CalibrateInput(io::T_IOSystem& io, store::Database& db, const InputCalibration& c,
                                 PressureScale pressureScale, int temperatureScale) {
    const std::optional<double> minEu = ParseNumber(c.minEuText);
    const std::optional<double> maxEu = ParseNumber(c.maxEuText);
    // The checks run in this order and the first failure is the one reported; a slot outside the
    // board's inputs is reported as a write failure.
    if (!minEu || !maxEu || !std::isfinite(c.minVoltage) || !std::isfinite(c.maxVoltage))
        return {false, kInputCalibrationError, kNotANumber};
    if (!(c.minVoltage < c.maxVoltage))
        return {false, kInputCalibrationError, kMinVoltsNotBelowMax};
    if (!(*minEu < *maxEu))
        return {false, kInputCalibrationError, kMinEuNotBelowMax};
    if (c.slot < 0 || c.slot >= io.AnalogInputCount())
        return {false, kInputCalibrationError, kWriteFailed};

    io::T_AnalogChannel ch = io.AnalogInput(c.slot);
    const io::T_AnalogChannel before = ch;
    double lo = *minEu, hi = *maxEu;
    // Pressure entries are in the display scale and are stored in psi.
    if (c.slot == io::kPressureSlot) {
        lo = ConvertPressure(pressureScale, kPsi, lo);
        hi = ConvertPressure(pressureScale, kPsi, hi);
        // The run screen's scale is the range in the display unit with its decimals: a range
        // that rounds to nothing would leave the controllers without a span.
        const int d = pressureUnit(pressureScale).decimals;
        // Converting back and rounding catches a range whose ends round to the same display value.
        if (!(RoundToDecimals(d, ConvertPressure(kPsi, pressureScale, lo)) <
              RoundToDecimals(d, ConvertPressure(kPsi, pressureScale, hi))))
            return {false, kInputCalibrationError, kEmptyPressureScale};
    } else if (c.slot == io::kTemperatureSlot && temperatureScale != 0) {
        // With a nonzero temperature scale the entries go through celsiusToFahrenheit before they
        // are stored, so 0..50 becomes 32..122.
        lo = celsiusToFahrenheit(lo);
        hi = celsiusToFahrenheit(hi);
    }
    ch.Min_EU = lo;
    ch.Max_EU = hi;
    ch.Min_Voltage = c.minVoltage;
    ch.Max_Voltage = c.maxVoltage;
    // The gain is narrowed to a signed byte.
    ch.Gain = static_cast<std::int8_t>(c.gain);
    try {
        store::Transaction tx(db);
        io::SaveInputCalibration(db, ch);
        store::AuditFieldOrRefuse(db, "Calibration", "Input " + before.Signal_Name,
                                  calibrationText(before), calibrationText(ch));
        tx.commit();
        // Synced only after the commit, so a write that throws never reaches it.
        store::SyncAuditMarker(db);
    } catch (const std::exception& e) {
        return {false, kInputCalibrationError, std::string(kWriteFailed) + ": " + e.what()};
    }
    // The live channel takes the converted range only after the database write succeeded; on any
    // exception the board keeps its old calibration.
    io.SetAnalogInputCalibration(c.slot, lo, hi, c.minVoltage, c.maxVoltage, c.gain);
    return {};
}

bool TestOutputVoltage(io::T_IOSystem& io, int slot, double volts, bool runInProgress) {
    // Refused during a run, for non-finite or over-limit volts, or for a slot past the analog
    // outputs; nothing is written in those cases.
    if (runInProgress || !std::isfinite(volts) || std::fabs(volts) > kOutputVoltsLimit ||
        slot < 0 || slot >= io::kAnalogOutputCount)
        return false;
    io.SetAnalogOutputTestVoltage(slot, volts);
    return true;
}

CalibrationResult SetOutputMinVoltage(io::T_IOSystem& io, store::Database& db, int slot,
                                      double minVolts) {
    if (!std::isfinite(minVolts) || std::fabs(minVolts) > kOutputVoltsLimit)
        return {false, kOutputCalibrationError, kNotANumber};
    if (slot < 0 || slot >= io::kAnalogOutputCount)
        return {false, kOutputCalibrationError, kWriteFailed};
    const io::T_AnalogChannel ch = io.AnalogOutput(slot);
    // The new minimum must stay below the channel's current maximum.
    if (!(minVolts < ch.Max_Voltage))
        return {false, kOutputCalibrationError, kMinVoltsNotBelowMax};
    try {
        store::Transaction tx(db);
        io::SaveOutputMinVoltage(db, ch.Channel_No, minVolts);
        store::AuditFieldOrRefuse(db, "Calibration", "Output " + ch.Signal_Name + ": minimum volts",
                                  IniFile::formatFloat(ch.Min_Voltage),
                                  IniFile::formatFloat(minVolts));
        tx.commit();
        store::SyncAuditMarker(db);
    } catch (const std::exception& e) {
        return {false, kOutputCalibrationError, std::string(kWriteFailed) + ": " + e.what()};
    }
    io.SetAnalogOutputCalibration(slot, minVolts, ch.Max_Voltage);
    // After saving, the output is set to 0 percent, while SetOutputMaxVoltage sets 100 percent
    // after its own change.
    io.SetAnalogOutputPercent(slot, 0);
    return {};
}

CalibrationResult SetOutputMaxVoltage(io::T_IOSystem& io, store::Database& db, int slot,
                                      double maxVolts) {
    if (!std::isfinite(maxVolts) || std::fabs(maxVolts) > kOutputVoltsLimit)
        return {false, kOutputCalibrationError, kNotANumber};
    if (slot < 0 || slot >= io::kAnalogOutputCount)
        return {false, kOutputCalibrationError, kWriteFailed};
    const io::T_AnalogChannel ch = io.AnalogOutput(slot);
    // The new maximum must stay above the current minimum; otherwise this mirrors
    // SetOutputMinVoltage.
    if (!(ch.Min_Voltage < maxVolts))
        return {false, kOutputCalibrationError, kMaxVoltsNotAboveMin};
    try {
        store::Transaction tx(db);
        io::SaveOutputMaxVoltage(db, ch.Channel_No, maxVolts);
        store::AuditFieldOrRefuse(db, "Calibration", "Output " + ch.Signal_Name + ": maximum volts",
                                  IniFile::formatFloat(ch.Max_Voltage),
                                  IniFile::formatFloat(maxVolts));
        tx.commit();
        store::SyncAuditMarker(db);
    } catch (const std::exception& e) {
        return {false, kOutputCalibrationError, std::string(kWriteFailed) + ": " + e.what()};
    }
    io.SetAnalogOutputCalibration(slot, ch.Min_Voltage, maxVolts);
    io.SetAnalogOutputPercent(slot, 100);
    return {};
}

void RestServiceOutputs(io::T_IOSystem& io, double defaultVent, bool runInProgress) {
    // During a run nothing is touched; otherwise the comp valve goes to 0 and the vent valve goes
    // to the given default.
    if (runInProgress)
        return;
    io.SetCompValveOutput(0);
    io.SetVentValveOutput(defaultVent);
}

bool ToggleDigitalOutput(io::T_IOSystem& io, io::DigitalSignal signal, bool runInProgress) {
    if (runInProgress || io::isInput(signal))
        return false;
    // The watchdog is flipped through its pulse rather than its signal state; inputs, and any
    // change during a run, are refused.
    if (signal == io::DigitalSignal::DO_WatchDog)
        io.SetWatchdogPulse(!io.WatchdogPulse());
    else
        io.SetSignalState(signal, io.SignalState(signal) ? 0 : 1);
    return true;
}

void CloseDigitalIO(io::T_IOSystem& io, bool runInProgress) {
    // Outside a run the watchdog pulse is set on; during a run nothing changes.
    if (!runInProgress)
        io.SetWatchdogPulse(true);
}

} // namespace quorvel::app
