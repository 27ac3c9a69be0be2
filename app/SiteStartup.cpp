#include "app/SiteStartup.h"

#include "common/SitePaths.h"
#include "i18n/Dictionary.h"
#include "people/Icd9Codes.h"

namespace quorvel {

namespace {

// Opens the database and, when its dictionary had to be made, fills it from the configuration
// file and then removes the seed sections from the file.
bool openWithSeed(const std::string& folder, store::TDataModules& dm, const std::string& key,
                  FileSystem& fs) {
    IniFile ini(SitePaths(folder).configurationFile(), fs);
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

std::function<bool()> reopener(const std::string& folder, store::TDataModules& dm, FileSystem& fs) {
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
        r.status = SiteStartupResult::Status::Ok;
        r.failedStep.clear();
        r.message.clear();
    }
    return r;
}

store::RecoveryOutcome RecoverSiteAutomatically(const std::string& folder, store::TDataModules& dm,
                                                const Clock& clock, FileSystem& fs) {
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
