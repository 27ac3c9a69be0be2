// The data module: owns the one connection to the installation's database for the whole
// program run, checks its tables, keeps the alarm limits at hand, and brings an older database
// up to the current layout at start (the upkeep steps).
#pragma once

#include "store/Schema.h"
#include "store/SqlDatabase.h"
#include "store/StoreFiles.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvel::store {

// An upkeep step that failed; `step()` names it for the start-up report.
class UpkeepError : public SqlError {
public:
    UpkeepError(std::string step, const std::string& what)
        : SqlError(step + ": " + what), step_(std::move(step)) {}
    const std::string& step() const { return step_; }

private:
    std::string step_;
};

// The alarms the console looks up by name.
enum class NamedAlarm {
    ChamberTemperature,
    PressureDeviation,
    SafeOxygenLowLevel,
    SafeOxygenHighLevel,
    SafeOxygenTreatmentLevel,
    SafeAirTreatmentO2Level,
};
inline constexpr int kNamedAlarmCount = 6;
const char* AlarmName(NamedAlarm alarm);

struct AlarmLimit {
    std::string name;
    double warning = kUnsetLimit;
    double emergency = kUnsetLimit;
};

// Rows for a new dictionary table, each the words of one row in column order (English,
// Arabic, Japanese, Spanish); asked for only when the table has to be created.
using DictionaryRows = std::vector<std::vector<std::string>>;
using DictionarySeedSource = std::function<DictionaryRows()>;

inline constexpr const char* kDatabaseFileName = "ostrel.mdb";

class TDataModules {
public:
    explicit TDataModules(std::string programFolder);

    const std::string& programFolder() const { return programFolder_; }
    // "ostrel.mdb" of the program folder (found ignoring case).
    std::string ownDatabasePath() const;

    // Points the connection at the program's own database and runs OpenTables. Throws SqlError
    // when the file cannot be opened with the key or a table is missing. Returns true when the
    // dictionary table had to be created (and was filled from `seed`).
    bool OpenDatabase(const std::string& key, const DictionarySeedSource& seed = {});
    // Points the connection at another database file of the same layout (profile import and
    // export); OpenTables then connects to it.
    void SetConnection(const std::string& path, const std::string& key);
    // Connects with the connection in force and checks that every table is there, creating the
    // dictionary table when it is missing. Returns true when it was created.
    bool OpenTables(const DictionarySeedSource& seed = {});
    void CloseDatabase();
    bool IsConnected() const { return db_.isOpen(); }
    Database& db() { return db_; }

    // Column upkeep of the tables in the upkeep list (`Configuration`). Names compare without
    // regard to case, as the database compares them. Return whether the table changed.
    bool AddColumn(const std::string& table, const std::string& column, const std::string& type);
    bool DropColumn(const std::string& table, const std::string& column);

    // Alarm limits as the safety monitors and the configuration screen use them, in table
    // order (by name). Filling the cache also sets the pressure-deviation limits to 1.5 and 1.0.
    void FillAlarmCache();
    const std::vector<AlarmLimit>& Alarms() const { return alarms_; }
    int AlarmCount() const { return static_cast<int>(alarms_.size()); }
    // Position of a named alarm in Alarms(), or -1 when the table has no such record.
    int AlarmPosition(NamedAlarm alarm) const { return positions_[static_cast<int>(alarm)]; }
    // After log-in: unset pressure-deviation limits become 1.5 (emergency) and 1.0 (warning).
    // Returns whether anything changed.
    bool EnsurePressureDeviationLimits();

    // The upkeep steps, each in one transaction, each throwing UpkeepError naming itself.
    // Steps run when the database opens:
    void UpkeepDigitalIO(); // DI_TurnOff (line 7) and DO_SystemPower (line 4)
    void UpkeepAlarms();    // the alarm cache with the pressure-deviation limits
    // Steps run while the main screen is created:
    void UpkeepConfigurationColumns(); // TimeRequirement, SmartValveEnabled; old valve limits go
    void UpkeepPatientColumns();       // diagnosis, insurance and Active columns of Trainees
    void UpkeepWoundCareColumns();     // the wound-care interface's Trainees columns

private:
    bool hasTable(const std::string& table);
    bool hasColumn(const std::string& table, const std::string& column);
    void addColumnTo(const std::string& table, const std::string& column, const std::string& type);
    void dropColumnFrom(const std::string& table, const std::string& column);

    std::string programFolder_;
    std::string path_;
    std::string key_;
    Database db_;
    std::vector<std::string> columnUpkeepTables_{"Configuration"};
    std::vector<AlarmLimit> alarms_;
    int positions_[kNamedAlarmCount] = {-1, -1, -1, -1, -1, -1};
};

// Copies the program folder's database, which could not be opened, to
// "Corrupt/db<year-month-day-hour.minute.second>" (created when missing; an older copy of the
// same name is replaced), together with its journal when one exists. Returns the copy's path, or
// "" when there was nothing to copy or the folder could not be made.
std::string CopyUnreadableDatabase(const std::string& programFolder, const TimeStamp& when);

} // namespace quorvel::store
