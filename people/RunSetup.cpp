/*
 * Hands out run numbers and creates, completes, starts or discards the matching Runs rows; it also
 * creates patients and holds the chamber list of at most two people before a run. A new run number
 * is one past the largest of Configuration.Cycle_Number and the RunNumber maxima of Runs and
 * Run_Trainees. CreateRunRow and DiscardRun move Cycle_Number with it. CompleteRunRow and
 * RecordRunStart update the row CreateRunRow inserted, found by its number. The lookups at the end
 * read names and active patients for display.
 */
#include "people/RunSetup.h"
#include "store/AuditTrail.h"
#include "store/CentralOutbox.h"

#include <algorithm>
#include <limits>

namespace quorvel::people {

namespace {

// A missing row or a NULL, as MAX gives on an empty table, counts as 0, so an empty database
// yields run 1.
std::int64_t intOrZero(const std::optional<store::SqlValue>& v) {
    return v && !v->isNull() ? v->asInt() : 0;
}

void setCycleNumber(store::Database& db, int value) {
    // The first Configuration row holds the cycle number; a database without one gets it.
    if (db.exec("UPDATE Configuration SET Cycle_Number = ? WHERE rowid = (SELECT MIN(rowid) FROM "
                "Configuration)",
                {value}) == 0)
        db.exec("INSERT INTO Configuration (Cycle_Number) VALUES (?)", {value});
}

} // namespace

int GetRunNumber(store::Database& db) {
    const std::int64_t cycle =
        intOrZero(db.scalar("SELECT Cycle_Number FROM Configuration ORDER BY rowid LIMIT 1"));
    const std::int64_t runs = intOrZero(db.scalar("SELECT MAX(RunNumber) AS MAXRUNNO FROM Runs"));
    const std::int64_t people =
        intOrZero(db.scalar("SELECT MAX(RunNumber) AS MAXRUNNO FROM Run_Trainees"));
    // Taking all three keeps a number left in any of them from being handed out again, e.g. cycle
    // 41, Runs 40 and Run_Trainees 42 give 43.
    const std::int64_t last = std::max({cycle, runs, people});
    // A number past the largest int would wrap to a negative run or to 0, which no restore can
    // take up again.
    if (last >= std::numeric_limits<int>::max())
        throw store::SqlError("No run number follows " + std::to_string(last) +
                              " (Configuration.Cycle_Number, Runs.RunNumber)");
    return static_cast<int>(last + 1);
}

int CreateRunRow(store::Database& db, int currentUserId, std::optional<int> profileNo,
                 const std::string& profileName) {
    // Reading the number, moving the cycle number and inserting the row commit together at
    // tx.commit().
    store::Transaction tx(db);
    const int n = GetRunNumber(db);
    setCycleNumber(db, n);
    store::SqlValue number, name;
    if (profileNo) {
        number = *profileNo;
        name = profileName;
    } else {
        // The profile last used is the one current at this moment. The preselection of the
        // next profile reads this row as the last run, so a new patient is offered it.
        auto st = db.prepare("SELECT R.Profile_No, R.Profile_Name FROM Runs AS R, Profile AS P "
                             "WHERE R.Profile_No = P.Profile_No ORDER BY R.rowid DESC LIMIT 1");
        if (st.step()) {
            number = st.getInt(0);
            name = st.isNull(1) ? std::string() : st.getText(1);
        }
    }
    db.exec("INSERT INTO Runs (RunNumber, CreatorID, Profile_No, Profile_Name) VALUES (?, ?, ?, ?)",
            {n, currentUserId, number, name});
    tx.commit();
    return n;
}

void DiscardRun(store::Database& db, int runNumber) {
    store::Transaction tx(db);
    db.exec("DELETE FROM Runs WHERE RunNumber = ?", {runNumber});
    // Setting the cycle number back lets the next GetRunNumber hand out the same number again, as
    // long as Runs and Run_Trainees hold nothing larger, e.g. discarding 43 sets 42.
    setCycleNumber(db, runNumber - 1);
    tx.commit();
}

void CompleteRunRow(store::Database& db, int runNumber, int profileNo,
                    const std::string& profileName, const std::string& primaryGasSupply,
                    const std::string& airBreakMethod) {
    // The result is not checked, so a run that is gone updates nothing without any error.
    db.exec("UPDATE Runs SET Profile_No = ?, Profile_Name = ?, PrimaryGasSupply = ?, "
            "AirBreakMethod = ? WHERE RunNumber = ?",
            {profileNo, profileName, primaryGasSupply, airBreakMethod, runNumber});
}

std::int64_t CreatePatient(store::Database& db, const std::string& identifier,
                           std::int64_t hospitalId, const DateTime& now) {
    // The patient and its entry in the central records' outbox (on a site that sends them)
    // commit together.
    db.exec("SAVEPOINT create_patient");
    std::int64_t number = 0;
    try {
        db.exec("INSERT INTO Trainees (Identifier, Trainee_ID, DateAdded, Active) VALUES (?, ?, "
                "?, 1)",
                {identifier, hospitalId, now.toSqlText()});
        number = db.lastInsertRowId();
        store::EnqueueOutbox(db, store::kOutboxPatient, number);
        db.exec("RELEASE create_patient");
    } catch (...) {
        // Errors from rolling back are swallowed so that the original exception is the one
        // rethrown.
        try {
            db.exec("ROLLBACK TO create_patient");
            db.exec("RELEASE create_patient");
        } catch (...) {
        }
        throw;
    }
    // The audit entry is written after the savepoint is released, outside it.
    store::AuditOrReport(db, {"Patient created", "Patient No " + std::to_string(number), "", ""});
    return number;
}

bool ChamberList::add(const ChamberEntry& entry, const Confirm& confirm, const Error& error) {
    // The first person is added without a question, the second only after confirming as attendant,
    // and a third is refused.
    if (entries_.size() >= 2) {
        error("Patient Error", "You cannot add anymore patients to the chamber!");
        return false;
    }
    if (entries_.size() == 1 &&
        !confirm("Patient Confirmation", "Are you sure you want to add this person as an "
                                         "attendant?"))
        return false;
    entries_.push_back(entry);
    return true;
}

bool ChamberList::remove(size_t index) {
    // An out-of-range index leaves the list unchanged.
    if (index >= entries_.size())
        return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool RecordRunStart(store::Database& db, int runNumber, const RunNote& note,
                    const std::vector<ChamberEntry>& chamber, const DateTime& now) {
    store::Transaction tx(db);
    db.exec("UPDATE Runs SET Description = ?, ExecutionTime = ? WHERE RunNumber = ?",
            {note.text, now.toSqlText(), runNumber});
    bool first = true;
    for (const ChamberEntry& e : chamber) {
        db.exec("INSERT INTO Run_Trainees (RunNumber, TraineeNumber, isAttendant) VALUES (?, ?, ?)",
                {runNumber, e.traineeNumber, !first});
        first = false;
    }
    // The tag at 00:00:00 with depth "1.00" is written for an active predefined note even when its
    // text is empty; the return value tells whether it was written.
    const bool writeNote = note.predefinedActive || !note.text.empty();
    if (writeNote)
        db.exec("INSERT INTO Tags (RunNumber, Time, Explanation, Depth) VALUES (?, ?, ?, ?)",
                {runNumber, "00:00:00", note.text, "1.00"});
    tx.commit();
    return writeNote;
}

RunPeopleNames LookupRunPeople(store::Database& db, int runNumber, int currentUserId) {
    RunPeopleNames names;
    // An id of -1 takes a fixed line without a lookup; an unknown id leaves operatorLine empty.
    if (currentUserId == -1) {
        names.operatorLine = "  KMR Super User";
    } else {
        auto st = db.prepare("SELECT Name, Surname FROM UserInfo WHERE ID = ?");
        st.bind(1, currentUserId);
        if (st.step())
            names.operatorLine = "  " + st.getText(0) + " " + st.getText(1);
    }
    auto person = [&](bool attendant) -> std::optional<std::string> {
        auto st = db.prepare("SELECT TR.Identifier FROM Trainees AS TR, Run_Trainees AS RT "
                             "WHERE RT.RunNumber = ? AND TR.TraineeNumber = RT.TraineeNumber "
                             "AND RT.isAttendant = ? ORDER BY RT.rowid");
        st.bind(1, runNumber).bind(2, attendant);
        if (st.step())
            return st.getText(0);
        return std::nullopt;
    };
    names.patient = person(false);
    names.attendant = person(true);
    return names;
}

std::vector<ChamberEntry> ActivePatients(store::Database& db) {
    std::vector<ChamberEntry> out;
    // Active <> 0 excludes rows with a NULL Active, unlike the Active filter of ListPatients;
    // TraineeNumber is narrowed to int.
    auto st = db.prepare(
        "SELECT Identifier, TraineeNumber FROM Trainees WHERE Active <> 0 ORDER BY Identifier");
    while (st.step())
        out.push_back(
            {st.isNull(0) ? std::string() : st.getText(0), static_cast<int>(st.getInt(1))});
    return out;
}

std::optional<std::string> UserFullName(store::Database& db, std::int64_t userId) {
    auto st = db.prepare("SELECT Name, Surname FROM UserInfo WHERE ID = ?");
    st.bind(1, userId);
    if (!st.step())
        return std::nullopt;
    // NULL parts read as "", so the result always holds the middle space, e.g. " Smith".
    return (st.isNull(0) ? std::string() : st.getText(0)) + " " +
           (st.isNull(1) ? std::string() : st.getText(1));
}

} // namespace quorvel::people
