/*
 * Tests the keyed, chained audit trail kept in the database. Site builds a database with an
 * AuditTrail attached to its connection and a marker file beside it. AuditOrRefuse and
 * AuditOrReport write rows, and ReadAuditRows filters them. VerifyAuditTrail checks the chain with
 * the key and uses the marker to find rows missing from the end. Tests edit the table or files by
 * hand and assert where verification first fails.
 */
#include "store/AuditTrail.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quorvel::store;
using quorvel::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A key of the required length, filled with one repeated character.
const std::string kKey(kAuditKeyBytes, 'k');

struct Site {
    TempDir dir;
    Database db;
    std::shared_ptr<AuditTrail> trail;
    std::vector<std::string> reported;
    int minute = 0;

    Site() {
        db.open(dbPath(), "1234", Database::Mode::CreateIfMissing);
        attach();
    }
    std::string dbPath() const { return dir.file("ostrel.mdb"); }
    std::string marker() const { return dir.file(kAuditMarkerFileName); }
    void attach(const std::string& key = kKey) {
        // The clock gives each row the next local minute, so successive rows get distinct times,
        // while the UTC stamp stays fixed.
        trail = std::make_shared<AuditTrail>(db, key, marker(), "SN-7", [this] {
            return AuditStamp{"2024-03-07 10:" + std::to_string(10 + minute++) + ":00",
                              "2024-03-07T09:00:00Z"};
        });
        // Failure messages are collected so tests can read what AuditOrReport reported.
        trail->setFailureReport([this](const std::string& m) { reported.push_back(m); });
        trail->setActor({"ANNA", 3});
        trail->open();
        AttachAuditTrail(db, trail);
    }
    // Reopens without CreateIfMissing, so the file must already exist, then builds and attaches a
    // new trail.
    void reopen() {
        db.close();
        db.open(dbPath(), "1234");
        attach();
    }
    // Each row is a Configuration change from "a" to "b" named by its index, written with the
    // refusing call so any failure throws.
    void add(int n) {
        for (int i = 0; i < n; ++i)
            AuditOrRefuse(db, {"Configuration", "Field " + std::to_string(i), "a", "b"});
    }
    AuditVerifyResult verify() { return VerifyAuditTrail(db, kKey, marker()); }
};

} // namespace

TEST(AuditTrail, RowsCarryWhoWhereWhatAndVerify) {
    Site s;
    s.add(3);
    const auto rows = ReadAuditRows(s.db, {});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].seq, 2);
    EXPECT_EQ(rows[1].userName, "ANNA");
    EXPECT_EQ(rows[1].userId, 3);
    EXPECT_EQ(rows[1].station, "SN-7");
    EXPECT_EQ(rows[1].what, "Field 1");
    EXPECT_EQ(rows[1].from, "a");
    EXPECT_EQ(rows[1].to, "b");
    const auto v = s.verify();
    EXPECT_TRUE(v.ok()) << v.problem;
    EXPECT_EQ(v.rows, 3);
    // The wrong key matches nothing: the seal is keyed, not a plain checksum.
    EXPECT_EQ(VerifyAuditTrail(s.db, std::string(kAuditKeyBytes, 'x'), s.marker()).firstBadSeq, 1);
}

TEST(AuditTrail, HandEditsAreFoundAtTheFirstRowThatNoLongerMatches) {
    struct Case {
        const char* name;
        const char* sql;
        std::int64_t firstBad;
    };
    const Case cases[] = {
        {"value changed", "UPDATE AuditTrail SET ToValue = 'c' WHERE Seq = 2", 2},
        {"user changed", "UPDATE AuditTrail SET UserName = 'BOB' WHERE Seq = 3", 3},
        {"row changed with another row's hash",
         "UPDATE AuditTrail SET What = 'x', Hash = (SELECT Hash FROM AuditTrail WHERE Seq = 1) "
         "WHERE Seq = 2",
         2},
        {"middle row deleted", "DELETE FROM AuditTrail WHERE Seq = 2", 3},
        {"first row deleted", "DELETE FROM AuditTrail WHERE Seq = 1", 2},
        {"row inserted by hand",
         "INSERT INTO AuditTrail SELECT 5, EntryTime, UtcTime, UserName, UserID, Station, Kind, "
         "What, FromValue, ToValue, Hash FROM AuditTrail WHERE Seq = 4",
         5},
        {"rows renumbered after a delete",
         "DELETE FROM AuditTrail WHERE Seq = 2; UPDATE AuditTrail SET Seq = Seq - 1 WHERE Seq > 2",
         2},
    };
    // Each case starts from four rows. Deleting row 2 fails at row 3, whose link no longer
    // matches, and deleting row 1 fails at row 2. A copied row 5 fails at itself, and renumbering
    // after a delete fails at row 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site s;
        s.add(4);
        s.db.execScript(c.sql);
        const auto v = s.verify();
        EXPECT_FALSE(v.chainIntact);
        EXPECT_EQ(v.firstBadSeq, c.firstBad) << v.problem;
    }
}

TEST(AuditTrail, RowsCutFromTheEndAreFoundByTheMarker) {
    Site s;
    s.add(3);
    // Removing the last row leaves every remaining link valid, so only the marker shows the cut.
    s.db.exec("DELETE FROM AuditTrail WHERE Seq = 3");
    auto v = s.verify();
    EXPECT_TRUE(v.chainIntact);
    EXPECT_TRUE(v.endCut);
    EXPECT_NE(v.problem.find("rows 3 to 3 are missing"), std::string::npos) << v.problem;
}

TEST(AuditTrail, ADatabaseCopiedBackIsACutThatLaterRowsCannotHide) {
    Site s;
    s.add(2);
    s.db.close();
    // The copy holds rows 1 and 2; rows 3 to 5 are written after it and lost when it is put back.
    fs::copy_file(s.dbPath(), s.dir.file("backup.mdb"));
    s.db.open(s.dbPath(), "1234");
    s.attach();
    s.add(3);
    s.db.close();
    fs::copy_file(s.dir.file("backup.mdb"), s.dbPath(), fs::copy_options::overwrite_existing);
    s.db.open(s.dbPath(), "1234");
    auto v = s.verify();
    EXPECT_TRUE(v.endCut) << "found before the console opens it again";

    // Opening the trail again writes the cut into the chain itself, so the rows written after
    // it do not make it disappear.
    s.attach();
    s.add(1);
    v = s.verify();
    EXPECT_TRUE(v.ok()) << v.problem;
    ASSERT_EQ(v.recordedCuts.size(), 1u);
    EXPECT_EQ(v.recordedCuts[0].seq, 3);
    EXPECT_EQ(v.recordedCuts[0].from, "row 5");
    EXPECT_EQ(v.recordedCuts[0].to, "row 2");
}

TEST(AuditTrail, ARowRollsBackWithTheChangeItDescribes) {
    Site s;
    s.add(1);
    {
        Transaction tx(s.db);
        s.add(2);
    } // rolled back
    s.add(1);
    EXPECT_EQ(ReadAuditRows(s.db, {}).size(), 2u);
    EXPECT_TRUE(s.verify().ok());
}

TEST(AuditTrail, AnUnusableTrailRefusesOrReportsAsAsked) {
    Site s;
    // A key of the wrong length makes the trail unusable for writing.
    s.attach("short key");
    EXPECT_THROW(AuditOrRefuse(s.db, {"Configuration", "x", "1", "2"}), AuditWriteError);
    s.reported.clear();
    EXPECT_NO_THROW(AuditOrReport(s.db, {"Log-in", "", "", ""}));
    ASSERT_EQ(s.reported.size(), 1u);
    EXPECT_NE(s.reported[0].find("key"), std::string::npos);
    // Closed for a run, or pointed at another file, the connection writes no rows; opened on its
    // own file again it has its trail back.
    s.db.close();
    // Closing detaches the trail and another file has none; reopening the original file brings it
    // back.
    EXPECT_EQ(AuditTrailOf(s.db), nullptr);
    s.db.open(s.dir.file("other.mdb"), "1234", Database::Mode::CreateIfMissing);
    EXPECT_EQ(AuditTrailOf(s.db), nullptr);
    s.db.close();
    s.db.open(s.dbPath(), "1234");
    EXPECT_NE(AuditTrailOf(s.db), nullptr);
}

TEST(AuditTrail, FiltersByDayUserAndKind) {
    Site s;
    s.add(2);
    s.trail->setActor({"BOB", 4});
    AuditOrRefuse(s.db, {"Profile saved", "P1", "", ""});
    // Filter fields are from day, to day, user name and kind, and an empty field matches anything.
    EXPECT_EQ(ReadAuditRows(s.db, {"", "", "BOB", ""}).size(), 1u);
    EXPECT_EQ(ReadAuditRows(s.db, {"", "", "", "Configuration"}).size(), 2u);
    EXPECT_EQ(ReadAuditRows(s.db, {"2024-03-07", "2024-03-07", "", ""}).size(), 3u);
    EXPECT_EQ(ReadAuditRows(s.db, {"2024-03-08", "", "", ""}).size(), 0u);
    EXPECT_EQ(ReadAuditRows(s.db, {"", "2024-03-06", "", ""}).size(), 0u);
    // Distinct user names come back in sorted order.
    EXPECT_EQ(AuditUserNames(s.db), (std::vector<std::string>{"ANNA", "BOB"}));
}
