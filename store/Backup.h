// Backup sets and recovery. A backup set is a folder holding "configuration.ini", "ostrel.mdb"
// and, when the installation has run data, the "RunData" folder; names are matched without
// regard to case. The automatic set is the "BackUp" folder of the program folder.
#pragma once

#include "store/StoreFiles.h"

#include <functional>
#include <string>

namespace quorvel::store {

struct RecoveryOutcome {
    bool ok = false;
    std::string title;   // "Backup Error" on failure
    std::string message; // the text the recovery screen shows on failure
    // Where the installation's run data went before the restore ("" when it had none).
    std::string setAsideRunData;
};

// The automatic backup set of an installation: its existing "BackUp" folder (any case), else
// the folder "Backup" that a first backup creates.
std::string AutomaticBackupFolder(const std::string& programFolder);

// Both files of a backup set are present.
bool IsValidBackupSet(const std::string& folder);

// Copies the configuration file, the database and the run data of the program folder into
// `target` (created when missing). Each file is written under a temporary name and renamed, and
// the new run data replaces the old copy only once complete, so an interrupted backup never
// destroys the previous good set. Stops at the first failure; returns whether all was copied.
bool BackupFiles(const std::string& programFolder, const std::string& target);

// Restores the automatic backup set, then calls `reopen` (which opens the database). The
// installation's current run data is moved into "Corrupt/RunData-<stamp>", not deleted, so run
// records that exist only here are never lost; the same goes for a leftover journal of the
// replaced database, which must not be replayed into the restored one.
RecoveryOutcome AutomaticRecovery(const std::string& programFolder, const TimeStamp& now,
                                  const std::function<bool()>& reopen);
// The same from a chosen folder.
RecoveryOutcome ManualRecovery(const std::string& programFolder, const std::string& folder,
                               const TimeStamp& now, const std::function<bool()>& reopen);

} // namespace quorvel::store
