// Opening an installation at start-up: its secrets, the database with every upkeep step, the
// configuration file with its write-backs, the diagnosis codes and the dictionary. The console,
// the simulator and `quorvel-admin check` all open a site through here, so they open it the same
// way.
#pragma once

#include "common/Clock.h"
#include "common/FileSystem.h"
#include "common/Secrets.h"
#include "common/Settings.h"
#include "store/Backup.h"
#include "store/DataModules.h"

#include <string>

namespace quorvel {

struct SiteStartupResult {
    enum class Status {
        Ok,            // the site is open and up to date
        NeedsRecovery, // a file is missing or the database cannot be opened: show recovery
        Error,         // a later step failed: stop in an orderly way with `message`
    };
    Status status = Status::Error;
    std::string failedStep;  // which step failed ("" when Ok)
    std::string message;     // what failed, for the operator or the log (never a secret)
    std::string corruptCopy; // where an unreadable database was copied ("" when none)
    bool dictionaryCreated = false;
    StartupSettings settings;
    Secrets secrets;

    bool ok() const { return status == Status::Ok; }
};

// Opens the installation in `folder` with `dm`, in the order of the console's start-up. On an
// unreadable database the file is copied to "Corrupt" under the clock's time stamp and the
// result asks for the recovery screen; after a successful recovery the caller opens the site
// again with this function so that the upkeep steps run on the restored database.
SiteStartupResult OpenSite(const std::string& folder, store::TDataModules& dm, const Clock& clock,
                           FileSystem& fs = realFileSystem());

// Opens the installation for reading only (reports and audits beside a running console): the
// secrets, the database with writes refused by the connection, and the configuration file read
// as it stands. No upkeep step runs and no file is written; a site that would need recovery or
// upkeep gives an Error with the reason.
SiteStartupResult OpenSiteReadOnly(const std::string& folder, store::TDataModules& dm,
                                   FileSystem& fs = realFileSystem());

// The recovery screen's two recoveries for an installation: they restore a backup set and
// reopen the database with the site's key.
store::RecoveryOutcome RecoverSiteAutomatically(const std::string& folder, store::TDataModules& dm,
                                                const Clock& clock,
                                                FileSystem& fs = realFileSystem());
store::RecoveryOutcome RecoverSiteManually(const std::string& folder,
                                           const std::string& backupFolder, store::TDataModules& dm,
                                           const Clock& clock, FileSystem& fs = realFileSystem());

// After a recovery: opens the site again (as OpenSite) and writes the restore into the audit
// trail, after the cut the trail finds where the restored database is older than its marker.
SiteStartupResult OpenRestoredSite(const std::string& folder, store::TDataModules& dm,
                                   const Clock& clock, FileSystem& fs = realFileSystem());

// The clock's local time as the store's time stamp.
store::TimeStamp TimeStampOf(const Clock& clock);

} // namespace quorvel
