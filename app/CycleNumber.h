// The cycle number (the number of treatments run on the chamber) and the database services of the
// configuration screen's "Database" tab.
#pragma once

#include "app/ConfigurationModel.h"
#include "common/Clock.h"
#include "store/CompactRepair.h"
#include "store/DataModules.h"

#include <cstdint>
#include <string>

namespace quorvel::app {

std::int64_t CycleNumber(store::Database& db);
std::int64_t RunCount(store::Database& db);
// Largest cycle number the keypad accepts.
inline constexpr std::int64_t kMaxCycleNumber = 2147483647;
// Refused (false, nothing written) outside 0..kMaxCycleNumber.
bool SetCycleNumber(store::Database& db, std::int64_t value);

struct ResetOutcome {
    bool ok = false;
    std::string error;        // why nothing was deleted, or what failed after the records went
    std::string backupFolder; // the copy made first
    std::int64_t runsDeleted = 0;
};

inline constexpr const char* kResetTitle = "Reset Cycle Number";
inline constexpr const char* kResetQuestion =
    "Are you sure that you want to reset the cycle number and delete all of the run logs?";
// The second question names the number of runs: kResetCountQuestion1 + n + kResetCountQuestion2.
inline constexpr const char* kResetCountQuestion1 = "This will delete the records of ";
inline constexpr const char* kResetCountQuestion2 =
    " treatment runs. A backup is made first. Do you want to continue?";
inline constexpr const char* kResetBackupFailed =
    "The backup could not be made. Nothing was deleted.";
inline constexpr const char* kResetNotAllowed = "You are not allowed to reset the cycle number.";

// The folder the reset's backup goes to: "Backup/before-reset-<stamp>" of the program folder
// (the existing backup folder, whatever its case).
std::string ResetBackupFolder(const std::string& programFolder, const store::TimeStamp& now);

// Deletes every treatment record and sets the cycle number to 0, after a backup of the
// configuration file, the database and the run data; nothing is deleted when the backup fails or
// `access` does not allow it. The run tables go in one transaction, then the "RunData" folder.
// Backups are kept.
ResetOutcome ResetCycleNumber(store::TDataModules& dm, const ConfigurationAccess& access,
                              const store::TimeStamp& now);

// "Compact && Repair Database" reopening the database as the program's start does.
// Copies the site's files to `target` (store::BackupFiles) and leaves a row in the trail.
bool BackupSiteFiles(store::TDataModules& dm, const std::string& target);

store::CompactOutcome CompactAndRepairDatabase(store::TDataModules& dm, const std::string& key,
                                               const Clock& clock);

} // namespace quorvel::app
