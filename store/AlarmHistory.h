// The alarm history: every alarm condition of the chamber, in and out of runs, with its priority,
// its onset and the values at onset, who acknowledged it and when, and when it cleared.
//
// The console writes each change (onset, acknowledgement, clearing) at once to a journal file
// beside the run files, one checked line per change, made durable like a run record; the tick only
// hands the line over, a writer thread of the journal's own waits for the disk. At start-up and at
// "Main Menu" the journal is taken into the AlarmHistory table of the encrypted database and
// emptied. Taking it in twice changes nothing, so a power loss between the two steps loses and
// doubles nothing.
#pragma once

#include "common/FileSystem.h"
#include "store/SqlDatabase.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::store {

inline constexpr const char* kAlarmJournalFileName = "alarms.journal";

// Every alarm condition the console knows. The codes (AlarmKindCode) are stored; never renumber.
enum class AlarmKind {
    DeviationEmergency, // DEVTN
    HighPressure,       // HIGP, deviation warning with the chamber above its setpoint
    LowPressure,        // LOWP, deviation warning with the chamber below its setpoint
    TemperatureEmergency,
    TemperatureWarning,
    SafeOxygenLow,      // LSO2L
    SafeOxygenHigh,     // HSO2L
    OxygenTreatmentLow, // LTO2L
    AirBreakOxygenHigh, // HAO2L
    Door,               // DRULD
    DcSupply,           // DCFLT
    BoardFailure,
    PatientRequest, // PTREQ
    PowerLoss,
    ConsoleLost,
};
inline constexpr int kAlarmKindCount = 15;

// High for what the chamber calls an emergency, medium for a warning, low for an advisory.
enum class AlarmPriority { High = 0, Medium = 1, Low = 2 };

const char* AlarmKindCode(AlarmKind kind);
std::optional<AlarmKind> AlarmKindFromCode(const std::string& code);
// The English name shown on screens and reports (translated where shown).
const char* AlarmKindName(AlarmKind kind);
AlarmPriority AlarmKindPriority(AlarmKind kind);
const char* AlarmPriorityName(AlarmPriority priority); // "High", "Medium", "Low"
std::optional<AlarmPriority> AlarmPriorityFromName(const std::string& name);

// Values of the chamber at the onset; a value not measured (no oxygen analyser, no run) is unset.
struct AlarmValues {
    std::optional<double> chamberPsi;
    std::optional<double> setpointPsi;
    std::optional<double> temperature; // in the site's temperature unit
    std::optional<double> oxygenPercent;
};

// One line of the journal.
struct AlarmJournalRecord {
    enum class Type { Onset, Acknowledged, Cleared, ConsoleStarted, ConsoleEnded };
    Type type = Type::Onset;
    std::int64_t id = 0;                            // the entry (onset, acknowledgement, clearing)
    std::int64_t timeMs = 0;                        // local epoch ms (see DateTime)
    AlarmKind kind = AlarmKind::DeviationEmergency; // onset only
    int runNumber = 0;                              // onset only; 0: no run
    AlarmValues values;                             // onset only
    std::int64_t userId = 0;                        // acknowledgement only
    std::string userName;                           // acknowledgement only
};

// One line, ending with "\n", that carries a check over its contents.
std::string EncodeAlarmRecord(const AlarmJournalRecord& record);
// The records of a journal's text; a line that is torn or fails its check (the last line a power
// loss cut, a write the disk refused half-way) is skipped.
std::vector<AlarmJournalRecord> DecodeAlarmJournal(const std::string& text);

// The journal file. In the background form `write` queues the line for the writer thread and
// returns at once; otherwise the line is durable when `write` returns. Either way a line whose
// write or sync failed is tried again with the next one, and `failed()` tells of it.
//
// The tick only ever queues: an onset or a clearing a power cut takes before the writer thread
// has synced it is lost with the tick that saw it. An operator's acknowledgement is not: the
// command that made it calls `flush()`, so once the command is done the journal holds the
// acknowledgement and every line before it (its onset included) on the disk.
class AlarmJournal {
public:
    AlarmJournal(FileSystem& fs, std::string path, bool background);
    ~AlarmJournal();
    AlarmJournal(const AlarmJournal&) = delete;
    AlarmJournal& operator=(const AlarmJournal&) = delete;

    void write(const AlarmJournalRecord& record);
    // Waits until every line written so far is on the disk (or failed); true when they all are.
    bool flush();
    // The records that are on the disk (after flush()).
    std::vector<AlarmJournalRecord> read();
    // Empties the file once its records are safe elsewhere (after flush()).
    bool reset();
    bool failed() const;
    const std::string& path() const { return path_; }

private:
    void run();
    bool writePending(std::unique_lock<std::mutex>& lock);
    bool ensureOpen();

    FileSystem& fs_;
    std::string path_;
    std::unique_ptr<AppendFile> file_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::string pending_;
    bool writing_ = false;
    bool stop_ = false;
    bool failed_ = false;
    std::thread thread_;
};

// The table, made when missing (a database from before the history lacks it).
void CreateAlarmHistoryTable(Database& db);
// Takes journal records into the table in one transaction; records already there change nothing.
// Returns the console starts that found the console not ended in order (a power loss or a crash):
// their times, for the caller to record as power losses.
struct AlarmImportResult {
    int onsets = 0;
    std::vector<std::int64_t> uncleanStartsMs;
};
AlarmImportResult ImportAlarmJournal(Database& db, const std::vector<AlarmJournalRecord>& records);

// One entry of the history, as the screen and the reports read it.
struct AlarmHistoryRow {
    std::int64_t id = 0;
    AlarmKind kind = AlarmKind::DeviationEmergency;
    AlarmPriority priority = AlarmPriority::High;
    std::string onset; // "yyyy-mm-dd hh:mm:ss"
    AlarmValues values;
    std::string acknowledged; // "" when nobody acknowledged it
    std::int64_t ackUserId = 0;
    std::string ackUserName;
    std::string cleared; // "" while the condition lasts (or the console stopped before it cleared)
    int runNumber = 0;
    std::string patient; // the run's patient identifier, "" when none
};

struct AlarmFilter {
    std::string fromDate; // "yyyy-mm-dd", inclusive; "" for no lower bound
    std::string toDate;   // "yyyy-mm-dd", inclusive; "" for no upper bound
    int runNumber = 0;    // 0: every run and none
    std::optional<AlarmPriority> priority;
};
// In the order of their ids, which is the order of their onsets.
std::vector<AlarmHistoryRow> ReadAlarmHistory(Database& db, const AlarmFilter& filter);
// For a screen that reads a block at a time: the ids of the filter's entries, sorted, and the
// entries whose ids lie between two of them.
std::vector<std::int64_t> AlarmHistoryIds(Database& db, const AlarmFilter& filter);
std::vector<AlarmHistoryRow> ReadAlarmHistoryRange(Database& db, const AlarmFilter& filter,
                                                   std::int64_t firstId, std::int64_t lastId);
// The rows with what a journal not yet taken in adds to them (a reader that may not write the
// database, or one that looks while the console runs): new entries that pass the filter, and the
// acknowledgements and clearings of entries already in the rows.
void MergeAlarmJournal(std::vector<AlarmHistoryRow>& rows,
                       const std::vector<AlarmJournalRecord>& records, const AlarmFilter& filter);

} // namespace quorvel::store
