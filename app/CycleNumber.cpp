/*
 * Reads and sets the cycle number kept in the first Configuration row, counts the runs, and
 * carries out the reset, compaction and backup services of the "Database" tab. Each change is made
 * inside a store::Transaction, writes its audit row before the commit, and calls
 * store::SyncAuditMarker only after the commit. The reset keeps a fixed order: the right is
 * checked, then the site's files are copied, then one transaction deletes the run tables and
 * zeroes the number, and only then is the "RunData" folder removed.
 */
#include "app/CycleNumber.h"

#include "app/SiteStartup.h"
#include "store/AuditTrail.h"
#include "store/Backup.h"
#include "store/StoreFiles.h"

#include <filesystem>
#include <system_error>

namespace quorvel::app {

namespace {

// A missing row and a NULL column both read as 0, so an empty Configuration table gives cycle
// number 0.
std::int64_t intOrZero(const std::optional<store::SqlValue>& v) {
    return v && !v->isNull() ? v->asInt() : 0;
}

} // namespace

std::int64_t CycleNumber(store::Database& db) {
    // ORDER BY rowid LIMIT 1 reads the same row that SetCycleNumber updates, the one with the
    // smallest rowid.
    return intOrZero(db.scalar("SELECT Cycle_Number FROM Configuration ORDER BY rowid LIMIT 1"));
}

std::int64_t RunCount(store::Database& db) {
    return intOrZero(db.scalar("SELECT COUNT(*) FROM Runs"));
}

bool SetCycleNumber(store::Database& db, std::int64_t value) {
    // Checked before the transaction opens, so a refused value writes nothing, not even an audit
    // row.
    if (value < 0 || value > kMaxCycleNumber)
        return false;
    store::Transaction tx(db);
    const std::int64_t before = CycleNumber(db);
    // With no Configuration row the UPDATE changes 0 rows and a row is inserted instead; for
    // example, an empty table and value 42 leave one row holding 42.
    if (db.exec("UPDATE Configuration SET Cycle_Number = ? WHERE rowid = (SELECT MIN(rowid) FROM "
                "Configuration)",
                {value}) == 0)
        db.exec("INSERT INTO Configuration (Cycle_Number) VALUES (?)", {value});
    // The old and new numbers go into the trail as text, for example "120" and "0", inside the
    // same transaction as the change.
    store::AuditFieldOrRefuse(db, "Cycle number", "Cycle number set", std::to_string(before),
                              std::to_string(value));
    tx.commit();
    store::SyncAuditMarker(db);
    return true;
}

std::string ResetBackupFolder(const std::string& programFolder, const store::TimeStamp& now) {
    return store::entryPath(programFolder, "Backup") + "/before-reset-" + now.text();
}

ResetOutcome ResetCycleNumber(store::TDataModules& dm, const ConfigurationAccess& access,
                              const store::TimeStamp& now) {
    ResetOutcome out;
    // The right is checked first, so a refused reset makes no backup either.
    if (!access.resetCycleNumber) {
        out.error = kResetNotAllowed;
        return out;
    }
    store::Database& db = dm.db();
    // The folder is filled in before copying, so the caller can name it even when the backup
    // fails.
    out.backupFolder = ResetBackupFolder(dm.programFolder(), now);
    if (!store::BackupFiles(dm.programFolder(), out.backupFolder)) {
        out.error = kResetBackupFailed;
        return out;
    }
    try {
        // The child tables are emptied before Runs, all in this one transaction; an SqlError skips
        // the commit and reports 0 runs deleted.
        store::Transaction tx(db);
        out.runsDeleted = RunCount(db);
        const std::int64_t before = CycleNumber(db);
        for (const char* table : {"Run_Alarms", "Run_Trainees", "PTGV", "Tags", "Runs"})
            db.exec(std::string("DELETE FROM ") + table);
        // There is no WHERE clause, so every Configuration row gets cycle number 0.
        db.exec("UPDATE Configuration SET Cycle_Number = 0");
        store::AuditOrRefuse(db, {"Cycle number",
                                  "Cycle number reset, " + std::to_string(out.runsDeleted) +
                                      " runs deleted (copy in " + out.backupFolder + ")",
                                  std::to_string(before), "0"});
        tx.commit();
        store::SyncAuditMarker(db);
    } catch (const store::SqlError& e) {
        out.runsDeleted = 0;
        out.error = e.what();
        return out;
    }
    // Removed only after the commit: a failure here reports an error with ok still false, although
    // the records are already deleted and the backup kept.
    const std::string runData = store::findEntryIgnoringCase(dm.programFolder(), "RunData");
    if (!runData.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(runData, ec);
        if (ec) {
            out.error = "The run data folder could not be deleted: " + ec.message();
            return out;
        }
    }
    out.ok = true;
    return out;
}

store::CompactOutcome CompactAndRepairDatabase(store::TDataModules& dm, const std::string& key,
                                               const Clock& clock) {
    // The lambda reopens the database with `key` and reports whether the connection came back.
    store::CompactOutcome out = store::CompactAndRepair(dm, key, TimeStampOf(clock), [&] {
        dm.OpenDatabase(key);
        return dm.IsConnected();
    });
    // A database that failed its check is left exactly as it was found, trail included.
    if (out.ok)
        store::AuditOrReport(dm.db(), {"Compact & repair", "Database compacted and repaired",
                                       "copy kept as " + out.copyAside, "done"});
    return out;
}

bool BackupSiteFiles(store::TDataModules& dm, const std::string& target) {
    const bool ok = store::BackupFiles(dm.programFolder(), target);
    // The trail records a failed backup as well as a made one, but only while a database is
    // connected.
    if (dm.IsConnected())
        store::AuditOrReport(dm.db(), {"Backup", target, "", ok ? "made" : "failed"});
    return ok;
}

} // namespace quorvel::app
