/*
 * Keeps a six-row pressure unit table indexed by the stored scale number, and converts values
 * between units through each row's factor and offset in long double. It also rounds values to
 * decimals or snaps them up to a step, and formats pressure, temperature and oxygen for display.
 * Stored numbers from the Configuration table become a PressureScale only after a range check,
 * with psi and a logged warning for values outside the table. pressureUnit() also falls back to
 * the psi row for an out-of-range value.
 */
#include "common/Units.h"

#include "common/DiagnosticLog.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace quorvel {

namespace {

// Rows must stay in the order of PressureScale's numbers, because pressureUnit() indexes this
// array by that number.
const PressureUnit kUnits[kPressureUnitCount] = {
    {"psi", 1.0, 0.0, 1, 0.5, 0, 30, 5, "PRESSURE (PSI)", "(psi/min)", "(psi)", "#,##0", "#,##0",
     "#,##0.#"},
    {"kPa", 6.89475908677537, 101.325, 0, 2.5, 100, 325, 25, "PRESSURE (kPa)", "(kPa/min)", "(kPa)",
     "#,##0", "#,##0", "#,##0"},
    {"fsw", 2.25098, 0.0, 1, 1, 0, 70, 10, "PRESSURE (FSW)", "(fsw/min)", "(fsw)", "#,##", "#,##0",
     "#,##0.#"},
    {"msw", 0.6894759086775369, 0.0, 1, 0.25, 0, 22.5, 2.5, "PRESSURE (MSW)", "(msw/min)", "(msw)",
     "#,##0.#", "#,##0.#", "#,##0.#"},
    {"ata", 0.06804618975360474, 1.0, 2, 0.025, 1, 3, 0.25, "PRESSURE (ATA)", "(atm/min)", "(ata)",
     "#,##0.##", "#,##0.##", "#,##0.##"},
    {"bar", 0.06894759086775369, 1.01325, 2, 0.025, 1, 3.25, 0.25, "PRESSURE (BAR)", "(bar/min)",
     "(bar)", "#,##0.##", "#,##0.##", "#,##0.##"},
};

// Exact powers of ten by repeated multiplication, or by division for a negative n; n = 0 gives 1.
long double pow10l(int n) {
    long double p = 1.0L;
    for (int i = 0; i < n; ++i)
        p *= 10.0L;
    for (int i = 0; i > n; --i)
        p /= 10.0L;
    return p;
}

} // namespace

std::optional<PressureScale> PressureScaleFromStored(long long stored) {
    if (stored < 0 || stored >= kPressureUnitCount)
        return std::nullopt;
    return static_cast<PressureScale>(stored);
}

PressureScale StoredPressureScaleOrPsi(long long stored, const char* where) {
    if (auto scale = PressureScaleFromStored(stored))
        return *scale;
    // `where` names the reader in the log line, e.g. "...: pressure scale 9 is not a unit; showing
    // psi".
    LogDiagnostic(LogLevel::Warning, std::string(where) + ": pressure scale " +
                                         std::to_string(stored) + " is not a unit; showing psi");
    return kPsi;
}

std::ostream& operator<<(std::ostream& out, PressureScale scale) {
    return out << pressureUnit(scale).label;
}

const PressureUnit& pressureUnit(PressureScale scale) {
    const int i = StoredPressureScale(scale);
    // A PressureScale cast from a number outside 0..5 gets the psi row rather than reading past
    // the table.
    return kUnits[i >= 0 && i < kPressureUnitCount ? i : 0];
}

double ConvertPressure(PressureScale fromScale, PressureScale toScale, double value) {
    const PressureUnit& from = pressureUnit(fromScale);
    const PressureUnit& to = pressureUnit(toScale);
    // For example, psi 10 to kPa is (10 - 0) x 6.89475908677537 / 1 + 101.325 ≈ 170.27, and back
    // is (170.27 - 101.325) x 1 / 6.89475908677537 + 0 = 10.
    const long double v = (static_cast<long double>(value) - from.offset) * to.factor /
                              static_cast<long double>(from.factor) +
                          to.offset;
    return static_cast<double>(v);
}

// For example, decimals 1 and value 0.25 give 2.5, which rounds to 2 (ties to even), so the result
// is 0.2; a negative decimals rounds to tens, hundreds and so on.
double RoundToDecimals(int decimals, double value) {
    const long double p = pow10l(decimals);
    // nearbyint rounds to even on ties in the default rounding mode.
    return static_cast<double>(std::nearbyint(static_cast<long double>(value) * p) / p);
}

double SnapUp(double value, double increment, int decimals) {
    const double rounded = RoundToDecimals(decimals, value);
    // An increment of zero or less means no step, so only the rounding applies.
    if (increment <= 0)
        return rounded;
    const long double steps = static_cast<long double>(rounded) / increment;
    const long double whole = std::nearbyint(steps);
    // The 1e-9 tolerance treats a value that is a multiple apart from binary error as already on a
    // step. For example, 7.5 with step 0.5 gives 15 steps and stays 7.5, while 7.3 gives 14.6
    // steps, which ceil raises to 15, so the result is 7.5.
    if (std::fabs(static_cast<double>(steps - whole)) < 1e-9)
        return rounded;
    // Rounding to three more decimals than asked trims binary noise from the multiplication
    // without moving the value off its step.
    return RoundToDecimals(decimals + 3, static_cast<double>(std::ceil(steps) * increment));
}

double PercentOfRange(double min, double max, double value) {
    // Equal bounds would divide by zero.
    if (max == min)
        return 0.0;
    return (value - min) * 100.0 / (max - min);
}

std::string FormatPressure(PressureScale scale, double value) {
    char buf[64];
    // Decimals come from the unit: ata has 2, so 1.0 shows as "1.00".
    std::snprintf(buf, sizeof buf, "%.*f", pressureUnit(scale).decimals, value);
    return buf;
}

std::string FormatTemperatureOrOxygen(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%5.1f", value);
    return buf;
}

std::string SurfaceText(PressureScale scale) {
    // For example, kPa has offset 101.325 and 0 decimals, which gives "101"; psi gives "0.0".
    return FormatPressure(scale, pressureUnit(scale).offset);
}

double FahrenheitToCelsius(double f) {
    return (f - 32.0) * 5.0 / 9.0;
}

double TemperatureForDisplay(int temperatureScale, double fahrenheit) {
    // For example, 98.6 shows as 98.6 with scale 0 and as 37.0 with any other scale.
    return temperatureScale == 0 ? fahrenheit : FahrenheitToCelsius(fahrenheit);
}

double RateToPsi(PressureScale scale, double ratePerMinute) {
    // psi's factor is 1, so this divides by the display unit's factor: 10 fsw/min / 2.25098 ≈ 4.44
    // psi/min.
    return ratePerMinute * pressureUnit(kPsi).factor / pressureUnit(scale).factor;
}

} // namespace quorvel
