/*
 * Implements the segment arithmetic: straight and curved pressure along a segment and its inverse,
 * per-minute rates, start times summed over a 1-based segment list whose entry 0 is the origin,
 * the rate rule that moves a segment's duration in whole minutes, and the conversion between
 * seconds and "hh:mm:ss" text. The curve functions convert to ata, work on an exponential in (span
 * + 1) and convert back, so PressureAt and TimeForPressure undo each other up to rounding to whole
 * seconds. ClampSegmentRate relies on SegmentRate's fixed answers for short durations to end its
 * loops.
 */
#include "profiles/SegmentMath.h"

#include "common/Units.h"
#include "profiles/ProfileSegmentList.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace quorvel::profiles {

namespace {

// One row per unit, indexed by StoredPressureScale in the order the trailing comments give; the
// columns follow ProfileUnitLimits' field order.
const ProfileUnitLimits kLimits[kPressureUnitCount] = {
    {0.5, 0.2, 4.997, 0.4},    // psi
    {5.0, 1.0, 34.45, 2.736},  // kPa
    {1.0, 0.3, 11.25, 0.9},    // fsw
    {0.5, 0.1, 3.4, 0.28},     // msw
    {0.05, 0.01, 0.34, 0.027}, // ata
    {0.05, 0.01, 0.34, 0.027}, // bar
};

// Nearest whole second, ties to even. A value that is no number (a question the segment cannot
// answer, such as a pressure a whole atmosphere outside a curved segment) gives 0 rather than an
// undefined conversion.
std::int64_t roundToSeconds(double seconds) {
    if (!std::isfinite(seconds))
        return 0;
    const double r = std::nearbyint(seconds);
    // Kept just below the largest int64 (about 9.22e18), because converting a double outside the
    // int64 range is undefined.
    constexpr double kLimit = 9.0e18;
    if (r > kLimit)
        return static_cast<std::int64_t>(kLimit);
    if (r < -kLimit)
        return -static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(r);
}

} // namespace

DisplayScale MakeDisplayScale(PressureScale unit, double minEuPsi, double maxEuPsi) {
    // Both bounds arrive in psi; each is converted to the display unit and rounded to that unit's
    // decimals.
    const int decimals = pressureUnit(unit).decimals;
    return {unit, RoundToDecimals(decimals, ConvertPressure(kPsi, unit, minEuPsi)),
            RoundToDecimals(decimals, ConvertPressure(kPsi, unit, maxEuPsi))};
}

const ProfileUnitLimits& profileUnitLimits(PressureScale unit) {
    const int i = StoredPressureScale(unit);
    // An index outside the table falls back to row 0 (psi).
    return kLimits[i >= 0 && i < kPressureUnitCount ? i : 0];
}

bool SameValue(double a, double b) {
    return std::fabs(a - b) < 0.0001;
}

SegmentKind SegmentKindOf(double startPressure, double endPressure) {
    if (SameValue(startPressure, endPressure))
        return SegmentKind::Hold;
    return endPressure > startPressure ? SegmentKind::Compression : SegmentKind::Decompression;
}

double PressureAt(PressureScale unit, std::int64_t durationSeconds, bool curve,
                  double startPressure, double endPressure, std::int64_t elapsedSeconds) {
    if (durationSeconds == 0)
        return startPressure;
    // Fraction of the segment elapsed; past the duration it exceeds 1 and the result extrapolates.
    const double f = static_cast<double>(elapsedSeconds) / static_cast<double>(durationSeconds);
    if (!curve)
        return startPressure + f * (endPressure - startPressure);
    const double s = ConvertPressure(unit, kAta, startPressure);
    const double e = ConvertPressure(unit, kAta, endPressure);
    // Rising example: s = 1 ata, e = 3 ata, f = 0.5 gives 1 + 3^0.5 - 1 = 1.732 ata; f = 0 gives s
    // and f = 1 gives e. The falling branch mirrors this, so that 3 to 1 ata gives 3 at f = 0 and
    // 1 at f = 1.
    const double p =
        s < e ? s + std::pow(e - s + 1.0, f) - 1.0 : e + std::pow(s - e + 1.0, 1.0 - f) - 1.0;
    return ConvertPressure(kAta, unit, p);
}

std::int64_t TimeForPressure(PressureScale unit, std::int64_t durationSeconds, bool curve,
                             double startPressure, double currentPressure, double endPressure) {
    // The start and end are tested before the hold case, so a hold asked about its own pressure
    // answers 0.
    if (SameValue(currentPressure, startPressure))
        return 0;
    if (SameValue(currentPressure, endPressure))
        return durationSeconds;
    if (SameValue(startPressure, endPressure))
        return 0;
    const double d = static_cast<double>(durationSeconds);
    if (!curve)
        return roundToSeconds(d * (currentPressure - startPressure) /
                              (endPressure - startPressure));
    const double s = ConvertPressure(unit, kAta, startPressure);
    const double c = ConvertPressure(unit, kAta, currentPressure);
    const double e = ConvertPressure(unit, kAta, endPressure);
    // Inverse of the rising curve: s = 1, e = 3, c = 1.732 ata over 600 s gives 600 * log(1.732) /
    // log(3) = 300 s. A pressure a whole atmosphere below the start makes the logarithm undefined,
    // and roundToSeconds turns that into 0.
    if (s < e)
        return roundToSeconds(d * std::log(c - s + 1.0) / std::log(e - s + 1.0));
    return roundToSeconds(d * (1.0 - std::log(c - e + 1.0) / std::log(s - e + 1.0)));
}

double SegmentRate(const ProfileSegmentList& list, int i) {
    const std::int32_t duration = list[i].Duration;
    // The 999 answer makes ClampSegmentRate lengthen a segment of 1 s or less.
    if (duration <= 1)
        return 999;
    if (i < 1 || duration < 60)
        return 0;
    // Whole minutes, as the established rate is computed.
    // NOLINTNEXTLINE(bugprone-integer-division)
    return (list[i].EndPressure - list[i - 1].EndPressure) / (duration / 60);
}

std::int64_t SegmentStartTime(const ProfileSegmentList& list, int i) {
    std::int64_t t = 0;
    // Capped at SegmentCount, so any i past the last segment sums them all; TotalDuration uses
    // exactly that.
    for (int k = 1; k < i && k <= list.SegmentCount; ++k)
        t += list[k].Duration;
    return t;
}

double SegmentStartPressure(const ProfileSegmentList& list, int i) {
    // Needs i >= 1; entry 0 is the origin.
    return list[i - 1].EndPressure;
}

std::int64_t TotalDuration(const ProfileSegmentList& list) {
    return SegmentStartTime(list, list.SegmentCount + 1);
}

void ClampSegmentRate(ProfileSegmentList& list, int i, PressureScale unit) {
    if (i < 1 || i > list.SegmentCount)
        return;
    const ProfileUnitLimits& limits = profileUnitLimits(unit);
    ProfileSegment& segment = list[i];
    const std::int32_t before = segment.Duration;
    // Example in psi (largest 4.997): a 10 psi change over 60 s reads 10, then 5 at 120 s, then
    // 3.33 at 180 s, where it stops. The upper bound keeps the additions from overflowing int32.
    while (std::fabs(SegmentRate(list, i)) > limits.largestRate &&
           segment.Duration <= std::numeric_limits<std::int32_t>::max() - 60)
        segment.Duration += 60;
    // Skipped for a hold, whose rate reads 0 and would otherwise shrink the segment to nothing.
    if (!SameValue(list[i - 1].EndPressure, segment.EndPressure)) {
        // A duration under a minute reads rate 0 and one of a second or less 999, so this ends at
        // the latest at 0 s; the floor at 0 keeps a duration that was not whole minutes from going
        // negative.
        while (std::fabs(SegmentRate(list, i)) < limits.smallestRate)
            segment.Duration = segment.Duration >= 60 ? segment.Duration - 60 : 0;
    }
    // Changed is set only when the duration actually moved.
    if (segment.Duration != before)
        list.Changed = true;
}

double SnapUp(PressureScale unit, double value, double increment) {
    return quorvel::SnapUp(value, increment, pressureUnit(unit).decimals);
}

std::string SecondsToClock(std::int64_t seconds) {
    const bool negative = seconds < 0;
    // Unsigned so that the most negative value has a magnitude.
    const std::uint64_t s =
        negative ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
    char buf[40];
    // Hours are not reduced modulo 24: 360000 s prints "100:00:00". Even the largest hours fit in
    // 40 characters.
    std::snprintf(buf, sizeof buf, "%s%02llu:%02llu:%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60),
                  static_cast<unsigned long long>(s % 60));
    return buf;
}

std::optional<std::int64_t> ClockToSeconds(std::string_view text) {
    // The last six characters are ":mm:ss"; everything before them is the hours.
    if (text.size() < 8 || text.size() > 17)
        return std::nullopt;
    const std::size_t h = text.size() - 6;
    auto digit = [&](std::size_t pos) -> int {
        const char c = text[pos];
        return c >= '0' && c <= '9' ? c - '0' : -1;
    };
    if (text[h] != ':' || text[h + 3] != ':')
        return std::nullopt;
    std::int64_t hours = 0;
    for (std::size_t k = 0; k < h; ++k) {
        const int d = digit(k);
        if (d < 0)
            return std::nullopt;
        hours = hours * 10 + d;
    }
    const int m1 = digit(h + 1), m2 = digit(h + 2), s1 = digit(h + 4), s2 = digit(h + 5);
    if (m1 < 0 || m2 < 0 || s1 < 0 || s2 < 0)
        return std::nullopt;
    return hours * 3600 + (m1 * 10 + m2) * 60 + s1 * 10 + s2;
}

} // namespace quorvel::profiles
