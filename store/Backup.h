// Backup sets and recovery. A backup set is a folder holding "configuration.ini", "ostrel.mdb"
// and, when the installation has run data, the "RunData" folder and the alarm journal (the alarm
// history's entries not yet taken into the database); names are matched without regard to case.
// The automatic set is the "BackUp" folder of the program folder.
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

// Copies the configuration file, the alarm journal, the database and the run data of the program
// folder into `target` (created when missing). The journal is copied before the database: an
// entry taken out of the journal into the database in between is then in the database's copy. Each
// file is written under a temporary name and renamed, and the new run data replaces the old copy
// only once complete, so an interrupted backup never destroys the previous good set. Stops at the
// first failure; returns whether all was copied.
bool BackupFiles(const std::string& programFolder, const std::string& target);

// Restores the automatic backup set, then calls `reopen` (which opens the database). The
// installation's current run data is moved into "Corrupt/RunData-<stamp>", not deleted, so run
// records that exist only here are never lost; the same goes for a leftover journal of the
// replaced database, which must not be replayed into the restored one. The alarm journal after a
// restore holds the set's alarm entries followed by the installation's own not yet taken in (the
// alarms since, which no database holds): the next start takes both into the restored database.
// The set's console starts and ends are left out, so the console running when the set was made
// is not taken for a power loss.
RecoveryOutcome AutomaticRecovery(const std::string& programFolder, const TimeStamp& now,
                                  const std::function<bool()>& reopen);
// The same from a chosen folder.
RecoveryOutcome ManualRecovery(const std::string& programFolder, const std::string& folder,
                               const TimeStamp& now, const std::function<bool()>& reopen);

} // namespace quorvel::store
