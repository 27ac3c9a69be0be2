/*
 * Tests that the edits a run makes to a point list (stops, moved holds, rate changes and a final
 * descent) give the expected durations, pressures and profile flags, that the list prints as
 * profile text, and that a full list refuses every edit. Most cases start from the same
 * four-segment treatment and trace how each edit splits a segment and what the new points inherit.
 */
#include "control/RunPointList.h"

#include <gtest/gtest.h>

using namespace quorvel::control;

namespace {

// Every point built here is a profile point with a 60 s print interval, so inserted points can be
// told apart by IsProfilePoint.
RunPoint pt(double pressure, int flow = 100, bool oxygen = true) {
    RunPoint p;
    p.Pressure = pressure;
    p.FlowRate = static_cast<std::int16_t>(flow);
    p.Oxygen = oxygen;
    p.IsProfilePoint = true;
    p.PrintInterval = 60;
    return p;
}

// psi: up to 20 in 10 min (2 psi/min), hold 10 min, hold 5 min more, down to 0 in 10 min.
RunPointList treatment() {
    RunPointList l;
    l.clear(0.0);
    l.appendSegment(600, pt(20));
    l.appendSegment(600, pt(20));
    l.appendSegment(300, pt(20, 120, false));
    l.appendSegment(600, pt(0));
    return l;
}

} // namespace

TEST(RunPointList, StopDuringCompressionInsertsTwoPointsAndKeepsTheRate) {
    RunPointList l = treatment();
    // Stopped 150 s into the compression (profile at 5 psi), 60 s stopped, chamber at 5.2.
    ASSERT_TRUE(l.insertStop(1, 150, 60, 5.2, 5.0));
    EXPECT_EQ(l.PointCount(), 6);
    EXPECT_EQ(l.at(1).Duration, 150);
    EXPECT_DOUBLE_EQ(l.at(2).Pressure, 5.0);
    EXPECT_FALSE(l.at(2).IsProfilePoint);
    EXPECT_EQ(l.at(2).Duration, 60);
    EXPECT_DOUBLE_EQ(l.at(3).Pressure, 5.2);
    EXPECT_FALSE(l.at(3).IsProfilePoint);
    EXPECT_EQ(l.at(3).Duration, 444); // 14.8 psi at 2 psi/min
    EXPECT_DOUBLE_EQ(l.rate(3), 2.0);
    EXPECT_DOUBLE_EQ(l.at(4).Pressure, 20);
    EXPECT_TRUE(l.at(4).IsProfilePoint);
    // Against the original 2100 s this adds 54 s: the 60 s stop, less the 6 s saved because the
    // chamber was already 0.2 psi above the profile.
    EXPECT_EQ(l.totalSeconds(), 150 + 60 + 444 + 600 + 300 + 600);
    EXPECT_TRUE(l.Changed());
}

TEST(RunPointList, StopInAHoldKeepsTheRemainingTime) {
    RunPointList l = treatment();
    // 200 s into the 600 s hold with a 30 s stop leaves 400 s of hold after the stop.
    ASSERT_TRUE(l.insertStop(2, 200, 30, 20, 20));
    EXPECT_EQ(l.at(2).Duration, 200);
    EXPECT_EQ(l.at(3).Duration, 30);
    EXPECT_EQ(l.at(4).Duration, 400);
    // Elapsed beyond the hold's end leaves one second rather than a negative duration.
    RunPointList m = treatment();
    ASSERT_TRUE(m.insertStop(2, 700, 5, 20, 20));
    EXPECT_EQ(m.at(4).Duration, 1);
}

TEST(RunPointList, MovingAHoldCarriesTheFollowingHoldAndKeepsTheDescentRate) {
    RunPointList l = treatment();
    // The 600 s hold is cut at 100 s and the remaining 500 s are held 0.5 psi higher, reached
    // through a zero-length step that is not a profile point.
    ASSERT_TRUE(l.moveHold(2, 100, 0.5));
    ASSERT_EQ(l.PointCount(), 6);
    EXPECT_EQ(l.at(2).Duration, 100);
    EXPECT_DOUBLE_EQ(l.at(3).Pressure, 20);
    EXPECT_EQ(l.at(3).Duration, 0);
    EXPECT_FALSE(l.at(3).IsProfilePoint);
    EXPECT_DOUBLE_EQ(l.at(4).Pressure, 20.5);
    EXPECT_EQ(l.at(4).Duration, 500);
    EXPECT_DOUBLE_EQ(l.at(5).Pressure, 20.5); // end of the hold moved along
    EXPECT_DOUBLE_EQ(l.at(6).Pressure, 20.5); // the air-break hold too
    EXPECT_EQ(l.at(5).Duration, 300);
    EXPECT_EQ(l.at(6).Duration, 615); // 20.5 psi at the old 2 psi/min
    EXPECT_DOUBLE_EQ(l.at(7).Pressure, 0);
}

TEST(RunPointList, RateChangeSplitsTheSegmentAtTheProfileValue) {
    RunPointList l = treatment();
    // Unlike a stop, a rate change inserts a single point, so the list grows from 4 to 5 segments.
    ASSERT_TRUE(l.changeRate(1, 150, 5.0, 1.0));
    EXPECT_EQ(l.PointCount(), 5);
    EXPECT_EQ(l.at(1).Duration, 150);
    EXPECT_DOUBLE_EQ(l.at(2).Pressure, 5.0);
    EXPECT_EQ(l.at(2).Duration, 900); // 15 psi at 1 psi/min
    EXPECT_DOUBLE_EQ(l.at(3).Pressure, 20);
}

TEST(RunPointList, FinalDescentAndProfileText) {
    RunPointList l;
    l.clear(1.0);
    l.appendSegment(600, pt(2.4));
    l.appendSegment(600, pt(2.0));
    l.appendSegment(600, pt(1.0));
    // The descent is appended as point 5 and its number returned; the end point after it keeps the
    // list's last pressure, 1.0, as a profile point.
    const int point = l.appendFinalDescent(2.4, 840);
    EXPECT_EQ(point, 5);
    EXPECT_EQ(l.PointCount(), 5);
    EXPECT_DOUBLE_EQ(l.at(5).Pressure, 2.4);
    EXPECT_EQ(l.at(5).Duration, 840);
    EXPECT_DOUBLE_EQ(l.at(6).Pressure, 1.0);
    EXPECT_TRUE(l.at(6).IsProfilePoint);

    RunPointList p;
    p.clear(0);
    p.appendSegment(600, pt(14.7));
    // One value per CRLF-terminated line; the last four are the segment's duration, pressure, flow
    // and print interval.
    EXPECT_EQ(p.toRunProfileText(), "0\r\n1\r\n1\r\n600\r\n14.7\r\n100\r\n60\r\n");
}

TEST(RunPointList, AFullListRefusesEditsAndNeverReachesPastItsEnd) {
    RunPointList l;
    l.clear(0);
    for (int i = 0; i < RunPointList::kMaxProfileSegments; ++i)
        ASSERT_TRUE(l.appendSegment(60, pt(i % 2 ? 0 : 10)));
    EXPECT_FALSE(l.appendSegment(60, pt(10)));
    EXPECT_FALSE(l.insertStop(1, 10, 10, 1, 1));
    EXPECT_FALSE(l.moveHold(1, 10, 0.5));
    EXPECT_FALSE(l.changeRate(1, 10, 1, 1));
    // A refused final descent returns 0 rather than a point number.
    EXPECT_EQ(l.appendFinalDescent(5, 60), 0);
    EXPECT_EQ(l.PointCount(), RunPointList::kMaxProfileSegments);
    EXPECT_THROW(l.at(RunPointList::kCapacity + 1), std::out_of_range);
    // Points are numbered from 1, so both 0 and one past kCapacity are out of range.
    EXPECT_THROW(l.at(0), std::out_of_range);

    // Room for exactly one stop more.
    RunPointList m;
    m.clear(0);
    for (int i = 0; i < RunPointList::kCapacity - 3; ++i)
        m.appendSegment(60, pt(i % 2 ? 0 : 10));
    EXPECT_TRUE(m.insertStop(1, 10, 10, 1, 1));
    // A stop inserts two points, so after the first one the second no longer fits.
    EXPECT_FALSE(m.insertStop(1, 10, 10, 1, 1));
}
