/*
 * Checks that the chart and the table built from one psi segment list agree with the segment math.
 * A curved segment is sampled every 10 s, each segment gets an area flagged by its oxygen setting,
 * and the table shows times as hh:mm:ss and pressures to one decimal.
 */
#include "profiles/ProfilePreview.h"
#include "common/Units.h"
#include "profiles/SegmentMath.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::profiles;

TEST(ProfilePreview, DrawsCurvesEveryTenSecondsAndListsTheSegments) {
    ProfileSegmentList list;
    list.clear(0.0, 90);
    list.append({65, 14.7, true, false, false, 150, 1}); // curved, on air
    list.append({1800, 14.7, false, true, false, 150, 1});
    list.append({600, 0.0, false, true, false, 90, 1});

    const ProfileChart chart = BuildProfileChart(list, kPsi);
    // The curve adds 10, 20, ..., 60 s between its ends.
    ASSERT_EQ(chart.line.size(), 8u + 2 + 2);
    EXPECT_EQ(chart.line[1], (ChartPoint{10, PressureAt(kPsi, 65, true, 0.0, 14.7, 10)}));
    // Index 7 is where the curve reaches its 14.7 end, at 65 s.
    EXPECT_EQ(chart.line[7], (ChartPoint{65, 14.7}));
    EXPECT_EQ(chart.marks.size(), 6u);
    ASSERT_EQ(chart.areas.size(), 3u);
    EXPECT_FALSE(chart.areas[0].oxygen);
    EXPECT_TRUE(chart.areas[1].oxygen);
    EXPECT_EQ(chart.areas[0].points.size(), 8u);
    EXPECT_EQ(chart.totalSeconds, 2465);
    EXPECT_EQ(chart.axisEndSeconds, 2465 + 164);

    const auto rows = BuildProfileTable(list, kPsi);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].number, 3);
    // The third segment starts after 65 + 1800 = 1865 s, which is 00:31:05.
    EXPECT_EQ(rows[2].startTime, "00:31:05");
    EXPECT_EQ(rows[2].duration, "00:10:00");
    EXPECT_EQ(rows[2].startPressure, "14.7");
    EXPECT_EQ(rows[2].endPressure, "0.0");
    EXPECT_TRUE(rows[0].curve);
}
