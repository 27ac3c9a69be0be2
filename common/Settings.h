// The per-installation settings read from the configuration file at start-up, and the writer
// the configuration screen uses. Changes to the file take effect at the next start.
#pragma once

#include "common/ChamberModel.h"
#include "common/IniFile.h"

#include <string>
#include <vector>

namespace quorvel {

// Section names of the configuration file.
inline constexpr const char* kConfigurationSection = "Configuration";
inline constexpr const char* kLoggerSection = "Logger";
inline constexpr const char* kWoundExpertSection = "Wound Expert Interface";
inline constexpr const char* kDictionaryInformationSection = "Dictionary Information";
inline constexpr const char* kLanguagesSection = "Languages";
inline constexpr const char* kPremadeNotesSection = "PremadeNotes";
inline constexpr const char* kSmartValveControlSection = "SmartValveControl";

// The command that switches the machine off, run without a shell (words split at blanks).
inline constexpr const char* kDefaultShutdownCommand = "/sbin/poweroff";

struct LanguageEntry {
    int index = 0;        // position of the language's column in the dictionary
    std::string name;     // as shown in the Language menu and naming the language's section
    std::string keyboard; // keyboard layout abbreviation of that section ("ENU")
};

struct StartupSettings {
    ChamberModel systemType = ChamberModel::Standard;
    int ventLow = 90;

    // Dictionary Information.
    int currentLanguage = 1;
    int languageCount = 1;
    // Every language index from 0 to languageCount - 1, index 1 included (the Language menu
    // leaves index 1 out).
    std::vector<LanguageEntry> languages;

    // Ticket printer and headings.
    std::string printer;
    std::string sn;
    std::string header1, header2, header3;
    int textPrinterCharPerLine = 24; // never below 24 in memory

    double ambientPressureLimit = 2.5;          // psi
    double ambientPressureErrorThreshold = 0.2; // psi
    int defaultVent = 10;                       // percent, limited to 10..60 in memory
    int startAirBreakWarning = 30;              // seconds
    int endAirBreakWarning = 30;                // seconds
    int decompressionWarning = 120;             // seconds
    std::string formType;

    bool useDCOKInput = false;
    bool useShutdownLogic = false;
    bool useCheckList = false;
    bool useOxygenAI = false;
    bool useTemperatureAI = false;
    bool showPTName = false;

    int ioRefreshInterval = 500; // milliseconds
    int idlePress = 20;          // percent
    int oxygenTreatmentLevelDelay = 5;
    int airTreatmentLevelDelay = 5;
    bool checkDeviation = false;
    double orvikLiteBeginPressure = 2.0; // psi
    bool displayTreatmentPressureReached = false;
    bool airBreakAcknowledgementRequired = false;
    std::vector<std::string> premadeNotes;

    // Remote monitor link.
    bool ostrelPI = true;
    bool ostrelDR = true;
    int comPort = 0;

    // Acquisition board.
    int ioSystem = -1;
    std::string niDeviceName;
    std::string doDeviceName;
    int advantechDeviceID = 0;

    // Wound-care interface; the other fields matter only when enabled.
    bool woundExpertEnabled = false;
    bool pdfReportEnabled = false;
    bool useSecondsPrecision = false;
    std::string inputDirectory;
    std::string outputDirectory;

    // Diagnostic logs.
    bool stateLoggerEnabled = false;
    bool ioLoggerEnabled = false;

    std::string shutdownCommand = kDefaultShutdownCommand;

    // One line per number found outside its setting's range and replaced by the default; each
    // is also written to the program's log (standard error) as it is found.
    std::vector<std::string> notes;
};

// The start-up reading with its write-backs and migrations, in the established order:
// the obsolete smart-valve section is erased, `UseKeithley` becomes `IO_System`, a missing or
// 255 `AdvantechDeviceID` is written as 0, missing `TextPrinterCharPerLine`,
// `DisplayTreatmentPressureReached`, `AirBreakAcknowledgementRequired` and wound-care keys are
// written with their defaults. Throws IniWriteError when a write-back fails.
StartupSettings ReadStartupSettings(IniFile& ini);

// What the configuration screen holds when "Apply" or "OK" is pressed. The whole-number
// settings come from spin boxes and are rounded when written.
struct ConfigurationScreenValues {
    double ioRefreshInterval = 500;
    double startAirBreakWarning = 30;
    double endAirBreakWarning = 30;
    double decompressionWarning = 120;
    double defaultVent = 10;
    double idlePress = 20;
    double ambientPressureLimit = 2.5;
    double ambientPressureErrorThreshold = 0.2;
    std::string printer;
    std::string header1, header2, header3;
    double textPrinterCharPerLine = 24;
    std::string sn;
    std::string doDeviceName;
    std::string niDeviceName;
    std::string formType;
    int systemType = 0;
    int ioSystem = -1;
    bool useDCOKInput = false;
    bool useShutdownLogic = false;
    bool useCheckList = false;
    bool useOxygenAI = false;
    bool useTemperatureAI = false;
    bool airBreakAcknowledgementRequired = false;
};

// Writes every key of the configuration screen to section `Configuration`, in the established
// order. Throws IniWriteError on the first refused write.
void WriteConfigurationSettings(IniFile& ini, const ConfigurationScreenValues& values);

// The values the configuration screen starts from, taken from the start-up settings.
ConfigurationScreenValues ConfigurationScreenValuesFrom(const StartupSettings& s);

} // namespace quorvel
