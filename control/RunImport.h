// Moving a completed run's records from its text files into the database and its samples into
// the run-data archive (RunData/<year>.<month>/rundata<N>.txt).
#pragma once

#include "common/Clock.h"
#include "common/FileSystem.h"
#include "common/Units.h"
#include "control/Ticket.h"
#include "store/SqlDatabase.h"

#include <string>
#include <vector>

namespace quorvel::control {

// The three-line records of a run file. A torn last record (a power loss in the middle of a
// write) is left out; so are records with an over-long line.
std::vector<RunRecord> ParseRunRecords(const std::string& text);

// The value line of a record in ata with two decimals, from the display unit.
std::string DepthInAta(PressureScale pressureScale, const std::string& value);

// The value line of a rate-change record ("CRATE"/"DRATE", display unit per minute) in ata per
// minute, six decimals: a rate converts by the units' factors alone, their offsets cancel.
std::string RateInAtaPerMinute(PressureScale pressureScale, const std::string& value);

struct RunImportResult {
    bool recordsStored = false;   // the database holds the run's records (now or from before)
    bool alreadyImported = false; // an earlier import of this run had committed
    int alarms = 0, notes = 0, events = 0;
};

// Stores "Alarms.txt", "Notes.txt" and "PTGV.txt" of `folder` as the run's Run_Alarms, Tags and
// PTGV rows in one transaction: a power loss leaves all of them or none, and running the import
// again after it committed adds nothing twice. A site that sends its records to the central
// database gets the run, with its samples, in its outbox in the same transaction. Throws
// store::SqlError when the database fails.
RunImportResult ImportRunRecords(store::Database& db, FileSystem& fs, const std::string& folder,
                                 int runNumber, PressureScale pressureScale);

// The alarm records of the run (for the summary ticket).
std::vector<RunRecord> ReadAlarmRecords(FileSystem& fs, const std::string& folder);

// The samples of "rundata.txt" as the archive keeps them: three-line records, pressures in ata.
std::string RunSamplesText(FileSystem& fs, const std::string& folder, PressureScale pressureScale);

// Copies the samples of "rundata.txt" to RunData/<year>.<month>/rundata<N>.txt with pressures in
// ata (and "ostrel.txt" to ostrel<N>.txt when `withMonitorFile`). False when a folder or the
// file cannot be written, and when a file of that name already holds another run's samples: that
// file is never written over, the samples go beside it as rundata<N>-2.txt.
bool SaveRunData(FileSystem& fs, const std::string& folder, int runNumber,
                 const DateTime& executionTime, PressureScale pressureScale, bool withMonitorFile);

// The archive folder of a run started at `executionTime`: "<folder>/RunData/2024.3".
std::string RunDataFolder(const std::string& folder, const DateTime& executionTime);

} // namespace quorvel::control
