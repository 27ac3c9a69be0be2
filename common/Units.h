// Pressure, temperature and rate units of the console. The transducer reads psi (gauge), profiles
// and run records hold ata, screens show the installation's display unit.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string>

namespace quorvel {

// A pressure unit. The numbers are the values the Configuration table's Pressure_Scale column
// holds; they turn into the type only where that column is read (PressureScaleFromStored).
enum class PressureScale : int { Psi = 0, Kpa = 1, Fsw = 2, Msw = 3, Ata = 4, Bar = 5 };
inline constexpr PressureScale kPsi = PressureScale::Psi;
inline constexpr PressureScale kKpa = PressureScale::Kpa;
inline constexpr PressureScale kFsw = PressureScale::Fsw;
inline constexpr PressureScale kMsw = PressureScale::Msw;
inline constexpr PressureScale kAta = PressureScale::Ata;
inline constexpr PressureScale kBar = PressureScale::Bar;
inline constexpr int kPressureUnitCount = 6;
inline constexpr std::array<PressureScale, kPressureUnitCount> kPressureScales = {kPsi, kKpa, kFsw,
                                                                                  kMsw, kAta, kBar};

// The stored number of a unit, and its position in per-unit tables.
constexpr int StoredPressureScale(PressureScale scale) {
    return static_cast<int>(scale);
}
// The unit of a stored number; none outside 0..5.
std::optional<PressureScale> PressureScaleFromStored(long long stored);
// The unit of the Pressure_Scale value read from `where`: a number outside the table (a
// hand-edited or damaged row) is psi, and the diagnostic log says so.
PressureScale StoredPressureScaleOrPsi(long long stored, const char* where);

struct PressureUnit {
    const char* label; // "psi"
    double factor;     // value in unit = psi x factor + offset
    double offset;
    int decimals;
    double pressureStep; // step of the pressure buttons and editor
    double chartMin;
    double chartMax;
    double chartIncrement;
    const char* axisTitle;   // "PRESSURE (PSI)"
    const char* rateLabel;   // "(psi/min)"
    const char* entryLabel;  // "(psi)"
    const char* chartFormat; // value format of the pressure axis on the run screen
    const char* editorChartFormat;
    const char* markFormat; // segment-end mark labels of the profile editor
};

// The unit's label ("psi"), for messages and test output.
std::ostream& operator<<(std::ostream& out, PressureScale scale);

// The unit table.
const PressureUnit& pressureUnit(PressureScale scale);

// (value - offset[from]) x factor[to] / factor[from] + offset[to], in extended precision.
double ConvertPressure(PressureScale fromScale, PressureScale toScale, double value);
// value x 10^decimals rounded to the nearest integer (ties to even), divided by 10^decimals.
double RoundToDecimals(int decimals, double value);
// Rounded to `decimals`, then raised to the next multiple of `increment` unless already one.
double SnapUp(double value, double increment, int decimals);
// (value - min) x 100 / (max - min); 0 when the range is empty.
double PercentOfRange(double min, double max, double value);

// Display texts: pressure with the unit's decimals ("%.2f" in ata), "%5.1f" for temperature
// and oxygen.
std::string FormatPressure(PressureScale scale, double value);
std::string FormatTemperatureOrOxygen(double value);
// The surface value of a unit (its offset) with the unit's decimals.
std::string SurfaceText(PressureScale scale);

// Temperature: the input is Fahrenheit; scale 0 shows Fahrenheit, anything else Celsius.
double FahrenheitToCelsius(double f);
double TemperatureForDisplay(int temperatureScale, double fahrenheit);

// A rate in the display unit expressed in psi per minute (factors only; offsets cancel).
double RateToPsi(PressureScale scale, double ratePerMinute);

} // namespace quorvel
