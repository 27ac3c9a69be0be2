// Pure arithmetic over profile segments: the pressure along a segment, its inverse, rates, start
// times, the rate rule and the clock texts. The run engine calls these every tick; the editor and
// the previews call them for drawing. Pressures are in the display unit unless named otherwise.
#pragma once

#include "common/Units.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::profiles {

class ProfileSegmentList;

// The bottom and top of the pressure scale in the display unit: the chamber-pressure channel's
// lowest and highest values (psi) converted and rounded to the unit's decimals.
struct DisplayScale {
    PressureScale unit = kPsi;
    double bottom = 0;
    double top = 0;
};
DisplayScale MakeDisplayScale(PressureScale unit, double minEuPsi, double maxEuPsi);

// Steps and rate limits of the profile editor and the rate rule, per pressure unit. The editor's
// pressure step is its own and differs from the run screen's step in kPa, msw, ata and bar.
struct ProfileUnitLimits {
    double editorPressureStep;
    double rateStep;
    double largestRate;  // display units per minute
    double smallestRate; // display units per minute
};
const ProfileUnitLimits& profileUnitLimits(PressureScale unit);

// Numbering fixed by the run state and the stored run files.
enum class SegmentKind : int { Decompression = 0, Compression = 1, Hold = 2 };

// Pressures that differ by less than 0.0001 count as equal in the profile checks and the editor.
bool SameValue(double a, double b);

// Hold when SameValue, else by the direction of the change.
SegmentKind SegmentKindOf(double startPressure, double endPressure);

// The pressure `elapsedSeconds` into a segment of `durationSeconds` from `startPressure` to
// `endPressure`, on a straight line or on the curve (which works in ata: the pressure change is
// proportional to the distance from the segment's lower end plus one atmosphere). Elapsed time
// beyond the duration extrapolates; a zero duration gives the start pressure.
double PressureAt(PressureScale unit, std::int64_t durationSeconds, bool curve,
                  double startPressure, double endPressure, std::int64_t elapsedSeconds);

// The inverse of PressureAt: seconds from the segment's start at which `currentPressure` is
// reached, rounded to the nearest second (ties to even). Undefined for a hold asked about a
// pressure other than its own; this implementation answers 0 there.
std::int64_t TimeForPressure(PressureScale unit, std::int64_t durationSeconds, bool curve,
                             double startPressure, double currentPressure, double endPressure);

// Rate of segment i in display units per minute (signed): 999 for a duration of 1 s or less, 0
// for the origin or a duration under a minute, otherwise the pressure change over the whole
// minutes of the duration.
double SegmentRate(const ProfileSegmentList& list, int i);
// Sum of the durations of the segments before segment i (1-based).
std::int64_t SegmentStartTime(const ProfileSegmentList& list, int i);
// The end pressure of segment i-1; the origin's for segment 1.
double SegmentStartPressure(const ProfileSegmentList& list, int i);
std::int64_t TotalDuration(const ProfileSegmentList& list);

// The rate rule, applied after every change of a segment's duration or end pressure: lengthen by
// whole minutes while the rate is above the unit's largest, then (not for holds) shorten by whole
// minutes while it is below the smallest. A duration never goes below 0.
void ClampSegmentRate(ProfileSegmentList& list, int i, PressureScale unit);

// Rounded to the unit's decimals and raised to the next multiple of `increment` (common's
// SnapUp with the unit's decimals).
double SnapUp(PressureScale unit, double value, double increment);

// "hh:mm:ss", each part at least two digits; hours are not limited to two digits. Negative
// spans are written with a leading "-".
std::string SecondsToClock(std::int64_t seconds);
// Reads "hh:mm:ss" (hours of two or more digits, minutes and seconds of two) back into seconds;
// nullopt for any other text.
std::optional<std::int64_t> ClockToSeconds(std::string_view text);

} // namespace quorvel::profiles
