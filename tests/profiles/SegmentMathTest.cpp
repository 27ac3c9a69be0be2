/*
 * Pins down the segment arithmetic: pressure along straight and curved segments, and its inverse
 * in whole seconds. It also covers rates per minute with flags for short segments, clamping
 * durations to each unit's rates, clock text both ways, snapping up in a unit and display ranges.
 * Most tests are tables of cases with the case streamed into each failure message.
 */
#include "profiles/SegmentMath.h"
#include "common/Units.h"
#include "profiles/ProfileSegmentList.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::profiles;

namespace {

// A list in `unit` whose segments end at the given pressures with the given durations.
ProfileSegmentList listOf(double bottom, std::initializer_list<std::pair<int, double>> segments) {
    ProfileSegmentList list;
    // The bottom becomes the origin at index 0, with flow 90 set by clear.
    list.clear(bottom, 90);
    for (auto [duration, end] : segments) {
        ProfileSegment s;
        s.Duration = duration;
        s.EndPressure = end;
        list.append(s);
    }
    return list;
}

} // namespace

TEST(PressureAt, FollowsLinesAndCurves) {
    struct Case {
        const char* what;
        PressureScale unit;
        int duration;
        bool curve;
        double start, end;
        int t;
        double expected;
    } cases[] = {
        {"zero duration gives the start", kPsi, 0, true, 3.0, 9.0, 50, 3.0},
        {"straight midpoint", kPsi, 600, false, 0.0, 14.7, 300, 7.35},
        {"straight past the end extrapolates", kAta, 600, false, 1.0, 2.0, 900, 2.5},
        {"curved compression, a quarter", kPsi, 600, true, 0.0, 14.7, 150, 2.78},
        {"curved compression, half", kPsi, 600, true, 0.0, 14.7, 300, 6.09},
        {"curved compression, three quarters", kPsi, 600, true, 0.0, 14.7, 450, 10.02},
        {"curved decompression, half", kPsi, 600, true, 14.7, 0.0, 300, 6.09},
        {"curved hold stays", kAta, 600, true, 2.0, 2.0, 123, 2.0},
        {"curved ends meet", kKpa, 600, true, 101.325, 300.0, 600, 300.0},
    };
    // The 0.005 tolerance fits the two-decimal expectations. The curved cases show that 0→14.7 and
    // 14.7→0 psi both read 6.09 at the midpoint.
    for (const Case& c : cases)
        EXPECT_NEAR(PressureAt(c.unit, c.duration, c.curve, c.start, c.end, c.t), c.expected, 0.005)
            << c.what;
}

TEST(TimeForPressure, IsTheInverseOfPressureAtForEverySecond) {
    struct Case {
        PressureScale unit;
        bool curve;
        double start, end;
    } cases[] = {
        {kPsi, true, 0.0, 14.7},  {kPsi, true, 14.7, 0.0}, {kPsi, false, 0.0, 14.7},
        {kFsw, true, 60.0, 30.0}, {kAta, true, 1.0, 3.0},  {kKpa, false, 304.0, 101.0},
    };
    // 600 s gives enough interior seconds to test every one of them.
    const int d = 600;
    for (const Case& c : cases) {
        // Asking for the start pressure gives 0, and asking for the end gives the full duration.
        EXPECT_EQ(TimeForPressure(c.unit, d, c.curve, c.start, c.start, c.end), 0);
        EXPECT_EQ(TimeForPressure(c.unit, d, c.curve, c.start, c.end, c.end), d);
        // Each interior second goes to its pressure and back, and must return the same second.
        for (int t = 1; t < d; ++t) {
            const double p = PressureAt(c.unit, d, c.curve, c.start, c.end, t);
            // Within SameValue of an end the answer is that end.
            if (SameValue(p, c.start) || SameValue(p, c.end))
                continue;
            ASSERT_EQ(TimeForPressure(c.unit, d, c.curve, c.start, p, c.end), t)
                << c.unit << " " << c.curve << " " << c.start << "->" << c.end;
        }
    }
    // A straight segment rounds half seconds to even.
    EXPECT_EQ(TimeForPressure(kPsi, 3, false, 0.0, 0.5, 3.0), 0);
    // 0.5 of 3.0 over 3 s falls at 0.5 s and rounds to 0, while 1.5 falls at 1.5 s and rounds to
    // 2.
    EXPECT_EQ(TimeForPressure(kPsi, 3, false, 0.0, 1.5, 3.0), 2);
    // Questions a segment cannot answer give 0, never an undefined conversion.
    EXPECT_EQ(TimeForPressure(kPsi, 600, true, 5.0, 7.0, 5.0), 0);
    // A hold at 5.0 never reaches 7.0, for straight and curved segments alike.
    EXPECT_EQ(TimeForPressure(kPsi, 600, false, 5.0, 7.0, 5.0), 0);
    // -1 ata lies outside a 2→3 curve, so the answer is 0.
    EXPECT_EQ(TimeForPressure(kAta, 600, true, 2.0, -1.0, 3.0), 0);
}

TEST(SegmentRate, ReadsWholeMinutesAndFlagsShortSegments) {
    // The segments are 600 s to 15, a 1 s hold, 59 s down to 10, and 150 s down to 4.
    const ProfileSegmentList list = listOf(0.0, {{600, 15.0}, {1, 15.0}, {59, 10.0}, {150, 4.0}});
    // 15 psi over 10 whole minutes gives 1.5 per minute.
    EXPECT_DOUBLE_EQ(SegmentRate(list, 1), 1.5);
    EXPECT_DOUBLE_EQ(SegmentRate(list, 2), 999);
    EXPECT_DOUBLE_EQ(SegmentRate(list, 3), 0);
    EXPECT_DOUBLE_EQ(SegmentRate(list, 4), -3.0); // 150 s reads as 2 minutes
    EXPECT_DOUBLE_EQ(SegmentRate(list, 0), 999);  // the origin lasts 0 s
    EXPECT_EQ(SegmentStartTime(list, 1), 0);
    // 600 + 1 + 59 = 660 s before segment 4.
    EXPECT_EQ(SegmentStartTime(list, 4), 660);
    // 660 + 150 = 810 s.
    EXPECT_EQ(TotalDuration(list), 810);
    EXPECT_DOUBLE_EQ(SegmentStartPressure(list, 1), 0.0);
    // 4.00005 is within SameValue of 4.0, so the segment counts as a hold.
    EXPECT_EQ(SegmentKindOf(4.0, 4.00005), SegmentKind::Hold);
    EXPECT_EQ(SegmentKindOf(4.0, 5.0), SegmentKind::Compression);
    EXPECT_EQ(SegmentKindOf(5.0, 4.0), SegmentKind::Decompression);
}

TEST(ClampSegmentRate, KeepsEverySegmentWithinTheUnitsRates) {
    struct Case {
        const char* what;
        PressureScale unit;
        double start, end;
        int duration;
        int expected;
    } cases[] = {
        {"too small a change shrinks to nothing", kPsi, 0.0, 0.3, 60, 0},
        {"too fast lengthens by minutes", kPsi, 0.0, 12.0, 60, 180},
        {"within the rates stays", kPsi, 0.0, 12.0, 240, 240},
        {"a hold is never shortened", kPsi, 5.0, 5.0, 600, 600},
        {"a zero-length hold gets a minute", kPsi, 5.0, 5.0, 0, 60},
        {"a decompression is clamped by its size", kAta, 2.0, 1.0, 60, 180},
        {"a part minute never goes negative", kPsi, 0.0, 0.3, 30, 0},
        {"kPa has its own limits", kKpa, 101.0, 203.0, 120, 180},
    };
    for (const Case& c : cases) {
        ProfileSegmentList list = listOf(c.start, {{c.duration, c.end}});
        // Changed is cleared so the check below sees only what the clamp set.
        list.Changed = false;
        // For example, 12 psi in 60 s is too fast and grows to 180 s, while a 0.3 psi change is
        // too small and shrinks to 0.
        ClampSegmentRate(list, 1, c.unit);
        // Changed must be set exactly when the duration moved.
        EXPECT_EQ(list[1].Duration, c.expected) << c.what;
        EXPECT_EQ(list.Changed, c.duration != c.expected) << c.what;
    }
}

TEST(ClockTexts, WriteAndReadHoursMinutesSeconds) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{0, "00:00:00"}, {3725, "01:02:05"}, {86399, "23:59:59"}, {360000, "100:00:00"}};
    // Hours do not wrap at 24, so 360000 s reads as 100:00:00.
    for (const Case& c : cases) {
        EXPECT_EQ(SecondsToClock(c.seconds), c.text);
        EXPECT_EQ(ClockToSeconds(c.text), c.seconds) << c.text;
    }
    // A negative time gets a leading minus sign.
    EXPECT_EQ(SecondsToClock(-65), "-00:01:05");
    // Parsing needs two-digit fields, colons as separators and no trailing text, and anything else
    // gives nullopt.
    for (const char* bad : {"", "1:02:03", "01-02-03", "0a:00:00", "01:02:0x", "01:02:03 "})
        EXPECT_EQ(ClockToSeconds(bad), std::nullopt) << bad;
}

TEST(SnapUp, UsesTheUnitsDecimals) {
    // 2 ata converted to psi and snapped up to the 0.5 step gives 15.0.
    EXPECT_DOUBLE_EQ(SnapUp(kPsi, ConvertPressure(kAta, kPsi, 2.0), 0.5), 15.0);
    // 2.0 is already on a 0.05 step, so it stays.
    EXPECT_DOUBLE_EQ(SnapUp(kAta, 2.0, 0.05), 2.0);
    EXPECT_DOUBLE_EQ(SnapUp(kKpa, ConvertPressure(kAta, kKpa, 2.0), 5.0), 205.0);
}

TEST(DisplayScale, IsTheChannelRangeRoundedInTheUnit) {
    const DisplayScale kpa = MakeDisplayScale(kKpa, 0, 30);
    // The range 0 to 30 reads 101 to 308 in kPa, 1.0 at the bottom in ata and 1.01 in bar.
    EXPECT_DOUBLE_EQ(kpa.bottom, 101);
    EXPECT_DOUBLE_EQ(kpa.top, 308);
    EXPECT_DOUBLE_EQ(MakeDisplayScale(kAta, 0, 30).bottom, 1.0);
    EXPECT_DOUBLE_EQ(MakeDisplayScale(kBar, 0, 30).bottom, 1.01);
}
