// The configuration screen and its service screens over a demo site's console: the tabs by
// rights, Apply reaching the controllers and the database, the I/O screens driving the simulated
// board. With QUORVEL_SHOTS set to a folder, pictures of every tab and screen are saved there
// (also in Spanish, with stand-in words).
#include "UiTestSupport.h"
#include "app/CycleNumber.h"
#include "app/NewSite.h"
#include "app/SiteStartup.h"
#include "app/StationConfiguration.h"
#include "common/SitePaths.h"
#include "common/Units.h"
#include "control/ControllerTuning.h"
#include "io/ChannelScaling.h"
#include "people/PasswordHash.h"
#include "people/Users.h"
#include "support/TempDir.h"
#include "ui/configuration/IoServiceForms.h"
#include "ui/configuration/TF_ConfigurationForm.h"
#include "ui/configuration/TF_CycleNumber.h"
#include "ui/configuration/TF_TuneControllersForm.h"
#include "ui/configuration/TF_VentilationForm.h"
#include "ui/run/RunConsole.h"
#include "ui/session/ConsoleQuestions.h"
#include "ui/session/TF_UserDialog.h"
#include "ui/shell/ConsoleShell.h"
#include "ui/shell/LedIndicator.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_LoginForm.h"
#include "ui/shell/TF_MainControlForm.h"
#include "ui/shell/TerminationSignals.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace quorvel::ui {
namespace {

using people::AccessFlags;

// Saves a picture of w to the folder named by QUORVEL_SHOTS, and does nothing when that is unset
// or empty. It shows and raises the widget, then runs the event loop ten times with 20 ms pauses
// (about 200 ms) so layout and painting settle before grab(). name is joined to the folder with
// "/".
void shot(QWidget* w, const char* name) {
    const char* dir = std::getenv("QUORVEL_SHOTS");
    if (!dir || !*dir)
        return;
    w->show();
    w->raise();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    w->grab().save(QString("%1/%2").arg(dir, name));
}

// Builds a demo site and its running console in a TempDir for each test. CreateSite writes the
// site folder and OpenSite opens it on the manual clock. The I/O system, questions, RunConsole,
// user list and running configuration are then created in that order, because each takes
// references to the ones before. ctx bundles them for every configuration screen, and its callback
// installs a new flow table on the live station.
class ConfigurationFormTest : public ::testing::Test, public test::UiFixture {
protected:
    ConfigurationFormTest() {
        CreateSite(folder, {true});
        site = OpenSite(folder, dm, clock);
        std::string error;
        RunConsole::Site s{folder, dm, clock, site.settings, false, {}};
        auto io = RunConsole::CreateIoSystem(s, error);
        // EXPECT rather than ASSERT: an ASSERT would only leave the constructor early and leave
        // the later members unset.
        EXPECT_TRUE(io) << error;
        // Questions are asked over the main control form and timed by the manual clock, with
        // pressure shown in psi on a 0 to 50 scale.
        questions = std::make_unique<ConsoleQuestions>(
            ConsoleQuestions::Context{[this]() -> store::Database& { return dm.db(); },
                                      [] { return profiles::MakeDisplayScale(kPsi, 0, 50); },
                                      90,
                                      {},
                                      nullptr,
                                      &form,
                                      &clock});
        console = std::make_unique<RunConsole>(s, std::move(io), form, *questions, false);
        // The built-in accounts come from the site's secrets; logIn(-1) depends on the demo
        // account being among them.
        users = std::make_unique<people::Users>(
            dm.db(),
            people::BuiltInAccounts{site.secrets.serviceUser, site.secrets.databaseKey,
                                    site.secrets.demoUser, site.secrets.demoSite},
            true);
        // The configuration the configuration screen treats as the one running, taken from the
        // console's station.
        running = std::make_unique<app::StationConfiguration>(console->station());
        ctx = std::make_unique<ConfigurationContext>(ConfigurationContext{
            dm, *users, *running, console->io(), console->station().chamber(), console->engine(),
            clock, SitePaths(folder).configurationFile(), site.secrets.databaseKey,
            ConfigurationScreenValuesFrom(site.settings), site.settings.systemType,
            static_cast<double>(site.settings.defaultVent),
            [this](const control::FlowTable& t) { console->station().setFlowTable(t); }});
    }
    // The hooks are static. Resetting them here keeps lambdas that capture one test's locals from
    // being called in the next test.
    ~ConfigurationFormTest() override {
        TF_ConfigurationForm::setServiceScreenHook(nullptr);
        TF_ConfigurationForm::setBackupFolderHook(nullptr);
        TF_AnalogInputsForm::setCalibrationHook(nullptr);
        TF_AnalogOutputsForm::setCalibrationHook(nullptr);
    }
    // Logs a user with these rights in (the demo site's built-in account for -1).
    void logIn(int rights) {
        // -1 logs in the built-in demo account, whose password is its own user name.
        if (rights < 0) {
            ASSERT_EQ(users->Login(site.secrets.demoUser, site.secrets.demoUser).outcome,
                      people::LoginOutcome::Accepted);
            return;
        }
        // Hashed once for all calls. Each rights value gets its own user "U<rights>", e.g. 8 gives
        // "U8". The user is inserted only when missing, so logging in twice with the same rights
        // in one test adds no second row.
        static const std::string hash = people::HashPassword("PW");
        const std::string name = "U" + std::to_string(rights);
        dm.db().exec("INSERT INTO UserInfo (UserName, Password, Name, Surname, AccessRight) "
                     "SELECT ?, ?, 'Test', 'User', ? WHERE NOT EXISTS "
                     "(SELECT 1 FROM UserInfo WHERE UserName = ?)",
                     {name, hash, rights, name});
        ASSERT_EQ(users->Login(name, "PW").outcome, people::LoginOutcome::Accepted);
    }
    // Records a failure naming the missing child and returns nullptr to the caller.
    template <class T> T* child(QWidget& w, const char* name) {
        T* c = w.findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Dereferences the scalar result, so the query must yield a value.
    double real(const std::string& sql) { return dm.db().scalar(sql)->asReal(); }

    // The order of these members matters. dir must exist before folder names a path in it, and dm
    // is built on folder. Destruction runs in reverse, so ctx goes first and the console goes
    // before the form it refers to.
    quorvel::test::TempDir dir;
    std::string folder = dir.file("site");
    // A fixed clock, so time stamps such as the name of the reset backup folder are known in
    // advance.
    ManualClock clock{DateTime{2026, 12, 13, 9, 0, 0, 0}};
    store::TDataModules dm{folder};
    SiteStartupResult site;
    TF_MainControlForm form;
    std::unique_ptr<ConsoleQuestions> questions;
    std::unique_ptr<RunConsole> console;
    std::unique_ptr<people::Users> users;
    std::unique_ptr<app::StationConfiguration> running;
    std::unique_ptr<ConfigurationContext> ctx;
};

TEST_F(ConfigurationFormTest, TabsAndControlsFollowTheRights) {
    struct Case {
        const char* name;
        int rights;
        bool io, pid, users, scales;
        bool ioSystemEnabled, warningTimesEnabled, temperatureToggleEnabled;
    };
    using namespace people;
    // Each row gives the visibility of the I/O, PID, Users and Scales tabs, then whether the I/O
    // system choice, the warning times and the temperature toggle are enabled. The built-in
    // account gets everything, and the temperature toggle is enabled in every case.
    const Case cases[] = {
        {"built-in", -1, true, true, true, true, true, true, true},
        {"nothing", kOpenRunRight, false, false, false, false, false, false, true},
        {"user right", kUserRight, false, false, true, false, false, true, true},
        {"calibration", kCalibrationRight, true, false, false, true, true, true, true},
        {"PID and alarms", kPIDAlarmRight, false, true, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case logs in before building its form, so prepare() reads that user's rights.
        logIn(c.rights);
        TF_ConfigurationForm f(*ctx);
        f.prepare();
        EXPECT_EQ(f.visibleTab("Input/Output") != nullptr, c.io);
        EXPECT_EQ(f.visibleTab("PID && Alarm") != nullptr, c.pid);
        EXPECT_EQ(f.visibleTab("Users") != nullptr, c.users);
        EXPECT_EQ(f.visibleTab("Scales") != nullptr, c.scales);
        // Database is visible and Config. File is the starting tab for every user, so they are
        // checked outside the table.
        EXPECT_NE(f.visibleTab("Database"), nullptr);
        EXPECT_EQ(f.tabs()->currentWidget(), f.visibleTab("Config. File"));
        EXPECT_EQ(child<QComboBox>(f, "cb_IOSystem")->isEnabled(), c.ioSystemEnabled);
        EXPECT_EQ(child<QLineEdit>(f, "edt_NIDeviceName")->isEnabled(), c.ioSystemEnabled);
        EXPECT_EQ(child<QSpinBox>(f, "se_ABStart")->isEnabled(), c.warningTimesEnabled);
        EXPECT_EQ(child<QPushButton>(f, "btn_TempAI")->isEnabled(), c.temperatureToggleEnabled);
        // The set-cycle-number button is shown only to the built-in account.
        EXPECT_EQ(!child<QPushButton>(f, "btn_SetCycleNumber")->isHidden(), c.rights < 0);
        // Apply starts disabled because nothing has changed yet.
        EXPECT_FALSE(child<QPushButton>(f, "btn_Apply")->isEnabled());
        auto* tune = f.findChild<QPushButton*>("btn_TuneControllers");
        // The tune button may be absent or present but hidden; either one passes.
        EXPECT_TRUE(!tune || !tune->isVisibleTo(&f));
    }
}

// A page a user may not use is not built for him: Ctrl+Tab and the mouse wheel over the tab bar
// reach only his pages, and the controls of the others do not exist. Behind the screen the
// configuration core and the service actions refuse the same user by themselves.
TEST_F(ConfigurationFormTest, PagesAUserMayNotUseCannotBeReachedAndTheCoreRefusesHimToo) {
    using namespace people;
    struct Case {
        const char* name;
        int rights;
        std::vector<QString> reachable;
    };
    // Database and Config. File are reachable for every user; each right adds only its own pages.
    const Case cases[] = {
        {"no right", 0, {"tab_Database", "tab_ConfigFile"}},
        {"user right only", kUserRight, {"tab_Users", "tab_Database", "tab_ConfigFile"}},
        {"calibration only",
         kCalibrationRight,
         {"tab_InputOutput", "tab_Database", "tab_Scales", "tab_ConfigFile"}},
        {"PID and alarms only", kPIDAlarmRight, {"tab_PIDAlarm", "tab_Database", "tab_ConfigFile"}},
    };
    // Counts every service screen or backup-folder prompt the form reaches. The hooks stand in for
    // the real dialogs, so nothing blocks.
    int calls = 0;
    TF_ConfigurationForm::setServiceScreenHook([&](QDialog&) { ++calls; });
    TF_ConfigurationForm::setBackupFolderHook([&] {
        ++calls;
        return QString::fromStdString(dir.file("backup"));
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logIn(c.rights);
        TF_ConfigurationForm f(*ctx);
        f.prepare();
        // Shown, so that the key and wheel events reach the tab widget.
        f.show();
        // Every way round the tab bar: Ctrl+Tab, Ctrl+Shift+Tab, the wheel both ways.
        std::set<QString> reached;
        QTabBar* bar = f.tabs()->tabBar();
        const auto note = [&] { reached.insert(f.tabs()->currentWidget()->objectName()); };
        // Eight steps in each direction, more than the six pages of the full form, so every
        // reachable page is visited wherever the cycle starts.
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(f.tabs(), Qt::Key_Tab, Qt::ControlModifier);
            note();
        }
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(f.tabs(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            note();
        }
        // -120 and 120 are one wheel notch each way.
        for (int delta : {-120, 120}) {
            for (int i = 0; i < 8; ++i) {
                QWheelEvent wheel(QPointF(10, 10), bar->mapToGlobal(QPointF(10, 10)), QPoint(),
                                  QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                  false);
                QApplication::sendEvent(bar, &wheel);
                note();
            }
        }
        // reached holds object names, so a page outside the rights would show up here even if it
        // were visited only once.
        EXPECT_EQ(reached, std::set<QString>(c.reachable.begin(), c.reachable.end()));
        // Controls of pages the user lacks are absent, not merely hidden: findChild finds no such
        // object.
        EXPECT_EQ(f.findChild<QDoubleSpinBox*>("se_VentP") != nullptr,
                  (c.rights & kPIDAlarmRight) != 0);
        EXPECT_EQ(f.findChild<QPushButton*>("btn_AnalogOutputs") != nullptr,
                  (c.rights & (kIORight | kCalibrationRight)) != 0);

        // The core: the groups his rights do not cover take nothing.
        app::ConfigurationModel& m = f.model();
        app::PidGains g = m.pid();
        g.ventP = 900;
        EXPECT_EQ(m.setPid(g), (c.rights & kPIDAlarmRight) != 0);
        m.setEmergencyChecked(0, false);
        EXPECT_EQ(m.dirty(app::ConfigGroup::Alarms), (c.rights & kPIDAlarmRight) != 0);
        // Picks the other of psi and ata, so the choice is always a change.
        m.choosePressureScale(m.pressureScaleInUse() == kPsi ? kAta : kPsi);
        EXPECT_EQ(m.dirty(app::ConfigGroup::PressureScale), (c.rights & kCalibrationRight) != 0);
        m.cancel();

        // The service actions behind the buttons: nothing opens without the right.
        calls = 0;
        f.btn_AnalogInputsClick();
        f.btn_AnalogOutputsClick();
        f.btn_DigitalIOClick();
        // Three service screens, each counted once by the hook, for users with either the I/O or
        // the calibration right.
        EXPECT_EQ(calls, (c.rights & (kIORight | kCalibrationRight)) != 0 ? 3 : 0);
        calls = 0;
        // OK is queued for any confirmation, so nothing can be turned away by an unanswered
        // question.
        TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
        f.btn_BackupClick();
        TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
        f.btn_SetCycleNumberClick();
        EXPECT_EQ(calls, 0) << "backup and cycle number are not these users'";
        // Cancel and log out, so the next case starts with no edits and no user.
        f.btn_CancelClick();
        users->LogOut();
    }

    // The Analog Outputs and Digital I/O screens themselves drive nothing for a user without the
    // Input/Output right, however they were reached.
    logIn(kOpenRunRight);
    // Both screens are built directly below, without the rights-checked buttons.
    const double before = console->io().AnalogOutput(0).Percent;
    {
        TF_AnalogOutputsForm outputs(*ctx);
        outputs.show();
        // The editor is enabled by hand, as if the screen had been reached anyway. refresh() is
        // the step that writes edited outputs to the board, as the I/O test shows.
        outputs.editor(0)->setEnabled(true);
        outputs.editor(0)->setValue(60);
        outputs.refresh();
        EXPECT_EQ(console->io().AnalogOutput(0).Percent, before);
        TF_DigitalIOForm digital(*ctx);
        const int buzzer = console->io().SignalState(io::DigitalSignal::DO_AlarmBuzzer);
        digital.outputClick(io::DigitalSignal::DO_AlarmBuzzer);
        EXPECT_EQ(console->io().SignalState(io::DigitalSignal::DO_AlarmBuzzer), buzzer);
    }
}

TEST_F(ConfigurationFormTest, ApplyReachesTheControllersTheUnitsAndTheDatabase) {
    logIn(-1);
    TF_ConfigurationForm f(*ctx);
    f.prepare();
    auto* apply = child<QPushButton>(f, "btn_Apply");
    // The unit in use chosen again: nothing to apply.
    const int inUse = StoredPressureScale(console->engine().settings().PressureScale);
    f.tabs()->setCurrentWidget(f.visibleTab("Scales"));
    child<QRadioButton>(f, qPrintable(QString("rb_Pressure%1").arg(inUse)))->click();
    EXPECT_FALSE(apply->isEnabled());
    child<QRadioButton>(f, "rb_Pressure1")->click(); // kPa
    EXPECT_TRUE(apply->isEnabled());

    f.tabs()->setCurrentWidget(f.visibleTab("PID && Alarm"));
    child<QDoubleSpinBox>(f, "se_CompP")->setValue(1234.5);
    child<QCheckBox>(f, "cb_SmartValve")->setChecked(true);
    auto* alarms = child<QListWidget>(f, "lb_Alarms");
    alarms->setCurrentRow(0);
    // The name of the first alarm, used to find its row in the Alarms table after Apply.
    const std::string alarm = f.model().alarms()[0].name;
    auto* warning = child<QCheckBox>(f, "cb_Warning");
    // Makes sure the box is checked first, so the next click always unchecks it whatever the
    // stored state.
    if (!warning->isChecked())
        warning->click();
    warning->click(); // unchecked: unset
    EXPECT_FALSE(child<QDoubleSpinBox>(f, "se_Warning")->isEnabled());

    // Apply asks for confirmation, so OK is queued before the click.
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    apply->click();
    EXPECT_FALSE(apply->isEnabled());
    // Apply reaches the live engine, the station's copy of the settings and the database tables.
    EXPECT_DOUBLE_EQ(console->engine().settings().CompP, 1234.5);
    EXPECT_TRUE(console->engine().settings().SmartValveEnabled);
    EXPECT_EQ(console->engine().settings().PressureScale, kKpa);
    EXPECT_EQ(console->station().settings().engine.PressureScale, kKpa);
    EXPECT_DOUBLE_EQ(real("SELECT Comp_P FROM PID_Configuration"), 1234.5);
    EXPECT_EQ(dm.db().scalar("SELECT Pressure_Scale FROM Configuration")->asInt(), 1);
    // An unchecked warning is stored as -9999999 in WarningMinimum.
    EXPECT_DOUBLE_EQ(
        dm.db().scalar("SELECT WarningMinimum FROM Alarms WHERE AlarmName = ?", {alarm})->asReal(),
        -9999999);
}

TEST_F(ConfigurationFormTest,
       CancelRestoresTheAlarmLimitsAndAConfigurationFileChangeNeedsARestart) {
    logIn(-1);
    {
        // The first form lives in its own scope, so it is gone before the second one is built.
        TF_ConfigurationForm f(*ctx);
        f.prepare();
        const auto before = f.model().alarms();
        f.tabs()->setCurrentWidget(f.visibleTab("PID && Alarm"));
        child<QListWidget>(f, "lb_Alarms")->setCurrentRow(1);
        child<QCheckBox>(f, "cb_Emergency")->click();
        child<QPushButton>(f, "btn_Cancel")->click();
        ASSERT_EQ(f.model().alarms().size(), before.size());
        // Row 1 was the one toggled, so its emergency flag shows whether Cancel restored it.
        EXPECT_EQ(f.model().alarms()[1].emergency, before[1].emergency);
    }
    TF_ConfigurationForm f(*ctx);
    f.prepare();
    // A value kept in the configuration file. OK writes it and shows a message titled
    // "Configuration File", which the queued OK answers.
    child<QSpinBox>(f, "se_Decompression")->setValue(300);
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    child<QPushButton>(f, "btn_OK")->click();
    EXPECT_EQ(TF_CommonDialog::instance().shownTitle(), "Configuration File");
    // Read back from the ini file itself, with 0 as the fallback if the key were missing.
    EXPECT_EQ(
        IniFile(ctx->configurationFile).ReadInteger("Configuration", "DecompressionWarning", 0),
        300);
}

TEST_F(ConfigurationFormTest, TheIoScreensDriveTheSimulatedBoard) {
    // The calibration right alone is enough to open all three I/O service screens.
    logIn(people::kCalibrationRight);
    io::T_IOSystem& io = console->io();
    TF_ConfigurationForm f(*ctx);
    f.prepare();
    QDialog* shown = nullptr;
    // The hook receives each service dialog in place of showing it for real. The checks run inside
    // it, one branch per dialog type.
    TF_ConfigurationForm::setServiceScreenHook([&](QDialog& d) {
        shown = &d;
        if (auto* inputs = qobject_cast<TF_AnalogInputsForm*>(&d)) {
            // Without the setpoint, the simulated board reports the given pressure. Refresh reads
            // it into io before the form's refresh displays it.
            io.SetUseSetpoint(false);
            io.SetSimulatedPressure(14.5);
            io.Refresh();
            inputs->refresh();
            auto* grid = d.findChild<QTableWidget*>("sg_Inputs");
            // Column 2 of the pressure slot shows the reading with two decimals.
            EXPECT_EQ(grid->item(io::kPressureSlot, 2)->text().trimmed(), "14.50");
            bool opened = false;
            TF_AnalogInputsForm::setCalibrationHook([&](TF_AnalogInputCalibrationForm& c) {
                opened = true;
                // Equal voltages are refused with the established message.
                c.btn_MinimumClick();
                c.btn_MaximumClick();
                // Queued for the error message that the refused Apply shows.
                TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
                EXPECT_FALSE(c.btn_ApplyClick());
                EXPECT_EQ(TF_CommonDialog::instance().shownText(),
                          "Min value cannot be bigger than the max value");
                shot(&c, "config-input-calibration.png");
            });
            EXPECT_TRUE(inputs->openCalibration(io::kPressureSlot));
            // The calibration hook sets opened, which proves the calibration screen reached it.
            EXPECT_TRUE(opened);
            shot(&d, "config-analog-inputs.png");
        } else if (auto* outputs = qobject_cast<TF_AnalogOutputsForm*>(&d)) {
            d.show();
            // On opening, the compression valve is shut and the vent sits at the default vent.
            EXPECT_EQ(io.CompValveOutput(), 0);
            EXPECT_EQ(io.VentValveOutput(), ctx->defaultVent);
            // Setting the editor and refreshing drives the compression valve to 42.5.
            outputs->editor(io.CompValveSlot())->setValue(42.5);
            outputs->refresh();
            EXPECT_DOUBLE_EQ(io.CompValveOutput(), 42.5);
            TF_AnalogOutputsForm::setCalibrationHook([&](TF_AnalogOutputCalibrationForm& c) {
                auto* min = c.findChild<QDoubleSpinBox*>("se_MinVoltage");
                min->setValue(0.5);
                // The minimum voltage is stored on the board's channel. Testing the maximum puts
                // the output at its maximum voltage.
                c.btn_SetMinClick();
                EXPECT_DOUBLE_EQ(io.AnalogOutput(io.CompValveSlot()).Min_Voltage, 0.5);
                c.btn_TestMaxClick();
                EXPECT_NEAR(io.AnalogOutput(io.CompValveSlot()).Voltage,
                            io.AnalogOutput(io.CompValveSlot()).Max_Voltage, 1e-9);
                shot(&c, "config-output-calibration.png");
            });
            EXPECT_TRUE(outputs->openCalibration(io.CompValveSlot()));
            shot(&d, "config-analog-outputs.png");
            // Rejecting the screen returns both valves to rest: compression at 0 and the vent at
            // the default.
            d.reject();
            EXPECT_EQ(io.CompValveOutput(), 0);
            EXPECT_EQ(io.VentValveOutput(), ctx->defaultVent);
        } else if (auto* digital = qobject_cast<TF_DigitalIOForm*>(&d)) {
            d.show();
            digital->outputClick(io::DigitalSignal::DO_AlarmBuzzer);
            EXPECT_EQ(io.SignalState(io::DigitalSignal::DO_AlarmBuzzer), 1);
            digital->refresh();
            EXPECT_EQ(digital->lamp(io::DigitalSignal::DO_AlarmBuzzer)->state(),
                      LedIndicator::State::On);
            digital->outputClick(io::DigitalSignal::DO_WatchDog);
            // Clicking the watchdog output stops its pulse while the screen is open, and closing
            // the screen brings it back.
            EXPECT_FALSE(io.WatchdogPulse());
            shot(&d, "config-digital-io.png");
            d.reject();
            EXPECT_TRUE(io.WatchdogPulse());
        }
    });
    for (const char* b : {"btn_AnalogInputs", "btn_AnalogOutputs", "btn_DigitalIO"}) {
        // Cleared before each click, so a pointer left from the previous button cannot satisfy the
        // check.
        shown = nullptr;
        child<QPushButton>(f, b)->click();
        EXPECT_NE(shown, nullptr) << b;
    }
    // Leaving the tab without a run puts the outputs at rest.
    f.tabs()->setCurrentWidget(f.visibleTab("Input/Output"));
    // Set while on the Input/Output tab; switching to Database must bring it back to 0.
    io.SetCompValveOutput(60);
    f.tabs()->setCurrentWidget(f.visibleTab("Database"));
    EXPECT_EQ(io.CompValveOutput(), 0);
}

TEST_F(ConfigurationFormTest, ResetCycleNumberAsksTwiceAndKeepsABackup) {
    logIn(people::kCalibrationRight);
    // Two runs, so the count can be seen kept and then cleared.
    for (int run = 1; run <= 2; ++run)
        dm.db().exec("INSERT INTO Runs (RunNumber) VALUES (?)", {run});
    TF_ConfigurationForm f(*ctx);
    f.prepare();
    auto* reset = child<QPushButton>(f, "btn_ResetCycleNumber");
    // The answers to the questions in turn; each question is noted.
    std::vector<int> answers;
    std::vector<QString> asked;
    // Answers every dialog from answers, in order, and notes its title and text. An unplanned
    // question fails the test and gets OK.
    TF_CommonDialog::setUnansweredHandler([&](const QString& title, const QString& text) {
        asked.push_back(title + " / " + text);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected message: " << text.toStdString();
            return int(TF_CommonDialog::kOk);
        }
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    });
    // No to the first question: nothing more is asked and both runs remain.
    answers = {TF_CommonDialog::kNo};
    reset->click();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(app::RunCount(dm.db()), 2);
    // Yes then No: the second question is asked, three in total, and names the count 2; the runs
    // are still kept.
    answers = {TF_CommonDialog::kYes, TF_CommonDialog::kNo};
    reset->click();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_TRUE(asked[2].contains(" 2 ")) << asked[2].toStdString();
    EXPECT_EQ(app::RunCount(dm.db()), 2);
    // Yes twice clears the runs and copies the database into a backup folder named from the
    // clock's time stamp.
    answers = {TF_CommonDialog::kYes, TF_CommonDialog::kYes};
    reset->click();
    EXPECT_EQ(app::RunCount(dm.db()), 0);
    EXPECT_TRUE(std::filesystem::exists(app::ResetBackupFolder(folder, TimeStampOf(clock)) +
                                        "/ostrel.mdb"));

    // Without the calibration right the button is off.
    logIn(people::kUserRight);
    // prepare() on the same form again rereads the rights of the user now logged in.
    f.prepare();
    EXPECT_FALSE(reset->isEnabled());
}

TEST_F(ConfigurationFormTest, VentilationAnsweredNoLeavesTheChamberAlone) {
    logIn(-1);
    TF_ConfigurationForm f(*ctx);
    f.prepare();
    int asked = 0;
    // Answers the start question with No, counting how often it is asked.
    TF_VentilationForm::setStartAnswer([&] {
        ++asked;
        return false;
    });
    console->io().SetVentValveOutput(33);
    child<QPushButton>(f, "btn_Ventilation")->click();
    // Lets queued events after the click run before the checks.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    // Cleared, so later tests get the real question.
    TF_VentilationForm::setStartAnswer(nullptr);
    EXPECT_EQ(asked, 1);
    ASSERT_NE(f.ventilation(), nullptr);
    EXPECT_FALSE(f.ventilation()->active());
    EXPECT_FALSE(f.ventilation()->measurement().completed());
}

// A unit applied between runs is the run screen's at once: its unit labels follow the unit the
// engine now runs in (they were those of the program's start until a restart).
TEST_F(ConfigurationFormTest, AUnitAppliedBetweenRunsReachesTheRunScreen) {
    logIn(-1);
    // Texts of the labels inside the run screen's chamber-pressure and setpoint groups.
    const auto unitTexts = [&] {
        QStringList texts;
        for (const char* group : {"gb_ChamberPressure", "gb_Setpoint"})
            for (QLabel* l : child<QWidget>(form, group)->findChildren<QLabel*>())
                texts << l->text();
        return texts;
    };
    const PressureScale before = console->engine().settings().PressureScale;
    // The other of psi and ata, so the change is always real.
    const PressureScale after = before == kPsi ? kAta : kPsi;
    ASSERT_TRUE(unitTexts().contains(QString::fromUtf8(pressureUnit(before).label)));
    TF_ConfigurationForm f(*ctx);
    f.prepare();
    f.model().choosePressureScale(after);
    ASSERT_TRUE(f.model().apply().ok);
    // One tick of the run screen's I/O display timer, which is what refreshes its labels.
    console->tmr_IODisplayTimer();
    const QStringList shown = unitTexts();
    // Exactly two labels in the two groups carry the new unit.
    EXPECT_EQ(shown.count(QString::fromUtf8(pressureUnit(after).label)), 2)
        << shown.join("|").toStdString();
    EXPECT_FALSE(shown.contains(QString::fromUtf8(pressureUnit(before).label)));
}

// The pressurizing wait offers Abort (Escape is the same), and closing the configuration screen
// ends a measurement still under way: the chamber vents instead of staying pressurized with
// nothing watching it.
TEST_F(ConfigurationFormTest, AVentilationMeasurementEndsWithItsWaitOrItsScreen) {
    logIn(-1);
    TF_ConfigurationForm f(*ctx);
    f.prepare();
    // The start question always answers Yes.
    TF_VentilationForm::setStartAnswer([] { return true; });
    using State = control::MeasureFlowTable::State;
    // Clicks Ventilation, lets the event loop run it, and requires the measurement to be
    // pressurizing.
    const auto startMeasuring = [&] {
        child<QPushButton>(f, "btn_Ventilation")->click();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        ASSERT_NE(f.ventilation(), nullptr);
        ASSERT_EQ(f.ventilation()->measurement().procedure().state(), State::Pressurizing);
    };
    // After the end, the measurement is no longer pressurizing and the compression valve is at 0
    // percent.
    const auto vents = [&] {
        EXPECT_NE(f.ventilation()->measurement().procedure().state(), State::Pressurizing);
        EXPECT_EQ(console->io().AnalogOutput(console->io().CompValveSlot()).Percent, 0);
    };

    startMeasuring();
    QDialog* wait = f.ventilation()->waitDialog();
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->isVisible());
    auto* abort = wait->findChild<QPushButton*>("btn_Abort");
    ASSERT_NE(abort, nullptr);
    EXPECT_TRUE(abort->isVisible());
    // Escape on the wait dialog acts as Abort.
    QTest::keyClick(wait, Qt::Key_Escape);
    vents();
    // At most 100 ticks, so a measurement that never winds down fails the assertion instead of
    // looping for ever.
    for (int i = 0; i < 100 && f.ventilation()->active(); ++i)
        f.ventilation()->tick();
    ASSERT_FALSE(f.ventilation()->active());

    startMeasuring();
    // Cancel on the configuration screen while pressurizing ends the measurement as well.
    child<QPushButton>(f, "btn_Cancel")->click();
    vents();
    TF_VentilationForm::setStartAnswer(nullptr);
}

// A termination request with each service screen of Configuration open, in the console's own
// shell: every screen closes as its Cancel would, the configuration screen's opener goes on, the
// program ends once, and the chamber is left with its compression valve shut.
TEST_F(ConfigurationFormTest, ATerminationRequestWithEachServiceScreenOpenEndsThemAll) {
    TF_VentilationForm::setStartAnswer([] { return true; });
    // modal(T*) gives a check that the active modal widget is a T; the null pointer only carries
    // the type.
    const auto modal = [](auto* type) {
        return [] {
            return dynamic_cast<decltype(type)>(QApplication::activeModalWidget()) != nullptr;
        };
    };
    // A service screen opened from another one is reached from its opener's exec().
    const auto nested = [](auto* type, const char* button) {
        // Queues a call, then clicks. The click blocks in the outer screen's exec(), whose event
        // loop runs the queued call, and that call opens calibration 0 on top.
        return [button](TF_ConfigurationForm& f) {
            QTimer::singleShot(0, [] {
                if (auto* w = dynamic_cast<decltype(type)>(QApplication::activeModalWidget()))
                    w->openCalibration(0);
            });
            f.findChild<QPushButton*>(button)->click();
        };
    };
    const auto press = [](const char* button) {
        return [button](TF_ConfigurationForm& f) {
            auto* b = f.findChild<QPushButton*>(button);
            ASSERT_NE(b, nullptr) << button;
            b->click();
        };
    };
    struct Case {
        const char* screen;
        std::function<void(TF_ConfigurationForm&)> open;
        std::function<bool()> isOpen;
    };
    // The Ventilation case has no modal screen of its own, so its check reads the measurement of
    // the configuration screen now open through this pointer.
    const TF_ConfigurationForm* current = nullptr;
    const Case cases[] = {
        {"Analog Inputs", press("btn_AnalogInputs"),
         modal(static_cast<TF_AnalogInputsForm*>(nullptr))},
        {"Analog Input Calibration",
         nested(static_cast<TF_AnalogInputsForm*>(nullptr), "btn_AnalogInputs"),
         modal(static_cast<TF_AnalogInputCalibrationForm*>(nullptr))},
        {"Analog Outputs", press("btn_AnalogOutputs"),
         modal(static_cast<TF_AnalogOutputsForm*>(nullptr))},
        {"Analog Output Calibration",
         nested(static_cast<TF_AnalogOutputsForm*>(nullptr), "btn_AnalogOutputs"),
         modal(static_cast<TF_AnalogOutputCalibrationForm*>(nullptr))},
        {"Digital I/O", press("btn_DigitalIO"), modal(static_cast<TF_DigitalIOForm*>(nullptr))},
        {"Cycle Number", press("btn_SetCycleNumber"), modal(static_cast<TF_CycleNumber*>(nullptr))},
        {"Add User", press("btn_AddUser"), modal(static_cast<TF_UserDialog*>(nullptr))},
        {"Tune Controllers", press("btn_TuneControllers"),
         modal(static_cast<TF_TuneControllersForm*>(nullptr))},
        {"Ventilation", press("btn_Ventilation"),
         [&current] {
             return current && current->ventilation() && current->ventilation()->active();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        std::unique_ptr<TF_ConfigurationForm> config;
        int finishes = 0;
        bool configurationReturned = false;
        ConsoleShell::Options options;
        options.demoBoard = true;
        // The shell calls this to open Configuration. It builds the form with a tuning action over
        // the real chamber, opens the case's screen from a zero-delay timer once exec() runs, and
        // notes that exec() returned.
        options.openConfiguration = [&] {
            config = std::make_unique<TF_ConfigurationForm>(*ctx);
            current = config.get();
            config->setTuneControllers([&] {
                control::ChamberTuningPlant plant(
                    console->station().chamber(),
                    [](long long ms) { QThread::msleep(static_cast<unsigned long>(ms)); }, 10,
                    false);
                TF_TuneControllersForm tune(plant, dm.db(), config.get());
                tune.exec();
            });
            config->prepare();
            // The timer fires inside config->exec(), so the case's screen opens on top of the
            // configuration screen.
            QTimer::singleShot(0, config.get(), [&] { c.open(*config); });
            config->exec();
            configurationReturned = true;
        };
        // Ends any procedure still under way on the configuration screen, such as a ventilation
        // measurement, and counts the calls; exactly one is expected.
        options.finish = [&](bool) {
            if (config)
                config->endProcedures();
            ++finishes;
        };
        ConsoleShell shell(*users, options);
        TerminationSignals termination;
        // The SIGTERM raised below arrives as terminationRequested, which calls terminate on the
        // shell.
        QObject::connect(&termination, &TerminationSignals::terminationRequested, &shell,
                         &ConsoleShell::terminate);
        shell.start();
        // Logs in the demo account through the login form; its password is its user name.
        shell.loginForm().userNameBox()->setText(QString::fromStdString(site.secrets.demoUser));
        shell.loginForm().passwordBox()->setText(QString::fromStdString(site.secrets.demoUser));
        shell.loginForm().btn_LogInClick();
        ASSERT_TRUE(shell.mainWindow().isVisible());

        // The request once the screen is up; a screen it leaves open would keep its exec() and
        // this test for ever: after a bound the guard closes everything and the test fails.
        bool requested = false, guardFired = false;
        QTimer poll, guard;
        poll.setInterval(20);
        // Raises SIGTERM once, as soon as the case's screen is open.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!requested && c.isOpen()) {
                requested = true;
                ::raise(SIGTERM);
            }
        });
        // After 10 s, the guard rejects every visible dialog, so the nested exec() calls return
        // and the test fails rather than hangs.
        guard.setInterval(10000);
        QObject::connect(&guard, &QTimer::timeout, [&guardFired] {
            guardFired = true;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                    d->reject();
        });
        poll.start();
        guard.start();
        // Opens Configuration the way the main window's request does.
        emit shell.mainWindow().configurationRequested();
        // Up to 100 waits of 20 ms, stopping once finish has run or the guard has fired.
        for (int i = 0; i < 100 && finishes == 0 && !guardFired; ++i)
            QTest::qWait(20);
        poll.stop();
        guard.stop();
        EXPECT_TRUE(requested) << "the screen never opened";
        EXPECT_FALSE(guardFired) << "screens outlived the termination request";
        EXPECT_TRUE(configurationReturned);
        EXPECT_EQ(finishes, 1);
        EXPECT_TRUE(shell.finished());
        // The compression valve must be left shut, at 0 percent.
        EXPECT_EQ(console->io().AnalogOutput(console->io().CompValveSlot()).Percent, 0);
        // config is destroyed at the end of this case, so the pointer is cleared before the next
        // case's check could read it.
        current = nullptr;
    }
    TF_VentilationForm::setStartAnswer(nullptr);
}

// Pictures of every tab, the cycle number dialog and the ventilation adjustment, in English and
// in Spanish.
TEST_F(ConfigurationFormTest, Pictures) {
    if (!std::getenv("QUORVEL_SHOTS"))
        GTEST_SKIP() << "QUORVEL_SHOTS not set";
    logIn(-1);
    auto pictures = [&](const char* suffix) {
        TF_ConfigurationForm f(*ctx);
        f.prepare();
        // The touch screen's 800 x 600, in every language.
        EXPECT_LE(f.sizeHint().width(), 800) << suffix;
        EXPECT_LE(f.sizeHint().height(), 600) << suffix;
        f.setTuneControllers([] {});
        for (const char* tab :
             {"Input/Output", "PID && Alarm", "Users", "Database", "Scales", "Config. File"}) {
            f.tabs()->setCurrentWidget(f.visibleTab(tab));
            // The file name comes from the tab text: lowercase, "&& " removed, other non-letters
            // turned into dashes. For example, "PID && Alarm" gives "pid-alarm" and "Config. File"
            // gives "config-file".
            QString name =
                QString(tab).toLower().remove("&& ").replace(QRegularExpression("[^a-z]+"), "-");
            shot(&f, qPrintable(QString("config-tab-%1%2.png").arg(name, suffix)));
        }
        f.hide();
        TF_CycleNumber cycle(dm.db());
        shot(&cycle, qPrintable(QString("config-cycle-number%1.png").arg(suffix)));
        TF_VentilationForm vent(*ctx, nullptr);
        TF_VentilationAdjustForm adjust(vent);
        // Fixed readings, a flow of 130 and an opening of 20, so the picture shows numbers.
        adjust.showFlow(130);
        adjust.showOpening(20);
        shot(&adjust, qPrintable(QString("config-ventilation-adjust%1.png").arg(suffix)));
    };
    pictures("");
    // Spanish texts for the captions these screens show, used once language 3 is current.
    dictionary.spanish = {
        {"Configuration", "Configuración"},
        {"Input/Output", "Entrada/Salida"},
        {"PID && Alarm", "PID && Alarma"},
        {"Users", "Usuarios"},
        {"Database", "Base de datos"},
        {"Scales", "Escalas"},
        {"Config. File", "Archivo conf."},
        {"OK", "Aceptar"},
        {"Apply", "Aplicar"},
        {"Cancel", "Cancelar"},
        {"Analog Inputs", "Entradas analógicas"},
        {"Analog Outputs", "Salidas analógicas"},
        {"Digital I/O", "E/S digitales"},
        {"Ventilation", "Ventilación"},
        {"Tune Controllers", "Ajustar controladores"},
        {"PID Configuration", "Configuración PID"},
        {"Prop Band", "Banda prop."},
        {"Reset Time", "Tiempo integral"},
        {"Rate Time", "Tiempo derivativo"},
        {"Smart Valve Settings", "Válvula inteligente"},
        {"Enabled", "Activada"},
        {"Alarms", "Alarmas"},
        {"Details", "Detalles"},
        {"Warning:", "Aviso:"},
        {"Emergency:", "Emergencia:"},
        {"Pressure Scale", "Escala de presión"},
        {"Temperature Scale", "Escala de temperatura"},
        {"Elapsed Time", "Tiempo transcurrido"},
        {"Time of Day", "Hora del día"},
        {"Compact && Repair Database", "Compactar y reparar"},
        {"Backup Database ", "Copia de seguridad"},
        {"Set Cycle Number ", "Fijar ciclos"},
        {"Reset Cycle Number ", "Reiniciar ciclos"},
        {"Change Cycle Number", "Cambiar ciclos"},
        {"Total Number of Cycles Run", "Ciclos realizados"},
        {"INCREASE VENTILATION", "MÁS VENTILACIÓN"},
        {"DECREASE VENTILATION", "MENOS VENTILACIÓN"},
        {"- Stabilize the flow rate at: ", "- Estabilice el caudal en: "},
        {" liters/minute", " litros/minuto"},
        {"Abort", "Abortar"},
        {"Ventilation Adjustment", "Ajuste de ventilación"},
        {"I/O Refresh Interval", "Intervalo E/S"},
        {"Warning Times (seconds)", "Avisos (segundos)"},
        {"Printer", "Impresora"},
        {"Name", "Nombre"},
        {"Default Vent", "Venteo normal"},
        {"Idle Pressure", "Presión de reposo"},
        {"System Type", "Tipo de sistema"},
        {"PID Deadband", "Banda muerta PID"},
        {"Ventilation Valve", "Válvula de venteo"},
        {"Compression Valve", "Válvula de compresión"},
        {"Conditioning Period", "Periodo de acondicionamiento"},
        {"Compression Low", "Compresión mínima"},
        {"EU", "UI"},
        {"Chamber Temperature", "Temperatura de cámara"},
        {"Pressure Deviation", "Desviación de presión"},
        {"Safe Oxygen Low Level", "Oxígeno bajo seguro"},
        {"Safe Oxygen High Level", "Oxígeno alto seguro"},
        {"Safe Oxygen Treatment Level", "Oxígeno de tratamiento"},
        {"Safe Air Treatment O2 Level", "O2 en aire de tratamiento"},
        {"Ambient Limit", "Límite ambiente"},
        {"Ambient Error", "Error ambiente"},
        {"Air Break Start", "Inicio pausa de aire"},
        {"Air Break End", "Fin pausa de aire"},
        {"Decompression", "Descompresión"},
        {"Header 1", "Encabezado 1"},
        {"Header 2", "Encabezado 2"},
        {"Header 3", "Encabezado 3"},
        {"Text Printer Ch/Line", "Caract./línea"},
        {"I/O System", "Sistema E/S"},
        {"Form Type", "Tipo de pantalla"},
        {"AB Ack Disabled", "Conf. pausa desact."},
        {"Shutdown L. Disabled", "Apagado desact."},
        {"Oxygen AI Disabled", "EA oxígeno desact."},
        {"DC OK D/I Disabled", "ED CC desact."},
        {"Temp AI Disabled", "EA temp. desact."},
        {"Check List Disabled", "Lista desact."},
        {"Fahrenheit", "Fahrenheit"},
        {"Celcius", "Celsius"},
        {"Printout Time Display Choice", "Hora en impresos"},
        {"User Information", "Datos del usuario"},
        {"Surname", "Apellido"},
        {"Access Rights", "Derechos de acceso"},
        {"Add User", "Añadir usuario"},
        {"Edit User", "Editar usuario"},
        {"Remove User", "Quitar usuario"},
        {"Profile", "Perfil"},
        {"History", "Historial"},
        {"Open && Run", "Abrir y ejecutar"},
        {"Editor", "Editor"},
        {"Delete", "Borrar"},
        {"Calibration", "Calibración"},
        {"PID && Alarm Configuration", "Configuración PID y alarmas"},
        {"Add/Edit/Remove User", "Usuarios"},
        {"Database Backup", "Copia de la base"},
        {"Patient Data", "Datos de pacientes"},
        {"Previous Run Information", "Sesiones previas"},
        {"Demo", "Demo"},
        {"Regular", "Normal"},
        {"Sendrak", "Sendrak"},
        {"S/N", "N/S"},
        {"DODeviceName", "DODeviceName"},
        {"NIDeviceName", "NIDeviceName"},
        {"- Use the ventilation buttons below to change flow rate",
         "- Use los botones de ventilación para cambiar el caudal"},
        {"- Press the OK button once you have stabilized the chamber at target flow rate",
         "- Pulse Aceptar cuando el caudal de la cámara sea estable"},
    };
    // Language 3 is the one the Spanish entries above are used for.
    Translation::setCurrentLanguage(3);
    // The same pictures again, with "-es" added to every file name.
    pictures("-es");
}

} // namespace
} // namespace quorvel::ui
