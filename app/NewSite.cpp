#include "app/NewSite.h"

#include "app/SiteStartup.h"
#include "common/Secrets.h"
#include "common/Settings.h"
#include "common/SitePaths.h"
#include "i18n/Dictionary.h"
#include "people/Icd9Codes.h"
#include "profiles/BuiltinProfiles.h"
#include "store/Schema.h"

#include <cmath>
#include <filesystem>

namespace quorvel {

namespace {

namespace fs = std::filesystem;

void writeConfiguration(IniFile& ini, const NewSiteOptions& options) {
    ConfigurationScreenValues v;
    // A real board is chosen on the configuration screen once the site knows which is fitted;
    // until then none is driven.
    v.ioSystem = options.demo ? 0 : -1;
    v.formType = "Regular";
    WriteConfigurationSettings(ini, v);
    ini.WriteInteger(kConfigurationSection, "AdvantechDeviceID", 0);
    // The remote patient monitor is optional equipment: switched on where it is fitted.
    ini.WriteBool(kConfigurationSection, "OSTRELPI", false);
    ini.WriteBool(kConfigurationSection, "OSTRELDR", false);
    ini.WriteString(kConfigurationSection, "ShutdownCommand", kDefaultShutdownCommand);
    ini.WriteBool(kLoggerSection, "StateLoggerEnabled", false);
    ini.WriteBool(kLoggerSection, "IOLoggerEnabled", false);
    ini.WriteInteger(kDictionaryInformationSection, "currentLanguage", 0);
    ini.WriteInteger(kDictionaryInformationSection, "languageCount", 4);
    const std::pair<const char*, const char*> languages[] = {
        {"English", "ENU"}, {"Arabic", "ARA"}, {"Japanese", "JPN"}, {"Spanish", "ESN"}};
    for (int i = 0; i < 4; ++i)
        ini.WriteString(kLanguagesSection, std::to_string(i), languages[i].first);
    for (const auto& [name, keyboard] : languages)
        ini.WriteString(name, "Keyboard", keyboard);
    ini.WriteInteger(kPremadeNotesSection, "Count", 0);
}

} // namespace

void InsertDefaultRows(store::Database& db) {
    store::Transaction tx(db);
    // Inputs of 0..5 V: temperature 32..212 degrees F, pressure 0..30 psi, oxygen 0..100 %.
    db.exec("INSERT INTO AnalogInputChannels VALUES (0, 'Chamber Temperature', 32, 212, 0, 5, 0)");
    db.exec("INSERT INTO AnalogInputChannels VALUES (1, 'Chamber Pressure', 0, 30, 0, 5, 0)");
    db.exec("INSERT INTO AnalogInputChannels VALUES (2, 'Oxygen Concentration', 0, 100, 0, 5, 0)");
    db.exec("INSERT INTO AnalogOutputChannels VALUES (0, 'Compression Valve', 0, 100, 0, 5)");
    db.exec("INSERT INTO AnalogOutputChannels VALUES (1, 'Ventilation Valve', 0, 100, 0, 5)");
    // Inputs on lines 0-3 and 7; outputs on lines 0-6. The outputs that share the analog
    // device with the inputs (Apc 5, WatchDog 6) use lines no input uses, and every output fits
    // the first port of a port-wide board.
    db.exec("INSERT INTO Digital_IO (DI_DoorLocked, DI_EndTreatment, DI_PatReq, DI_DCOK, "
            "DI_TurnOff, DO_AlarmBuzzer, DO_EOC, DO_WatchDog, DO_Apc, DO_Electric, DO_ShutDown, "
            "DO_SystemPower) VALUES (0, 1, 2, 3, 7, 0, 1, 6, 5, 2, 3, 4)");
    const struct {
        const char* name;
        double warning, emergency;
    } alarms[] = {
        {"Chamber Temperature", 95, 104}, // degrees F
        {"Pressure Deviation", 1.0, 1.5}, // psi
        {"Safe Oxygen Low Level", store::kUnsetLimit, 19.5},
        {"Safe Oxygen High Level", store::kUnsetLimit, 23.5},
        {"Safe Oxygen Treatment Level", store::kUnsetLimit, 85},
        {"Safe Air Treatment O2 Level", store::kUnsetLimit, 30},
    };
    for (const auto& a : alarms)
        db.exec("INSERT INTO Alarms VALUES (?, ?, ?)", {a.name, a.warning, a.emergency});
    // Gains chosen on the chamber model's three chambers (a middle-sized multiplace, a fast
    // monoplace, a large chamber with a slow vent; see bench/control_quality.cpp): every built-in
    // profile stays within 0.3 psi of its holds and 1.0 psi elsewhere with no deviation alarm. The
    // compression controller is quick with a touch of derivative to stop the overshoot where a fast
    // descent meets its hold; the vent controller is quick enough to open fully at the start of a
    // decompression. A site's own tuning (quorvel-admin tune) replaces them.
    db.exec("INSERT INTO PID_Configuration (Comp_P, Comp_I, Comp_D, Vent_P, Vent_I, Vent_D) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {kNewSiteGains.compP, kNewSiteGains.compI, kNewSiteGains.compD, kNewSiteGains.ventP,
             kNewSiteGains.ventI, kNewSiteGains.ventD});

    // The flow table: the pressure row, then the vent openings for 90..390 l/min. Until the
    // site measures its own, the openings grow with the flow and shrink as the higher chamber
    // pressure pushes more gas through the same opening.
    std::vector<store::SqlValue> row = {0};
    for (int p = 5; p <= 29; p += 2)
        row.emplace_back(static_cast<double>(p));
    const std::string insert = "INSERT INTO Lookup_Table VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                               "?, ?, ?, ?)";
    db.exec(insert, row);
    for (int flow = 90; flow <= 390; flow += 20) {
        row = {flow};
        for (int p = 5; p <= 29; p += 2) {
            const double opening = 60.0 * flow / 390.0 * std::sqrt(5.0 / p);
            row.emplace_back(std::round(opening * 2) / 2);
        }
        db.exec(insert, row);
    }

    db.exec("INSERT INTO Configuration (Cycle_Number, Pressure_Scale, Temperature_Scale, "
            "Time_Scale, PIDDeadBand, CompValveLowLimit, TimeRequirement, SmartValveEnabled) "
            "VALUES (0, 4, 0, 0, ?, 5, 30, 0)",
            {kNewSiteDeadBandPercent});
    tx.commit();
}

void CreateSite(const std::string& folder, const NewSiteOptions& options, FileSystem& fsys) {
    std::error_code ec;
    realFileSystem().createDirectories(folder);
    if (!fs::is_directory(folder, ec))
        throw SiteError("cannot create the folder " + folder);
    const SitePaths paths(folder);
    if (!FindEntryIgnoringCase(folder, "Configuration.ini").empty() ||
        !FindEntryIgnoringCase(folder, "ostrel.mdb").empty())
        throw SiteError(folder + " already holds an installation");
    const bool hadSecrets = !FindEntryIgnoringCase(folder, kSecretsFileName).empty();
    const std::string configPath = paths.configurationFile();
    const std::string dbPath = paths.databaseFile();

    try {
        const Secrets secrets = LoadSecrets(folder, fsys);
        // Made here and only here: the configuration file, which technicians edit, cannot make
        // a real site a demo site.
        SaveDemoSite(folder, options.demo, fsys);
        IniFile ini(configPath, fsys);
        writeConfiguration(ini, options);
        SystemClock clock;
        {
            store::Database db;
            db.open(dbPath, secrets.databaseKey, store::Database::Mode::CreateIfMissing);
            // The code table first: the schema would otherwise make it empty, and a table that
            // exists is never filled.
            people::CreateICD9Codes(db);
            store::CreateSchema(db);
            InsertDefaultRows(db);
            profiles::InstallBuiltinProfiles(db, clock);
            i18n::SeedDictionary(db);
        }
        // The first start writes back what start-up writes; it also proves the site opens.
        store::TDataModules dm(folder);
        const SiteStartupResult r = OpenSite(folder, dm, clock, fsys);
        if (!r.ok())
            throw SiteError("the new site does not open: " + r.failedStep + ": " + r.message);
    } catch (const std::exception& e) {
        // Leave no half-made installation behind that a retry would refuse.
        fs::remove(dbPath, ec);
        fs::remove(dbPath + "-journal", ec);
        fs::remove(configPath, ec);
        if (!hadSecrets)
            fs::remove(paths.secretsFile(), ec);
        throw SiteError(e.what());
    }
}

std::vector<std::pair<std::string, std::int64_t>> TableRowCounts(store::Database& db) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& table : store::SchemaTableNames()) {
        const bool exists =
            db.scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? "
                      "COLLATE NOCASE",
                      {table})
                .has_value();
        out.emplace_back(
            table,
            exists ? db.scalar("SELECT count(*) FROM " + store::checkedIdentifier(table))->asInt()
                   : -1);
    }
    return out;
}

RekeyResult RekeySite(const std::string& folder, const std::string& newKey, FileSystem& fsys) {
    RekeyResult r;
    if (!IsValidDatabaseKey(newKey)) {
        r.message = "The new key must be 4 to 64 printable characters without blanks.";
        return r;
    }
    const SitePaths paths(folder);
    if (FindEntryIgnoringCase(folder, "ostrel.mdb").empty()) {
        r.message = "No database in " + folder + ".";
        return r;
    }
    Secrets secrets;
    try {
        secrets = LoadSecrets(folder, fsys);
    } catch (const std::exception& e) {
        r.message = std::string("Secrets.ini cannot be read or written: ") + e.what();
        return r;
    }
    const std::string oldKey = secrets.databaseKey;
    if (oldKey == newKey) {
        r.ok = true;
        r.message = "The database already uses this key.";
        return r;
    }
    const auto changeKey = [](const std::string& path, const std::string& from,
                              const std::string& to) {
        store::Database db;
        db.open(path, from);
        db.rekey(to);
        db.close();
        store::Database check;
        check.open(path, to); // throws when the new key does not open it
    };

    try {
        changeKey(paths.databaseFile(), oldKey, newKey);
    } catch (const std::exception& e) {
        r.message = std::string("The database key was not changed: ") + e.what();
        return r;
    }
    try {
        SaveDatabaseKey(folder, newKey, fsys);
    } catch (const std::exception& e) {
        try {
            changeKey(paths.databaseFile(), newKey, oldKey);
            r.message = std::string("Secrets.ini could not be written (") + e.what() +
                        "); the database keeps its old key.";
        } catch (const std::exception&) {
            r.message = std::string("Secrets.ini could not be written (") + e.what() +
                        ") and the database could not be given its old key back: the database "
                        "now opens only with the new key. Put the new key into Secrets.ini "
                        "(section Secrets, key DatabaseKey) before starting the console.";
        }
        return r;
    }
    r.ok = true;
    r.message = "The database key was changed.";

    const std::string backup = FindEntryIgnoringCase(paths.backupFolder(), "ostrel.mdb");
    if (!backup.empty()) {
        try {
            changeKey(backup, oldKey, newKey);
            r.message += " The automatic backup copy was changed as well.";
        } catch (const std::exception&) {
            r.message += " The automatic backup copy does not open with the old key and was "
                         "left as it is; make a new backup.";
        }
    }
    return r;
}

} // namespace quorvel
