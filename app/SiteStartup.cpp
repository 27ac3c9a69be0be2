/*
 * Opens a site folder for the console. It loads the secrets, checks that the configuration and
 * database files exist, and opens the database, seeding a newly made dictionary. It runs the
 * upkeep steps in a fixed order, reads the settings and attaches the audit trail. Each failure
 * names its step and says whether the recovery screen is needed. A read-only variant works through
 * a file system that keeps all writes in memory and puts the database in query-only mode. The
 * restore and recovery entry points close the data module first. Recovery reopens it through a
 * callback that reloads the secrets each time.
 */
#include "app/SiteStartup.h"

#include "app/SiteAudit.h"

#include "common/SitePaths.h"
#include "i18n/Dictionary.h"
#include "people/Icd9Codes.h"

#include <map>

namespace quorvel {

namespace {

// Opens the database and, when its dictionary had to be made, fills it from the configuration
// file and then removes the seed sections from the file.
bool openWithSeed(const std::string& folder, store::TDataModules& dm, const std::string& key,
                  FileSystem& fs) {
    IniFile ini(SitePaths(folder).configurationFile(), fs);
    // The seed is read from the configuration only if OpenDatabase had to create the dictionary,
    // and it is erased only in that case.
    const bool created = dm.OpenDatabase(key, [&] { return i18n::ReadDictionarySeed(ini); });
    if (created)
        i18n::EraseDictionarySeed(ini);
    return created;
}

// Runs one step; a failure ends start-up with the step's name.
template <typename F> bool step(SiteStartupResult& r, const char* name, F&& work) {
    try {
        work();
        return true;
    } catch (const store::UpkeepError& e) {
        r.failedStep = e.step();
        r.message = e.what();
    } catch (const std::exception& e) {
        r.failedStep = name;
        r.message = e.what();
    }
    r.status = SiteStartupResult::Status::Error;
    return false;
}

// Reads through to the real files; every write stays in memory and is forgotten, so reading
// the configuration (which writes missing defaults back) changes nothing on disk.
class ReadOnlyFileSystem final : public FileSystem {
public:
    explicit ReadOnlyFileSystem(FileSystem& real) : real_(real) {}
    // Appends are refused outright, while whole-file replacements land in written_. Later reads of
    // that path see the replacement first.
    std::unique_ptr<AppendFile> openAppend(const std::string&, bool) override { return nullptr; }
    bool replaceAtomically(const std::string& path, std::string_view contents) override {
        written_[path] = std::string(contents);
        return true;
    }
    std::optional<std::string> readAll(const std::string& path) const override {
        const auto it = written_.find(path);
        return it != written_.end() ? std::optional<std::string>(it->second) : real_.readAll(path);
    }
    std::optional<std::string> readPrefix(const std::string& path, size_t max) const override {
        const auto it = written_.find(path);
        if (it == written_.end())
            return real_.readPrefix(path, max);
        return it->second.substr(0, max);
    }
    bool exists(const std::string& path) const override {
        return written_.count(path) || real_.exists(path);
    }
    bool isRegularFile(const std::string& path) const override {
        return written_.count(path) || real_.isRegularFile(path);
    }
    bool isDirectory(const std::string& path) const override { return real_.isDirectory(path); }
    // Folder creation and file removal report failure, and folder syncs report success, so the
    // real disk is never changed.
    bool createDirectories(const std::string&) override { return false; }
    bool removeFile(const std::string&) override { return false; }
    bool syncFolder(const std::string&) override { return true; }
    std::vector<std::string> list(const std::string& folder) const override {
        return real_.list(folder);
    }

private:
    FileSystem& real_;
    std::map<std::string, std::string> written_;
};

std::function<bool()> reopener(const std::string& folder, store::TDataModules& dm, FileSystem& fs) {
    // Captures folder, dm and fs by reference, so the recovery call that uses it must finish
    // before they go. Failure closes the database so it is not left half open.
    return [&folder, &dm, &fs] {
        try {
            const Secrets secrets = LoadSecrets(folder, fs);
            openWithSeed(folder, dm, secrets.databaseKey, fs);
            return true;
        } catch (const std::exception&) {
            dm.CloseDatabase();
            return false;
        }
    };
}

} // namespace

store::TimeStamp TimeStampOf(const Clock& clock) {
    const DateTime t = clock.now();
    return store::TimeStamp{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

SiteStartupResult OpenSite(const std::string& folder, store::TDataModules& dm, const Clock& clock,
                           FileSystem& fs) {
    SiteStartupResult r;
    const SitePaths paths(folder);

    if (!step(r, "Secrets.ini", [&] { r.secrets = LoadSecrets(folder, fs); }))
        return r;
    // Secrets that load but hold an empty database key end start-up at the same step.
    if (r.secrets.databaseKey.empty()) {
        r.failedStep = "Secrets.ini";
        r.message = "Secrets.ini holds no database key";
        return r;
    }

    // The configuration file is checked before anything writes to it: a missing one is a case
    // for the recovery screen, not a file to invent.
    if (!fs.exists(paths.configurationFile()) || !fs.exists(paths.databaseFile())) {
        r.status = SiteStartupResult::Status::NeedsRecovery;
        r.failedStep = "files";
        r.message = "One or more files that are required to run the software is missing.";
        return r;
    }

    try {
        r.dictionaryCreated = openWithSeed(folder, dm, r.secrets.databaseKey, fs);
    } catch (const store::SqlError& e) {
        dm.CloseDatabase();
        r.status = SiteStartupResult::Status::NeedsRecovery;
        r.failedStep = "open database";
        r.message = e.what();
        r.corruptCopy = store::CopyUnreadableDatabase(folder, TimeStampOf(clock));
        return r;
    } catch (const std::exception& e) {
        dm.CloseDatabase();
        r.failedStep = "dictionary seed";
        r.message = e.what();
        return r;
    }

    IniFile ini(paths.configurationFile(), fs);
    // The && chain stops at the first step that fails. Settings are read third, so r.settings is
    // filled whenever the audit trail is attached.
    const bool done =
        step(r, "Digital_IO", [&] { dm.UpkeepDigitalIO(); }) &&
        step(r, "Alarms", [&] { dm.UpkeepAlarms(); }) &&
        step(r, "Configuration.ini", [&] { r.settings = ReadStartupSettings(ini); }) &&
        step(r, "ICD9Codes", [&] { people::CreateICD9Codes(dm.db()); }) &&
        step(r, "Trainees", [&] { dm.UpkeepPatientColumns(); }) &&
        step(r, "Trainees", [&] { dm.UpkeepWoundCareColumns(); }) &&
        step(r, "Configuration", [&] { dm.UpkeepConfigurationColumns(); }) &&
        step(r, "Dictionary seed texts", [&] { i18n::SeedDictionary(dm.db()); });
    if (done) {
        // A trail that cannot be written never keeps the console from starting: it refuses
        // configuration changes later and its problem is in the log.
        AttachSiteAuditTrail(folder, dm.db(), r.secrets, r.settings.sn, clock);
        r.status = SiteStartupResult::Status::Ok;
        // An Ok result carries no failed step or message.
        r.failedStep.clear();
        r.message.clear();
    }
    return r;
}

SiteStartupResult OpenSiteReadOnly(const std::string& folder, store::TDataModules& dm,
                                   FileSystem& fs) {
    SiteStartupResult r;
    const SitePaths paths(folder);
    ReadOnlyFileSystem view(fs);
    // The secrets file must already exist on the real disk. The secrets are then read through the
    // view so that any defaults written back go no further.
    if (!fs.exists(paths.secretsFile()) ||
        !step(r, "Secrets.ini", [&] { r.secrets = LoadSecrets(folder, view); }) ||
        r.secrets.databaseKey.empty() || !fs.exists(paths.configurationFile()) ||
        !fs.exists(paths.databaseFile())) {
        r.failedStep = "files";
        r.message = "The site " + folder + " is not a complete installation";
        return r;
    }
    const bool opened = step(r, "open database", [&] {
        // The database must already exist, and query_only stops any write through this connection.
        dm.db().open(dm.ownDatabasePath(), r.secrets.databaseKey,
                     store::Database::Mode::OpenExisting);
        dm.db().exec("PRAGMA query_only = 1");
    });
    if (!opened) {
        dm.CloseDatabase();
        return r;
    }
    IniFile ini(paths.configurationFile(), view);
    if (!step(r, "Configuration.ini", [&] { r.settings = ReadStartupSettings(ini); })) {
        dm.CloseDatabase();
        return r;
    }
    r.status = SiteStartupResult::Status::Ok;
    return r;
}

SiteStartupResult OpenRestoredSite(const std::string& folder, store::TDataModules& dm,
                                   const Clock& clock, FileSystem& fs) {
    dm.CloseDatabase();
    SiteStartupResult r = OpenSite(folder, dm, clock, fs);
    // The restore is written to the audit trail only when the site opened again.
    if (r.ok())
        store::AuditOrReport(dm.db(),
                             {"Backup restored", "Database recovered from a backup", "", ""});
    return r;
}

store::RecoveryOutcome RecoverSiteAutomatically(const std::string& folder, store::TDataModules& dm,
                                                const Clock& clock, FileSystem& fs) {
    // Any connection the data module holds is closed before recovery runs; the reopener connects
    // again afterwards.
    dm.CloseDatabase();
    return store::AutomaticRecovery(folder, TimeStampOf(clock), reopener(folder, dm, fs));
}

store::RecoveryOutcome RecoverSiteManually(const std::string& folder,
                                           const std::string& backupFolder, store::TDataModules& dm,
                                           const Clock& clock, FileSystem& fs) {
    dm.CloseDatabase();
    return store::ManualRecovery(folder, backupFolder, TimeStampOf(clock),
                                 reopener(folder, dm, fs));
}

} // namespace quorvel
