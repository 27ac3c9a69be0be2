/*
 * Tests the alarm journal and its import into the alarm history table. Records built by the
 * helpers are encoded to journal lines and written through AlarmJournal, in places onto a
 * simulated file system that can lose power at any write. They are then decoded back and imported
 * with ImportAlarmJournal, and ReadAlarmHistory shows what the table holds. Most tests share the
 * fixed morning() sequence, so changing its order or contents shifts the indexes and counts they
 * assert.
 */
#include "store/AlarmHistory.h"
#include "support/CrashFileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quorvel::store;
using quorvel::test::CrashFileSystem;
using quorvel::test::PowerLoss;
using quorvel::test::TempDir;
using Type = AlarmJournalRecord::Type;

namespace {

// 2024-03-07 10:00:00 as local epoch milliseconds.
constexpr std::int64_t kMorning = 1709805600000;

// Builds an onset with fixed chamber and setpoint pressures, so round trips have values to
// compare; oxygen is left unset.
AlarmJournalRecord onset(std::int64_t id, AlarmKind kind, std::int64_t at, int run = 0) {
    AlarmJournalRecord r;
    r.type = Type::Onset;
    r.id = id;
    r.timeMs = at;
    r.kind = kind;
    r.runNumber = run;
    r.values.chamberPsi = 14.25;
    r.values.setpointPsi = 15.5;
    return r;
}

AlarmJournalRecord ack(std::int64_t id, std::int64_t at, std::int64_t user, std::string name) {
    AlarmJournalRecord r;
    r.type = Type::Acknowledged;
    r.id = id;
    r.timeMs = at;
    r.userId = user;
    r.userName = std::move(name);
    return r;
}

// Builds a record that carries only a type, an entry id and a time, used for console starts and
// ends and for clearings; console markers use id 0.
AlarmJournalRecord mark(Type type, std::int64_t id, std::int64_t at) {
    AlarmJournalRecord r;
    r.type = type;
    r.id = id;
    r.timeMs = at;
    return r;
}

// A morning at the console: a DC fault at idle, a deviation in run 12 answered by ANNA, a power
// loss found at the next start.
std::vector<AlarmJournalRecord> morning() {
    return {mark(Type::ConsoleStarted, 0, kMorning),
            onset(1, AlarmKind::DcSupply, kMorning + 60000),
            mark(Type::Cleared, 1, kMorning + 90000),
            onset(2, AlarmKind::DeviationEmergency, kMorning + 600000, 12),
            ack(2, kMorning + 605000, 3, "ANNA\tB\nC"),
            mark(Type::Cleared, 2, kMorning + 640000),
            onset(3, AlarmKind::PatientRequest, kMorning + 700000, 12),
            mark(Type::ConsoleStarted, 0, kMorning + 900000)};
}

// Kind, run number and pressure values are compared only for onsets, and any difference there is
// ignored for other types; user id and name are compared for every record.
bool same(const AlarmJournalRecord& a, const AlarmJournalRecord& b) {
    return a.type == b.type && a.id == b.id && a.timeMs == b.timeMs &&
           (a.type != Type::Onset || (a.kind == b.kind && a.runNumber == b.runNumber &&
                                      a.values.chamberPsi == b.values.chamberPsi &&
                                      a.values.setpointPsi == b.values.setpointPsi &&
                                      a.values.oxygenPercent == b.values.oxygenPercent)) &&
           a.userId == b.userId && a.userName == b.userName;
}

// Opens a new database file in its own temporary folder, creating it, so each Db starts empty.
struct Db {
    TempDir dir;
    Database db;
    Db() { db.open(dir.file("ostrel.mdb"), "1234", Database::Mode::CreateIfMissing); }
};

} // namespace

TEST(AlarmJournal, LinesRoundTripAndDamagedOnesAreSkipped) {
    std::string text;
    for (const auto& r : morning())
        text += EncodeAlarmRecord(r);
    auto back = DecodeAlarmJournal(text);
    ASSERT_EQ(back.size(), morning().size());
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_TRUE(same(back[i], morning()[i])) << i;
    // The user name holds a tab and a newline, the characters that separate the journal's fields
    // and lines, and must still come back unchanged.
    EXPECT_EQ(back[4].userName, "ANNA\tB\nC");
    // The first record is a console start, whose unset oxygen value must decode as empty.
    EXPECT_FALSE(back[0].values.oxygenPercent);

    // A byte changed in the fourth line, and the last line cut by the power: both are skipped,
    // the lines between them are kept.
    std::string damaged = text;
    // third is the offset of the third newline, so third + 3 is the third character of the fourth
    // line, the onset of entry 2; swapping '7' and '8' changes that byte whatever it held.
    const size_t third = damaged.find('\n', damaged.find('\n', damaged.find('\n') + 1) + 1);
    damaged[third + 3] = damaged[third + 3] == '7' ? '8' : '7';
    // Dropping the last 5 bytes cuts the final ConsoleStarted line. Of the 8 records, indexes 3
    // and 7 are lost, so 6 remain, the acknowledgement moves from index 4 to 3 and the onset of
    // entry 3 becomes the last.
    damaged.resize(damaged.size() - 5);
    back = DecodeAlarmJournal(damaged);
    ASSERT_EQ(back.size(), morning().size() - 2);
    EXPECT_EQ(back[3].type, Type::Acknowledged);
    EXPECT_EQ(back.back().type, Type::Onset);
    // A single hand-made line that does not decode gives an empty result rather than an error.
    EXPECT_TRUE(DecodeAlarmJournal("O\t1\t2\tNOPE\t0\t\t\t\t\t00000000\n").empty());
}

// A power loss at every step of the writing: what was reported written survives, the record
// being written at the crash may or may not, and nothing else appears.
TEST(AlarmJournal, SurvivesAPowerLossAtEveryStep) {
    const auto records = morning();
    // crashAt grows until a run finishes before the crash point is reached, and each point is
    // tried with and without a torn last write.
    for (long crashAt = 1;; ++crashAt) {
        for (const bool torn : {false, true}) {
            CrashFileSystem fs;
            fs.createDirectories("/site");
            fs.syncFolder("/site");
            fs.crashAfter(crashAt + 2);
            size_t written = 0;
            {
                AlarmJournal journal(fs, "/site/alarms.journal", false);
                try {
                    for (const auto& r : records) {
                        journal.write(r);
                        ++written;
                    }
                } catch (const PowerLoss&) {
                }
            }
            // The loop ends here, and only after crash points 1 to 3 have each produced a crash.
            if (!fs.crashed()) {
                ASSERT_EQ(written, records.size());
                ASSERT_GT(crashAt, 3);
                return;
            }
            // survivors(torn) gives the files as they stand after the crash, with the last write
            // torn or whole; a journal that never reached the disk decodes as empty.
            const auto files = fs.survivors(torn);
            const auto it = files.find("/site/alarms.journal");
            const auto back = DecodeAlarmJournal(it == files.end() ? std::string() : it->second);
            // Every record whose write returned must be there, plus at most the one in flight, all
            // in their original order and content.
            ASSERT_GE(back.size(), written) << "crash at " << crashAt;
            ASSERT_LE(back.size(), written + 1) << "crash at " << crashAt;
            for (size_t i = 0; i < back.size(); ++i)
                EXPECT_TRUE(same(back[i], records[i])) << "crash at " << crashAt << " line " << i;

            // What survived goes into the database as far as it goes.
            if (!torn)
                continue;
            Db d;
            ImportAlarmJournal(d.db, back);
            const auto rows = ReadAlarmHistory(d.db, {});
            for (const auto& row : rows)
                if (row.id == 2 && back.size() >= 5) {
                    EXPECT_EQ(row.ackUserName, "ANNA\tB\nC");
                }
        }
    }
}

TEST(AlarmJournal, BackgroundWriterFlushesAndResets) {
    TempDir dir;
    const std::string path = dir.file(kAlarmJournalFileName);
    // true asks for the background writer; flush is called before each read so the queued records
    // are in the file.
    AlarmJournal journal(quorvel::realFileSystem(), path, true);
    for (const auto& r : morning())
        journal.write(r);
    journal.flush();
    EXPECT_FALSE(journal.failed());
    EXPECT_EQ(journal.read().size(), morning().size());
    // After reset the journal reads empty, and the next write starts a journal holding only the
    // door onset.
    ASSERT_TRUE(journal.reset());
    EXPECT_TRUE(journal.read().empty());
    journal.write(onset(9, AlarmKind::Door, kMorning));
    journal.flush();
    ASSERT_EQ(journal.read().size(), 1U);
    EXPECT_EQ(journal.read()[0].kind, AlarmKind::Door);
}

// The console starting again on a journal whose last line a power loss cut short: its first line
// starts a line of its own instead of being read as the rest of the torn one.
TEST(AlarmJournal, TheLineAfterATornOneIsKept) {
    for (const bool background : {false, true}) {
        CrashFileSystem fs;
        const std::string torn = EncodeAlarmRecord(onset(1, AlarmKind::Door, kMorning));
        // The journal starts as the first half of an encoded door onset, as a power loss may leave
        // it.
        fs.reset({{"/site/alarms.journal", torn.substr(0, torn.size() / 2)}});
        {
            AlarmJournal journal(fs, "/site/alarms.journal", background);
            journal.write(mark(Type::ConsoleStarted, 0, kMorning + 1000));
            // The new ConsoleStarted must be the only record decoded in both writer modes, so the
            // half line is dropped and not joined to it.
            EXPECT_TRUE(journal.flush());
        }
        const auto back = DecodeAlarmJournal(fs.survivors(false)["/site/alarms.journal"]);
        ASSERT_EQ(back.size(), 1U);
        EXPECT_EQ(back[0].type, Type::ConsoleStarted);
    }
}

TEST(AlarmHistoryTable, ImportIsIdempotentAndTellsUncleanStarts) {
    Db d;
    // Only the second ConsoleStarted, at kMorning + 900000, is reported as an unclean start.
    const auto first = ImportAlarmJournal(d.db, morning());
    EXPECT_EQ(first.onsets, 3);
    ASSERT_EQ(first.uncleanStartsMs.size(), 1U);
    EXPECT_EQ(first.uncleanStartsMs[0], kMorning + 900000);
    // Taken in again after a power loss before the journal was emptied: nothing doubles.
    EXPECT_EQ(ImportAlarmJournal(d.db, morning()).onsets, 0);
    // A later journal holds only the clearing of an entry taken in before.
    ImportAlarmJournal(d.db, {mark(Type::ConsoleStarted, 0, kMorning + 900000),
                              ack(3, kMorning + 910000, -1, "KMR Super User"),
                              mark(Type::Cleared, 3, kMorning + 910000),
                              mark(Type::ConsoleEnded, 0, kMorning + 950000)});

    // Times are local and shown to the second, so kMorning + 60000 ms reads 10:01:00 and kMorning
    // + 90000 ms reads 10:01:30.
    const auto rows = ReadAlarmHistory(d.db, {});
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].kind, AlarmKind::DcSupply);
    // Priority follows the alarm kind: here the DC fault is Medium, the deviation High and the
    // patient request Low.
    EXPECT_EQ(rows[0].priority, AlarmPriority::Medium);
    EXPECT_EQ(rows[0].onset, "2024-03-07 10:01:00");
    EXPECT_EQ(rows[0].cleared, "2024-03-07 10:01:30");
    EXPECT_EQ(rows[0].acknowledged, "");
    EXPECT_EQ(rows[1].kind, AlarmKind::DeviationEmergency);
    EXPECT_EQ(rows[1].priority, AlarmPriority::High);
    EXPECT_EQ(rows[1].acknowledged, "2024-03-07 10:10:05");
    EXPECT_EQ(rows[1].ackUserId, 3);
    EXPECT_DOUBLE_EQ(*rows[1].values.chamberPsi, 14.25);
    EXPECT_EQ(rows[1].runNumber, 12);
    // The later journal's acknowledgement and clearing complete entry 3, which the first import
    // took in.
    EXPECT_EQ(rows[2].ackUserName, "KMR Super User");
    EXPECT_EQ(rows[2].cleared, "2024-03-07 10:15:10");
    EXPECT_EQ(rows[2].priority, AlarmPriority::Low);
}

TEST(AlarmHistoryTable, FiltersByDateRunAndPriorityAndNamesThePatient) {
    Db d;
    // Adds the two tables the patient lookup reads; run 12 has an attendant and a patient, and
    // only the trainee with isAttendant 0 is named.
    d.db.execScript(
        "CREATE TABLE Trainees (TraineeNumber INTEGER PRIMARY KEY, Identifier TEXT);"
        "CREATE TABLE Run_Trainees (RunNumber INTEGER, TraineeNumber INTEGER, isAttendant BIT);"
        "INSERT INTO Trainees VALUES (5, 'P-0005'), (6, 'ATT-6');"
        "INSERT INTO Run_Trainees VALUES (12, 6, 1), (12, 5, 0);");
    constexpr std::int64_t kDay = 86400000;
    ImportAlarmJournal(d.db, {onset(1, AlarmKind::DcSupply, kMorning),
                              onset(2, AlarmKind::DeviationEmergency, kMorning + kDay, 12),
                              onset(3, AlarmKind::HighPressure, kMorning + kDay + 1000, 12),
                              onset(4, AlarmKind::ConsoleLost, kMorning + 2 * kDay)});
    // Collects the entry ids of the rows that pass a filter of from day, to day, run number and
    // priority.
    auto ids = [&](const AlarmFilter& f) {
        std::vector<std::int64_t> out;
        for (const auto& r : ReadAlarmHistory(d.db, f))
            out.push_back(r.id);
        return out;
    };
    using V = std::vector<std::int64_t>;
    // Days are whole calendar days at both ends: entries 2 and 3 fall on the day after kMorning.
    // Run 0 matches any run, and an empty day leaves that end open.
    EXPECT_EQ(ids({"2024-03-08", "2024-03-08", 0, std::nullopt}), (V{2, 3}));
    EXPECT_EQ(ids({"", "2024-03-08", 0, std::nullopt}), (V{1, 2, 3}));
    // A priority matches only itself: the HighPressure onset is Medium and left out, while entry
    // 4, a day later, is High.
    EXPECT_EQ(ids({"2024-03-08", "", 0, AlarmPriority::High}), (V{2, 4}));
    EXPECT_EQ(ids({"", "", 12, AlarmPriority::Medium}), (V{3}));
    const auto rows = ReadAlarmHistory(d.db, {"", "", 12, std::nullopt});
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].patient, "P-0005");
    // An entry without a run has no patient, so its patient name is empty.
    EXPECT_EQ(ReadAlarmHistory(d.db, {})[0].patient, "");
}
