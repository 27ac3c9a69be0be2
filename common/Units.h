// Pressure, temperature and rate units of the console. The transducer reads psi (gauge), profiles
// and run records hold ata, screens show the installation's display unit.
#pragma once

#include <string>

namespace quorvel {

enum PressureScale : int { kPsi = 0, kKpa = 1, kFsw = 2, kMsw = 3, kAta = 4, kBar = 5 };
constexpr int kPressureUnitCount = 6;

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

// The unit table; an index outside 0..5 is treated as psi.
const PressureUnit& pressureUnit(int scale);

// (value - offset[from]) x factor[to] / factor[from] + offset[to], in extended precision.
double ConvertPressure(int fromScale, int toScale, double value);
// value x 10^decimals rounded to the nearest integer (ties to even), divided by 10^decimals.
double RoundToDecimals(int decimals, double value);
// Rounded to `decimals`, then raised to the next multiple of `increment` unless already one.
double SnapUp(double value, double increment, int decimals);
// (value - min) x 100 / (max - min); 0 when the range is empty.
double PercentOfRange(double min, double max, double value);

// Display texts: pressure with the unit's decimals ("%.2f" in ata), "%5.1f" for temperature
// and oxygen.
std::string FormatPressure(int scale, double value);
std::string FormatTemperatureOrOxygen(double value);
// The surface value of a unit (its offset) with the unit's decimals.
std::string SurfaceText(int scale);

// Temperature: the input is Fahrenheit; scale 0 shows Fahrenheit, anything else Celsius.
double FahrenheitToCelsius(double f);
double TemperatureForDisplay(int temperatureScale, double fahrenheit);

// A rate in the display unit expressed in psi per minute (factors only; offsets cancel).
double RateToPsi(int scale, double ratePerMinute);

} // namespace quorvel
