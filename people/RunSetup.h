// Setting up a run: its number and row, the people in the chamber and the rows written when the
// run starts. Every statement binds its values.
#pragma once

#include "common/Clock.h"
#include "store/SqlDatabase.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::people {

// The next run number: one above the largest of the cycle number, the runs and the run
// participants (so a number is never given twice, even when one of them was set back).
int GetRunNumber(store::Database& db);

// Allocates a run: number N, Cycle_Number = N, a Runs row with the creator (and the profile
// current at that moment, when there is one). Returns N. One transaction.
int CreateRunRow(store::Database& db, int currentUserId, std::optional<int> profileNo = {},
                 const std::string& profileName = {});

// Takes back a run that was never run (a cancelled Open, or "Main Menu" before Run): its Runs row
// goes and Cycle_Number becomes N - 1. One transaction.
void DiscardRun(store::Database& db, int runNumber);

// The chosen profile and gas options of an opened run.
void CompleteRunRow(store::Database& db, int runNumber, int profileNo,
                    const std::string& profileName, const std::string& primaryGasSupply,
                    const std::string& airBreakMethod);

// A patient created while a run is set up: active, with the date and time it was added.
std::int64_t CreatePatient(store::Database& db, const std::string& identifier,
                           std::int64_t hospitalId, const DateTime& now);

struct ChamberEntry {
    std::string identifier;
    int traineeNumber = 0;
};

// The active patients a run can take, by identifier.
std::vector<ChamberEntry> ActivePatients(store::Database& db);

// "Name Surname" of a user; nothing for an ID without a row.
std::optional<std::string> UserFullName(store::Database& db, std::int64_t userId);

// "Patients In The Chamber": at most two, the first the patient, the second an attendant.
class ChamberList {
public:
    using Confirm = std::function<bool(const std::string& title, const std::string& text)>;
    using Error = std::function<void(const std::string& title, const std::string& text)>;

    // Adds after the checks: a second person only after the operator confirms an attendant; a
    // third is refused with the "Patient Error" message. Returns whether it was added.
    bool add(const ChamberEntry& entry, const Confirm& confirm, const Error& error);
    bool remove(size_t index);
    const std::vector<ChamberEntry>& entries() const { return entries_; }
    // OK of the screen is possible exactly while someone is in the chamber.
    bool okEnabled() const { return !entries_.empty(); }

private:
    std::vector<ChamberEntry> entries_;
};

// The run's note: the text of whichever box is the active source.
struct RunNote {
    std::string text;
    bool predefinedActive = false;
};

// The rows of a run that starts now: the note and execution time ("yyyy-mm-dd hh:mm:ss"), one
// Run_Trainees row per person, and the note's Tags row. Returns true when it wrote a note row.
bool RecordRunStart(store::Database& db, int runNumber, const RunNote& note,
                    const std::vector<ChamberEntry>& chamber, const DateTime& now);

// Who the ticket names.
struct RunPeopleNames {
    std::optional<std::string> operatorLine; // "  KMR Super User" / "  Name Surname"
    std::optional<std::string> patient;
    std::optional<std::string> attendant;
};
RunPeopleNames LookupRunPeople(store::Database& db, int runNumber, int currentUserId);

} // namespace quorvel::people
