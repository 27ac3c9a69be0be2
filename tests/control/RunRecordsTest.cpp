/*
 * Checks the run-record layer: time and decimal text helpers, the printed ticket, durable appends
 * to the run files, importing a run's alarm, note and event files into the database, and archiving
 * its samples. Pressures are stored in ata. Imports store each record once and store nothing if
 * any part fails. Saved sample files are never overwritten. RecordingQueue stands in for the
 * printer queue and keeps every queued line. rec builds one record in the three-line layout the
 * run files use.
 */
#include "common/Units.h"
#include "control/RunFiles.h"
#include "control/RunImport.h"
#include "control/RunPointList.h"
#include "control/RunText.h"
#include "control/Ticket.h"
#include "store/Schema.h"
#include "support/CrashFileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::control;
using quorvel::test::TempDir;

namespace {

// Keeps each printer line in order, so a test can read back what a ticket queued, and counts
// cancel requests.
struct RecordingQueue : TicketQueue {
    std::vector<std::string> lines;
    int cancels = 0;
    void queueLine(const std::string& line) override { lines.push_back(line); }
    void cancelPendingJobs() override { ++cancels; }
};

// A record is time, text and value, each ended by CRLF; rec("00:00:05", "AT", "1.0") gives
// "00:00:05\r\nAT\r\n1.0\r\n".
std::string rec(const std::string& a, const std::string& b, const std::string& c) {
    return a + "\r\n" + b + "\r\n" + c + "\r\n";
}

} // namespace

TEST(RunText, TimesNumbersAndColumns) {
    EXPECT_EQ(TimeText(0), "00:00:00");
    // 3725 s is 1 h, 2 min and 5 s.
    EXPECT_EQ(TimeText(3725), "01:02:05");
    EXPECT_EQ(TimeText(90061), "25:01:01"); // a run past a day keeps counting
    EXPECT_EQ(SecondsFromTimeText("25:01:01"), 90061);
    // The fields are not range-checked: 99 minutes and 99 seconds are added as they stand.
    EXPECT_EQ(SecondsFromTimeText("99:99:99"), 99 * 3600 + 99 * 60 + 99);
    // Each field must have two digits, so single digits are refused.
    EXPECT_FALSE(SecondsFromTimeText("1:2:3"));
    EXPECT_FALSE(SecondsFromTimeText("aa:00:00"));
    EXPECT_EQ(FloatText(2.4), "2.4");
    EXPECT_EQ(FloatText(14), "14");
    EXPECT_EQ(FloatText(2.0002789), "2.0002789");
    // A comma is read as the decimal point.
    EXPECT_EQ(ParseDecimal("1,5"), 1.5);
    EXPECT_FALSE(ParseDecimal("1.5x"));
    EXPECT_EQ(PadRight("ab", 4), "ab  ");
    // Text longer than the width is kept whole, not cut.
    EXPECT_EQ(PadRight("abcdef", 4), "abcdef");
}

TEST(Ticket, PadsEveryLineAndSumsUpTheRun) {
    RecordingQueue q;
    TicketSettings s;
    s.charsPerLine = 32;
    Ticket t(q, s);
    t.QueuePrinterLine("Patient:");
    // At 32 columns, the 8 characters of "Patient:" get 24 spaces.
    EXPECT_EQ(q.lines.back(), "Patient:" + std::string(24, ' '));
    TicketSettings narrow;
    narrow.charsPerLine = 10; // raised to 24
    Ticket t2(q, narrow);
    t2.QueuePrinterLine("x");
    EXPECT_EQ(q.lines.back().size(), 24u);

    TicketHead head;
    head.startTime = "10:00:00";
    head.profileName = "Short Demo";
    head.people.operatorLine = "  KMR Super User";
    // Each pair is the run's seconds and the minutes its TOT CYC line must show; only the text up
    // to " Min" is compared.
    for (auto [seconds, minutes] : {std::pair{299, 5}, {300, 6}, {360, 6}}) {
        q.lines.clear();
        t.PrintSummary(head, seconds, {});
        bool found = false;
        for (const auto& l : q.lines)
            if (l.rfind("TOT CYC: ", 0) == 0) {
                EXPECT_EQ(l.substr(0, l.find(" Min") + 4),
                          "TOT CYC: " + std::to_string(minutes) + " Min");
                found = true;
            }
        EXPECT_TRUE(found);
    }
    // Matches a line that starts with the given text and is padded to the full 32 columns.
    auto has = [&q](const std::string& line) {
        for (const auto& l : q.lines)
            if (l.rfind(line, 0) == 0 && l.size() == 32)
                return true;
        return false;
    };
    EXPECT_TRUE(has("ALARMS :  NONE"));
    EXPECT_TRUE(has("  NONE")); // no patient
    q.lines.clear();
    t.PrintSummary(head, 600, {{"00:01:00", "DEVTN", "14.7"}});
    EXPECT_TRUE(has("ALARMS : "));
    // With one alarm, its row is the twelfth line from the end, laid out as time, code and value
    // in columns.
    EXPECT_EQ(q.lines[q.lines.size() - 12], "00:01:00 DEVTN          14.7     ");
}

// survivors gives what a crash at this moment would leave on disk, so both records must be durable
// once appendRecord returns, not just buffered; event records go to PTGV.txt.
TEST(RunFiles, EveryRecordIsDurableWhenAppendReturns) {
    test::CrashFileSystem fs;
    fs.createDirectories("/site");
    fs.syncFolder("/");
    RunFiles files(fs, "/site");
    ASSERT_TRUE(files.open(false, false));
    ASSERT_TRUE(files.appendRecord(RunFile::Events, "00:00:00", "COMP", "0.0"));
    ASSERT_TRUE(files.appendRecord(RunFile::Events, "00:00:05", "AT", "1.0"));
    const auto after = fs.survivors(false);
    ASSERT_TRUE(after.count("/site/PTGV.txt"));
    EXPECT_EQ(after.at("/site/PTGV.txt"),
              rec("00:00:00", "COMP", "0.0") + rec("00:00:05", "AT", "1.0"));
}

TEST(RunImport, StoresAllRecordsOnceWithDepthsInAta) {
    TempDir dir;
    store::Database db;
    db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
    store::CreateSchema(db);
    dir.write("Alarms.txt", "");
    dir.write("Notes.txt", rec("00:02:00", "patient fine", "14.7"));
    // The last record lacks its value line, so it is dropped and three events remain.
    dir.write("PTGV.txt", rec("00:00:00", "COMP", "0.0") + rec("00:10:00", "HOLDT", "-1") +
                              rec("00:11:00", "DEC", "14.2") + "00:12:00\r\nAT"); // torn
    auto r = ImportRunRecords(db, realFileSystem(), dir.path(), 57, kPsi);
    EXPECT_TRUE(r.recordsStored);
    EXPECT_EQ(r.events, 3);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Run_Alarms")->asInt(), 0);
    // 14.7 psi gauge is stored as 2.00 ata. 14.2 psi gives 1.97. HOLDT's -1 is stored unchanged.
    EXPECT_EQ(db.scalar("SELECT Depth FROM Tags WHERE RunNumber = 57")->asText(), "2.00");
    EXPECT_EQ(db.scalar("SELECT Depth FROM PTGV WHERE Explanation = 'HOLDT'")->asText(), "-1");
    EXPECT_EQ(db.scalar("SELECT Depth FROM PTGV WHERE Explanation = 'DEC'")->asText(), "1.97");
    // Running it again stores nothing twice.
    auto again = ImportRunRecords(db, realFileSystem(), dir.path(), 57, kPsi);
    EXPECT_TRUE(again.alreadyImported);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM PTGV")->asInt(), 3);
}

// A flow-rate change records litres per minute, not a pressure: it is stored as written whatever
// the site's display unit, while the pressures beside it go to ata.
TEST(RunImport, FlowRatesAreStoredAsWrittenOnEverySite) {
    struct Case {
        PressureScale unit;
        const char* depth; // "DEC" line in the display unit
        const char* depthAta;
    };
    // Each case is the same depth in one display unit and the ata text it must be stored as; an
    // ata depth is stored unchanged.
    for (const Case& c : {Case{kPsi, "14.7", "2.00"}, Case{kMsw, "10.0", "1.99"},
                          Case{kAta, "2.40", "2.40"}, Case{kFsw, "33.0", "2.00"}}) {
        SCOPED_TRACE(pressureUnit(c.unit).label);
        TempDir dir;
        store::Database db;
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        dir.write("Alarms.txt", "");
        dir.write("Notes.txt", "");
        dir.write("PTGV.txt", rec("00:00:00", "COMP", "0.0") + rec("00:20:00", "VENT", "60") +
                                  rec("00:21:00", "DEC", c.depth));
        ASSERT_TRUE(ImportRunRecords(db, realFileSystem(), dir.path(), 8, c.unit).recordsStored);
        EXPECT_EQ(db.scalar("SELECT Depth FROM PTGV WHERE Explanation = 'VENT'")->asText(), "60");
        EXPECT_EQ(db.scalar("SELECT Depth FROM PTGV WHERE Explanation = 'DEC'")->asText(),
                  c.depthAta);
    }
}

TEST(RunImport, AFailureHalfWayLeavesNothingAndCanRunAgain) {
    TempDir dir;
    store::Database db;
    db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
    store::CreateSchema(db);
    dir.write("Alarms.txt", rec("00:01:00", "DEVTN", "20.0"));
    dir.write("Notes.txt", rec("00:02:00", "note", "20.0"));
    dir.write("PTGV.txt", rec("00:00:00", "COMP", "0.0"));
    // With Tags renamed, storing the notes throws. An alarm count of zero then shows nothing from
    // this import stayed.
    db.exec("ALTER TABLE Tags RENAME TO TagsAway"); // the notes cannot be stored
    EXPECT_THROW(ImportRunRecords(db, realFileSystem(), dir.path(), 9, kPsi), store::SqlError);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Run_Alarms")->asInt(), 0);
    db.exec("ALTER TABLE TagsAway RENAME TO Tags");
    // Once the table is back, a second import stores all three records.
    auto r = ImportRunRecords(db, realFileSystem(), dir.path(), 9, kPsi);
    EXPECT_EQ(r.alarms + r.notes + r.events, 3);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Run_Alarms")->asInt(), 1);
}

TEST(RunImport, RunDataGoesToTheYearMonthFolderInAta) {
    TempDir dir;
    // Only the third field is converted: 14.7 psi becomes 2.00 ata and 0.0 becomes 1.00.
    dir.write("rundata.txt", rec("1", "5", "14.7") + rec("2", "5", "0.0"));
    DateTime start;
    start.year = 2024;
    start.month = 3;
    start.day = 9;
    ASSERT_TRUE(SaveRunData(realFileSystem(), dir.path(), 57, start, kPsi, false));
    // The folder is named year.month with no zero padding, and the file takes the run number.
    EXPECT_EQ(dir.read("RunData/2024.3/rundata57.txt"),
              rec("1", "5", "2.00") + rec("2", "5", "1.00"));
    // A folder that cannot be made is a failure, not a silent loss.
    dir.write("RunData2", "");
    EXPECT_FALSE(SaveRunData(realFileSystem(), dir.path() + "/RunData2", 58, start, kPsi, false));
}

// An archived run's file is never written over: a run number that comes round again (a database
// put back from a backup) keeps the earlier run's samples and puts the new ones beside them, and
// the caller hears that the save was not clean. Saving the same run again changes nothing.
TEST(RunImport, AnArchivedRunsFileIsNeverWrittenOver) {
    TempDir dir;
    DateTime start{2024, 3, 9, 10, 0, 0, 0};
    dir.write("RunData/2024.3/rundata57.txt", rec("1", "5", "2.40"));
    dir.write("rundata.txt", rec("1", "5", "14.7"));
    // rundata57.txt already exists, so the new samples go to rundata57-2.txt and the save reports
    // false.
    EXPECT_FALSE(SaveRunData(realFileSystem(), dir.path(), 57, start, kPsi, false));
    EXPECT_EQ(dir.read("RunData/2024.3/rundata57.txt"), rec("1", "5", "2.40"));
    EXPECT_EQ(dir.read("RunData/2024.3/rundata57-2.txt"), rec("1", "5", "2.00"));

    dir.write("rundata.txt", rec("1", "5", "19.4"));
    // 19.4 psi is stored as 2.32 ata. The second save of the same run returns true and writes no
    // -2 copy.
    EXPECT_TRUE(SaveRunData(realFileSystem(), dir.path(), 58, start, kPsi, false));
    EXPECT_TRUE(SaveRunData(realFileSystem(), dir.path(), 58, start, kPsi, false));
    EXPECT_EQ(dir.read("RunData/2024.3/rundata58.txt"), rec("1", "5", "2.32"));
    EXPECT_FALSE(realFileSystem().exists(dir.file("RunData/2024.3/rundata58-2.txt")));
}
