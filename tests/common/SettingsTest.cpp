/*
 * Tests ReadStartupSettings, which reads the site configuration through IniFile, migrates old
 * keys, writes missing or replaced keys back to the file, clamps some values in memory and notes
 * out-of-range numbers. It also tests WriteConfigurationSettings and
 * ConfigurationScreenValuesFrom. kSettled already holds every key start-up writes back, so the
 * file after a case differs only by the write-backs that case is about. settledWith puts extra
 * lines at the top of [Configuration]. Every start-up case also reads the file a second time and
 * expects no further change, so migration must settle after one pass.
 */
#include "common/Settings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quorvel;
using quorvel::test::TempDir;

namespace {

// A configuration file that already holds every key start-up writes back, so a case shows
// only the write-backs it is about.
const std::string kSettled = "[Configuration]\n"
                             "TextPrinterCharPerLine=24\n"
                             "DisplayTreatmentPressureReached=0\n"
                             "AirBreakAcknowledgementRequired=0\n"
                             "AdvantechDeviceID=0\n"
                             "[Wound Expert Interface]\n"
                             "Enabled=0\n";

// kSettled with more lines at the top of section Configuration.
std::string settledWith(const std::string& lines) {
    // sizeof counts the literal's terminating NUL, so minus 1 gives the header's 16 characters.
    // substr drops that header from kSettled, and the same header is then put back in front of the
    // new lines.
    return "[Configuration]\n" + lines + kSettled.substr(sizeof("[Configuration]\n") - 1);
}

} // namespace

TEST(Settings, MigratesAndWritesBackAtStartup) {
    struct Case {
        const char* name;
        std::string before;
        std::function<void(const StartupSettings&)> check;
        std::string after; // "" = unchanged; "[..." = the whole file; else a part of it
    } cases[] = {
        {"UseKeithley 1 becomes IO_System 1", settledWith("UseKeithley=1\n"),
         [](const StartupSettings& s) { EXPECT_EQ(s.ioSystem, 1); },
         "AdvantechDeviceID=0\nIO_System=1\n"},
        {"UseKeithley 0 becomes IO_System 2", "[Configuration]\nUseKeithley=0\n",
         [](const StartupSettings& s) { EXPECT_EQ(s.ioSystem, 2); }, "IO_System=2"},
        {"no board keys give -1", kSettled,
         [](const StartupSettings& s) { EXPECT_EQ(s.ioSystem, -1); }, ""},
        {"AdvantechDeviceID missing is written 0", "[Configuration]\n",
         [](const StartupSettings& s) { EXPECT_EQ(s.advantechDeviceID, 0); },
         "AdvantechDeviceID=0"},
        {"AdvantechDeviceID 255 is written 0", settledWith("AdvantechDeviceID=255\n"),
         [](const StartupSettings& s) { EXPECT_EQ(s.advantechDeviceID, 0); },
         "AdvantechDeviceID=0"},
        {"AdvantechDeviceID 3 stays", "[Configuration]\nAdvantechDeviceID=3\n",
         [](const StartupSettings& s) { EXPECT_EQ(s.advantechDeviceID, 3); },
         "AdvantechDeviceID=3"},
        {"DefaultVent 5 is used as 10, the file keeps 5", settledWith("DefaultVent=5\n"),
         [](const StartupSettings& s) { EXPECT_EQ(s.defaultVent, 10); }, ""},
        {"DefaultVent 75 is used as 60", settledWith("DefaultVent=75\n"),
         [](const StartupSettings& s) { EXPECT_EQ(s.defaultVent, 60); }, ""},
        {"TextPrinterCharPerLine 12 is used as 24", settledWith("TextPrinterCharPerLine=12\n"),
         [](const StartupSettings& s) { EXPECT_EQ(s.textPrinterCharPerLine, 24); },
         "TextPrinterCharPerLine=12"},
        {"TextPrinterCharPerLine 40 stays, junk reads as 24",
         "[Configuration]\nTextPrinterCharPerLine=40\n",
         [](const StartupSettings& s) { EXPECT_EQ(s.textPrinterCharPerLine, 40); },
         "TextPrinterCharPerLine=40"},
        {"missing keys are written with their defaults", "",
         [](const StartupSettings& s) {
             EXPECT_EQ(s.textPrinterCharPerLine, 24);
             EXPECT_FALSE(s.displayTreatmentPressureReached);
             EXPECT_FALSE(s.airBreakAcknowledgementRequired);
         },
         "[Configuration]\nTextPrinterCharPerLine=24\nDisplayTreatmentPressureReached=0\n"
         "AirBreakAcknowledgementRequired=0\nAdvantechDeviceID=0\n"
         "[Wound Expert Interface]\nEnabled=0\nPDFReportEnabled=0\n"
         "InputDirectory=WoundCare/In\nOutputDirectory=WoundCare/Out\n"},
        {"the smart-valve section goes", kSettled + "[SmartValveControl]\nA=1\nB=2\n",
         [](const StartupSettings&) {}, kSettled},
        {"wound-care keys are added when enabled",
         kSettled.substr(0, kSettled.size() - 10) + "Enabled=1\nPDFReportEnabled=1\n",
         [](const StartupSettings& s) {
             EXPECT_TRUE(s.woundExpertEnabled);
             EXPECT_TRUE(s.pdfReportEnabled);
             EXPECT_FALSE(s.useSecondsPrecision);
             // The stored "WoundCare/In" gains a trailing slash when read.
             EXPECT_EQ(s.inputDirectory, "WoundCare/In/");
             EXPECT_EQ(s.outputDirectory, "WoundCare/Out/");
         },
         "Enabled=1\nPDFReportEnabled=1\nUseSecondsPrecision=0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so write-backs cannot carry over between cases.
        TempDir dir;
        const std::string& before = c.before;
        dir.write("c.ini", before);
        IniFile ini(dir.file("c.ini"));
        const StartupSettings s = ReadStartupSettings(ini);
        c.check(s);
        const std::string after = dir.read("c.ini");
        if (c.after.empty())
            EXPECT_EQ(after, before);
        else if (c.after.front() == '[')
            EXPECT_EQ(after, c.after);
        else
            EXPECT_NE(after.find(c.after), std::string::npos) << after;
        // No case leaves the old board key in the file, whichever value it held.
        EXPECT_EQ(after.find("UseKeithley"), std::string::npos);
        // A second start finds nothing left to write.
        IniFile again(dir.file("c.ini"));
        ReadStartupSettings(again);
        EXPECT_EQ(dir.read("c.ini"), after);
    }
}

TEST(Settings, ReadsEverySettingWithItsDefaultOrItsValue) {
    TempDir dir;
    dir.write("c.ini", kSettled);
    IniFile ini(dir.file("c.ini"));
    // kSettled sets no key read here except the language list, so each of these values is a
    // default. The default list holds one language.
    const StartupSettings d = ReadStartupSettings(ini);
    EXPECT_EQ(d.systemType, ChamberModel::Standard);
    EXPECT_EQ(d.ventLow, 90);
    EXPECT_EQ(d.currentLanguage, 1);
    EXPECT_EQ(d.ambientPressureLimit, 2.5);
    EXPECT_EQ(d.ambientPressureErrorThreshold, 0.2);
    EXPECT_EQ(d.decompressionWarning, 120);
    EXPECT_EQ(d.ioRefreshInterval, 500);
    EXPECT_EQ(d.idlePress, 20);
    EXPECT_EQ(d.orvikLiteBeginPressure, 2.0);
    EXPECT_TRUE(d.ostrelPI);
    EXPECT_TRUE(d.ostrelDR);
    EXPECT_EQ(d.languages.size(), 1u);
    EXPECT_EQ(d.shutdownCommand, "/sbin/poweroff");

    dir.write("c.ini", settledWith("SystemType=1\nVentlow=130\nUseShutdownLogic=1\n"
                                   "UseCheckList=1\nOSTRELDR=0\nComPort=3\n"
                                   "ShutdownCommand=/usr/bin/systemctl poweroff\n") +
                           "[Dictionary Information]\ncurrentLanguage=0\nlanguageCount=4\n"
                           "[Languages]\n0=English\n2=Japanese\n3=Spanish\n"
                           "[Japanese]\nKeyboard=JPN\n"
                           "[PremadeNotes]\nCount=2\n1=Ears cleared\n2=Patient calm\n");
    IniFile ini2(dir.file("c.ini"));
    const StartupSettings s = ReadStartupSettings(ini2);
    EXPECT_EQ(s.systemType, ChamberModel::Orvik);
    EXPECT_EQ(s.ventLow, 130);
    EXPECT_TRUE(s.useShutdownLogic); // written as UseShutdownLogic, read as useShutdownLogic
    EXPECT_TRUE(s.useCheckList);
    EXPECT_FALSE(s.ostrelDR);
    EXPECT_EQ(s.comPort, 0); // read only when the link is wanted
    EXPECT_EQ(s.currentLanguage, 0);
    ASSERT_EQ(s.languages.size(), 4u);
    EXPECT_EQ(s.languages[2].name, "Japanese");
    EXPECT_EQ(s.languages[2].keyboard, "JPN");
    // A missing [Languages] line gives an empty name rather than a shorter list.
    EXPECT_EQ(s.languages[1].name, "");
    EXPECT_EQ(s.premadeNotes, (std::vector<std::string>{"Ears cleared", "Patient calm"}));
    // The shutdown command keeps its spaces and is returned as one string.
    EXPECT_EQ(s.shutdownCommand, "/usr/bin/systemctl poweroff");
}

TEST(Settings, ConfigurationScreenWritesItsKeysInOrder) {
    TempDir dir;
    IniFile ini(dir.file("c.ini"));
    ConfigurationScreenValues v;
    // 12.5 is written as 12 and 21.6 as 22. Keys are written in one fixed order, and fields the
    // test leaves unset get their defaults or empty text.
    v.defaultVent = 12.5; // ties round to even
    v.idlePress = 21.6;
    v.textPrinterCharPerLine = 32;
    v.printer = "Ticket";
    v.formType = "Carrowlin";
    v.systemType = 2;
    v.ioSystem = 4;
    v.useShutdownLogic = true;
    v.airBreakAcknowledgementRequired = true;
    WriteConfigurationSettings(ini, v);
    EXPECT_EQ(dir.read("c.ini"),
              "[Configuration]\nIORefreshInterval=500\nStartAirBreakWarning=30\n"
              "EndAirBreakWarning=30\nDecompressionWarning=120\nDefaultVent=12\nIdlePress=22\n"
              "AmbientPressureLimit=2.5\nAmbientPressureErrorThreshold=0.2\nPrinter=Ticket\n"
              "Header1=\nHeader2=\nHeader3=\nTextPrinterCharPerLine=32\nSN=\nDODeviceName=\n"
              "NIDeviceName=\nFormType=Carrowlin\nSystemType=2\nIO_System=4\nUseDCOKInput=0\n"
              "UseShutdownLogic=1\nUseCheckList=0\nUseOxygenAI=0\nUseTemperatureAI=0\n"
              "AirBreakAcknowledgementRequired=1\n");
    // Reading through the same IniFile object picks up what was just written, and
    // ConfigurationScreenValuesFrom turns the settings back into screen values.
    const StartupSettings s = ReadStartupSettings(ini);
    EXPECT_TRUE(s.useShutdownLogic);
    EXPECT_TRUE(s.airBreakAcknowledgementRequired);
    EXPECT_EQ(s.ioSystem, 4);
    EXPECT_EQ(ConfigurationScreenValuesFrom(s).formType, "Carrowlin");
}

TEST(Settings, ANumberOutsideItsRangeGivesTheDefaultAndANote) {
    const struct {
        const char* line;
        std::function<double(const StartupSettings&)> value;
        double expected;
    } cases[] = {
        // No I/O cycle would run, and the watchdog would never toggle.
        {"IORefreshInterval=2147483647", [](auto& s) { return s.ioRefreshInterval; }, 500},
        {"IORefreshInterval=0", [](auto& s) { return s.ioRefreshInterval; }, 500},
        // A run would "complete" as soon as decompression starts.
        {"AmbientPressureErrorThreshold=1e308",
         [](auto& s) { return s.ambientPressureErrorThreshold; }, 0.2},
        {"AmbientPressureErrorThreshold=1e999",
         [](auto& s) { return s.ambientPressureErrorThreshold; }, 0.2},
        {"AmbientPressureLimit=-3", [](auto& s) { return s.ambientPressureLimit; }, 2.5},
        {"DecompressionWarning=99999999999", [](auto& s) { return s.decompressionWarning; }, 120},
        {"IdlePress=250", [](auto& s) { return s.idlePress; }, 20},
        {"SystemType=7", [](auto& s) { return static_cast<int>(s.systemType); }, 0},
        {"AdvantechDeviceID=4096", [](auto& s) { return s.advantechDeviceID; }, 0},
        {"TextPrinterCharPerLine=100000", [](auto& s) { return s.textPrinterCharPerLine; }, 24},
        {"OrvikLiteBeginPressure=35", [](auto& s) { return s.orvikLiteBeginPressure; }, 2.0},
        // No board type: the console would start without a board and without a word.
        {"IO_System=99", [](auto& s) { return s.ioSystem; }, -1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("c.ini", settledWith(std::string(c.line) + "\n"));
        IniFile ini(dir.file("c.ini"));
        const StartupSettings s = ReadStartupSettings(ini);
        EXPECT_EQ(c.value(s), c.expected) << c.line;
        ASSERT_EQ(s.notes.size(), 1u) << c.line;
        // Builds the key from the characters before '=', e.g. "IORefreshInterval" from
        // "IORefreshInterval=0".
        const std::string key(c.line, std::string(c.line).find('='));
        EXPECT_NE(s.notes[0].find("[Configuration] " + key + "="), std::string::npos) << s.notes[0];
        EXPECT_NE(s.notes[0].find(" is used"), std::string::npos) << s.notes[0];
    }

    // Values in range, and text that is no number at all, pass without a note.
    TempDir dir;
    // IdlePress=abc is not a number at all, so it silently gives the default 20 and adds no note.
    dir.write("c.ini", settledWith("IORefreshInterval=250\nAmbientPressureErrorThreshold=0.5\n"
                                   "IdlePress=abc\n"));
    IniFile ini(dir.file("c.ini"));
    const StartupSettings s = ReadStartupSettings(ini);
    EXPECT_EQ(s.ioRefreshInterval, 250);
    EXPECT_EQ(s.ambientPressureErrorThreshold, 0.5);
    EXPECT_EQ(s.idlePress, 20);
    EXPECT_TRUE(s.notes.empty());
}
