// What the configuration screen edits and how "Apply" stores it: the controller gains, the alarm
// limits, the units, the smart-valve settings and the configuration-file settings, each group with
// its own dirty flag. Plain C++ so that the rules hold without a screen.
//
// One "Apply" is all or nothing: every database write goes in one transaction and the file is
// written inside it, and the running controllers, units and limits are changed only after the
// commit. A refused write leaves the database, the file and the running values as they were, and
// the edits stay pending so the technician can try again or cancel.
#pragma once

#include "common/Settings.h"
#include "control/RunEngine.h"
#include "control/SafetyMonitor.h"
#include "people/AccessRights.h"
#include "store/DataModules.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::app {

// The seven groups of settings, in the order "Apply" stores them.
enum class ConfigGroup {
    ConfigFile,
    Pid,
    Alarms,
    TemperatureScale,
    PressureScale,
    TimeDisplay,
    SmartValve,
};
inline constexpr int kConfigGroupCount = 7;

// Who may change what on the "Config. File" tab.
enum class ConfigFileMode { Full, Limited, ReadOnly };
ConfigFileMode ConfigFileModeFor(const people::AccessFlags& rights, bool builtInAccount);

// The controls of the "Config. File" tab, grouped as their enabling goes.
enum class ConfigField {
    IoRefreshInterval,
    Printer,
    Header1,
    Header2,
    Header3,
    SerialNumber,
    DODeviceName,
    NIDeviceName,
    StartAirBreakWarning,
    EndAirBreakWarning,
    DecompressionWarning,
    DefaultVent,
    IdlePress,
    AmbientLimit,
    AmbientError,
    TextPrinterCharPerLine,
    FormType,
    SystemType,
    IoSystem,
    OxygenInput,
    DcOkInput,
    ShutdownLogic,
    CheckList,
    TemperatureInput,
    AirBreakAcknowledgement,
};
bool FieldEditable(ConfigFileMode mode, ConfigField field);

// Which tabs and buttons a user sees on the configuration screen.
struct ConfigurationAccess {
    bool inputOutput = false;
    bool pidAlarm = false;
    bool users = false;
    bool scales = false;
    bool backup = false;         // "Backup Database"
    bool setCycleNumber = false; // built-in accounts only
    // Destroys every treatment record: the calibration right or a built-in account.
    bool resetCycleNumber = false;
    ConfigFileMode configFile = ConfigFileMode::ReadOnly;
};
ConfigurationAccess ConfigurationAccessFor(const people::AccessFlags& rights, bool builtInAccount);

struct PidGains {
    double ventP = 2000, ventI = 0, ventD = 0;
    double compP = 2000, compI = 0, compD = 0;
    bool operator==(const PidGains&) const = default;
};

struct SmartValveSettings {
    double deadBand = 0;
    int conditioningPeriod = 30; // seconds
    int compressionLow = 5;      // percent
    bool enabled = false;
    bool operator==(const SmartValveSettings&) const = default;
};

// The editors' ranges.
struct EditorRange {
    double min, max;
    int decimals;
};
inline constexpr EditorRange kPropBandRange{1, 10000, 1};
inline constexpr EditorRange kResetTimeRange{0, 10, 3};
inline constexpr EditorRange kRateTimeRange{0, 1, 4};
inline constexpr EditorRange kDeadBandRange{0, 100, 3};
inline constexpr EditorRange kValvePercentRange{0, 100, 0}; // conditioning period, compression low
inline constexpr EditorRange kAlarmLimitRange{0, 9999999, 1};
// The ranges the start-up reading accepts, so that nothing written here is replaced by a default
// at the next start.
EditorRange FieldRange(ConfigField field);

// Pressure scale choices in the order of the "Scales" tab.
inline constexpr std::array<PressureScale, 6> kPressureScaleChoices = {kPsi, kAta, kKpa,
                                                                       kBar, kMsw, kFsw};
const char* PressureScaleCaption(PressureScale scale); // "PSI", "kPa", ...

// The running side that "Apply" updates after its commit.
class RunningConfiguration {
public:
    virtual ~RunningConfiguration() = default;
    virtual control::EngineSettings engineSettings() const = 0;
    // Gains, units and valve settings reach the controllers at once.
    virtual void setEngineSettings(const control::EngineSettings& settings) = 0;
    virtual int temperatureScale() const = 0;
    virtual void setTemperatureScale(int scale) = 0;
    // The alarm limits in table order, as the safety monitors use them.
    virtual void setAlarmLimits(const std::vector<store::AlarmLimit>& limits) = 0;
    virtual bool runInProgress() const = 0;
};

class ConfigurationModel {
public:
    struct Result {
        bool ok = true;
        std::string title;
        std::string text;
        // The configuration file was written: its changes take effect at the next start.
        bool restartNotice = false;
    };

    static constexpr const char* kRestartTitle = "Configuration File";
    static constexpr const char* kRestartText =
        "Changes made to the configuration file will be effective once you restart the program";
    static constexpr const char* kApplyErrorTitle = "Configuration";
    static constexpr const char* kOutOfRangeText = "The value is outside the allowed range";

    ConfigurationModel(store::TDataModules& dm, std::string configurationFile,
                       RunningConfiguration& running);

    // The screen opens: everything is read afresh and no group is dirty. `file` holds the
    // configuration file's settings as the program runs with them. `access` is the logged-in
    // user's: every change below is refused (nothing marked) when it does not allow its group,
    // whatever screen asks for it.
    void load(const ConfigurationScreenValues& file, const ConfigurationAccess& access);

    bool dirty(ConfigGroup g) const { return dirty_[static_cast<size_t>(g)]; }
    bool applyEnabled() const;
    const ConfigurationAccess& access() const { return access_; }

    // ---- PID && Alarm
    const PidGains& pid() const { return pid_; }
    // Refused (false, nothing changed) when a value is not a number or outside its editor's range.
    bool setPid(const PidGains& gains);
    const SmartValveSettings& smartValve() const { return smartValve_; }
    bool setSmartValve(const SmartValveSettings& s);

    const std::vector<store::AlarmLimit>& alarms() const { return alarms_; }
    // Unchecking makes the limit unset; checking an unset limit sets it to 0.
    void setWarningChecked(int alarm, bool checked);
    void setEmergencyChecked(int alarm, bool checked);
    // Only while the limit is set; refused outside the editors' range.
    bool setWarning(int alarm, double value);
    bool setEmergency(int alarm, double value);

    // ---- Scales (choices, the units in use come from the running side)
    PressureScale pressureScaleInUse() const;
    int temperatureScaleInUse() const;
    int timeScaleInUse() const;
    PressureScale pressureScale() const { return pressureScale_; }
    int temperatureScale() const { return temperatureScale_; }
    int timeScale() const { return timeScale_; }
    void choosePressureScale(PressureScale scale);
    void chooseTemperatureScale(int scale);
    void chooseTimeScale(int scale);

    // ---- Config. File
    const ConfigurationScreenValues& file() const { return file_; }
    // What the file holds: as loaded, then as each successful "Apply" wrote it.
    const ConfigurationScreenValues& storedFile() const { return fileLoaded_; }
    // The whole tab's values; refused with the reason when a control the mode does not allow has
    // changed, or a number is outside its range.
    Result setFile(const ConfigurationScreenValues& values);

    // "Apply": every dirty group, all or nothing.
    Result apply();
    // "Cancel": every group goes back to what is stored (the file's values as last loaded or
    // written, the rest as the database and the running side hold it).
    void cancel();

private:
    void mark(ConfigGroup g) { dirty_[static_cast<size_t>(g)] = true; }
    void readDatabase();
    std::vector<store::AlarmLimit> readAlarms();
    void writeFile();

    store::TDataModules& dm_;
    std::string configurationFile_;
    RunningConfiguration& running_;
    ConfigurationAccess access_;
    std::array<bool, kConfigGroupCount> dirty_{};
    PidGains pid_;
    SmartValveSettings smartValve_;
    std::vector<store::AlarmLimit> alarms_;
    PressureScale pressureScale_ = kPsi;
    int temperatureScale_ = 0;
    int timeScale_ = 0;
    ConfigurationScreenValues file_;
    ConfigurationScreenValues fileLoaded_;
};

// The alarm limits as stored, in table order (an empty limit is store::kUnsetLimit).
std::vector<store::AlarmLimit> ReadAlarmLimits(store::Database& db);

// The alarm limits in table order as the safety monitors take them (by name).
void ApplyAlarmLimits(const std::vector<store::AlarmLimit>& limits, control::SafetySettings& safety,
                      double* deviationEmergency);

} // namespace quorvel::app
