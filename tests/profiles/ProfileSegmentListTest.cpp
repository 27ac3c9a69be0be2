/*
 * Tests the rules a segment list enforces. These are which save check fails first and with what
 * message, how a last end just off ambient is snapped, what a blank profile fills in for each
 * kind, and the kMaxSegments cap with range-checked indexing.
 */
#include "profiles/ProfileSegmentList.h"

#include <gtest/gtest.h>

using namespace quorvel::profiles;

namespace {

// Each call gives a fresh list with its origin at 0.0 in index 0, so the appended 600 s segments
// take indices 1, 2 and so on.
ProfileSegmentList listEndingAt(std::initializer_list<double> ends) {
    ProfileSegmentList list;
    list.clear(0.0, 90);
    for (double end : ends) {
        ProfileSegment s;
        s.Duration = 600;
        s.EndPressure = end;
        list.append(s);
    }
    return list;
}

} // namespace

TEST(CheckProfileForSaving, RefusesWithTheFirstFailingCheck) {
    struct Case {
        std::initializer_list<double> ends;
        const char* message; // nullptr: passes
    } cases[] = {
        {{}, "Profile must contain at least 2 segments!"},
        {{0.0}, "Profile must contain at least 2 segments!"},
        {{15.0, 14.0}, "Last Segment must end with ambient pressure!"},
        {{15.0, 0.0002}, "Last Segment must end with ambient pressure!"},
        {{0.0, 0.0}, "The Last Segment cannot be a hold segment!"},
        {{15.0, 15.0, 0.0}, nullptr},
        {{15.0, 0.00005}, nullptr},
    };
    for (const Case& c : cases) {
        // Ambient is 0.0 here: an end 0.00005 away passes, while 0.0002 away fails as not ambient.
        const auto problem = CheckProfileForSaving(listEndingAt(c.ends), 0.0);
        if (!c.message) {
            EXPECT_FALSE(problem) << problem->message;
            continue;
        }
        ASSERT_TRUE(problem) << c.message;
        EXPECT_EQ(problem->title, "Profile Error");
        EXPECT_EQ(problem->message, c.message);
    }
    ProfileSegmentList nearly = listEndingAt({15.0, 0.00005});
    // The near-ambient end is set to exactly the bottom given, so index 2, the last appended,
    // reads 0.0.
    EndLastSegmentAtBottom(nearly, 0.0);
    EXPECT_EQ(nearly[2].EndPressure, 0.0);
}

TEST(ProfileSegmentList, ClearsPerKindAndHoldsAtMostAThousandSegments) {
    ProfileLists lists;
    // Slot 7 was never appended, so it shows the defaults for each kind: Main gets the flow, print
    // interval 1 and oxygen, R/D gets flow 0 and no oxygen, and each origin takes the pressure
    // given.
    OpenBlankProfile(lists, 1.0, 130);
    EXPECT_EQ(lists.Main[7].FlowRate, 130);
    EXPECT_EQ(lists.Main[7].PrintInterval, 1);
    EXPECT_TRUE(lists.Main[7].Oxygen);
    EXPECT_EQ(lists.RD[7].FlowRate, 0);
    EXPECT_FALSE(lists.RD[7].Oxygen);
    EXPECT_EQ(lists.RD[0].EndPressure, 1.0);

    ProfileSegment s;
    s.EndPressure = 2.0;
    for (int i = 0; i < kMaxSegments; ++i)
        ASSERT_TRUE(lists.Main.append(s));
    EXPECT_TRUE(lists.Main.Changed);
    const ProfileSegmentList full = lists.Main;
    // A full list refuses one more append, reports false, and its contents are left as they were.
    EXPECT_FALSE(lists.Main.append(s));
    EXPECT_EQ(lists.Main, full);
    // Valid indices run from 0, the origin, to kMaxSegments, and anything outside that range
    // throws.
    EXPECT_THROW(lists.Main[kMaxSegments + 1], std::out_of_range);
    EXPECT_THROW(lists.Main[-1], std::out_of_range);
}
