// The rules of the I/O service screens: which channel may be calibrated when, the checks of a
// calibration and its writes, and the outputs driven by hand. The screens call these and show the
// results; the database is written first and the running I/O system changed only after the write
// went through, so a refused write changes nothing.
#pragma once

#include "common/Units.h"
#include "io/IO_System.h"
#include "people/AccessRights.h"
#include "store/SqlDatabase.h"

#include <optional>
#include <string>

namespace quorvel::app {

struct CalibrationResult {
    bool ok = true;
    std::string title;
    std::string text;
};

inline constexpr const char* kInputCalibrationError = "Analog Input Calibration Error";
inline constexpr const char* kOutputCalibrationError = "Analog Output Calibration Error";
inline constexpr const char* kMinVoltsNotBelowMax = "Min value cannot be bigger than the max value";
inline constexpr const char* kMinEuNotBelowMax = "Min EU cannot be bigger than the max EU";
inline constexpr const char* kMaxVoltsNotAboveMin =
    "Max value cannot be smaller than the min value";
inline constexpr const char* kNotANumber = "Please enter a number";
inline constexpr const char* kEmptyPressureScale =
    "The pressure range would be empty in the display unit";
inline constexpr const char* kWriteFailed = "The calibration could not be saved";
// Volt editors of the output calibration.
inline constexpr double kOutputVoltsLimit = 20;

// A number typed on the keypad, always with a point as decimal separator; letters, an empty box
// and anything that is not finite give nothing.
std::optional<double> ParseNumber(const std::string& text);

// Double-click on an input row: the calibration right, and during a run only the oxygen input.
bool InputCalibrationAllowed(const people::AccessFlags& rights, bool runInProgress, int slot);
// Outputs are calibrated only without a run.
bool OutputCalibrationAllowed(const people::AccessFlags& rights, bool runInProgress);

// The input's EU limits and live value as the calibration screen shows them: pressure in the
// display unit with its decimals, temperature in Celsius when that scale is chosen ("%.1f").
std::string InputEuText(const io::T_AnalogChannel& ch, int slot, double psiOrRawValue,
                        PressureScale pressureScale, int temperatureScale);

struct InputCalibration {
    int slot = 0;
    double minVoltage = 0;
    double maxVoltage = 0;
    std::string minEuText;
    std::string maxEuText;
    int gain = 0;
};

// "Apply" of the input calibration: the EU boxes are read in the display units, the limits stored
// in the transducer's units (psi, Fahrenheit).
CalibrationResult CalibrateInput(io::T_IOSystem& io, store::Database& db, const InputCalibration& c,
                                 PressureScale pressureScale, int temperatureScale);

// "Test" of the output calibration: the output is driven to `volts` (not during a run).
bool TestOutputVoltage(io::T_IOSystem& io, int slot, double volts, bool runInProgress);
// "Set" of the minimum or the maximum voltage of an output, checked against the other limit as
// stored (a value typed in the other editor but not Set is not a limit yet): Min < Max always.
CalibrationResult SetOutputMinVoltage(io::T_IOSystem& io, store::Database& db, int slot,
                                      double minVolts);
CalibrationResult SetOutputMaxVoltage(io::T_IOSystem& io, store::Database& db, int slot,
                                      double maxVolts);

// The outputs at rest for the service screens: compression valve 0 %, vent valve DefaultVent %.
// Nothing happens during a run.
void RestServiceOutputs(io::T_IOSystem& io, double defaultVent, bool runInProgress);
// A click on a digital output's lamp: toggles it, the watchdog's pulse for "Watchdog". Nothing
// during a run; false when nothing changed.
bool ToggleDigitalOutput(io::T_IOSystem& io, io::DigitalSignal signal, bool runInProgress);
// Leaving the Digital I/O screen without a run: the watchdog pulses again.
void CloseDigitalIO(io::T_IOSystem& io, bool runInProgress);

} // namespace quorvel::app
