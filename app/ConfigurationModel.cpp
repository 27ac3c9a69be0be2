/*
 * Keeps the editable state of the configuration screens and writes it back: PID gains, smart valve
 * settings, alarm limits, the pressure, temperature and time scales, and the configuration file
 * keys. load and cancel fill these caches from the running configuration, the Alarms table and the
 * file values. The setters check the user's access and, for numbers, the editor's range before
 * they change a cache and mark its group. apply writes every marked group in one database
 * transaction, with audit entries and the file written last, and only after the commit passes the
 * values to the running configuration. Free helpers map user rights to what each screen grants and
 * give each field's editor range.
 */
#include "app/ConfigurationModel.h"

#include "common/IniFile.h"
#include "common/Units.h"
#include "store/AuditTrail.h"

#include <algorithm>
#include <cmath>

namespace quorvel::app {

namespace {

// Both bounds are inclusive and NaN or infinities always fail, so with {10, 2000} the values 10
// and 2000 pass while 9.5 does not.
bool within(const EditorRange& r, double v) {
    return std::isfinite(v) && v >= r.min && v <= r.max;
}

// std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
int roundToInt(double v) {
    return static_cast<int>(std::lround(v));
}

// Tells whether one field holds the same value in two value sets; setFile uses it to find what the
// user changed. A value outside the listed enumerators falls through to true and counts as
// unchanged.
bool sameFileValue(const ConfigurationScreenValues& a, const ConfigurationScreenValues& b,
                   ConfigField f) {
    switch (f) {
    case ConfigField::IoRefreshInterval:
        return a.ioRefreshInterval == b.ioRefreshInterval;
    case ConfigField::Printer:
        return a.printer == b.printer;
    case ConfigField::Header1:
        return a.header1 == b.header1;
    case ConfigField::Header2:
        return a.header2 == b.header2;
    case ConfigField::Header3:
        return a.header3 == b.header3;
    case ConfigField::SerialNumber:
        return a.sn == b.sn;
    case ConfigField::DODeviceName:
        return a.doDeviceName == b.doDeviceName;
    case ConfigField::NIDeviceName:
        return a.niDeviceName == b.niDeviceName;
    case ConfigField::StartAirBreakWarning:
        return a.startAirBreakWarning == b.startAirBreakWarning;
    case ConfigField::EndAirBreakWarning:
        return a.endAirBreakWarning == b.endAirBreakWarning;
    case ConfigField::DecompressionWarning:
        return a.decompressionWarning == b.decompressionWarning;
    case ConfigField::DefaultVent:
        return a.defaultVent == b.defaultVent;
    case ConfigField::IdlePress:
        return a.idlePress == b.idlePress;
    case ConfigField::AmbientLimit:
        return a.ambientPressureLimit == b.ambientPressureLimit;
    case ConfigField::AmbientError:
        return a.ambientPressureErrorThreshold == b.ambientPressureErrorThreshold;
    case ConfigField::TextPrinterCharPerLine:
        return a.textPrinterCharPerLine == b.textPrinterCharPerLine;
    case ConfigField::FormType:
        return a.formType == b.formType;
    case ConfigField::SystemType:
        return a.systemType == b.systemType;
    case ConfigField::IoSystem:
        return a.ioSystem == b.ioSystem;
    case ConfigField::OxygenInput:
        return a.useOxygenAI == b.useOxygenAI;
    case ConfigField::DcOkInput:
        return a.useDCOKInput == b.useDCOKInput;
    case ConfigField::ShutdownLogic:
        return a.useShutdownLogic == b.useShutdownLogic;
    case ConfigField::CheckList:
        return a.useCheckList == b.useCheckList;
    case ConfigField::TemperatureInput:
        return a.useTemperatureAI == b.useTemperatureAI;
    case ConfigField::AirBreakAcknowledgement:
        return a.airBreakAcknowledgementRequired == b.airBreakAcknowledgementRequired;
    }
    return true;
}

// Non-numeric fields give 0; setFile asks only after isNumberField says yes, so that 0 is never
// range-checked.
double numberOf(const ConfigurationScreenValues& v, ConfigField f) {
    switch (f) {
    case ConfigField::IoRefreshInterval:
        return v.ioRefreshInterval;
    case ConfigField::StartAirBreakWarning:
        return v.startAirBreakWarning;
    case ConfigField::EndAirBreakWarning:
        return v.endAirBreakWarning;
    case ConfigField::DecompressionWarning:
        return v.decompressionWarning;
    case ConfigField::DefaultVent:
        return v.defaultVent;
    case ConfigField::IdlePress:
        return v.idlePress;
    case ConfigField::AmbientLimit:
        return v.ambientPressureLimit;
    case ConfigField::AmbientError:
        return v.ambientPressureErrorThreshold;
    case ConfigField::TextPrinterCharPerLine:
        return v.textPrinterCharPerLine;
    case ConfigField::SystemType:
        return v.systemType;
    case ConfigField::IoSystem:
        return v.ioSystem;
    default:
        return 0;
    }
}

// This set must match the fields numberOf and FieldRange handle; a numeric field missing from
// those would be checked as 0 against the default range {0, 0}.
bool isNumberField(ConfigField f) {
    switch (f) {
    case ConfigField::IoRefreshInterval:
    case ConfigField::StartAirBreakWarning:
    case ConfigField::EndAirBreakWarning:
    case ConfigField::DecompressionWarning:
    case ConfigField::DefaultVent:
    case ConfigField::IdlePress:
    case ConfigField::AmbientLimit:
    case ConfigField::AmbientError:
    case ConfigField::TextPrinterCharPerLine:
    case ConfigField::SystemType:
    case ConfigField::IoSystem:
        return true;
    default:
        return false;
    }
}

// setFile walks this list both for permission and range checks and for change detection, so a
// field left out is never checked and never marks the file group.
constexpr ConfigField kAllFields[] = {
    ConfigField::IoRefreshInterval,
    ConfigField::Printer,
    ConfigField::Header1,
    ConfigField::Header2,
    ConfigField::Header3,
    ConfigField::SerialNumber,
    ConfigField::DODeviceName,
    ConfigField::NIDeviceName,
    ConfigField::StartAirBreakWarning,
    ConfigField::EndAirBreakWarning,
    ConfigField::DecompressionWarning,
    ConfigField::DefaultVent,
    ConfigField::IdlePress,
    ConfigField::AmbientLimit,
    ConfigField::AmbientError,
    ConfigField::TextPrinterCharPerLine,
    ConfigField::FormType,
    ConfigField::SystemType,
    ConfigField::IoSystem,
    ConfigField::OxygenInput,
    ConfigField::DcOkInput,
    ConfigField::ShutdownLogic,
    ConfigField::CheckList,
    ConfigField::TemperatureInput,
    ConfigField::AirBreakAcknowledgement,
};

// The keys of the "Config. File" tab in their established order, as the file stores them.
std::vector<std::pair<std::string, std::string>> fileEntries(const ConfigurationScreenValues& v) {
    // Integer keys are stored rounded, so an IORefreshInterval of 99.6 is written as "100"; the
    // two ambient pressure values keep their decimals through formatFloat, and flags are written
    // as "1" or "0".
    const auto i = [](double d) { return std::to_string(roundToInt(d)); };
    const auto b = [](bool on) { return std::string(on ? "1" : "0"); };
    return {
        {"IORefreshInterval", i(v.ioRefreshInterval)},
        {"StartAirBreakWarning", i(v.startAirBreakWarning)},
        {"EndAirBreakWarning", i(v.endAirBreakWarning)},
        {"DecompressionWarning", i(v.decompressionWarning)},
        {"DefaultVent", i(v.defaultVent)},
        {"IdlePress", i(v.idlePress)},
        {"AmbientPressureLimit", IniFile::formatFloat(v.ambientPressureLimit)},
        {"AmbientPressureErrorThreshold", IniFile::formatFloat(v.ambientPressureErrorThreshold)},
        {"Printer", v.printer},
        {"Header1", v.header1},
        {"Header2", v.header2},
        {"Header3", v.header3},
        {"TextPrinterCharPerLine", i(v.textPrinterCharPerLine)},
        {"SN", v.sn},
        {"DODeviceName", v.doDeviceName},
        {"NIDeviceName", v.niDeviceName},
        {"FormType", v.formType},
        {"SystemType", std::to_string(v.systemType)},
        {"IO_System", std::to_string(v.ioSystem)},
        {"UseDCOKInput", b(v.useDCOKInput)},
        {"UseShutdownLogic", b(v.useShutdownLogic)},
        {"UseCheckList", b(v.useCheckList)},
        {"UseOxygenAI", b(v.useOxygenAI)},
        {"UseTemperatureAI", b(v.useTemperatureAI)},
        {"AirBreakAcknowledgementRequired", b(v.airBreakAcknowledgementRequired)},
    };
}

// The present text of each key (nothing when the file lacks it), read before a write that a
// failed commit must undo.
std::vector<std::pair<std::string, std::optional<std::string>>>
storedEntries(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& keys) {
    // ValueExists separates a missing key from one holding an empty text, so a restore can delete
    // keys that apply added rather than leave them empty.
    const IniFile ini(path);
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (const auto& [key, value] : keys) {
        if (ini.ValueExists(kConfigurationSection, key))
            out.emplace_back(key, ini.ReadString(kConfigurationSection, key, ""));
        else
            out.emplace_back(key, std::nullopt);
    }
    return out;
}

// Puts the keys back in two steps: first the keys that existed get their old text, then the keys
// that did not exist are deleted. Any exception is swallowed, because this runs on apply's error
// path and apply returns its own error message in every case.
void restoreEntries(const std::string& path,
                    const std::vector<std::pair<std::string, std::optional<std::string>>>& before) {
    try {
        IniFile ini(path);
        std::vector<std::pair<std::string, std::string>> present;
        for (const auto& [key, value] : before)
            if (value)
                present.emplace_back(key, *value);
        ini.WriteValues(kConfigurationSection, present);
        for (const auto& [key, value] : before)
            if (!value)
                ini.DeleteKey(kConfigurationSection, key);
    } catch (const std::exception&) {
        // The file could not be written in the first place, or no longer can be.
    }
}

} // namespace

// Checked in order: the built-in account or the calibration right gives Full, otherwise the user
// right gives Limited, and anyone else gets ReadOnly. A user holding only UserRight therefore gets
// Limited.
ConfigFileMode ConfigFileModeFor(const people::AccessFlags& rights, bool builtInAccount) {
    if (builtInAccount || rights.CalibrationRight)
        return ConfigFileMode::Full;
    if (rights.UserRight)
        return ConfigFileMode::Limited;
    return ConfigFileMode::ReadOnly;
}

// TemperatureInput and AirBreakAcknowledgement stay editable even in ReadOnly mode; the warning
// times, vent and idle percentages, ambient limits, characters per line and CheckList need Limited
// or Full; every other field needs Full.
bool FieldEditable(ConfigFileMode mode, ConfigField field) {
    switch (field) {
    case ConfigField::TemperatureInput:
    case ConfigField::AirBreakAcknowledgement:
        return true;
    case ConfigField::StartAirBreakWarning:
    case ConfigField::EndAirBreakWarning:
    case ConfigField::DecompressionWarning:
    case ConfigField::DefaultVent:
    case ConfigField::IdlePress:
    case ConfigField::AmbientLimit:
    case ConfigField::AmbientError:
    case ConfigField::TextPrinterCharPerLine:
    case ConfigField::CheckList:
        return mode != ConfigFileMode::ReadOnly;
    default:
        return mode == ConfigFileMode::Full;
    }
}

// Each screen area follows one right. Setting the cycle number needs the built-in account;
// resetting it is also allowed with the calibration right.
ConfigurationAccess ConfigurationAccessFor(const people::AccessFlags& rights, bool builtInAccount) {
    ConfigurationAccess a;
    a.inputOutput = rights.IORight;
    a.pidAlarm = rights.PIDAlarmRight;
    a.users = rights.UserRight;
    a.scales = rights.CalibrationRight;
    a.backup = rights.BackupRight;
    a.setCycleNumber = builtInAccount;
    a.resetCycleNumber = builtInAccount || rights.CalibrationRight;
    a.configFile = ConfigFileModeFor(rights, builtInAccount);
    return a;
}

// Fields without a number get {0, 0, 0}. For example, AmbientLimit accepts 0 to 5 and
// TextPrinterCharPerLine 24 to 200.
EditorRange FieldRange(ConfigField field) {
    switch (field) {
    case ConfigField::IoRefreshInterval:
        return {10, 2000, 0};
    case ConfigField::StartAirBreakWarning:
    case ConfigField::EndAirBreakWarning:
    case ConfigField::DecompressionWarning:
        return {0, 3600, 0};
    case ConfigField::DefaultVent:
    case ConfigField::IdlePress:
        return {0, 100, 0};
    case ConfigField::AmbientLimit:
        return {0, 5, 2};
    case ConfigField::AmbientError:
        return {0, 2, 2};
    case ConfigField::TextPrinterCharPerLine:
        return {24, 200, 0};
    case ConfigField::SystemType:
        return {0, 2, 0};
    case ConfigField::IoSystem:
        return {0, 6, 0};
    default:
        return {0, 0, 0};
    }
}

// The caption is looked up by the scale's stored number; any index outside 0 to kPressureUnitCount
// - 1 falls back to the first caption.
const char* PressureScaleCaption(PressureScale scale) {
    static const char* const captions[] = {"PSI", "kPa", "FSW", "MSW", "ATA", "BAR"};
    const int i = StoredPressureScale(scale);
    return i >= 0 && i < kPressureUnitCount ? captions[i] : captions[0];
}

ConfigurationModel::ConfigurationModel(store::TDataModules& dm, std::string configurationFile,
                                       RunningConfiguration& running)
    : dm_(dm), configurationFile_(std::move(configurationFile)), running_(running) {}

// file_ and fileLoaded_ both start from the given values. fileLoaded_ stays the baseline for
// permission checks until a file change is applied, while file_ takes each accepted edit. Every
// group starts clean.
void ConfigurationModel::load(const ConfigurationScreenValues& file,
                              const ConfigurationAccess& access) {
    access_ = access;
    file_ = fileLoaded_ = file;
    readDatabase();
    dirty_.fill(false);
}

std::vector<store::AlarmLimit> ConfigurationModel::readAlarms() {
    return ReadAlarmLimits(dm_.db());
}

// Rows are sorted by name without case, then by rowid. apply reads the rowids with the same ORDER
// BY and pairs them with this list by position, so the two queries must keep the same ordering. A
// NULL limit becomes kUnsetLimit.
std::vector<store::AlarmLimit> ReadAlarmLimits(store::Database& db) {
    std::vector<store::AlarmLimit> out;
    store::Statement st = db.prepare("SELECT AlarmName, WarningMinimum, EmergencyMinimum "
                                     "FROM Alarms ORDER BY AlarmName COLLATE NOCASE, rowid");
    while (st.step()) {
        store::AlarmLimit a;
        a.name = st.getText(0);
        a.warning = st.isNull(1) ? store::kUnsetLimit : st.getReal(1);
        a.emergency = st.isNull(2) ? store::kUnsetLimit : st.getReal(2);
        out.push_back(std::move(a));
    }
    return out;
}

// Everything except the alarms comes from the running engine settings rather than the database.
// The compression valve low limit is rounded to an integer, and any nonzero temperature scale
// becomes 1.
void ConfigurationModel::readDatabase() {
    const control::EngineSettings e = running_.engineSettings();
    pid_ = {e.VentP, e.VentI, e.VentD, e.CompP, e.CompI, e.CompD};
    smartValve_ = {e.PIDDeadBand, e.TimeRequirement, roundToInt(e.CompValveLowLimit),
                   e.SmartValveEnabled};
    pressureScale_ = e.PressureScale;
    timeScale_ = e.TimeScale;
    temperatureScale_ = running_.temperatureScale() == 0 ? 0 : 1;
    alarms_ = readAlarms();
}

// Apply is enabled while at least one group holds an unapplied change.
bool ConfigurationModel::applyEnabled() const {
    for (bool d : dirty_)
        if (d)
            return true;
    return false;
}

// Without the PID/alarm right, or when any of the six gains is outside its range, the call returns
// false and the cache is left as it was. Entering the same gains again returns true without
// marking, so on its own it does not enable Apply.
bool ConfigurationModel::setPid(const PidGains& g) {
    if (!access_.pidAlarm)
        return false;
    if (!within(kPropBandRange, g.ventP) || !within(kPropBandRange, g.compP) ||
        !within(kResetTimeRange, g.ventI) || !within(kResetTimeRange, g.compI) ||
        !within(kRateTimeRange, g.ventD) || !within(kRateTimeRange, g.compD))
        return false;
    if (!(g == pid_)) {
        pid_ = g;
        mark(ConfigGroup::Pid);
    }
    return true;
}

// The conditioning period and the compression low limit share the valve percent range; the checks
// and the marking follow the same pattern as setPid.
bool ConfigurationModel::setSmartValve(const SmartValveSettings& s) {
    if (!access_.pidAlarm)
        return false;
    if (!within(kDeadBandRange, s.deadBand) || !within(kValvePercentRange, s.conditioningPeriod) ||
        !within(kValvePercentRange, s.compressionLow))
        return false;
    if (!(s == smartValve_)) {
        smartValve_ = s;
        mark(ConfigGroup::SmartValve);
    }
    return true;
}

// Unchecking stores kUnsetLimit. Checking an unset limit starts it at 0, while checking one that
// is already set keeps its value. The group is marked even when nothing changed. An index outside
// the list is ignored.
void ConfigurationModel::setWarningChecked(int alarm, bool checked) {
    if (!access_.pidAlarm || alarm < 0 || alarm >= static_cast<int>(alarms_.size()))
        return;
    double& w = alarms_[static_cast<size_t>(alarm)].warning;
    if (!checked)
        w = store::kUnsetLimit;
    else if (w == store::kUnsetLimit)
        w = 0;
    mark(ConfigGroup::Alarms);
}

// Same handling as the warning checkbox, applied to the emergency limit.
void ConfigurationModel::setEmergencyChecked(int alarm, bool checked) {
    if (!access_.pidAlarm || alarm < 0 || alarm >= static_cast<int>(alarms_.size()))
        return;
    double& e = alarms_[static_cast<size_t>(alarm)].emergency;
    if (!checked)
        e = store::kUnsetLimit;
    else if (e == store::kUnsetLimit)
        e = 0;
    mark(ConfigGroup::Alarms);
}

// The index is checked before alarms_ is read. A value is refused while the limit is unchecked, so
// a limit must be checked before a number can be typed for it.
bool ConfigurationModel::setWarning(int alarm, double value) {
    if (!access_.pidAlarm || alarm < 0 || alarm >= static_cast<int>(alarms_.size()) ||
        !within(kAlarmLimitRange, value) ||
        alarms_[static_cast<size_t>(alarm)].warning == store::kUnsetLimit)
        return false;
    alarms_[static_cast<size_t>(alarm)].warning = value;
    mark(ConfigGroup::Alarms);
    return true;
}

bool ConfigurationModel::setEmergency(int alarm, double value) {
    if (!access_.pidAlarm || alarm < 0 || alarm >= static_cast<int>(alarms_.size()) ||
        !within(kAlarmLimitRange, value) ||
        alarms_[static_cast<size_t>(alarm)].emergency == store::kUnsetLimit)
        return false;
    alarms_[static_cast<size_t>(alarm)].emergency = value;
    mark(ConfigGroup::Alarms);
    return true;
}

// The "in use" scales are read from the running configuration, not from the cached choices, so the
// choose functions compare against what is actually running.
PressureScale ConfigurationModel::pressureScaleInUse() const {
    return running_.engineSettings().PressureScale;
}
int ConfigurationModel::temperatureScaleInUse() const {
    return running_.temperatureScale() == 0 ? 0 : 1;
}
int ConfigurationModel::timeScaleInUse() const {
    return running_.engineSettings().TimeScale;
}

// The cache always takes the choice, but the group is marked only when the choice differs from the
// running scale. Choosing the running scale again does not clear an earlier mark; apply then
// writes the running value once more.
void ConfigurationModel::choosePressureScale(PressureScale scale) {
    if (!access_.scales)
        return;
    pressureScale_ = scale;
    if (scale != pressureScaleInUse())
        mark(ConfigGroup::PressureScale);
}

// Any nonzero scale is stored as 1, matching the two values temperatureScaleInUse can return.
void ConfigurationModel::chooseTemperatureScale(int scale) {
    if (!access_.scales)
        return;
    temperatureScale_ = scale == 0 ? 0 : 1;
    if (temperatureScale_ != temperatureScaleInUse())
        mark(ConfigGroup::TemperatureScale);
}

// The time scale is normalised to 0 or 1 in the same way before it is compared with the running
// scale.
void ConfigurationModel::chooseTimeScale(int scale) {
    if (!access_.scales)
        return;
    timeScale_ = scale == 0 ? 0 : 1;
    if (timeScale_ != timeScaleInUse())
        mark(ConfigGroup::TimeDisplay);
}

// The first pass checks only fields that differ from the loaded file, so a user with limited
// rights can send back values they did not touch. One refused or out-of-range field rejects the
// whole set and leaves file_ as it was. The second pass compares with file_, so the group is
// marked only when something changed since the last accepted set.
ConfigurationModel::Result ConfigurationModel::setFile(const ConfigurationScreenValues& values) {
    for (ConfigField f : kAllFields) {
        if (sameFileValue(values, fileLoaded_, f))
            continue;
        if (!FieldEditable(access_.configFile, f))
            return {false, kApplyErrorTitle, "You are not allowed to change this setting", false};
        if (isNumberField(f) && !within(FieldRange(f), numberOf(values, f)))
            return {false, kApplyErrorTitle, kOutOfRangeText, false};
    }
    bool changed = false;
    for (ConfigField f : kAllFields)
        changed = changed || !sameFileValue(values, file_, f);
    file_ = values;
    if (changed)
        mark(ConfigGroup::ConfigFile);
    return {};
}

// Every key is written each time, whether or not it changed; a write error propagates to apply.
void ConfigurationModel::writeFile() {
    IniFile ini(configurationFile_);
    ini.WriteValues(kConfigurationSection, fileEntries(file_));
}

namespace {

// Reals are formatted the same way as the file values, so audit texts match what the file would
// show; other kinds use their own text.
std::string auditText(const store::SqlValue& v) {
    if (v.kind == store::SqlValue::Kind::Real)
        return IniFile::formatFloat(v.r);
    return v.asText();
}

// Each gain that changes is a row of its own, read from the table as it stands before the
// update: the trail shows what was really replaced.
void auditPidGains(store::Database& db, const PidGains& next) {
    // Reads the first row by rowid, which is the same row the update targets through MIN(rowid).
    // When the table is empty nothing is audited, and the update that follows finds no row and
    // throws.
    store::Statement st = db.prepare("SELECT Vent_P, Vent_I, Vent_D, Comp_P, Comp_I, Comp_D "
                                     "FROM PID_Configuration ORDER BY rowid LIMIT 1");
    if (!st.step())
        return;
    const double values[] = {next.ventP, next.ventI, next.ventD,
                             next.compP, next.compI, next.compD};
    const char* const names[] = {"Vent_P", "Vent_I", "Vent_D", "Comp_P", "Comp_I", "Comp_D"};
    // names, values and the SELECT columns share one order, so index i refers to the same gain in
    // all three.
    for (int i = 0; i < 6; ++i)
        store::AuditFieldOrRefuse(db, "Controller gains", names[i],
                                  IniFile::formatFloat(st.getReal(i)),
                                  IniFile::formatFloat(values[i]));
}

// Audits both limits of one alarm row, found by rowid, using the name stored in the table. If the
// row is gone, nothing is audited.
void auditAlarmLimit(store::Database& db, std::int64_t rowId, const store::AlarmLimit& next) {
    store::Statement st = db.prepare(
        "SELECT AlarmName, WarningMinimum, EmergencyMinimum FROM Alarms WHERE rowid = ?");
    st.bind(1, rowId);
    if (!st.step())
        return;
    const std::string name = st.getText(0);
    store::AuditFieldOrRefuse(db, "Alarm limits", name + ": warning",
                              IniFile::formatFloat(st.getReal(1)),
                              IniFile::formatFloat(next.warning));
    store::AuditFieldOrRefuse(db, "Alarm limits", name + ": emergency",
                              IniFile::formatFloat(st.getReal(2)),
                              IniFile::formatFloat(next.emergency));
}

} // namespace

// Does nothing when no group is marked. Any exception inside the try block (an SQL error, a
// refused audit, a failed file write) leaves the transaction uncommitted, keeps the running side
// and the marks unchanged so the user can retry or cancel, and returns the error text.
ConfigurationModel::Result ConfigurationModel::apply() {
    Result result;
    if (!applyEnabled())
        return result;
    store::Database& db = dm_.db();
    const bool fileDirty = dirty(ConfigGroup::ConfigFile);
    std::vector<std::pair<std::string, std::optional<std::string>>> fileBefore;
    // fileWritten is set before writeFile is called, so a write that fails partway still triggers
    // the restore.
    bool fileWritten = false;
    try {
        store::Transaction tx(db);
        if (dirty(ConfigGroup::Pid)) {
            auditPidGains(db, pid_);
            // The update must touch exactly one row; when it touches none, the whole apply is
            // abandoned.
            if (db.exec("UPDATE PID_Configuration SET Vent_P = ?, Vent_I = ?, Vent_D = ?, "
                        "Comp_P = ?, Comp_I = ?, Comp_D = ? WHERE rowid = (SELECT MIN(rowid) "
                        "FROM PID_Configuration)",
                        {pid_.ventP, pid_.ventI, pid_.ventD, pid_.compP, pid_.compI, pid_.compD}) !=
                1)
                throw store::SqlError("PID_Configuration holds no row");
        }
        // The rowids are read again with the ReadAlarmLimits ordering. A different row count
        // throws before any alarm is updated.
        if (dirty(ConfigGroup::Alarms)) {
            // Record by record in table order, as the cache was read.
            std::vector<std::int64_t> rowIds;
            store::Statement st =
                db.prepare("SELECT rowid FROM Alarms ORDER BY AlarmName COLLATE NOCASE, rowid");
            while (st.step())
                rowIds.push_back(st.getInt(0));
            if (rowIds.size() != alarms_.size())
                throw store::SqlError("The alarm table changed while it was being edited");
            for (size_t i = 0; i < rowIds.size(); ++i) {
                auditAlarmLimit(db, rowIds[i], alarms_[i]);
                db.exec(
                    "UPDATE Alarms SET WarningMinimum = ?, EmergencyMinimum = ? WHERE rowid = ?",
                    {alarms_[i].warning, alarms_[i].emergency, rowIds[i]});
            }
        }
        // Audits the column's current value against the new one and then updates the first row.
        // The column name is pasted into the SQL, and only the literal column names below are ever
        // passed. A NULL current value is audited as an empty text.
        const auto configurationRow = [&](const char* column, const store::SqlValue& value) {
            const std::string sql = std::string("UPDATE Configuration SET ") + column +
                                    " = ? WHERE rowid = (SELECT MIN(rowid) FROM Configuration)";
            const auto before = db.scalar(std::string("SELECT ") + column +
                                          " FROM Configuration ORDER BY rowid LIMIT 1");
            store::AuditFieldOrRefuse(db, "Configuration", column, before ? auditText(*before) : "",
                                      auditText(value));
            if (db.exec(sql, {value}) != 1)
                throw store::SqlError("Configuration holds no row");
        };
        if (dirty(ConfigGroup::TemperatureScale))
            configurationRow("Temperature_Scale", temperatureScale_);
        if (dirty(ConfigGroup::PressureScale))
            configurationRow("Pressure_Scale", StoredPressureScale(pressureScale_));
        if (dirty(ConfigGroup::TimeDisplay))
            configurationRow("Time_Scale", timeScale_);
        if (dirty(ConfigGroup::SmartValve)) {
            configurationRow("PIDDeadBand", smartValve_.deadBand);
            configurationRow("TimeRequirement", smartValve_.conditioningPeriod);
            configurationRow("CompValveLowLimit", smartValve_.compressionLow);
            configurationRow("SmartValveEnabled", smartValve_.enabled);
        }
        // The file last inside the transaction: a refused file write rolls the database back, and
        // a refused commit puts back the keys exactly as the file held them (a hand-edited value
        // the start-up reading replaced stays as it was written).
        if (fileDirty) {
            // The old texts serve two purposes: the audit entries below, and the undo if the
            // commit fails.
            fileBefore = storedEntries(configurationFile_, fileEntries(file_));
            // storedEntries keeps the keys' order, so the two lists pair up entry by entry.
            const auto entries = fileEntries(file_);
            // Bounded by both sizes, so a length mismatch cannot index past either list.
            for (size_t k = 0; k < entries.size() && k < fileBefore.size(); ++k) {
                const auto& was = fileBefore[k].second;
                store::AuditFieldOrRefuse(db, "Configuration file", entries[k].first,
                                          was ? *was : std::string(), entries[k].second);
            }
            fileWritten = true;
            writeFile();
        }
        tx.commit();
        store::SyncAuditMarker(db);
    } catch (const std::exception& e) {
        // The restore runs only when a file write was attempted; a failure before that point
        // leaves the file untouched.
        if (fileWritten)
            restoreEntries(configurationFile_, fileBefore);
        return {false, kApplyErrorTitle, std::string("The changes could not be saved: ") + e.what(),
                false};
    }

    // Committed: now the running side.
    control::EngineSettings e = running_.engineSettings();
    // The copy keeps the running values for every unmarked group, so only the applied groups
    // change in the running configuration.
    if (dirty(ConfigGroup::Pid)) {
        e.VentP = pid_.ventP;
        e.VentI = pid_.ventI;
        e.VentD = pid_.ventD;
        e.CompP = pid_.compP;
        e.CompI = pid_.compI;
        e.CompD = pid_.compD;
    }
    if (dirty(ConfigGroup::PressureScale)) {
        e.PressureScale = pressureScale_;
        // The ticket's unit label follows the new pressure scale.
        e.ticket.unitLabel = pressureUnit(pressureScale_).label;
    }
    if (dirty(ConfigGroup::TimeDisplay))
        e.TimeScale = timeScale_;
    if (dirty(ConfigGroup::SmartValve)) {
        e.PIDDeadBand = smartValve_.deadBand;
        e.TimeRequirement = smartValve_.conditioningPeriod;
        e.CompValveLowLimit = smartValve_.compressionLow;
        e.SmartValveEnabled = smartValve_.enabled;
    }
    // The limits first: the engine's deviation limit follows the monitor's.
    if (dirty(ConfigGroup::Alarms)) {
        // Only the deviation emergency limit is taken from this call; it has to be set in e before
        // setEngineSettings below.
        control::SafetySettings ignored;
        ApplyAlarmLimits(alarms_, ignored, &e.DeviationEmergencyLimit);
        running_.setAlarmLimits(alarms_);
    }
    // A single call passes all engine changes to the running configuration.
    running_.setEngineSettings(e);
    if (dirty(ConfigGroup::TemperatureScale))
        running_.setTemperatureScale(temperatureScale_);
    // File changes take effect only after a restart; the written values become the new baseline
    // for later permission checks.
    if (fileDirty) {
        fileLoaded_ = file_;
        result.restartNotice = true;
        result.title = kRestartTitle;
        result.text = kRestartText;
    }
    dirty_.fill(false);
    return result;
}

// Drops all edits: the file values return to the loaded ones, everything else is reread from the
// running configuration and the Alarms table, and the access rights stay as they were.
void ConfigurationModel::cancel() {
    file_ = fileLoaded_;
    readDatabase();
    dirty_.fill(false);
}

// For each of the six safety alarms, takes the first limit whose name exactly equals the stored
// alarm name. An alarm with no matching row keeps its earlier entry in safety. deviationEmergency
// may be null, in which case only safety is filled.
void ApplyAlarmLimits(const std::vector<store::AlarmLimit>& limits, control::SafetySettings& safety,
                      double* deviationEmergency) {
    const std::pair<control::SafetyAlarm, store::NamedAlarm> named[] = {
        {control::SafetyAlarm::PressureDeviation, store::NamedAlarm::PressureDeviation},
        {control::SafetyAlarm::ChamberTemperature, store::NamedAlarm::ChamberTemperature},
        {control::SafetyAlarm::SafeOxygenLowLevel, store::NamedAlarm::SafeOxygenLowLevel},
        {control::SafetyAlarm::SafeOxygenHighLevel, store::NamedAlarm::SafeOxygenHighLevel},
        {control::SafetyAlarm::SafeOxygenTreatmentLevel,
         store::NamedAlarm::SafeOxygenTreatmentLevel},
        {control::SafetyAlarm::SafeAirTreatmentO2Level, store::NamedAlarm::SafeAirTreatmentO2Level},
    };
    for (const auto& [alarm, stored] : named)
        for (const store::AlarmLimit& l : limits)
            if (l.name == store::AlarmName(stored)) {
                safety.limits[static_cast<size_t>(alarm)] = {l.warning, l.emergency};
                if (alarm == control::SafetyAlarm::PressureDeviation && deviationEmergency)
                    *deviationEmergency = l.emergency;
                break;
            }
}

} // namespace quorvel::app
