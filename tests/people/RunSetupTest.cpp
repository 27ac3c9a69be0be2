/*
 * Checks how a run is set up. GetRunNumber proposes the next number. CreateRunRow takes that
 * number, stores it as Cycle_Number in the single Configuration row and writes the Runs row, and
 * DiscardRun gives the last number back. RecordRunStart stores the start time, note and chamber
 * people. ChamberList holds the patient and one attendant, asking before it adds the second, and
 * LookupRunPeople returns the names shown for a run.
 */
#include "people/RunSetup.h"
#include "store/Schema.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::people;

namespace {

struct Db {
    test::TempDir dir;
    store::Database db;
    Db() {
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
    }
    std::int64_t count(const char* sql) { return db.scalar(sql)->asInt(); }
};

} // namespace

TEST(RunSetup, RunNumberIsAboveCycleRunsAndParticipants) {
    struct Case {
        int cycle, run, participant, expected;
    };
    // The next number is one above the highest of Cycle_Number, any RunNumber in Runs and any
    // RunNumber in Run_Trainees. For example, 120, 118 and 119 give 121, and an empty database
    // gives 1.
    for (const Case c : {Case{120, 118, 119, 121}, {5, 9, 0, 10}, {0, 0, 12, 13}, {0, 0, 0, 1}}) {
        Db d;
        if (c.cycle)
            d.db.exec("INSERT INTO Configuration (Cycle_Number) VALUES (?)", {c.cycle});
        if (c.run)
            d.db.exec("INSERT INTO Runs (RunNumber) VALUES (?)", {c.run});
        if (c.participant)
            d.db.exec("INSERT INTO Run_Trainees (RunNumber) VALUES (?)", {c.participant});
        EXPECT_EQ(GetRunNumber(d.db), c.expected);
        // CreateRunRow returns the number GetRunNumber proposed and stores it as Cycle_Number,
        // creating the Configuration row if none existed.
        EXPECT_EQ(CreateRunRow(d.db, 7), c.expected);
        EXPECT_EQ(d.count("SELECT Cycle_Number FROM Configuration"), c.expected);
        EXPECT_EQ(d.count("SELECT COUNT(*) FROM Configuration"), 1);
    }
}

TEST(RunSetup, ARunCounterWithNoNumberAfterItIsRefused) {
    // 2147483647 would give run -2147483648, 4294967295 run 0, which no restore takes up again.
    for (const store::SqlValue& cycle :
         {store::SqlValue(std::int64_t{2147483647}), store::SqlValue(std::int64_t{4294967295}),
          store::SqlValue(1e30)}) {
        Db d;
        d.db.exec("INSERT INTO Configuration (Cycle_Number) VALUES (?)", {cycle});
        // No run number above these counters fits, so CreateRunRow throws SqlError before any Runs
        // row is written. 1e30 is stored as a real value, not an integer.
        EXPECT_THROW(CreateRunRow(d.db, 7), store::SqlError) << cycle.asText();
        EXPECT_EQ(d.count("SELECT COUNT(*) FROM Runs"), 0);
    }
    Db d;
    d.db.exec("INSERT INTO Configuration (Cycle_Number) VALUES (2147483646)");
    // The highest counter that still leaves room gives run 2147483647.
    EXPECT_EQ(GetRunNumber(d.db), 2147483647);
}

TEST(RunSetup, TwoCancelledRunsUseUpNumbersAndDiscardTakesOneBack) {
    Db d;
    d.db.exec("INSERT INTO Configuration (Cycle_Number) VALUES (120)");
    EXPECT_EQ(CreateRunRow(d.db, -1), 121);
    EXPECT_EQ(CreateRunRow(d.db, -1), 122);
    EXPECT_EQ(GetRunNumber(d.db), 123);
    // Discarding the last number taken sets Cycle_Number back to 121 and removes that Runs row, so
    // 122 is offered again. 121, the other cancelled run, stays used.
    DiscardRun(d.db, 122);
    EXPECT_EQ(d.count("SELECT Cycle_Number FROM Configuration"), 121);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM Runs WHERE RunNumber = 122"), 0);
    EXPECT_EQ(GetRunNumber(d.db), 122);
}

// The new row carries the profile last used (one that still exists), so that the preselection,
// which reads it as the last run, offers that profile to a new patient.
TEST(RunSetup, NewRunRowCarriesTheProfileLastUsed) {
    Db d;
    d.db.exec("INSERT INTO Profile (Profile_No, Profile_Name) VALUES (1, 'A'), (2, 'B'), (3, 'C')");
    const int first = CreateRunRow(d.db, -1);
    // The first run has no earlier run to take a profile from.
    EXPECT_TRUE(d.db.scalar("SELECT Profile_No FROM Runs WHERE RunNumber = ?", {first})->isNull());
    CompleteRunRow(d.db, first, 2, "B", "N/A", "N/A");
    const int second = CreateRunRow(d.db, -1);
    EXPECT_EQ(d.db.scalar("SELECT Profile_No FROM Runs WHERE RunNumber = ?", {second})->asInt(), 2);
    EXPECT_EQ(d.db.scalar("SELECT Profile_Name FROM Runs WHERE RunNumber = ?", {second})->asText(),
              "B");
    // A run whose profile has gone since does not count.
    CompleteRunRow(d.db, second, 3, "C", "N/A", "N/A");
    d.db.exec("DELETE FROM Profile WHERE Profile_No = 3");
    const int third = CreateRunRow(d.db, -1);
    // The second run's profile 3 is gone, so the newest run whose profile still exists, the first
    // one with profile 2, supplies it.
    EXPECT_EQ(d.db.scalar("SELECT Profile_No FROM Runs WHERE RunNumber = ?", {third})->asInt(), 2);
}

TEST(RunSetup, ChamberHoldsAPatientAndOneConfirmedAttendant) {
    ChamberList list;
    std::vector<std::string> asked, errors;
    bool answer = false;
    auto confirm = [&](const std::string& title, const std::string& text) {
        asked.push_back(title + "|" + text);
        return answer;
    };
    auto error = [&](const std::string& title, const std::string& text) {
        errors.push_back(title + "|" + text);
    };
    // OK stays disabled while the chamber is empty.
    EXPECT_FALSE(list.okEnabled());
    // The first person is the patient and is added without a question.
    EXPECT_TRUE(list.add({"SMITH", 1}, confirm, error));
    EXPECT_TRUE(asked.empty());
    // The second person would be an attendant, so confirm is asked; the answer No leaves the list
    // unchanged.
    EXPECT_FALSE(list.add({"JONES", 2}, confirm, error)); // No
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0],
              "Patient Confirmation|Are you sure you want to add this person as an attendant?");
    answer = true;
    EXPECT_TRUE(list.add({"JONES", 2}, confirm, error));
    // A third person is refused through the error callback, with no question asked.
    EXPECT_FALSE(list.add({"THIRD", 3}, confirm, error));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Patient Error|You cannot add anymore patients to the chamber!");
    EXPECT_EQ(list.entries().size(), 2u);
    // Removing entry 0 moves JONES up to index 0.
    EXPECT_TRUE(list.remove(0));
    EXPECT_EQ(list.entries()[0].identifier, "JONES");
}

TEST(RunSetup, RunStartRowsAndTicketNames) {
    Db d;
    d.db.exec("INSERT INTO UserInfo (ID, Name, Surname) VALUES (4, 'Ann', 'Lee')");
    d.db.exec("INSERT INTO Trainees (TraineeNumber, Identifier) VALUES (1, 'SMITH \"J\"')");
    d.db.exec("INSERT INTO Trainees (TraineeNumber, Identifier) VALUES (2, 'NURSE')");
    const int n = CreateRunRow(d.db, 4);
    DateTime now;
    now.year = 2024;
    now.month = 3;
    now.day = 9;
    now.hour = 14;
    now.minute = 5;
    now.second = 7;
    // A note with quotes is stored as typed.
    EXPECT_TRUE(RecordRunStart(d.db, n, {"said \"ok\"; DROP TABLE Runs", false},
                               {{"SMITH", 1}, {"NURSE", 2}}, now));
    // The DateTime fields are written as YYYY-MM-DD HH:MM:SS, with each part padded to two digits.
    EXPECT_EQ(d.db.scalar("SELECT ExecutionTime FROM Runs")->asText(), "2024-03-09 14:05:07");
    EXPECT_EQ(d.db.scalar("SELECT Description FROM Runs")->asText(),
              "said \"ok\"; DROP TABLE Runs");
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM Tags WHERE Time = '00:00:00' AND Depth = '1.00'"), 1);
    EXPECT_EQ(d.count("SELECT isAttendant FROM Run_Trainees WHERE TraineeNumber = 2"), 1);
    auto names = LookupRunPeople(d.db, n, 4);
    // The operator line puts two spaces before the first name and surname. User -1 gets the
    // built-in name, and an unknown user 99 gets no line at all.
    EXPECT_EQ(names.operatorLine, "  Ann Lee");
    EXPECT_EQ(names.patient, "SMITH \"J\"");
    EXPECT_EQ(names.attendant, "NURSE");
    EXPECT_EQ(LookupRunPeople(d.db, n, -1).operatorLine, "  KMR Super User");
    EXPECT_FALSE(LookupRunPeople(d.db, n, 99).operatorLine);

    // An empty typed note writes no note row; a predefined note always does.
    const int m = CreateRunRow(d.db, 4);
    // An empty typed note writes no Tags row and RecordRunStart returns false; the predefined note
    // returns true, which makes two Tags rows in all.
    EXPECT_FALSE(RecordRunStart(d.db, m, {"", false}, {}, now));
    const int k = CreateRunRow(d.db, 4);
    EXPECT_TRUE(RecordRunStart(d.db, k, {"Routine", true}, {}, now));
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM Tags"), 2);
}
