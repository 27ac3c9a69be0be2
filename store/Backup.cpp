#include "store/Backup.h"

#include "common/FileSystem.h"
#include "store/AlarmHistory.h"

#include <filesystem>

namespace quorvel::store {

namespace {

constexpr const char* kConfigurationName = "Configuration.ini";
constexpr const char* kConfigurationBackupName = "configuration.ini";
constexpr const char* kDatabaseName = "ostrel.mdb";
constexpr const char* kRunDataName = "RunData";

// The journal of the restored installation: the set's alarm entries, then the installation's own
// lines. A line a power loss tore is left out.
std::string restoredAlarmJournal(const std::string& fromSet, const std::string& own) {
    using Type = AlarmJournalRecord::Type;
    std::string out;
    if (!fromSet.empty())
        for (const AlarmJournalRecord& r :
             DecodeAlarmJournal(realFileSystem().readAll(fromSet).value_or("")))
            if (r.type != Type::ConsoleStarted && r.type != Type::ConsoleEnded)
                out += EncodeAlarmRecord(r);
    if (!own.empty())
        for (const AlarmJournalRecord& r :
             DecodeAlarmJournal(realFileSystem().readAll(own).value_or("")))
            out += EncodeAlarmRecord(r);
    return out;
}

RecoveryOutcome failure(const char* message) {
    RecoveryOutcome out;
    out.title = "Backup Error";
    out.message = message;
    return out;
}

// Moves what the restore would otherwise destroy into the "Corrupt" folder.
bool setAside(const std::string& programFolder, const std::string& path, const std::string& base,
              std::string* movedTo) {
    const std::string corrupt = entryPath(programFolder, "Corrupt");
    if (!makeFolder(corrupt))
        return false;
    const std::string target = freeName(corrupt, base);
    if (!renameDurably(path, target))
        return false;
    if (movedTo)
        *movedTo = target;
    return true;
}

RecoveryOutcome restore(const std::string& programFolder, const std::string& set,
                        const TimeStamp& now, const std::function<bool()>& reopen,
                        const char* failedMessage) {
    const std::string config = findEntryIgnoringCase(set, kConfigurationBackupName);
    const std::string db = findEntryIgnoringCase(set, kDatabaseName);
    RecoveryOutcome out;
    const std::string ownDb = entryPath(programFolder, kDatabaseName);
    // The alarm journal first: should the restore stop after it, the database it meets (the old
    // one or the restored one) takes it in all the same.
    const std::string setJournal = findEntryIgnoringCase(set, kAlarmJournalFileName);
    const std::string ownJournal = findEntryIgnoringCase(programFolder, kAlarmJournalFileName);
    if ((!setJournal.empty() || !ownJournal.empty()) &&
        !realFileSystem().replaceAtomically(entryPath(programFolder, kAlarmJournalFileName),
                                            restoredAlarmJournal(setJournal, ownJournal)))
        return failure(failedMessage);
    // A journal left by the replaced database would be rolled into the restored one.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        if (isFile(ownDb + suffix) &&
            !setAside(programFolder, ownDb + suffix, "db" + now.text() + suffix, nullptr))
            return failure(failedMessage);
    }
    if (!copyFileDurably(config, entryPath(programFolder, kConfigurationName)) ||
        !copyFileDurably(db, ownDb))
        return failure(failedMessage);
    const std::string ownRunData = findEntryIgnoringCase(programFolder, kRunDataName);
    if (!ownRunData.empty() &&
        !setAside(programFolder, ownRunData, "RunData-" + now.text(), &out.setAsideRunData))
        return failure(failedMessage);
    const std::string runData = findEntryIgnoringCase(set, kRunDataName);
    if (!runData.empty() && isFolder(runData) &&
        !copyFolderDurably(runData, entryPath(programFolder, kRunDataName)))
        return failure(failedMessage);
    if (!reopen || !reopen()) {
        RecoveryOutcome failed = failure(failedMessage);
        failed.setAsideRunData = out.setAsideRunData;
        return failed;
    }
    out.ok = true;
    return out;
}

} // namespace

std::string AutomaticBackupFolder(const std::string& programFolder) {
    const std::string found = findEntryIgnoringCase(programFolder, "BackUp");
    return found.empty() ? entryPath(programFolder, "Backup") : found;
}

bool IsValidBackupSet(const std::string& folder) {
    const std::string config = findEntryIgnoringCase(folder, kConfigurationBackupName);
    const std::string db = findEntryIgnoringCase(folder, kDatabaseName);
    return !config.empty() && !db.empty() && isFile(config) && isFile(db);
}

bool BackupFiles(const std::string& programFolder, const std::string& target) {
    if (!makeFolder(target))
        return false;
    const std::string config = findEntryIgnoringCase(programFolder, kConfigurationName);
    if (config.empty() || !copyFileDurably(config, entryPath(target, kConfigurationBackupName)))
        return false;
    // The alarm journal before the database (an entry moves from the one to the other only); a
    // journal of an older set is removed when the installation has none.
    const std::string journal = findEntryIgnoringCase(programFolder, kAlarmJournalFileName);
    const std::string oldJournal = findEntryIgnoringCase(target, kAlarmJournalFileName);
    if (!journal.empty() && isFile(journal)) {
        if (!copyFileDurably(journal, entryPath(target, kAlarmJournalFileName)))
            return false;
    } else if (!oldJournal.empty() && !removeTree(oldJournal)) {
        return false;
    }
    const std::string db = findEntryIgnoringCase(programFolder, kDatabaseName);
    if (db.empty() || !copyFileDurably(db, entryPath(target, kDatabaseName)))
        return false;

    // The new copy of the run data is complete before the old copy goes.
    const std::string runData = findEntryIgnoringCase(programFolder, kRunDataName);
    std::string fresh;
    if (!runData.empty() && isFolder(runData)) {
        fresh = entryPath(target, "RunData.new");
        if ((isFolder(fresh) && !removeTree(fresh)) || !copyFolderDurably(runData, fresh))
            return false;
    }
    const std::string old = findEntryIgnoringCase(target, kRunDataName);
    if (!old.empty() && !removeTree(old))
        return false;
    if (!fresh.empty() && !renameDurably(fresh, entryPath(target, kRunDataName)))
        return false;
    return true;
}

RecoveryOutcome AutomaticRecovery(const std::string& programFolder, const TimeStamp& now,
                                  const std::function<bool()>& reopen) {
    const std::string set = findEntryIgnoringCase(programFolder, "BackUp");
    if (set.empty() || !IsValidBackupSet(set))
        return failure("Automatic recovery failed");
    return restore(programFolder, set, now, reopen, "Automatic recovery failed");
}

RecoveryOutcome ManualRecovery(const std::string& programFolder, const std::string& folder,
                               const TimeStamp& now, const std::function<bool()>& reopen) {
    if (!IsValidBackupSet(folder))
        return failure("Specified directory does not contain a valid backup!");
    // The installation's own folder is already what it would be restored to.
    std::error_code ec;
    if (std::filesystem::equivalent(folder, programFolder, ec)) {
        if (reopen && reopen())
            return RecoveryOutcome{true, "", "", ""};
        return failure("Manual recovery failed!");
    }
    return restore(programFolder, folder, now, reopen, "Manual recovery failed!");
}

} // namespace quorvel::store
