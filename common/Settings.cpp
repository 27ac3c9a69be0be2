#include "common/Settings.h"

#include "common/DiagnosticLog.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace quorvel {

namespace {

constexpr const char* C = kConfigurationSection;
// Folders in the program folder: a drive letter means nothing on this system.
constexpr const char* kWoundExpertInputWritten = "WoundCare/In";
constexpr const char* kWoundExpertOutputWritten = "WoundCare/Out";
constexpr const char* kWoundExpertInputDefault = "WoundCare/In/";
constexpr const char* kWoundExpertOutputDefault = "WoundCare/Out/";

// Counts read from the file are bounded so that a damaged value cannot make start-up loop for
// hours; real installations hold a handful of notes and languages.
constexpr int kMaxPremadeNotes = 1000;
constexpr int kMaxLanguages = 64;
constexpr int kMaxWarningSeconds = 3600;
constexpr int kMaxCharPerLine = 1000;
constexpr int kMaxIoSystem = 6; // the board types of the configuration screen

int lowByte(int v) {
    return static_cast<int>(static_cast<unsigned>(v) & 0xFFu);
}

// A spin-box value rounded to the nearest integer, ties to even.
int roundToInt(double v) {
    if (!std::isfinite(v))
        return 0;
    const double r = std::nearbyint(v);
    if (r >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (r <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(r);
}

// A number outside the range a setting can sensibly take gives the setting's default, and a
// note that says so: a refresh interval of 2^31 ms would stop the watchdog, an ambient
// threshold of 1e308 psi would end every run at the start of its decompression.
class RangedReader {
public:
    RangedReader(IniFile& ini, std::vector<std::string>& notes) : ini_(ini), notes_(notes) {}

    int integer(const char* section, const char* key, int def, int lo, int hi) {
        const std::string text = ini_.ReadString(section, key, "");
        const auto v = IniFile::parseInteger(text);
        if (v ? *v >= lo && *v <= hi : !looksNumeric(text))
            return v.value_or(def);
        note(section, key, text, std::to_string(lo), std::to_string(hi), std::to_string(def));
        return def;
    }
    double real(const char* section, const char* key, double def, double lo, double hi) {
        // A value that is no number at all already reads as the default; one that parses but
        // overflows (1e999) is out of range like any other.
        const std::string text = ini_.ReadString(section, key, "");
        const auto parsed = IniFile::parseFloat(text);
        if (parsed ? *parsed >= lo && *parsed <= hi : !looksNumeric(text))
            return parsed.value_or(def);
        note(section, key, text, IniFile::formatFloat(lo), IniFile::formatFloat(hi),
             IniFile::formatFloat(def));
        return def;
    }

private:
    // Text with a digit in it meant a number; an overflowing one is out of range, not absent.
    static bool looksNumeric(const std::string& text) {
        return text.find_first_of("0123456789") != std::string::npos;
    }
    void note(const char* section, const char* key, const std::string& value, const std::string& lo,
              const std::string& hi, const std::string& def) {
        std::string text = "Configuration.ini, [" + std::string(section) + "] " + key + "=" +
                           value + " is outside " + lo + ".." + hi + "; " + def + " is used";
        LogDiagnostic(LogLevel::Warning, text);
        notes_.push_back(std::move(text));
    }
    IniFile& ini_;
    std::vector<std::string>& notes_;
};

} // namespace

StartupSettings ReadStartupSettings(IniFile& ini) {
    StartupSettings s;
    RangedReader ranged(ini, s.notes);

    // 1. The obsolete smart-valve section goes at every start.
    ini.EraseSection(kSmartValveControlSection);

    // 2. Chamber model.
    s.systemType = static_cast<ChamberModel>(ranged.integer(C, "SystemType", 0, 0, 2));
    s.ventLow =
        s.systemType != ChamberModel::Standard ? ranged.integer(C, "Ventlow", 90, 1, 1000) : 90;

    // 3. General settings.
    s.currentLanguage =
        ranged.integer(kDictionaryInformationSection, "currentLanguage", 1, 0, kMaxLanguages - 1);
    s.printer = ini.ReadString(C, "Printer", "");
    s.sn = ini.ReadString(C, "SN", "");
    s.header1 = ini.ReadString(C, "Header1", "");
    s.header2 = ini.ReadString(C, "Header2", "");
    s.header3 = ini.ReadString(C, "Header3", "");
    s.ambientPressureLimit = ranged.real(C, "AmbientPressureLimit", 2.5, 0, 10);
    s.ambientPressureErrorThreshold = ranged.real(C, "AmbientPressureErrorThreshold", 0.2, 0, 2);
    s.defaultVent = ranged.integer(C, "DefaultVent", 10, 0, 100);
    s.startAirBreakWarning = ranged.integer(C, "StartAirBreakWarning", 30, 0, kMaxWarningSeconds);
    s.endAirBreakWarning = ranged.integer(C, "EndAirBreakWarning", 30, 0, kMaxWarningSeconds);
    s.decompressionWarning = ranged.integer(C, "DecompressionWarning", 120, 0, kMaxWarningSeconds);
    s.formType = ini.ReadString(C, "FormType", "");
    s.useDCOKInput = ini.ReadBool(C, "UseDCOKInput", false);
    s.useShutdownLogic = ini.ReadBool(C, "useShutdownLogic", false);
    s.useCheckList = ini.ReadBool(C, "useCheckList", false);
    s.useOxygenAI = ini.ReadBool(C, "UseOxygenAI", false);
    s.useTemperatureAI = ini.ReadBool(C, "UseTemperatureAI", false);
    s.showPTName = ini.ReadBool(C, "ShowPTName", false);
    s.ioRefreshInterval = ranged.integer(C, "IORefreshInterval", 500, 10, 2000);
    s.idlePress = ranged.integer(C, "IdlePress", 20, 0, 100);
    s.oxygenTreatmentLevelDelay =
        ranged.integer(C, "OxygenTreatmentLevelDelay", 5, 0, kMaxWarningSeconds);
    s.airTreatmentLevelDelay =
        ranged.integer(C, "AirTreatmentLevelDelay", 5, 0, kMaxWarningSeconds);
    s.checkDeviation = ini.ReadBool(C, "checkDeviation", false);
    s.orvikLiteBeginPressure = ranged.real(C, "OrvikLiteBeginPressure", 2.0, 0, 20);

    // The file keeps what it holds; only the value in use is raised to 24.
    const std::string perLine = ini.ReadStringOrCreate(C, "TextPrinterCharPerLine", "24");
    s.textPrinterCharPerLine = std::max(24, IniFile::parseInteger(perLine).value_or(24));
    if (s.textPrinterCharPerLine > kMaxCharPerLine) {
        s.notes.push_back("Configuration.ini, [Configuration] TextPrinterCharPerLine=" + perLine +
                          " is outside 24.." + std::to_string(kMaxCharPerLine) + "; 24 is used");
        LogDiagnostic(LogLevel::Warning, s.notes.back());
        s.textPrinterCharPerLine = 24;
    }

    if (!ini.ValueExists(C, "DisplayTreatmentPressureReached"))
        ini.WriteBool(C, "DisplayTreatmentPressureReached", false);
    s.displayTreatmentPressureReached = ini.ReadBool(C, "DisplayTreatmentPressureReached", false);

    const int notes =
        std::clamp(ini.ReadInteger(kPremadeNotesSection, "Count", 0), 0, kMaxPremadeNotes);
    for (int n = 1; n <= notes; ++n)
        s.premadeNotes.push_back(ini.ReadString(kPremadeNotesSection, std::to_string(n), ""));

    s.airBreakAcknowledgementRequired =
        ini.ReadIntegerOrCreate(C, "AirBreakAcknowledgementRequired", 0) != 0;

    // 4. The vent opening outside automatic control stays within 10..60 %.
    s.defaultVent = std::clamp(s.defaultVent, 10, 60);

    // 5. Remote monitor link.
    s.ostrelPI = ini.ReadBool(C, "OSTRELPI", true);
    s.ostrelDR = ini.ReadBool(C, "OSTRELDR", true);
    if (s.ostrelDR)
        s.comPort = ranged.integer(C, "ComPort", 0, 0, 255);

    // 6. Languages.
    s.languageCount = ini.ReadInteger(kDictionaryInformationSection, "languageCount", 1);
    const int languages = std::clamp(s.languageCount, 0, kMaxLanguages);
    for (int i = 0; i < languages; ++i) {
        LanguageEntry e;
        e.index = i;
        e.name = ini.ReadString(kLanguagesSection, std::to_string(i), "");
        if (!e.name.empty())
            e.keyboard = ini.ReadString(e.name, "Keyboard", "");
        s.languages.push_back(std::move(e));
    }

    // 7. Board selection. The older key is converted once; the new key is written before the
    // old one goes, so an interruption between the two cannot lose the board choice.
    const int useKeithley = ini.ReadInteger(C, "UseKeithley", -1);
    if (lowByte(useKeithley) != 255) {
        s.ioSystem = useKeithley != 0 ? 1 : 2;
        ini.WriteInteger(C, "IO_System", s.ioSystem);
        ini.DeleteKey(C, "UseKeithley");
    } else {
        // -1: no board chosen yet (a new site for a real chamber).
        s.ioSystem = ranged.integer(C, "IO_System", -1, -1, kMaxIoSystem);
    }
    s.niDeviceName = ini.ReadString(C, "NIDeviceName", "");
    s.doDeviceName = ini.ReadString(C, "DODeviceName", "");
    s.advantechDeviceID = ini.ReadInteger(C, "AdvantechDeviceID", -1);
    if (lowByte(s.advantechDeviceID) == 255) {
        ini.WriteInteger(C, "AdvantechDeviceID", 0);
        s.advantechDeviceID = 0;
    } else if (s.advantechDeviceID < 0 || s.advantechDeviceID > 254) {
        s.advantechDeviceID = ranged.integer(C, "AdvantechDeviceID", 0, 0, 254);
    }

    // 8. Wound-care interface.
    if (!ini.SectionExists(kWoundExpertSection)) {
        ini.WriteBool(kWoundExpertSection, "Enabled", false);
        ini.WriteBool(kWoundExpertSection, "PDFReportEnabled", false);
        ini.WriteString(kWoundExpertSection, "InputDirectory", kWoundExpertInputWritten);
        ini.WriteString(kWoundExpertSection, "OutputDirectory", kWoundExpertOutputWritten);
    } else if (ini.ReadBool(kWoundExpertSection, "Enabled", false)) {
        if (!ini.ValueExists(kWoundExpertSection, "PDFReportEnabled"))
            ini.WriteBool(kWoundExpertSection, "PDFReportEnabled", false);
        if (!ini.ValueExists(kWoundExpertSection, "UseSecondsPrecision"))
            ini.WriteBool(kWoundExpertSection, "UseSecondsPrecision", false);
        s.woundExpertEnabled = true;
        s.outputDirectory =
            ini.ReadString(kWoundExpertSection, "OutputDirectory", kWoundExpertOutputDefault);
        s.pdfReportEnabled = ini.ReadBool(kWoundExpertSection, "PDFReportEnabled", false);
        s.useSecondsPrecision = ini.ReadBool(kWoundExpertSection, "UseSecondsPrecision", false);
        s.inputDirectory =
            ini.ReadString(kWoundExpertSection, "InputDirectory", kWoundExpertInputDefault);
    }

    // 9. Diagnostic logs.
    s.stateLoggerEnabled = ini.ReadBool(kLoggerSection, "StateLoggerEnabled", false);
    s.ioLoggerEnabled = ini.ReadBool(kLoggerSection, "IOLoggerEnabled", false);

    // Platform: how the machine is switched off.
    s.shutdownCommand = ini.ReadString(C, "ShutdownCommand", kDefaultShutdownCommand);
    return s;
}

void WriteConfigurationSettings(IniFile& ini, const ConfigurationScreenValues& v) {
    ini.WriteInteger(C, "IORefreshInterval", roundToInt(v.ioRefreshInterval));
    ini.WriteInteger(C, "StartAirBreakWarning", roundToInt(v.startAirBreakWarning));
    ini.WriteInteger(C, "EndAirBreakWarning", roundToInt(v.endAirBreakWarning));
    ini.WriteInteger(C, "DecompressionWarning", roundToInt(v.decompressionWarning));
    ini.WriteInteger(C, "DefaultVent", roundToInt(v.defaultVent));
    ini.WriteInteger(C, "IdlePress", roundToInt(v.idlePress));
    ini.WriteFloat(C, "AmbientPressureLimit", v.ambientPressureLimit);
    ini.WriteFloat(C, "AmbientPressureErrorThreshold", v.ambientPressureErrorThreshold);
    ini.WriteString(C, "Printer", v.printer);
    ini.WriteString(C, "Header1", v.header1);
    ini.WriteString(C, "Header2", v.header2);
    ini.WriteString(C, "Header3", v.header3);
    ini.WriteInteger(C, "TextPrinterCharPerLine", roundToInt(v.textPrinterCharPerLine));
    ini.WriteString(C, "SN", v.sn);
    ini.WriteString(C, "DODeviceName", v.doDeviceName);
    ini.WriteString(C, "NIDeviceName", v.niDeviceName);
    ini.WriteString(C, "FormType", v.formType);
    ini.WriteInteger(C, "SystemType", v.systemType);
    ini.WriteInteger(C, "IO_System", v.ioSystem);
    ini.WriteBool(C, "UseDCOKInput", v.useDCOKInput);
    ini.WriteBool(C, "UseShutdownLogic", v.useShutdownLogic);
    ini.WriteBool(C, "UseCheckList", v.useCheckList);
    ini.WriteBool(C, "UseOxygenAI", v.useOxygenAI);
    ini.WriteBool(C, "UseTemperatureAI", v.useTemperatureAI);
    ini.WriteBool(C, "AirBreakAcknowledgementRequired", v.airBreakAcknowledgementRequired);
}

ConfigurationScreenValues ConfigurationScreenValuesFrom(const StartupSettings& s) {
    ConfigurationScreenValues v;
    v.ioRefreshInterval = s.ioRefreshInterval;
    v.startAirBreakWarning = s.startAirBreakWarning;
    v.endAirBreakWarning = s.endAirBreakWarning;
    v.decompressionWarning = s.decompressionWarning;
    v.defaultVent = s.defaultVent;
    v.idlePress = s.idlePress;
    v.ambientPressureLimit = s.ambientPressureLimit;
    v.ambientPressureErrorThreshold = s.ambientPressureErrorThreshold;
    v.printer = s.printer;
    v.header1 = s.header1;
    v.header2 = s.header2;
    v.header3 = s.header3;
    v.textPrinterCharPerLine = s.textPrinterCharPerLine;
    v.sn = s.sn;
    v.doDeviceName = s.doDeviceName;
    v.niDeviceName = s.niDeviceName;
    v.formType = s.formType;
    v.systemType = static_cast<int>(s.systemType);
    v.ioSystem = s.ioSystem;
    v.useDCOKInput = s.useDCOKInput;
    v.useShutdownLogic = s.useShutdownLogic;
    v.useCheckList = s.useCheckList;
    v.useOxygenAI = s.useOxygenAI;
    v.useTemperatureAI = s.useTemperatureAI;
    v.airBreakAcknowledgementRequired = s.airBreakAcknowledgementRequired;
    return v;
}

} // namespace quorvel
