/*
 * Tests the configuration screen's model against a demo site's database, its Configuration.ini and
 * a recording fake of the running side. The model is loaded from start-up values with a
 * rights-derived access set. Edits go through setters that check ranges and mark groups dirty, and
 * apply() then writes the database, the file and the running settings together. A failure at any
 * of these steps leaves all three as they were and keeps the edits pending. Other cases check
 * cancel, the rights rules for tabs and the file tab, and the cycle-number reset with its backup.
 * The last cases check compact-and-repair.
 */
#include "app/ConfigurationModel.h"
#include "app/CycleNumber.h"
#include "app/NewSite.h"
#include "app/RunSettings.h"
#include "app/SiteStartup.h"
#include "common/IniFile.h"
#include "common/Units.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace quorvel;
using namespace quorvel::app;
using quorvel::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The clock's fixed time also names the reset's backup folder, with the seconds written unpadded.
const DateTime kNow{2026, 12, 13, 18, 30, 5, 0};

// Records what apply() hands to the running side and counts engine updates, so a failed apply can
// be shown to have sent nothing.
class FakeRunning : public RunningConfiguration {
public:
    control::EngineSettings engineSettings() const override { return engine; }
    void setEngineSettings(const control::EngineSettings& s) override {
        engine = s;
        ++engineUpdates;
    }
    int temperatureScale() const override { return temperature; }
    void setTemperatureScale(int s) override { temperature = s; }
    void setAlarmLimits(const std::vector<store::AlarmLimit>& l) override { limits = l; }
    bool runInProgress() const override { return run; }

    control::EngineSettings engine;
    int temperature = 0;
    std::vector<store::AlarmLimit> limits;
    int engineUpdates = 0;
    bool run = false;
};

// Builds access flags from a raw rights word. 0xFFFF is used in SetUp to grant every right.
people::AccessFlags rightsOf(int word) {
    return people::AccessFlags::FromWord(word);
}

// A demo site opened as the console opens it, with the running side taken from it.
class ConfigurationModelTest : public ::testing::Test {
public:
    // The demo site is made once per suite and copied per test, as in the calibration tests.
    static void SetUpTestSuite() {
        templateDir_ = new TempDir;
        CreateSite(templateDir_->file("site"), NewSiteOptions{true});
    }
    static void TearDownTestSuite() {
        delete templateDir_;
        templateDir_ = nullptr;
    }
    // Opens the copied site and takes the running engine settings from it. The model is then
    // loaded with all rights and as built-in, so every editor is open unless a test reloads it.
    void SetUp() override {
        fs::copy(templateDir_->file("site"), site(), fs::copy_options::recursive);
        SiteStartupResult r = OpenSite(site(), dm, clock);
        ASSERT_TRUE(r.ok()) << r.message;
        startup = r.settings;
        running.engine = LoadRunSettings(startup, dm).engine;
        model.load(ConfigurationScreenValuesFrom(startup),
                   ConfigurationAccessFor(rightsOf(0xFFFF), true));
    }
    std::string site() const { return dir.file("site"); }
    std::string ini() const { return site() + "/Configuration.ini"; }
    double real(const std::string& sql) { return db().scalar(sql)->asReal(); }
    store::Database& db() { return dm.db(); }
    // Returns the alarm's position in the model's list, or -1 when no alarm has that name.
    int alarmIndex(const char* name) {
        for (size_t i = 0; i < model.alarms().size(); ++i)
            if (model.alarms()[i].name == name)
                return static_cast<int>(i);
        return -1;
    }

    static TempDir* templateDir_;
    TempDir dir;
    ManualClock clock{kNow};
    store::TDataModules dm{dir.file("site")};
    StartupSettings startup;
    FakeRunning running;
    // Declared after dm and running, so both exist when the model stores them. The ini path
    // matches ini().
    ConfigurationModel model{dm, dir.file("site") + "/Configuration.ini", running};
};
TempDir* ConfigurationModelTest::templateDir_ = nullptr;

// Touches every group: PID gains, smart valve, alarm limits, the three unit scales and the file.
// The loop confirms all kConfigGroupCount groups are dirty before one apply.
TEST_F(ConfigurationModelTest, ApplyStoresEveryDirtyGroupAndReachesTheRunningSide) {
    EXPECT_FALSE(model.applyEnabled());
    PidGains g = model.pid();
    g.ventP = 1500.5;
    g.compI = 0.125;
    g.compD = 0.0005;
    ASSERT_TRUE(model.setPid(g));
    ASSERT_TRUE(model.setSmartValve({2.5, 45, 12, true}));
    const int temp = alarmIndex("Chamber Temperature");
    ASSERT_GE(temp, 0);
    model.setWarningChecked(temp, false); // unset: -9999999
    model.setEmergencyChecked(temp, true);
    ASSERT_TRUE(model.setEmergency(temp, 104.5));
    model.chooseTemperatureScale(1);
    model.choosePressureScale(kKpa);
    model.chooseTimeScale(1);
    ConfigurationScreenValues f = model.file();
    f.decompressionWarning = 240;
    f.printer = "Ticket";
    ASSERT_TRUE(model.setFile(f).ok);
    for (int gi = 0; gi < kConfigGroupCount; ++gi)
        EXPECT_TRUE(model.dirty(static_cast<ConfigGroup>(gi))) << gi;

    // A successful apply clears every pending edit and returns a restart notice titled for the
    // configuration file.
    const ConfigurationModel::Result r = model.apply();
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_TRUE(r.restartNotice);
    EXPECT_EQ(r.title, "Configuration File");
    EXPECT_FALSE(model.applyEnabled());

    EXPECT_DOUBLE_EQ(real("SELECT Vent_P FROM PID_Configuration"), 1500.5);
    EXPECT_DOUBLE_EQ(real("SELECT Comp_I FROM PID_Configuration"), 0.125);
    EXPECT_DOUBLE_EQ(real("SELECT Comp_D FROM PID_Configuration"), 0.0005);
    EXPECT_DOUBLE_EQ(real("SELECT WarningMinimum FROM Alarms WHERE AlarmName = "
                          "'Chamber Temperature'"),
                     -9999999);
    EXPECT_DOUBLE_EQ(real("SELECT EmergencyMinimum FROM Alarms WHERE AlarmName = "
                          "'Chamber Temperature'"),
                     104.5);
    // Smart valve {2.5, 45, 12, true} comes back as dead band 2.5, time requirement 45, low limit
    // 12.0 and enabled 1. kKpa is stored as 1, as are the temperature and time scales.
    EXPECT_EQ(db().scalar("SELECT Pressure_Scale || ',' || Temperature_Scale || ',' || Time_Scale "
                          "|| ',' || PIDDeadBand || ',' || TimeRequirement || ',' || "
                          "CompValveLowLimit || ',' || SmartValveEnabled FROM Configuration")
                  ->asText(),
              "1,1,1,2.5,45,12.0,1");
    IniFile file(ini());
    EXPECT_EQ(file.ReadInteger("Configuration", "DecompressionWarning", 0), 240);
    EXPECT_EQ(file.ReadString("Configuration", "Printer", ""), "Ticket");

    // The same values must reach the fake running side, including the alarm list in the model's
    // order.
    EXPECT_DOUBLE_EQ(running.engine.VentP, 1500.5);
    EXPECT_DOUBLE_EQ(running.engine.CompI, 0.125);
    EXPECT_EQ(running.engine.PressureScale, kKpa);
    EXPECT_EQ(running.engine.TimeScale, 1);
    EXPECT_TRUE(running.engine.SmartValveEnabled);
    EXPECT_DOUBLE_EQ(running.engine.CompValveLowLimit, 12);
    EXPECT_EQ(running.temperature, 1);
    ASSERT_EQ(running.limits.size(), model.alarms().size());
    EXPECT_DOUBLE_EQ(running.limits[static_cast<size_t>(temp)].warning, -9999999);
}

// A database that refuses a write, or a configuration file that cannot be written, leaves the
// database, the file and the running values as they were; the edits stay pending.
// A damaged Configuration row must not leave the run without a unit: it runs in psi.
TEST_F(ConfigurationModelTest, AStoredPressureScaleOutsideTheTableRunsInPsi) {
    db().exec("UPDATE Configuration SET Pressure_Scale = 9");
    const control::EngineSettings e = LoadRunSettings(startup, dm).engine;
    EXPECT_EQ(e.PressureScale, kPsi);
    EXPECT_EQ(e.ticket.unitLabel, "psi");
}

// Each case rebuilds the fixture from the template, so the trigger or folder from the previous
// case is gone. Edits go to the PID, pressure-scale, smart-valve and file groups, so apply has to
// write both the database and the file.
TEST_F(ConfigurationModelTest, ARefusedWriteLeavesEverythingAsItWas) {
    struct Case {
        const char* name;
        std::function<void(ConfigurationModelTest&)> breakIt;
    };
    const Case cases[] = {
        {"database refuses the Configuration row",
         [](ConfigurationModelTest& t) {
             t.db().exec("CREATE TRIGGER refuse BEFORE UPDATE ON Configuration BEGIN SELECT "
                         "RAISE(ABORT, 'refused'); END");
         }},
        {"configuration file cannot be written",
         [](ConfigurationModelTest& t) {
             fs::remove(t.ini());
             fs::create_directory(t.ini()); // a folder where the file should be
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The database is closed before the site folder is removed and copied again by SetUp.
        TearDown();
        dm.CloseDatabase();
        fs::remove_all(site());
        SetUp();
        const double ventP = real("SELECT Vent_P FROM PID_Configuration");
        const control::EngineSettings before = running.engine;
        PidGains g = model.pid();
        g.ventP = ventP + 100;
        ASSERT_TRUE(model.setPid(g));
        model.choosePressureScale(kBar); // the demo site shows ata
        ASSERT_TRUE(model.setSmartValve({1, 20, 7, true}));
        ConfigurationScreenValues f = model.file();
        f.header1 = "New heading";
        ASSERT_TRUE(model.setFile(f).ok);
        c.breakIt(*this);

        const ConfigurationModel::Result r = model.apply();
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.text.empty());
        EXPECT_DOUBLE_EQ(real("SELECT Vent_P FROM PID_Configuration"), ventP);
        EXPECT_EQ(db().scalar("SELECT Pressure_Scale FROM Configuration")->asInt(),
                  StoredPressureScale(before.PressureScale));
        // Zero updates shows that the running side was not touched, not merely given back its old
        // values.
        EXPECT_EQ(running.engineUpdates, 0);
        EXPECT_DOUBLE_EQ(running.engine.VentP, before.VentP);
        EXPECT_EQ(running.engine.PressureScale, before.PressureScale);
        // In the folder case no file exists to read, so the heading check applies only when a
        // regular file is there.
        if (fs::is_regular_file(ini())) {
            EXPECT_NE(IniFile(ini()).ReadString("Configuration", "Header1", ""), "New heading");
        }
        EXPECT_TRUE(model.applyEnabled());
        EXPECT_TRUE(model.dirty(ConfigGroup::Pid));
        fs::remove_all(ini());
    }
}

// Cancel reloads the limits from storage. Choosing the scales already in use again marks nothing
// dirty, while a different pressure unit does.
TEST_F(ConfigurationModelTest, CancelReadsTheAlarmLimitsBackAndChoosingTheUnitInUseChangesNothing) {
    const auto stored = model.alarms();
    model.setWarningChecked(0, false);
    model.setEmergencyChecked(1, false);
    EXPECT_TRUE(model.dirty(ConfigGroup::Alarms));
    model.cancel();
    ASSERT_EQ(model.alarms().size(), stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(model.alarms()[i].warning, stored[i].warning) << i;
        EXPECT_EQ(model.alarms()[i].emergency, stored[i].emergency) << i;
    }
    EXPECT_FALSE(model.applyEnabled());

    // The units in use chosen again: nothing to apply.
    model.choosePressureScale(running.engine.PressureScale);
    // 0 matches the fake's starting temperature scale.
    model.chooseTemperatureScale(0);
    model.chooseTimeScale(running.engine.TimeScale);
    EXPECT_FALSE(model.applyEnabled());
    model.choosePressureScale(running.engine.PressureScale == kPsi ? kAta : kPsi);
    EXPECT_TRUE(model.dirty(ConfigGroup::PressureScale));
}

// Cancel puts every group back to what is stored, so that a later Apply of one unrelated change
// writes nothing of what was cancelled (the board choice among it).
TEST_F(ConfigurationModelTest, CancelPutsEveryGroupBackAndALaterApplyWritesOnlyItsOwnChange) {
    const ConfigurationScreenValues stored = model.file();
    const PidGains pid = model.pid();
    const SmartValveSettings valve = model.smartValve();
    const PressureScale scale = model.pressureScale();
    ConfigurationScreenValues f = stored;
    f.ioSystem = 2; // "National Instruments"
    f.header1 = "Cancelled heading";
    ASSERT_TRUE(model.setFile(f).ok);
    PidGains g = pid;
    g.compP += 10;
    ASSERT_TRUE(model.setPid(g));
    ASSERT_TRUE(model.setSmartValve({3, 40, 9, !valve.enabled}));
    model.choosePressureScale(scale == kPsi ? kAta : kPsi);
    // Flips the time scale between 0 and 1.
    model.chooseTimeScale(1 - model.timeScale());
    model.cancel();

    EXPECT_FALSE(model.applyEnabled());
    EXPECT_EQ(model.file().ioSystem, stored.ioSystem);
    EXPECT_EQ(model.file().header1, stored.header1);
    EXPECT_EQ(model.pid(), pid);
    EXPECT_EQ(model.smartValve(), valve);
    EXPECT_EQ(model.pressureScale(), scale);
    EXPECT_EQ(model.timeScale(), running.engine.TimeScale);

    // One unrelated file change is applied after the cancel. The ini must keep the stored
    // IO_System and heading, not the cancelled ones.
    f = model.file();
    f.airBreakAcknowledgementRequired = !f.airBreakAcknowledgementRequired;
    ASSERT_TRUE(model.setFile(f).ok);
    ASSERT_TRUE(model.apply().ok);
    EXPECT_EQ(IniFile(ini()).ReadInteger("Configuration", "IO_System", -1), stored.ioSystem);
    EXPECT_NE(IniFile(ini()).ReadString("Configuration", "Header1", ""), "Cancelled heading");
    EXPECT_EQ(model.storedFile().airBreakAcknowledgementRequired,
              f.airBreakAcknowledgementRequired);
}

// A failed commit leaves the file exactly as it was written, hand-edited values the start-up
// replaced and keys it lacked included, not as the screen showed it.
TEST_F(ConfigurationModelTest, AFailedCommitPutsTheFileBackAsItWasWritten) {
    {
        // What the start-up read as DefaultVent 10 (the lowest it uses) and an empty Header2.
        IniFile edit(ini());
        // The file is edited directly, and the block ends the editor's lifetime before the model
        // works on the same file.
        edit.WriteString("Configuration", "DefaultVent", "5");
        edit.DeleteKey("Configuration", "Header2");
    }
    ConfigurationScreenValues f = model.file();
    f.header1 = "New heading";
    ASSERT_TRUE(model.setFile(f).ok);
    PidGains g = model.pid();
    g.ventP += 1;
    ASSERT_TRUE(model.setPid(g));
    // The commit itself fails, after the file was written: a deferred constraint broken by the
    // PID row's update.
    db().exec("PRAGMA foreign_keys = ON");
    db().exec("CREATE TABLE Parent (Id INTEGER PRIMARY KEY)");
    db().exec("CREATE TABLE Child (ParentId INTEGER REFERENCES Parent(Id) DEFERRABLE INITIALLY "
              "DEFERRED)");
    db().exec("CREATE TRIGGER breakCommit AFTER UPDATE ON PID_Configuration BEGIN INSERT INTO "
              "Child VALUES (99); END");

    EXPECT_FALSE(model.apply().ok);
    const IniFile after(ini());
    EXPECT_EQ(after.ReadString("Configuration", "DefaultVent", ""), "5");
    EXPECT_FALSE(after.ValueExists("Configuration", "Header2"));
    EXPECT_NE(after.ReadString("Configuration", "Header1", ""), "New heading");
    // No Child row survives, so the whole transaction was rolled back.
    EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM Child")->asInt(), 0);
}

// An unchecked limit refuses edits. Checking it again starts it at 0, and -1, 1e8 and NaN are
// refused, leaving the last accepted 99.5.
TEST_F(ConfigurationModelTest, AlarmLimitEditsFollowTheirCheckBoxes) {
    const int i = alarmIndex("Chamber Temperature");
    model.setWarningChecked(i, false);
    EXPECT_FALSE(model.setWarning(i, 50)) << "an unset limit has no editor";
    model.setWarningChecked(i, true);
    EXPECT_EQ(model.alarms()[static_cast<size_t>(i)].warning, 0);
    EXPECT_TRUE(model.setWarning(i, 99.5));
    EXPECT_FALSE(model.setWarning(i, -1));
    EXPECT_FALSE(model.setWarning(i, 1e8));
    EXPECT_FALSE(model.setWarning(i, std::nan("")));
    EXPECT_EQ(model.alarms()[static_cast<size_t>(i)].warning, 99.5);
}

TEST_F(ConfigurationModelTest, EditorsRefuseValuesOutsideTheirRanges) {
    const PidGains ok = model.pid();
    struct Case {
        const char* name;
        PidGains g;
    };
    // Copies the valid gains and applies one change, so each case breaks exactly one range.
    auto with = [&](auto change) {
        PidGains g = ok;
        change(g);
        return g;
    };
    const Case cases[] = {
        {"prop band 0", with([](PidGains& g) { g.ventP = 0; })},
        {"prop band above 10000", with([](PidGains& g) { g.compP = 10000.1; })},
        {"reset time above 10", with([](PidGains& g) { g.ventI = 11; })},
        {"rate time above 1", with([](PidGains& g) { g.compD = 1.5; })},
        {"not a number", with([](PidGains& g) { g.ventD = std::nan(""); })},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(model.setPid(c.g)) << c.name;
        EXPECT_EQ(model.pid(), ok) << c.name;
    }
    // Smart valve values 101 in the first field and 150 in the third are each refused.
    EXPECT_FALSE(model.setSmartValve({101, 30, 5, false}));
    EXPECT_FALSE(model.setSmartValve({1, 30, 150, false}));
    EXPECT_FALSE(model.applyEnabled());
}

// The "Config. File" tab by rights: who may change which setting.
TEST_F(ConfigurationModelTest, TheConfigurationFileTabFollowsTheRights) {
    struct Case {
        const char* name;
        int rights;
        bool builtIn;
        ConfigFileMode mode;
        bool warningTimes, ioSystem, deviceNames, checkList, temperatureToggle;
    };
    const Case cases[] = {
        {"built-in", 0, true, ConfigFileMode::Full, true, true, true, true, true},
        {"calibration", people::kCalibrationRight, false, ConfigFileMode::Full, true, true, true,
         true, true},
        {"user right only", people::kUserRight, false, ConfigFileMode::Limited, true, false, false,
         true, true},
        {"no right", people::kOpenRunRight, false, ConfigFileMode::ReadOnly, false, false, false,
         false, true},
    };
    // tryChange reloads the model after every attempt, so an accepted change cannot affect the
    // next attempt. The temperature toggle is allowed even in read-only mode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigurationAccess a = ConfigurationAccessFor(rightsOf(c.rights), c.builtIn);
        EXPECT_EQ(a.configFile, c.mode);
        model.load(ConfigurationScreenValuesFrom(startup), a);
        auto tryChange = [&](auto change) {
            ConfigurationScreenValues f = model.file();
            change(f);
            const bool ok = model.setFile(f).ok;
            model.load(ConfigurationScreenValuesFrom(startup), a);
            return ok;
        };
        EXPECT_EQ(tryChange([](auto& f) { f.startAirBreakWarning = 45; }), c.warningTimes);
        EXPECT_EQ(tryChange([](auto& f) { f.ioSystem = 2; }), c.ioSystem);
        EXPECT_EQ(tryChange([](auto& f) { f.niDeviceName = "Dev9"; }), c.deviceNames);
        EXPECT_EQ(tryChange([](auto& f) { f.useCheckList = !f.useCheckList; }), c.checkList);
        EXPECT_EQ(tryChange([](auto& f) { f.useTemperatureAI = !f.useTemperatureAI; }),
                  c.temperatureToggle);
    }
    // Numbers outside what the next start accepts are refused.
    model.load(ConfigurationScreenValuesFrom(startup), ConfigurationAccessFor(rightsOf(0), true));
    ConfigurationScreenValues f = model.file();
    f.ambientPressureLimit = 5.5;
    EXPECT_FALSE(model.setFile(f).ok);
    f = model.file();
    f.ioRefreshInterval = 5;
    EXPECT_FALSE(model.setFile(f).ok);
    EXPECT_FALSE(model.applyEnabled());
}

// Calibration opens input/output, scales and cycle reset. PID/alarm, users and backup each follow
// their own right. Only the built-in account may set the cycle number.
TEST_F(ConfigurationModelTest, TabsFollowTheRights) {
    using namespace people;
    const ConfigurationAccess none = ConfigurationAccessFor(rightsOf(0), false);
    EXPECT_FALSE(none.inputOutput || none.pidAlarm || none.users || none.scales || none.backup ||
                 none.setCycleNumber || none.resetCycleNumber);
    const ConfigurationAccess cal = ConfigurationAccessFor(rightsOf(kCalibrationRight), false);
    EXPECT_TRUE(cal.inputOutput && cal.scales && cal.resetCycleNumber);
    EXPECT_FALSE(cal.pidAlarm || cal.users || cal.setCycleNumber);
    const ConfigurationAccess other =
        ConfigurationAccessFor(rightsOf(kPIDAlarmRight | kUserRight | kBackupRight), false);
    EXPECT_TRUE(other.pidAlarm && other.users && other.backup);
    EXPECT_FALSE(other.inputOutput || other.scales || other.resetCycleNumber);
    EXPECT_TRUE(ConfigurationAccessFor(rightsOf(0), true).setCycleNumber);
}

// Reset destroys every treatment record: it needs the right, backs up first, and keeps backups.
TEST_F(ConfigurationModelTest, ResetCycleNumberBacksUpFirstAndKeepsTheBackups) {
    // Three runs, each with a PTGV row, give the reset something to delete and the backup
    // something to hold.
    for (int run = 1; run <= 3; ++run) {
        db().exec("INSERT INTO Runs (RunNumber) VALUES (?)", {run});
        db().exec("INSERT INTO PTGV (RunNumber, Time) VALUES (?, '00:00:05')", {run});
    }
    ASSERT_TRUE(SetCycleNumber(db(), 3));
    EXPECT_FALSE(SetCycleNumber(db(), -1));
    fs::create_directories(site() + "/RunData");
    std::ofstream(site() + "/RunData/3.txt") << "run 3";
    fs::create_directories(site() + "/BackUp");
    std::ofstream(site() + "/BackUp/keep.txt") << "older backup";

    // The user right alone is refused before anything is deleted, so all three runs remain.
    const auto noRight = ConfigurationAccessFor(rightsOf(people::kUserRight), false);
    ResetOutcome refused = ResetCycleNumber(dm, noRight, TimeStampOf(clock));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(RunCount(db()), 3);

    const auto allowed = ConfigurationAccessFor(rightsOf(people::kCalibrationRight), false);
    // The reset removes runs, PTGV rows and the RunData folder and zeroes the cycle number. It
    // leaves earlier backups and places its own folder under BackUp, named from the clock.
    ResetOutcome r = ResetCycleNumber(dm, allowed, TimeStampOf(clock));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.runsDeleted, 3);
    EXPECT_EQ(RunCount(db()), 0);
    EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM PTGV")->asInt(), 0);
    EXPECT_EQ(CycleNumber(db()), 0);
    EXPECT_FALSE(fs::exists(site() + "/RunData"));
    EXPECT_TRUE(fs::exists(site() + "/BackUp/keep.txt"));
    EXPECT_EQ(fs::path(r.backupFolder).parent_path(), fs::path(site() + "/BackUp"));
    EXPECT_EQ(fs::path(r.backupFolder).filename(), "before-reset-2026-12-13-18.30.5");

    // The backup holds the runs and their run data.
    store::Database copy;
    // The backup database opens with the site's own key and still counts the three runs.
    copy.open(r.backupFolder + "/ostrel.mdb", LoadSecrets(site()).databaseKey);
    EXPECT_EQ(RunCount(copy), 3);
    EXPECT_TRUE(fs::exists(r.backupFolder + "/RunData/3.txt"));
}

TEST_F(ConfigurationModelTest, ResetDeletesNothingWhenTheBackupFails) {
    db().exec("INSERT INTO Runs (RunNumber) VALUES (1)");
    std::ofstream(site() + "/Backup") << "a file where the backup folder goes";
    // Built-in rights allow the reset, so the refusal can only come from the failed backup. The
    // run must survive.
    ResetOutcome r =
        ResetCycleNumber(dm, ConfigurationAccessFor(rightsOf(0), true), TimeStampOf(clock));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kResetBackupFailed);
    EXPECT_EQ(RunCount(db()), 1);
}

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(ConfigurationModelTest, CompactAndRepairChecksRebuildsAndReopens) {
    // 200 rows of 500 characters are inserted and the table is dropped, leaving free pages that
    // compaction can reclaim.
    db().exec("CREATE TABLE Scratch (x TEXT)");
    for (int i = 0; i < 200; ++i)
        db().exec("INSERT INTO Scratch VALUES (?)", {std::string(500, 'x')});
    db().exec("DROP TABLE Scratch");
    const auto sizeBefore = fs::file_size(dm.ownDatabasePath());
    const std::string key = LoadSecrets(site()).databaseKey;

    // Compaction must reopen the database, shrink the file, keep a copy aside and keep the Alarms
    // rows.
    store::CompactOutcome r = CompactAndRepairDatabase(dm, key, clock);
    ASSERT_TRUE(r.ok) << r.detail;
    EXPECT_TRUE(r.reopened);
    EXPECT_TRUE(dm.IsConnected());
    EXPECT_LT(fs::file_size(dm.ownDatabasePath()), sizeBefore);
    EXPECT_TRUE(fs::exists(r.copyAside));
    EXPECT_GE(db().scalar("SELECT COUNT(*) FROM Alarms")->asInt(), 6);
}

TEST_F(ConfigurationModelTest, CompactAndRepairChangesNothingWhenTheCheckFails) {
    db().exec("CREATE TABLE Scratch (x TEXT)");
    // 50 rows of 900 characters make the file larger than 40000 bytes, so the damaged region below
    // lies inside it.
    for (int i = 0; i < 50; ++i)
        db().exec("INSERT INTO Scratch VALUES (?)", {std::string(900, 'y')});
    const std::string path = dm.ownDatabasePath();
    const std::string key = LoadSecrets(site()).databaseKey;
    // Closed first, so the bytes are changed on disk while nothing holds the file open.
    dm.CloseDatabase();
    // Damage a page in the middle of the file.
    std::string bytes = bytesOf(path);
    ASSERT_GT(bytes.size(), 40000u);
    // Flips bits in 64 bytes starting 8192 bytes before the end of the file.
    for (size_t i = bytes.size() - 8192; i < bytes.size() - 8192 + 64; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    dm.OpenDatabase(key);

    store::CompactOutcome r = CompactAndRepairDatabase(dm, key, clock);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.detail.empty());
    // A failed check must leave the file byte-for-byte as damaged, and the copy set aside must
    // hold the same bytes.
    EXPECT_EQ(bytesOf(path), bytes) << "a failed check must not rebuild the file";
    EXPECT_EQ(bytesOf(r.copyAside), bytes);
}

} // namespace
