/*
 * Exercises the profile store against a database file created with the schema in a temporary
 * directory for each test. The tests cover saving both lists in ata and reading them back in a
 * display unit, and overwriting by a name that ignores case. They also cover a rolled-back failed
 * save, the segment cap on load, deleting with run unlinking, and moving into another file.
 * Preselecting a run's profile and naming users are checked too. The fixture's helpers build a
 * sample profile, segments and save stamps.
 */
#include "profiles/ProfileStore.h"
#include "common/Units.h"
#include "store/Schema.h"
#include "store/SqlDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::profiles;
using store::Database;

namespace {

constexpr const char* kKey = "site-key";
const DisplayScale kPsiScale = MakeDisplayScale(kPsi, 0, 30);

class ProfileStoreTest : public ::testing::Test {
protected:
    void SetUp() override { db = openSite("ostrel.mdb"); }

    Database openSite(const std::string& file) {
        Database d;
        // CreateIfMissing makes a new keyed file, and CreateSchema adds the Profile,
        // Profile_Segments, Runs and other tables the store reads.
        d.open(dir.file(file), kKey, Database::Mode::CreateIfMissing);
        store::CreateSchema(d);
        return d;
    }

    // Every helper segment has flow 150 and print interval 5, and the store test shows that
    // interval stored as 300 s.
    static ProfileSegment seg(int duration, double end, bool oxygen = true, bool curve = false) {
        ProfileSegment s;
        s.Duration = duration;
        s.EndPressure = end;
        s.Oxygen = oxygen;
        s.Curve = curve;
        s.FlowRate = 150;
        s.PrintInterval = 5;
        return s;
    }

    // A psi profile: a curved descent to 14.7, an air hold, back to the surface; two R/D rows.
    static ProfileLists sample() {
        ProfileLists lists;
        OpenBlankProfile(lists, 0.0, 90);
        lists.Main.append(seg(600, 14.7, false, true));
        lists.Main.append(seg(1800, 14.7, false));
        ProfileSegment up = seg(600, 0.0);
        up.PauseAtEnd = true;
        lists.Main.append(up);
        lists.RD.append({300, 10.0, true, false, false, 0, 0});
        lists.RD.append({300, 0.0, false, false, true, 0, 0});
        return lists;
    }

    // User -1 is the default, and ProfileUserName names it as the super user.
    SaveStamp stamp(const char* now, std::int64_t user = -1) { return {user, now}; }

    test::TempDir dir;
    Database db;
};

} // namespace

TEST_F(ProfileStoreTest, SavesAndReadsBackBothListsUnderANameWithQuotes) {
    // Apostrophes, double quotes and a semicolon in the name and description must survive the
    // round trip unchanged.
    const std::string name = "O'Hara \"deep\" 2";
    const ProfileLists saved = sample();
    const std::int64_t no = SaveProfileToDatabase(db, name, "say \"hi\"; it's", saved, kPsi, 35,
                                                  stamp("2024-05-01 10:00:00", 7));

    const auto record = FindProfileByName(db, name);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->profileNo, no);
    EXPECT_EQ(record->description, "say \"hi\"; it's");
    EXPECT_EQ(record->creationDate, "2024-05-01 10:00:00");
    EXPECT_EQ(record->creationUserId, 7);
    EXPECT_EQ(record->maskAltitude, -1); // a new row never stores the mask
    // A prefix of the name does not match, but the next line shows a match that ignores case.
    EXPECT_FALSE(FindProfileByName(db, "O'Hara"));
    EXPECT_EQ(FindProfileByName(db, "o'hara \"DEEP\" 2")->profileNo, no);

    // Stored in ata at full precision, print intervals in seconds.
    const auto rows = LoadStoredSegments(db, no);
    ASSERT_EQ(rows.size(), 5u);
    // Ends are stored converted to ata at full precision, not in the editor's psi.
    EXPECT_NEAR(rows[0].endDepthAta, 2.00027899, 1e-8);
    // Print interval 5 in the editor is stored as 300 s.
    EXPECT_EQ(rows[0].printIntervalSeconds, 300);
    EXPECT_TRUE(rows[0].curve);

    ProfileLists loaded;
    ReadProfileFromDatabase(db, no, kPsiScale, 90, loaded);
    ProfileSegmentList expected = saved.Main;
    // Reading clears Changed, so the expected copy has it cleared as well.
    expected.Changed = false;
    EXPECT_EQ(loaded.Main, expected);
    // The two R/D rows come back as indices 1 and 2, with index 0 as the origin, which is why
    // RD[2] exists.
    EXPECT_EQ(loaded.RD.SegmentCount, 2);
    EXPECT_EQ(loaded.RD[1], saved.RD[1]);
    EXPECT_TRUE(loaded.RD[2].PauseAtEnd);
    EXPECT_FALSE(loaded.Main.Changed);

    // Read in another unit: converted and rounded to its decimals.
    ReadProfileFromDatabase(db, no, MakeDisplayScale(kKpa, 0, 30), 90, loaded);
    EXPECT_EQ(loaded.Main[1].EndPressure, 203);
    EXPECT_EQ(loaded.Main[0].EndPressure, 101);
}

TEST_F(ProfileStoreTest, OverwritingKeepsTheProfileAndReplacesItsSegments) {
    const std::int64_t no =
        SaveProfileToDatabase(db, "HBO", "first", sample(), kPsi, -1, stamp("2024-01-01 08:00:00"));
    ProfileLists shorter;
    OpenBlankProfile(shorter, 0.0, 90);
    shorter.Main.append(seg(600, 20.0));
    shorter.Main.append(seg(600, 0.0));
    // Saving under the same name in another case reuses the profile number instead of adding a
    // row.
    EXPECT_EQ(SaveProfileToDatabase(db, "hbo", "second", shorter, kPsi, 40,
                                    stamp("2024-02-02 09:00:00", 3)),
              no);

    const auto record = LoadProfileRecord(db, no);
    // The name keeps its first spelling, and the creation stamp stays while the modification stamp
    // takes the new values.
    EXPECT_EQ(record->name, "HBO");
    EXPECT_EQ(record->description, "second");
    EXPECT_EQ(record->creationDate, "2024-01-01 08:00:00");
    EXPECT_EQ(record->creationUserId, -1);
    EXPECT_EQ(record->modificationDate, "2024-02-02 09:00:00");
    EXPECT_EQ(record->modificationUserId, 3);
    // An overwrite stores the mask altitude passed, unlike the first save of a new row.
    EXPECT_EQ(record->maskAltitude, 40);
    // The old five segment rows are replaced by the two new ones, not added to them.
    EXPECT_EQ(LoadStoredSegments(db, no).size(), 2u);
    EXPECT_EQ(ListProfiles(db).size(), 1u);
    // An empty name is refused with invalid_argument.
    EXPECT_THROW(SaveProfileToDatabase(db, "", "", shorter, kPsi, -1, stamp("x")),
                 std::invalid_argument);

    // A save that fails half-way leaves the stored profile as it was.
    db.exec("CREATE TEMP TRIGGER failing BEFORE INSERT ON Profile_Segments "
            "WHEN NEW.Segment_No = 3 BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // The trigger aborts the third segment insert, and the whole save is undone, including the
    // description update and the deleted segments.
    EXPECT_THROW(SaveProfileToDatabase(db, "HBO", "third", sample(), kPsi, -1, stamp("x")),
                 store::SqlError);
    EXPECT_EQ(LoadProfileRecord(db, no)->description, "second");
    EXPECT_EQ(LoadStoredSegments(db, no).size(), 2u);
    // Only the two rows of the earlier save exist in the whole table, so no partial rows remain.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Profile_Segments")->asInt(), 2);
}

TEST_F(ProfileStoreTest, LoadsAtMostAThousandSegmentsPerList) {
    // Rows are written directly with SQL to exceed what append would allow.
    db.exec("INSERT INTO Profile (Profile_Name) VALUES ('long')");
    const std::int64_t no = db.lastInsertRowId();
    // One transaction wraps all 1008 inserts.
    store::Transaction tx(db);
    auto row = db.prepare("INSERT INTO Profile_Segments (Profile_No, Segment_No, Profile_Type, "
                          "Duration, End_Depth, Print_Interval, Oxygen) VALUES (?, ?, ?, 60, ?, "
                          "?, 'yes')");
    for (int i = 1; i <= 1005; ++i) {
        row.reset();
        // Profile_Type 0 rows end at 1.0001 up to 1.1005 ata, with a 119 s print interval.
        row.bindAll({no, i, 0, 1.0 + i / 10000.0, 119});
        row.run();
    }
    for (int i = 1; i <= 3; ++i) {
        row.reset();
        // Three Profile_Type 1 rows with a NULL print interval, which load into the R/D list.
        row.bindAll({no, i, 1, 1.5, nullptr});
        row.run();
    }
    tx.commit();
    ProfileLists lists;
    ReadProfileFromDatabase(db, no, MakeDisplayScale(kAta, 0, 30), 90, lists);
    EXPECT_EQ(lists.Main.SegmentCount, kMaxSegments);
    // Row 1000 ended at 1.0 + 1000/10000 = 1.1, and rows 1001 to 1005 are dropped.
    EXPECT_DOUBLE_EQ(lists.Main[kMaxSegments].EndPressure, 1.1);
    EXPECT_EQ(lists.Main[1].PrintInterval, 1); // 119 s is one whole minute
    EXPECT_TRUE(lists.Main[1].Oxygen);         // older files wrote the word
    EXPECT_EQ(lists.RD.SegmentCount, 3);
    EXPECT_FALSE(lists.Main.Changed);
}

TEST_F(ProfileStoreTest, DeletingMarksTheRunsThatUsedTheProfile) {
    const std::int64_t gone =
        SaveProfileToDatabase(db, "Gone", "", sample(), kPsi, -1, stamp("2024-01-01 08:00:00"));
    const std::int64_t kept =
        SaveProfileToDatabase(db, "Kept", "", sample(), kPsi, -1, stamp("2024-01-01 08:00:00"));
    // Runs 1 and 3 use the profile about to be deleted, and run 2 uses the other one.
    for (auto [run, no, name] : {std::tuple{1, gone, "Gone"}, {2, kept, "Kept"}, {3, gone, "Gone"}})
        db.exec("INSERT INTO Runs (RunNumber, Profile_No, Profile_Name) VALUES (?, ?, ?)",
                {run, no, name});

    // The return value is the number of runs marked, 2 here.
    EXPECT_EQ(DeleteProfile(db, gone), 2);

    auto runs = db.prepare("SELECT RunNumber, Profile_No, Profile_Name FROM Runs ORDER BY 1");
    const std::vector<std::tuple<int, bool, std::string>> expected = {
        {1, true, "Gone (Deleted)"}, {2, false, "Kept"}, {3, true, "Gone (Deleted)"}};
    // Each marked run loses its Profile_No to NULL and gets " (Deleted)" added to its stored name,
    // while run 2 is untouched.
    for (const auto& [run, unlinked, name] : expected) {
        ASSERT_TRUE(runs.step());
        EXPECT_EQ(runs.getInt(0), run);
        EXPECT_EQ(runs.isNull(1), unlinked);
        EXPECT_EQ(runs.getText(2), name);
    }
    EXPECT_FALSE(LoadProfileRecord(db, gone));
    EXPECT_TRUE(LoadStoredSegments(db, gone).empty());
    // Deleting one profile leaves the other profile's five segments in place.
    EXPECT_EQ(LoadStoredSegments(db, kept).size(), 5u);
}

TEST_F(ProfileStoreTest, MovesAProfileIntoAnotherDatabaseFile) {
    // The destination already has a profile of that name, with a mask setting, and another one.
    Database destination = openSite("other.mdb");
    ProfileLists old;
    OpenBlankProfile(old, 0.0, 90);
    old.Main.append(seg(60, 1.0));
    const std::int64_t there = SaveProfileToDatabase(destination, "Move me", "old", old, kPsi, -1,
                                                     stamp("2020-01-01 00:00:00"));
    // The second save overwrites the first, so the destination holds one "Move me" row, with mask
    // 25.
    SaveProfileToDatabase(destination, "Move me", "old", old, kPsi, 25,
                          stamp("2020-01-02 00:00:00"));
    SaveProfileToDatabase(destination, "Other", "", old, kPsi, -1, stamp("2020-01-01 00:00:00"));
    // The destination is closed so that MoveProfile opens the file itself.
    destination.close();

    const std::int64_t here = SaveProfileToDatabase(db, "Move me", "new", sample(), kPsi, -1,
                                                    stamp("2024-01-01 08:00:00"));
    // The profile is read in the psi scale and written to the other file under the same name with
    // the given stamp.
    MoveProfile(db, here, kPsiScale, 90, dir.file("other.mdb"), kKey,
                stamp("2024-03-03 12:00:00", 4));

    destination.open(dir.file("other.mdb"), kKey);
    const auto moved = FindProfileByName(destination, "Move me");
    ASSERT_TRUE(moved);
    // The move overwrites the destination's existing row: it keeps that row's number and mask but
    // takes the source description and the new stamp.
    EXPECT_EQ(moved->profileNo, there);
    EXPECT_EQ(moved->description, "new");
    EXPECT_EQ(moved->maskAltitude, 25);
    EXPECT_EQ(moved->modificationDate, "2024-03-03 12:00:00");
    EXPECT_TRUE(FindProfileByName(destination, "Other"));
    // The same ata values as a save from the editor in psi would store.
    const auto source = LoadStoredSegments(db, here);
    const auto copied = LoadStoredSegments(destination, there);
    ASSERT_EQ(copied.size(), source.size());
    for (std::size_t k = 0; k < source.size(); ++k) {
        EXPECT_DOUBLE_EQ(copied[k].endDepthAta, source[k].endDepthAta) << k;
        EXPECT_EQ(copied[k].duration, source[k].duration) << k;
        EXPECT_EQ(copied[k].profileType, source[k].profileType) << k;
    }
    EXPECT_TRUE(FindProfileByName(db, "Move me")); // the source keeps it

    // A file without the profile tables, or with another key, is refused.
    {
        Database empty;
        // Opened without CreateSchema, so this file has no profile tables.
        empty.open(dir.file("empty.mdb"), kKey, Database::Mode::CreateIfMissing);
    }
    EXPECT_THROW(MoveProfile(db, here, kPsiScale, 90, dir.file("empty.mdb"), kKey, stamp("x")),
                 store::SqlError);
    EXPECT_THROW(MoveProfile(db, here, kPsiScale, 90, dir.file("other.mdb"), "wrong", stamp("x")),
                 store::SqlError);
    // An unknown source profile number gives invalid_argument, not a SQL error.
    EXPECT_THROW(MoveProfile(db, 999, kPsiScale, 90, dir.file("other.mdb"), kKey, stamp("x")),
                 std::invalid_argument);
}

TEST_F(ProfileStoreTest, PreselectsTheProfileOfThePatientsLatestRun) {
    // With no profiles at all there is nothing to preselect.
    EXPECT_EQ(PreselectProfileForRun(db, 1), std::nullopt);
    const auto save = [&](const char* name) {
        return SaveProfileToDatabase(db, name, "", sample(), kPsi, -1,
                                     stamp("2024-01-01 08:00:00"));
    };
    const std::int64_t c = save("C"), a = save("a"), b = save("B");
    // Saved as C, a, B, the first by name is a, which shows the ordering ignores case.
    EXPECT_EQ(PreselectProfileForRun(db, 1), a); // no runs: the first by name

    const auto run = [&](int number, std::optional<std::int64_t> profile,
                         std::initializer_list<int> patients) {
        // A run with no profile stores NULL in Profile_No.
        db.exec("INSERT INTO Runs (RunNumber, Profile_No) VALUES (?, ?)",
                {number, profile ? store::SqlValue(*profile) : store::SqlValue()});
        for (int p : patients)
            db.exec("INSERT INTO Run_Trainees (RunNumber, TraineeNumber) VALUES (?, ?)",
                    {number, p});
    };
    run(1, c, {7});
    run(2, b, {7, 8});
    run(3, a, {8});
    // Run 4 has no patients but is the latest run, so a new patient gets its profile.
    run(4, c, {});

    EXPECT_EQ(PreselectProfileForRun(db, 7), b); // the patient's latest run
    EXPECT_EQ(PreselectProfileForRun(db, 8), a);
    EXPECT_EQ(PreselectProfileForRun(db, 9), c);            // a new patient: the last run
    EXPECT_EQ(PreselectProfileForRun(db, std::nullopt), c); // nobody in the chamber
    DeleteProfile(db, b);
    // Deleting B sets run 2's Profile_No to NULL, so patient 7 falls back to the first profile by
    // name rather than to run 1's C.
    EXPECT_EQ(PreselectProfileForRun(db, 7), a); // that profile is gone: the first one
}

TEST_F(ProfileStoreTest, NamesTheCreatorAndModifier) {
    db.exec("INSERT INTO UserInfo (ID, Name, Surname) VALUES (5, 'Ann', 'Lee')");
    // -1 is named without any UserInfo row, while an id with no row gives nullopt.
    EXPECT_EQ(ProfileUserName(db, -1), "KMR Super User");
    EXPECT_EQ(ProfileUserName(db, 5), "Ann Lee");
    EXPECT_EQ(ProfileUserName(db, 6), std::nullopt);
}
