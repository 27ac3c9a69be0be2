// The runs of the multiple-record report and the rows of the activity report.
#pragma once

#include "common/Units.h"
#include "records/RunRecords.h"
#include "store/SqlDatabase.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::records {

// A calendar day from "YYYY-MM-DD"; nullopt for anything else (also 2023-02-30).
struct Day {
    int year = 0, month = 0, day = 0;
    std::string iso() const;
    Day next() const;
    friend auto operator<=>(const Day&, const Day&) = default;
};
std::optional<Day> ParseDay(const std::string& iso);

struct RunFilter {
    bool byPatient = true;
    std::vector<int> trainees; // TraineeNumber of each chosen patient
    bool byDate = true;
    Day from, through; // inclusive; "Runs on" gives the same day twice
};

enum class FilterRefusal { None, SelectPatient, SelectFilter };

struct RunSelection {
    FilterRefusal refusal = FilterRefusal::None;
    std::vector<int> runs; // in run-number order
};

// The refusal's title and text for the message dialog.
std::pair<std::string, std::string> RefusalMessage(FilterRefusal refusal);

// The runs that match; the date filter is a half-open range over the stored
// "yyyy-mm-dd hh:mm:ss" text, from 00:00:00 of `from` to 00:00:00 of the day after `through`.
RunSelection SelectRuns(store::Database& db, const RunFilter& filter);

// The earliest run date (the dialogs' first from date), nullopt without runs.
std::optional<Day> EarliestRunDay(store::Database& db);

struct ActivityRow {
    int runNumber = 0;
    std::string serial;
    std::string patient; // the run's patient (not the attendant); "-1" when it has none
    std::string icd1, icd2, insurance;
    std::string date;                     // mm/dd/yyyy
    std::string treatmentPressure;        // display unit
    std::string start, reach, leave, end; // HH:nn:ss or "--:--:--"
    std::string totalMinutes;             // or "--:--:--"
    std::string billingSegments;          // or "-"
};

// Whole minutes M of a treatment give M div 30 segments, one more when M mod 30 is 16 or more.
int BillingSegments(int minutes);

// One run as the activity report reads it: its start, its patient's row (not the attendant's)
// and its events in recording order, pressures in ata.
struct ActivityRunInput {
    int runNumber = 0;
    std::string executionTime; // "yyyy-mm-dd hh:mm:ss"
    bool hasPatient = false;
    std::string patient, insurance;
    std::array<std::string, 3> primary, secondary; // the diagnosis codes' three levels
    std::vector<StoredRecord> events;
};

// The activity report's row of one run (the local and the central report share it).
ActivityRow ActivityRowFor(const ActivityRunInput& run, PressureScale pressureScale,
                           const std::string& serial);

std::vector<ActivityRow> ActivityRows(store::Database& db, const Day& from, const Day& through,
                                      PressureScale pressureScale, const std::string& serial);

} // namespace quorvel::records
