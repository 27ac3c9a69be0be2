#include "app/CycleNumber.h"

#include "app/SiteStartup.h"
#include "store/Backup.h"
#include "store/StoreFiles.h"

#include <filesystem>
#include <system_error>

namespace quorvel::app {

namespace {

std::int64_t intOrZero(const std::optional<store::SqlValue>& v) {
    return v && !v->isNull() ? v->asInt() : 0;
}

} // namespace

std::int64_t CycleNumber(store::Database& db) {
    return intOrZero(db.scalar("SELECT Cycle_Number FROM Configuration ORDER BY rowid LIMIT 1"));
}

std::int64_t RunCount(store::Database& db) {
    return intOrZero(db.scalar("SELECT COUNT(*) FROM Runs"));
}

bool SetCycleNumber(store::Database& db, std::int64_t value) {
    if (value < 0 || value > kMaxCycleNumber)
        return false;
    store::Transaction tx(db);
    if (db.exec("UPDATE Configuration SET Cycle_Number = ? WHERE rowid = (SELECT MIN(rowid) FROM "
                "Configuration)",
                {value}) == 0)
        db.exec("INSERT INTO Configuration (Cycle_Number) VALUES (?)", {value});
    tx.commit();
    return true;
}

std::string ResetBackupFolder(const std::string& programFolder, const store::TimeStamp& now) {
    return store::entryPath(programFolder, "Backup") + "/before-reset-" + now.text();
}

ResetOutcome ResetCycleNumber(store::TDataModules& dm, const ConfigurationAccess& access,
                              const store::TimeStamp& now) {
    ResetOutcome out;
    if (!access.resetCycleNumber) {
        out.error = kResetNotAllowed;
        return out;
    }
    store::Database& db = dm.db();
    out.backupFolder = ResetBackupFolder(dm.programFolder(), now);
    if (!store::BackupFiles(dm.programFolder(), out.backupFolder)) {
        out.error = kResetBackupFailed;
        return out;
    }
    try {
        store::Transaction tx(db);
        out.runsDeleted = RunCount(db);
        for (const char* table : {"Run_Alarms", "Run_Trainees", "PTGV", "Tags", "Runs"})
            db.exec(std::string("DELETE FROM ") + table);
        db.exec("UPDATE Configuration SET Cycle_Number = 0");
        tx.commit();
    } catch (const store::SqlError& e) {
        out.runsDeleted = 0;
        out.error = e.what();
        return out;
    }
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
    return store::CompactAndRepair(dm, key, TimeStampOf(clock), [&] {
        dm.OpenDatabase(key);
        return dm.IsConnected();
    });
}

} // namespace quorvel::app
