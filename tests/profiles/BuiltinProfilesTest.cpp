/*
 * Checks the built-in profiles end to end. It installs them into a new database within one
 * transaction and confirms that a second install adds nothing. It then reads each stored profile
 * back and checks its header fields and its raw segments. Finally it checks the segment list
 * rebuilt for display in every pressure unit, so that a profile that fits the rate rule in one
 * unit must fit it in all of them.
 */
#include "profiles/BuiltinProfiles.h"
#include "common/Clock.h"
#include "common/Units.h"
#include "profiles/ProfileStore.h"
#include "store/Schema.h"
#include "store/SqlDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

using namespace quorvel;
using namespace quorvel::profiles;

TEST(BuiltinProfiles, AreStorableAndKeepTheRateRuleInEveryUnit) {
    test::TempDir dir;
    store::Database db;
    db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
    store::CreateSchema(db);
    ManualClock clock(DateTime{2024, 6, 1, 9, 30, 0, 0});
    {
        store::Transaction setUp(db); // as a new site is made: everything in one transaction
        EXPECT_EQ(InstallBuiltinProfiles(db, clock), 5);
        setUp.commit();
    }
    EXPECT_EQ(InstallBuiltinProfiles(db, clock), 0); // existing names are left alone

    // Expected totals in whole minutes, compared in seconds below; for example, USN Table 6 must
    // last 291 × 60 = 17460 s.
    const std::map<std::string, int> minutes = {{"HBO 2.0 ATA 90", 120},
                                                {"HBO 2.4 ATA 90", 120},
                                                {"CO 3.0/2.0", 125},
                                                {"USN Table 6", 291},
                                                {"Short Demo", 9}};
    const auto records = ListProfiles(db);
    ASSERT_EQ(records.size(), minutes.size());
    for (const ProfileRecord& r : records) {
        SCOPED_TRACE(r.name);
        EXPECT_LE(r.name.size(), 20u);
        EXPECT_LE(r.description.size(), 50u);
        EXPECT_EQ(r.creationDate, "2024-06-01 09:30:00");
        EXPECT_EQ(r.creationUserId, -1);

        for (const StoredSegment& s : LoadStoredSegments(db, r.profileNo)) {
            EXPECT_EQ(s.flowRate, 150);
            EXPECT_EQ(s.printIntervalSeconds, 300);
            EXPECT_LE(s.endDepthAta, 3.0);
        }

        for (const PressureScale unit : kPressureScales) {
            SCOPED_TRACE(pressureUnit(unit).label);
            const DisplayScale scale = MakeDisplayScale(unit, 0, 30);
            ProfileLists lists;
            ReadProfileFromDatabase(db, r.profileNo, scale, 90, lists);
            const ProfileSegmentList& list = lists.Main;
            EXPECT_EQ(TotalDuration(list), minutes.at(r.name) * 60);
            EXPECT_FALSE(CheckProfileForSaving(list, scale.bottom));
            EXPECT_FALSE(list[1].Oxygen); // the descent is on air
            // Segments are indexed from 1 to SegmentCount. Clamping a segment that already meets
            // the rate rule must leave its duration unchanged.
            for (int i = 1; i <= list.SegmentCount; ++i) {
                ProfileSegmentList clamped = list;
                ClampSegmentRate(clamped, i, unit);
                EXPECT_EQ(clamped[i].Duration, list[i].Duration) << "segment " << i;
            }
        }
    }

    // The table's pressures round-trip exactly in their own unit.
    ProfileLists usn;
    // The name was installed above, so the lookup result is dereferenced without a check.
    ReadProfileFromDatabase(db, FindProfileByName(db, "USN Table 6")->profileNo,
                            MakeDisplayScale(kFsw, 0, 30), 90, usn);
    EXPECT_EQ(usn.Main[1].EndPressure, 60.0);
    EXPECT_EQ(usn.Main[8].EndPressure, 30.0);
}
