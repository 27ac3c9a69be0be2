#include "UiTestSupport.h"
#include "app/NewSite.h"
#include "app/SiteStartup.h"
#include "common/IniFile.h"
#include "common/SitePaths.h"
#include "common/Units.h"
#include "people/Users.h"
#include "profiles/BuiltinProfiles.h"
#include "profiles/ProfileStore.h"
#include "store/Backup.h"
#include "support/TempDir.h"
#include "ui/profiles/TF_OpenProfileForm.h"
#include "ui/run/RunChartView.h"
#include "ui/run/RunConsole.h"
#include "ui/run/TF_IOModifierForm.h"
#include "ui/run/TF_StepValueDialog.h"
#include "ui/session/ConsoleQuestions.h"
#include "ui/session/TF_CreateTraineeForm.h"
#include "ui/session/TF_RunInformationForm.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/LedIndicator.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_MainControlForm.h"
#include "ui/shell/TF_RecoveryForm.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace quorvel::ui {
namespace {

people::AccessFlags ordinaryUser() {
    people::AccessFlags f;
    f.OpenRunRight = true;
    return f;
}

QPushButton* button(QWidget& w, const char* name) {
    auto* b = w.findChild<QPushButton*>(name);
    EXPECT_NE(b, nullptr) << name;
    return b;
}

// Each main-screen action and the right that guards it: a user holding every other right finds
// the button off, and a press that reaches its handler anyway (a button switched on by mistake)
// asks for nothing.
TEST(MainControlFormTest, EachActionIsRefusedWithoutItsRightEvenWhenPressed) {
    test::UiFixture fixture;
    struct Case {
        int right;
        const char* button;
        void (TF_MainControlForm::*signal)();
    };
    const Case cases[] = {
        {people::kEditorRight, "btn_Editor", &TF_MainControlForm::editorRequested},
        {people::kPatientDataRight, "btn_Patients", &TF_MainControlForm::patientsRequested},
        {people::kPreviousRunsRight, "btn_PreviousRuns",
         &TF_MainControlForm::previousRunsRequested},
        {people::kCalibrationRight, "btn_AuditTrail", &TF_MainControlForm::auditTrailRequested},
        {people::kCalibrationRight, "btn_AlarmHistory", &TF_MainControlForm::alarmHistoryRequested},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        TF_MainControlForm form;
        int asked = 0;
        QObject::connect(&form, c.signal, [&] { ++asked; });
        form.ShowAccessRights(people::AccessFlags::FromWord(people::kAllRightBits & ~c.right), 7);
        EXPECT_FALSE(button(form, c.button)->isEnabled());
        button(form, c.button)->setEnabled(true);
        button(form, c.button)->click();
        EXPECT_EQ(asked, 0);
        form.ShowAccessRights(people::AccessFlags::FromWord(c.right), 7);
        EXPECT_TRUE(button(form, c.button)->isEnabled());
        button(form, c.button)->click();
        EXPECT_EQ(asked, 1);
    }
}

// The main menu's rules without a run console: nothing can be opened, and the session actions
// follow the rights and the run.
TEST(MainControlFormTest, MainMenuEnablingRules) {
    test::UiFixture fixture;
    TF_MainControlForm form;
    EXPECT_FALSE(button(form, "btn_Open")->isEnabled());
    form.ShowAccessRights(ordinaryUser(), 7);
    // No run console attached: Open stays off whatever the rights say.
    EXPECT_FALSE(button(form, "btn_Open")->isEnabled());
    EXPECT_TRUE(button(form, "btn_LogOut")->isEnabled());
    EXPECT_TRUE(button(form, "btn_ChangePassword")->isEnabled());
    // Every user reaches the configuration screen; its tabs follow the rights.
    EXPECT_TRUE(button(form, "btn_Configuration")->isEnabled());
    form.setSessionActionsEnabled(false);
    for (const char* name : {"btn_Open", "btn_LogOut", "btn_Exit", "btn_ChangePassword",
                             "btn_Configuration", "btn_Language"})
        EXPECT_FALSE(button(form, name)->isEnabled()) << name;
    form.setSessionActionsEnabled(true);
    EXPECT_TRUE(button(form, "btn_Exit")->isEnabled());

    // An ordinary user works without the menu bar; the hidden key brings it back, and its items
    // can do no more than the buttons.
    EXPECT_TRUE(form.menuBar()->isHidden());
    QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(form.menuBar()->isHidden());
    int configurationShown = 0;
    QObject::connect(&form, &TF_MainControlForm::configurationRequested,
                     [&] { ++configurationShown; });
    QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    // Every user reaches the configuration screen (its tabs follow the rights), by the key too.
    EXPECT_EQ(configurationShown, 1);
    form.findChild<QAction*>("actionConfig")->trigger();
    EXPECT_EQ(configurationShown, 2);
    people::AccessFlags users = ordinaryUser();
    users.UserRight = true;
    form.ShowAccessRights(users, 7);
    form.findChild<QAction*>("actionConfig")->trigger();
    QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(configurationShown, 4);

    // The viewer program starts without a shell; a missing one is told.
    EXPECT_FALSE(button(form, "btn_ostrel")->isVisibleTo(&form));
    form.setOstrelViewer("/nonexistent/OSTRELWIN.EXE");
    ASSERT_TRUE(button(form, "btn_ostrel")->isVisibleTo(&form));
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    button(form, "btn_ostrel")->click();
    EXPECT_EQ(TF_CommonDialog::instance().shownText(), "Couldn't execute the ostrel application");
}

// Each button of the recovery screen ends it; only a recovery that reopened the database counts.
// The segment group's caption carries the segment's number: the words are translated, the number
// is kept, and a language change redoes it. Buttons that show a sign keep it in every language.
TEST(MainControlFormTest, SegmentCaptionAndSignsInEveryLanguage) {
    test::UiFixture fixture;
    fixture.dictionary.spanish["Segment Time"] = "Tiempo del segmento";
    fixture.dictionary.japanese["Segment Time"] = "セグメント時間";
    fixture.dictionary.spanish["Remaining Time"] = "Tiempo restante";
    TF_MainControlForm form;
    ChangeLanguage(0, 3);
    auto* group = form.findChild<QGroupBox*>("gb_Segment");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "Tiempo del segmento");
    form.setSegmentCaption("Remaining Time - 3");
    EXPECT_EQ(group->title(), "Tiempo restante - 3");
    form.setSegmentCaption("Segment Time - 12");
    ChangeLanguage(3, 2);
    EXPECT_EQ(group->title(), QString::fromUtf8("セグメント時間 - 12"));
    for (const char* name : {"btn_IncPres", "btn_DecPres", "btn_IncTime", "btn_DecTime"})
        EXPECT_TRUE(button(form, name)->text() == "+" || button(form, name)->text() == "-")
            << name << " " << button(form, name)->text().toStdString();
    EXPECT_EQ(std::count(fixture.dictionary.added.begin(), fixture.dictionary.added.end(),
                         "Segment Time - 12"),
              0);
}

TEST(RecoveryFormTest, ButtonsAndOutcomes) {
    test::UiFixture fixture;
    store::RecoveryOutcome failed{false, "Backup Error", "Automatic recovery failed", ""};
    store::RecoveryOutcome fine{true, "", "", ""};
    std::string manualFolder;
    QString chosen;
    TF_RecoveryForm::Actions actions{[&] { return failed; },
                                     [&](const std::string& folder) {
                                         manualFolder = folder;
                                         return fine;
                                     },
                                     [&] { return chosen; }};

    TF_RecoveryForm automatic(actions);
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    automatic.findChild<QPushButton*>("btn_AutomaticRecovery")->click();
    EXPECT_EQ(automatic.choice(), TF_RecoveryForm::Choice::Automatic);
    EXPECT_FALSE(automatic.recovered());
    EXPECT_EQ(TF_CommonDialog::instance().shownText(), "Automatic recovery failed");

    TF_RecoveryForm cancelled(actions);
    cancelled.findChild<QPushButton*>("btn_ManualRecovery")->click();
    EXPECT_EQ(cancelled.choice(), TF_RecoveryForm::Choice::Manual);
    EXPECT_FALSE(cancelled.recovered());
    EXPECT_TRUE(manualFolder.empty()) << "a cancelled folder choice restores nothing";

    chosen = "/media/backup";
    TF_RecoveryForm manual(actions);
    manual.findChild<QPushButton*>("btn_ManualRecovery")->click();
    EXPECT_TRUE(manual.recovered());
    EXPECT_EQ(manualFolder, "/media/backup");

    TF_RecoveryForm quit(actions);
    quit.findChild<QPushButton*>("btn_Terminate")->click();
    EXPECT_EQ(quit.choice(), TF_RecoveryForm::Choice::Terminate);
    EXPECT_FALSE(quit.recovered());
}

class DemoRunTest : public ::testing::Test, public test::UiFixture {
protected:
    // `keys`: configuration keys of the site (section "Configuration") besides the defaults.
    explicit DemoRunTest(int systemType = 0, std::vector<std::pair<const char*, int>> keys = {}) {
        CreateSite(folder, {true});
        if (systemType != 0)
            keys.emplace_back("SystemType", systemType);
        for (const auto& [key, value] : keys)
            IniFile(SitePaths(folder).configurationFile())
                .WriteInteger(kConfigurationSection, key, value);
        site = OpenSite(folder, dm, clock);
        profiles::InstallBuiltinProfiles(dm.db(), clock);
        std::string error;
        RunConsole::Site s{folder, dm, clock, site.settings, false, {}};
        auto io = RunConsole::CreateIoSystem(s, error);
        EXPECT_TRUE(io) << error;
        questions = std::make_unique<ConsoleQuestions>(
            ConsoleQuestions::Context{[this]() -> store::Database& { return dm.db(); },
                                      [] { return profiles::MakeDisplayScale(kPsi, 0, 50); },
                                      90,
                                      {},
                                      nullptr,
                                      &form,
                                      &clock});
        console = std::make_unique<RunConsole>(s, std::move(io), form, *questions, false);
    }
    ~DemoRunTest() override {
        TF_RunInformationForm::setAutoAnswer(nullptr);
        TF_OpenProfileForm::setAutoAnswer(nullptr);
        TF_CreateTraineeForm::setAutoAnswer(nullptr);
    }
    void logInBuiltIn() {
        form.ShowAccessRights(people::AccessFlags::FromWord(people::kBuiltInAccessRights),
                              people::kBuiltInUserId);
        console->setCurrentUser(-1);
    }
    // Opens a profile for a new patient.
    void openProfile(const char* profile) {
        TF_CreateTraineeForm::setAutoAnswer([](TF_CreateTraineeForm& f) {
            f.hospitalIdBox()->setText("4711");
            f.identifierBox()->setText("SMITH");
            return f.tryAccept();
        });
        TF_RunInformationForm::setAutoAnswer([](TF_RunInformationForm& f) {
            f.createPatient();
            f.addSelected();
            return f.okButton()->isEnabled();
        });
        TF_OpenProfileForm::setAutoAnswer(
            [profile](TF_OpenProfileForm& f) { return f.selectProfile(profile); });
        button(form, "btn_Open")->click();
        ASSERT_TRUE(form.runPanelShown());
    }
    // ... and starts it.
    void startRun(const char* profile) {
        openProfile(profile);
        button(form, "runBtn")->click();
        ASSERT_TRUE(console->engine().isRunning());
    }
    // Runs until the treatment pressure holds, answering the notices on the way.
    void untilHold() {
        for (int s = 0; s < 900; ++s) {
            second();
            for (auto n : {control::Notice::GasChangeStart, control::Notice::GasChangeEnd,
                           control::Notice::TreatmentEvent})
                if (console->notices().isVisible(n))
                    console->notices().answer(n, 0);
            if (console->engine().state().Kind == control::SegmentKind::Hold)
                return;
        }
        FAIL() << "the treatment pressure was never reached";
    }

    // Runs the started treatment to its end, answering the notices, and leaves it with "Main
    // Menu" once the door has been opened; the door is closed again for the next one.
    void completeAndLeave() {
        for (int s = 0;
             s < 4000 && form.led(control::RunLed::Complete)->state() == LedIndicator::State::Off;
             ++s) {
            second();
            for (auto n :
                 {control::Notice::GasChangeStart, control::Notice::GasChangeEnd,
                  control::Notice::TreatmentEvent, control::Notice::DecompressionCountdown})
                if (console->notices().isVisible(n))
                    console->notices().answer(n, 0);
        }
        ASSERT_NE(form.led(control::RunLed::Complete)->state(), LedIndicator::State::Off);
        emit form.findChild<LedIndicator*>("led_DoorLocked")->clicked();
        for (int s = 0; s < 30 && !mainMenuShown(); ++s)
            second();
        ASSERT_TRUE(mainMenuShown());
        button(form, "btn_MainMenu")->click();
        ASSERT_FALSE(form.runPanelShown());
        emit form.findChild<LedIndicator*>("led_DoorLocked")->clicked();
        second();
    }
    bool mainMenuShown() { return form.findChild<QGroupBox*>("gb_MainMenu")->isVisibleTo(&form); }
    bool signal(io::DigitalSignal s) { return console->io().SignalState(s) != 0; }

    // One second of the console: two I/O cycles with their display ticks, then the run tick.
    void second() {
        for (int half = 0; half < 2; ++half) {
            clock.advanceMs(500);
            console->io().TimerTick();
            console->tmr_IODisplayTimer();
        }
        console->tmr_ProfileRunTimer();
    }

    quorvel::test::TempDir dir;
    std::string folder = dir.file("site");
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    store::TDataModules dm{folder};
    SiteStartupResult site;
    TF_MainControlForm form;
    std::unique_ptr<ConsoleQuestions> questions;
    std::unique_ptr<RunConsole> console;
};

TEST_F(DemoRunTest, ShortDemoRunsToCompletionAndIsStored) {
    people::AccessFlags all = people::AccessFlags::FromWord(people::kBuiltInAccessRights);
    form.ShowAccessRights(all, people::kBuiltInUserId);
    console->setCurrentUser(-1);
    ASSERT_TRUE(button(form, "btn_Open")->isEnabled());
    // A built-in account reaches Change Password too (its dialog closes at Enter).
    EXPECT_TRUE(button(form, "btn_ChangePassword")->isEnabled());

    TF_CreateTraineeForm::setAutoAnswer([](TF_CreateTraineeForm& f) {
        f.hospitalIdBox()->setText("4711");
        f.identifierBox()->setText("SMITH");
        return f.tryAccept();
    });
    TF_RunInformationForm::setAutoAnswer([](TF_RunInformationForm& f) {
        EXPECT_FALSE(f.okButton()->isEnabled());
        f.createPatient();
        EXPECT_EQ(f.availableList()->count(), 1);
        f.addSelected();
        f.noteBox()->setText("FIRST RUN");
        return f.okButton()->isEnabled();
    });
    int previewPoints = 0;
    TF_OpenProfileForm::setAutoAnswer([&](TF_OpenProfileForm& f) {
        EXPECT_TRUE(f.selectProfile("short demo"));
        previewPoints = f.previewPointCount();
        return true;
    });
    button(form, "btn_Open")->click();
    ASSERT_TRUE(form.runPanelShown());
    EXPECT_GT(previewPoints, 1);
    EXPECT_GT(form.chart()->profilePointCount(), 1);
    EXPECT_TRUE(form.findChild<QGroupBox*>("gb_MainMenu")->isVisibleTo(&form));

    QPushButton* run = button(form, "runBtn");
    ASSERT_TRUE(run->isEnabled());
    run->click();
    ASSERT_TRUE(console->engine().isRunning());
    EXPECT_TRUE(console->profileRunning());
    EXPECT_FALSE(form.findChild<QGroupBox*>("gb_MainMenu")->isVisibleTo(&form));
    EXPECT_TRUE(button(form, "holdBtn")->isEnabled());
    EXPECT_EQ(form.led(control::RunLed::Run)->state(), LedIndicator::State::On);

    const std::int64_t planned = console->engine().points().totalSeconds();
    int chartPoints = 0;
    for (std::int64_t s = 0;
         s < planned * 2 + 120 &&
         form.led(control::RunLed::Complete)->state() == LedIndicator::State::Off;
         ++s) {
        second();
        if (s == planned / 2) {
            chartPoints = form.chart()->runPointCount();
            EXPECT_GT(chartPoints, 10);
        }
    }
    ASSERT_NE(form.led(control::RunLed::Complete)->state(), LedIndicator::State::Off);
    EXPECT_GT(form.chart()->runPointCount(), chartPoints);
    // The run is left once the door opens: a touch on the door lamp opens the simulated door.
    EXPECT_FALSE(form.findChild<QGroupBox*>("gb_MainMenu")->isVisibleTo(&form));
    emit form.findChild<LedIndicator*>("led_DoorLocked")->clicked();
    for (int s = 0; s < 30 && !form.findChild<QGroupBox*>("gb_MainMenu")->isVisibleTo(&form); ++s)
        second();
    ASSERT_TRUE(form.findChild<QGroupBox*>("gb_MainMenu")->isVisibleTo(&form));
    const int runNumber = console->flow().runNumber();
    button(form, "btn_MainMenu")->click();
    EXPECT_FALSE(form.runPanelShown());
    EXPECT_TRUE(button(form, "btn_Open")->isEnabled());

    store::Database& db = dm.db();
    EXPECT_GT(db.scalar("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?", {runNumber})->asInt(), 0);
    EXPECT_EQ(
        db.scalar("SELECT COUNT(*) FROM Run_Trainees WHERE RunNumber = ?", {runNumber})->asInt(),
        1);
    EXPECT_TRUE(std::filesystem::exists(folder + "/RunData/2024.3/rundata" +
                                        std::to_string(runNumber) + ".txt"));
}

// An ordinary user's run: the session actions are locked and the database closed while the run
// goes on; after "Main Menu" the rights decide again.
TEST_F(DemoRunTest, OrdinaryUsersRunLocksTheSessionActions) {
    dm.db().exec("INSERT INTO UserInfo (UserName, Password, Name, Surname, AccessRight) "
                 "VALUES ('ANNA', 'x', 'Anna', 'Berg', 1)");
    const int anna = static_cast<int>(
        dm.db().scalar("SELECT ID FROM UserInfo WHERE UserName = 'ANNA'")->asInt());
    form.ShowAccessRights(ordinaryUser(), anna);
    console->setCurrentUser(anna);
    const std::vector<const char*> session = {"btn_Open", "btn_LogOut", "btn_Exit",
                                              "btn_ChangePassword", "btn_Language"};
    for (const char* name : session)
        EXPECT_TRUE(button(form, name)->isEnabled()) << name;
    startRun("Short Demo");
    for (const char* name : session)
        EXPECT_FALSE(button(form, name)->isEnabled()) << name << " during the run";
    EXPECT_FALSE(dm.IsConnected());

    for (int s = 0;
         s < 3000 && form.led(control::RunLed::Complete)->state() == LedIndicator::State::Off;
         ++s) {
        second();
        for (auto n : {control::Notice::GasChangeStart, control::Notice::GasChangeEnd,
                       control::Notice::TreatmentEvent, control::Notice::DecompressionCountdown})
            if (console->notices().isVisible(n))
                console->notices().answer(n, 0);
    }
    ASSERT_NE(form.led(control::RunLed::Complete)->state(), LedIndicator::State::Off);
    emit form.findChild<LedIndicator*>("led_DoorLocked")->clicked();
    for (int s = 0; s < 30 && !form.findChild<QGroupBox*>("gb_MainMenu")->isVisibleTo(&form); ++s)
        second();
    button(form, "btn_MainMenu")->click();
    EXPECT_FALSE(form.runPanelShown());
    EXPECT_TRUE(dm.IsConnected());
    for (const char* name : session)
        EXPECT_TRUE(button(form, name)->isEnabled()) << name << " after the run";
    EXPECT_TRUE(button(form, "btn_Configuration")->isEnabled()) << "its tabs follow the rights";
}

// The program ending (exit, termination signal) with a run on the screen: a completed run is
// saved, an opened one that never started is taken back.
TEST_F(DemoRunTest, AnOrderlyEndLeavesNoRunBehind) {
    logInBuiltIn();
    auto count = [&](const char* sql) { return dm.db().scalar(sql)->asInt(); };
    openProfile("Short Demo");
    ASSERT_EQ(count("SELECT COUNT(*) FROM Runs"), 1);
    console->FinalCleanup(false);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Runs"), 0);

    console.reset();
    std::string error;
    RunConsole::Site s{folder, dm, clock, site.settings, false, {}};
    auto io = RunConsole::CreateIoSystem(s, error);
    console = std::make_unique<RunConsole>(s, std::move(io), form, *questions, false);
    logInBuiltIn();
    startRun("Short Demo");
    const int run = console->flow().runNumber();
    for (int t = 0; t < 3000 && !console->engine().state().RunComplete; ++t)
        second();
    ASSERT_TRUE(console->engine().state().RunComplete);
    console->FinalCleanup(false);
    EXPECT_GT(dm.db().scalar("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?", {run})->asInt(), 0);
}

// The refusals of Open and Run and of the chamber list show their dialog and change nothing else.
TEST_F(DemoRunTest, RefusalsShowTheirDialogAndChangeNothing) {
    logInBuiltIn();
    auto runs = [&] { return dm.db().scalar("SELECT COUNT(*) FROM Runs")->asInt(); };

    // Open with a pressurized chamber.
    console->io().SetUseSetpoint(false);
    console->io().SetSimulatedPressure(5.0);
    second();
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    button(form, "btn_Open")->click();
    EXPECT_EQ(TF_CommonDialog::instance().shownTitle(), "Check Pressure");
    EXPECT_FALSE(form.runPanelShown());
    EXPECT_EQ(runs(), 0);
    console->io().SetSimulatedPressure(0.0);
    second();

    // A third person in the chamber: two patients and the attendant question, then the refusal.
    int created = 0;
    TF_CreateTraineeForm::setAutoAnswer([&created](TF_CreateTraineeForm& f) {
        ++created;
        f.hospitalIdBox()->setText(QString::number(4710 + created));
        f.identifierBox()->setText(QString("PATIENT %1").arg(created));
        return f.tryAccept();
    });
    int chamberAfterRefusal = -1;
    TF_RunInformationForm::setAutoAnswer([&](TF_RunInformationForm& f) {
        for (int i = 0; i < 3; ++i)
            f.createPatient();
        f.availableList()->setCurrentRow(0);
        f.addSelected();
        f.availableList()->setCurrentRow(0);
        TF_CommonDialog::setNextAnswer(TF_CommonDialog::kYes); // an attendant goes with them
        f.addSelected();
        f.availableList()->setCurrentRow(0);
        TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
        f.addSelected();
        EXPECT_EQ(TF_CommonDialog::instance().shownTitle(), "Patient Error");
        chamberAfterRefusal = f.chamberList()->count();
        EXPECT_EQ(f.availableList()->count(), 1);
        return true;
    });
    TF_OpenProfileForm::setAutoAnswer(
        [](TF_OpenProfileForm& f) { return f.selectProfile("Short Demo"); });
    button(form, "btn_Open")->click();
    EXPECT_EQ(chamberAfterRefusal, 2);
    ASSERT_TRUE(form.runPanelShown());

    // Run with the door open.
    emit form.findChild<LedIndicator*>("led_DoorLocked")->clicked();
    second();
    std::vector<QString> told;
    TF_CommonDialog::setUnansweredHandler([&told](const QString&, const QString& text) {
        told.push_back(text);
        return int(TF_CommonDialog::kOk);
    });
    button(form, "runBtn")->click();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].toStdString(), "Door is not closed. You cannot run a profile!");
    EXPECT_FALSE(console->engine().isRunning());
    EXPECT_TRUE(button(form, "runBtn")->isEnabled());
    emit form.findChild<LedIndicator*>("led_DoorLocked")->clicked();
    second();
    button(form, "runBtn")->click();
    EXPECT_TRUE(console->engine().isRunning());
}

// A chamber falling away from the setpoint: the alarm dialog, the red box, manual mode; a touch
// on the box acknowledges the alarm and the dialog's OK closes it.
TEST_F(DemoRunTest, DeviationAlarmIsRaisedAndAcknowledged) {
    logInBuiltIn();
    startRun("Short Demo");
    untilHold();
    console->io().SetUseSetpoint(false);
    const double low = console->io().ChamberPressure() - 4.0;
    for (int s = 0; s < 10 && !console->notices().isVisible(control::Notice::Deviation); ++s) {
        console->io().SetSimulatedPressure(low);
        second();
    }
    ASSERT_TRUE(console->notices().isVisible(control::Notice::Deviation));
    EXPECT_TRUE(console->engine().state().ManualMode);
    console->io().SetSimulatedPressure(low);
    second();
    EXPECT_EQ(form.boxLook(control::ValueBox::Pressure), control::BoxLook::Red);
    QTest::mouseClick(form.findChild<QLineEdit*>("memo_ChamberPressure"), Qt::LeftButton);
    EXPECT_EQ(console->monitor().alarmState(control::SafetyAlarm::PressureDeviation),
              control::AlarmState::EmergencyAck);
    console->notices()
        .dialog(control::Notice::Deviation)
        ->findChild<QPushButton*>("btn_0")
        ->click();
    EXPECT_FALSE(console->notices().isVisible(control::Notice::Deviation));
}

// The door opening under pressure: "END TREATMENT" (the second button) ends the treatment.
TEST_F(DemoRunTest, DoorAlarmsSecondButtonEndsTheTreatment) {
    logInBuiltIn();
    startRun("Short Demo");
    untilHold();
    emit form.findChild<LedIndicator*>("led_DoorLocked")->clicked();
    for (int s = 0; s < 5 && !console->notices().isVisible(control::Notice::DoorOpenPressurized);
         ++s)
        second();
    ASSERT_TRUE(console->notices().isVisible(control::Notice::DoorOpenPressurized));
    EXPECT_FALSE(console->engine().state().EndRxActive);
    console->notices().answer(control::Notice::DoorOpenPressurized, 1);
    second();
    EXPECT_TRUE(console->engine().state().EndRxActive);
}

// A power loss in the middle of a run: the next start opens on the run screen in manual mode,
// the records so far in the chart with the outage bars, under the run's user; the power-return
// notice's OK hands the run back to the operator.
TEST_F(DemoRunTest, InterruptedRunIsTakenUpAtTheNextStart) {
    logInBuiltIn();
    startRun("Short Demo");
    for (int s = 0; s < 90; ++s)
        second();
    const int run = console->flow().runNumber();
    console.reset();
    clock.advanceMs(20000);

    TF_MainControlForm after;
    std::optional<int> loggedIn;
    RunConsole::Site s{folder, dm, clock, site.settings, true, [&](int id) { loggedIn = id; }};
    std::string error;
    auto io = RunConsole::CreateIoSystem(s, error);
    ASSERT_TRUE(io) << error;
    RunConsole again(s, std::move(io), after, *questions, false);
    ASSERT_TRUE(again.restoredRun());
    EXPECT_EQ(loggedIn, -1);
    EXPECT_EQ(again.flow().runNumber(), run);
    EXPECT_TRUE(after.runPanelShown());
    EXPECT_TRUE(again.engine().isRunning());
    EXPECT_TRUE(again.engine().state().ManualMode);
    EXPECT_GT(after.chart()->runPointCount(), 2);
    EXPECT_GT(after.chart()->powerBarPointCount(), 0);
    EXPECT_TRUE(again.powerReturn().RestoredRunPending);
    const auto notices = after.findChildren<QDialog*>(QRegularExpression("^F_PowerReturn"));
    ASSERT_EQ(notices.size(), 1);
    QDialog* notice = notices.front();
    notice->findChild<QPushButton*>("btn_0")->click();
    EXPECT_TRUE(again.powerReturn().PowerReturnAcknowledged);
    EXPECT_FALSE(again.powerReturn().RestoredRunPending);
}

// The move mode of Open Profile copies the selected profile into another site's database; the
// source keeps it, and a destination that cannot be opened is told.
TEST_F(DemoRunTest, OpenProfileMovesAProfileToAnotherDatabase) {
    const std::string other = dir.file("other");
    CreateSite(other, {true});
    store::TDataModules destination(other);
    ASSERT_TRUE(OpenSite(other, destination, clock).ok());
    destination.db().exec("DELETE FROM Profile_Segments WHERE Profile_No IN "
                          "(SELECT Profile_No FROM Profile WHERE Profile_Name = 'Short Demo')");
    destination.db().exec("DELETE FROM Profile WHERE Profile_Name = 'Short Demo'");
    auto count = [](store::Database& db) {
        return db.scalar("SELECT COUNT(*) FROM Profile WHERE Profile_Name = 'Short Demo'")->asInt();
    };
    const std::string path = other + "/ostrel.mdb";

    TF_OpenProfileForm form(dm.db(), profiles::MakeDisplayScale(kPsi, 0, 50), 90, false,
                            std::nullopt);
    form.setMoveMode({path, site.secrets.databaseKey, [] { return profiles::SaveStamp{}; }});
    EXPECT_FALSE(form.findChild<QPushButton*>("btn_OK")->isVisibleTo(&form));
    EXPECT_TRUE(form.findChild<QPushButton*>("btn_Move")->isVisibleTo(&form));
    ASSERT_TRUE(form.selectProfile("Short Demo"));
    form.findChild<QPushButton*>("btn_Move")->click();
    EXPECT_EQ(count(destination.db()), 1);
    EXPECT_GT(destination.db()
                  .scalar("SELECT COUNT(*) FROM Profile_Segments WHERE Profile_No = (SELECT "
                          "Profile_No FROM Profile WHERE Profile_Name = 'Short Demo')")
                  ->asInt(),
              0);
    EXPECT_EQ(count(dm.db()), 1);

    TF_OpenProfileForm wrongKey(dm.db(), profiles::MakeDisplayScale(kPsi, 0, 50), 90, false,
                                std::nullopt);
    wrongKey.setMoveMode({path, "not the key", nullptr});
    ASSERT_TRUE(wrongKey.selectProfile("Short Demo"));
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    EXPECT_FALSE(wrongKey.moveSelected());
    EXPECT_EQ(TF_CommonDialog::instance().shownTitle(), "Error");
}

// An operator's day: two treatments one after the other through the screens, without a
// restart. The second patient is new and is offered the profile used last; both patients carry
// the date they were added; both runs are stored.
TEST_F(DemoRunTest, TwoTreatmentsBackToBackThroughTheScreens) {
    logInBuiltIn();
    startRun("Short Demo");
    const int first = console->flow().runNumber();
    completeAndLeave();

    TF_CreateTraineeForm::setAutoAnswer([](TF_CreateTraineeForm& f) {
        f.hospitalIdBox()->setText("4712");
        f.identifierBox()->setText("JONES");
        return f.tryAccept();
    });
    TF_RunInformationForm::setAutoAnswer([](TF_RunInformationForm& f) {
        f.createPatient();
        EXPECT_EQ(f.availableList()->currentItem()->text(), "JONES");
        f.addSelected();
        return f.okButton()->isEnabled();
    });
    std::string offered;
    TF_OpenProfileForm::setAutoAnswer([&offered](TF_OpenProfileForm& f) {
        offered = f.selected() ? f.selected()->name : "";
        return true;
    });
    clock.advanceMs(60000);
    button(form, "btn_Open")->click();
    ASSERT_TRUE(form.runPanelShown());
    EXPECT_EQ(offered, "Short Demo");
    const int second = console->flow().runNumber();
    EXPECT_EQ(second, first + 1);
    button(form, "runBtn")->click();
    ASSERT_TRUE(console->engine().isRunning()) << "the second Run did nothing";
    completeAndLeave();

    store::Database& db = dm.db();
    for (int run : {first, second}) {
        EXPECT_GT(db.scalar("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?", {run})->asInt(), 0)
            << run;
        EXPECT_EQ(db.scalar("SELECT Profile_Name FROM Runs WHERE RunNumber = ?", {run})->asText(),
                  "Short Demo");
    }
    EXPECT_EQ(
        db.scalar("SELECT COUNT(*) FROM Trainees WHERE DateAdded LIKE '2024-03-09 %'")->asInt(), 2);
}

// The air break ends just before the decompression: the end-of-air-break countdown, not yet
// answered, stands at 0 when the decompression countdown comes up. Both are seen (near the top
// and lower down on the run screen, neither over the other) and each is answered by a touch on
// its own OK; the treatment then runs to its end.
TEST_F(DemoRunTest, AirBreakEndAndDecompressionCountdownsAreBothSeenAndAnswered) {
    logInBuiltIn();
    form.setGeometry(0, 0, 800, 600);
    form.show();
    startRun("Short Demo");
    NoticeDialogsPort& notices = console->notices();
    using control::Notice;
    bool both = false;
    for (int s = 0; s < 900 && !both; ++s) {
        second();
        for (auto n : {Notice::GasChangeStart, Notice::GasChangeEnd, Notice::TreatmentEvent,
                       Notice::AirBreakStartCountdown})
            if (notices.isVisible(n))
                notices.answer(n, 0);
        both = notices.isVisible(Notice::AirBreakEndCountdown) &&
               notices.isVisible(Notice::DecompressionCountdown);
    }
    ASSERT_TRUE(both) << "the two countdowns were never up together";
    QApplication::processEvents();
    const QRect end = notices.dialog(Notice::AirBreakEndCountdown)->frameGeometry();
    const QRect decompression = notices.dialog(Notice::DecompressionCountdown)->frameGeometry();
    EXPECT_FALSE(end.intersects(decompression));
    EXPECT_LT(end.bottom(), decompression.top());
    for (Notice n : {Notice::AirBreakEndCountdown, Notice::DecompressionCountdown}) {
        auto* ok = notices.dialog(n)->findChild<QPushButton*>("btn_0");
        ASSERT_NE(ok, nullptr);
        ASSERT_EQ(QApplication::widgetAt(ok->mapToGlobal(ok->rect().center())), ok)
            << notices.dialog(n)->objectName().toStdString() << " is covered";
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_FALSE(notices.isVisible(n));
    }
    second();
    EXPECT_FALSE(notices.isVisible(Notice::AirBreakEndCountdown));
    EXPECT_FALSE(notices.isVisible(Notice::DecompressionCountdown));
    completeAndLeave();
}

// The patient-request button belongs to the run: after "Main Menu" it raises nothing on the main
// menu. On the simulated board the "3" key of the notice stands for the patient's button.
TEST_F(DemoRunTest, PatientRequestEndsWithTheRun) {
    logInBuiltIn();
    openProfile("Short Demo");
    const io::DigitalSignal request = io::DigitalSignal::DI_PatReq;
    ASSERT_TRUE(signal(request)); // the input reads true while the button is not pressed
    emit form.findChild<LedIndicator*>("led_PatReq")->clicked();
    console->tmr_PatReqTimer();
    ASSERT_TRUE(console->notices().isVisible(control::Notice::PatientRequest));
    QTest::keyClick(console->notices().dialog(control::Notice::PatientRequest), Qt::Key_3);
    EXPECT_TRUE(signal(request));
    console->notices().answer(control::Notice::PatientRequest, 0);

    button(form, "btn_MainMenu")->click();
    ASSERT_FALSE(form.runPanelShown());
    emit form.findChild<LedIndicator*>("led_PatReq")->clicked();
    for (int s = 0; s < 3; ++s) {
        console->tmr_PatReqTimer();
        second();
    }
    EXPECT_FALSE(console->notices().isVisible(control::Notice::PatientRequest));
    EXPECT_FALSE(signal(io::DigitalSignal::DO_AlarmBuzzer));
}

// The stop's rate dialog: "ΔP Rate" with the unit, and the two decimals shown are the value
// handed on.
TEST_F(DemoRunTest, RateDialogShowsTheRoundedRate) {
    logInBuiltIn();
    startRun("Short Demo");
    for (int s = 0; s < 20; ++s)
        second();
    button(form, "holdBtn")->click();
    second();
    ASSERT_TRUE(button(form, "btn_PresRate")->isEnabled());
    QString label;
    double shown = -1;
    TF_StepValueDialog::setAutoAnswer([&](TF_StepValueDialog& d) -> std::optional<double> {
        label = d.findChild<QLabel*>("lbl_Label")->text();
        shown = d.value();
        return std::nullopt;
    });
    button(form, "btn_PresRate")->click();
    TF_StepValueDialog::setAutoAnswer(nullptr);
    EXPECT_TRUE(label.startsWith(QString::fromUtf8("\u0394P Rate"))) << label.toStdString();
    EXPECT_TRUE(label.endsWith(
        QString::fromUtf8(pressureUnit(console->runSettings().engine.PressureScale).rateLabel)))
        << label.toStdString();
    EXPECT_GT(shown, 0);
    EXPECT_DOUBLE_EQ(shown, std::round(shown * 100) / 100);
}

// The open dialog: the run's Open offers no "Delete" (even to a user with the right), the
// details name the creator and the last modifier, the two views swap, and the chart's axes are
// the unit's fixed range and clock times.
TEST_F(DemoRunTest, OpenProfileDialogDetailsAndViews) {
    dm.db().exec("INSERT INTO UserInfo (ID, UserName, Password, Name, Surname, AccessRight) "
                 "VALUES (7, 'ANNA', 'x', 'Anna', 'Berg', 65535)");
    dm.db().exec("UPDATE Profile SET Modification_User_ID = 7 WHERE Profile_Name = 'Short Demo'");
    people::Users users(dm.db(), {"SERVICE", "4711", "DEMO", true}, true);
    ASSERT_EQ(users.Login("DEMO", "DEMO").outcome, people::LoginOutcome::Accepted);
    ASSERT_TRUE(users.Rights().DeleteRight);
    ConsoleQuestions asking({[this]() -> store::Database& { return dm.db(); },
                             [] { return profiles::MakeDisplayScale(kPsi, 0, 50); },
                             90,
                             {},
                             &users,
                             &form,
                             &clock});
    bool deleteOffered = true;
    TF_OpenProfileForm::setAutoAnswer([&](TF_OpenProfileForm& f) {
        deleteOffered = f.findChild<QPushButton*>("btn_Delete")->isVisibleTo(&f);
        return false;
    });
    asking.OpenProfile();
    EXPECT_FALSE(deleteOffered);

    TF_OpenProfileForm dialog(dm.db(), profiles::MakeDisplayScale(kPsi, 0, 50), 90, false,
                              std::nullopt);
    ASSERT_TRUE(dialog.selectProfile("Short Demo"));
    auto text = [&](const char* name) { return dialog.findChild<QLabel*>(name)->text(); };
    EXPECT_EQ(text("lbl_CreatedBy"), "KMR Super User");
    EXPECT_EQ(text("lbl_ModifiedBy"), "Anna Berg");
    EXPECT_FALSE(text("lbl_CreationDate").isEmpty());

    EXPECT_FALSE(dialog.tableShown());
    dialog.findChild<QPushButton*>("btn_TableView")->click();
    EXPECT_TRUE(dialog.tableShown());
    EXPECT_GT(dialog.segmentTable()->rowCount(), 0);
    dialog.findChild<QPushButton*>("btn_GraphView")->click();
    EXPECT_FALSE(dialog.tableShown());

    const PressureUnit& psi = pressureUnit(kPsi);
    EXPECT_EQ(dialog.previewPressureRange(), std::make_pair(psi.chartMin, psi.chartMax));
    const QStringList times = dialog.previewTimeLabels();
    ASSERT_GE(times.size(), 2);
    EXPECT_EQ(times.front(), "0:00:00");
    for (const QString& t : times)
        EXPECT_TRUE(QRegularExpression("^\\d+:\\d\\d:\\d\\d$").match(t).hasMatch())
            << t.toStdString();
}

// Ctrl+F1 brings the simulated board's input editor up from any screen: with the main screen
// hidden (the log-in screen shown) and over a modal dialog, where the editor takes input too.
TEST_F(DemoRunTest, CtrlF1BringsUpTheInputEditorOverEveryScreen) {
    TF_IOModifierForm modifier(console->io(), false, false);
    InstallIoModifierShortcut(modifier, form);
    QWidget login;
    login.show();
    QTest::keyClick(&login, Qt::Key_F1, Qt::ControlModifier);
    EXPECT_TRUE(modifier.isVisible());
    modifier.hide();

    QDialog modal(&login);
    bool up = false;
    QTimer::singleShot(0, [&] {
        QTest::keyClick(&modal, Qt::Key_F1, Qt::ControlModifier);
        up = modifier.isVisible() && modifier.windowModality() == Qt::ApplicationModal;
        modifier.hide();
        modal.reject();
    });
    modal.exec();
    EXPECT_TRUE(up);
}

class PatientNameTest : public DemoRunTest {
protected:
    PatientNameTest() : DemoRunTest(0, {{"ShowPTName", 1}}) {}
};

TEST_F(PatientNameTest, ChartTitleNamesThePatient) {
    logInBuiltIn();
    openProfile("Short Demo");
    const QString title = form.chart()->chart()->title();
    EXPECT_TRUE(title.startsWith(QString("Short Demo #%1 SMITH").arg(console->flow().runNumber())))
        << title.toStdString();
    console->tmr_ClockTimer();
    EXPECT_TRUE(form.chart()->chart()->title().contains("SMITH"));
}

class TreatmentEventTest : public DemoRunTest {
protected:
    TreatmentEventTest() : DemoRunTest(0, {{"DisplayTreatmentPressureReached", 1}}) {}
};

// Nobody at the console: the "Treatment Event" notice counts down and closes by itself after ten
// seconds, and its buzzer stops with it.
TEST_F(TreatmentEventTest, NoticeClosesByItselfAndTheBuzzerStops) {
    logInBuiltIn();
    startRun("Short Demo");
    const control::Notice event = control::Notice::TreatmentEvent;
    for (int s = 0; s < 900 && !console->notices().isVisible(event); ++s) {
        second();
        for (auto n : {control::Notice::GasChangeStart, control::Notice::GasChangeEnd})
            if (console->notices().isVisible(n))
                console->notices().answer(n, 0);
    }
    ASSERT_TRUE(console->notices().isVisible(event));
    QLabel* count = console->notices().dialog(event)->findChild<QLabel*>("lbl_Line1");
    std::vector<QString> counted;
    int seconds = 0;
    for (; seconds < 15 && console->notices().isVisible(event); ++seconds) {
        counted.push_back(count->text());
        second();
    }
    EXPECT_FALSE(console->notices().isVisible(event));
    EXPECT_GE(seconds, 9);
    EXPECT_LE(seconds, 11);
    EXPECT_EQ(counted.front(), "10");
    EXPECT_NE(counted.back(), "10");
    second();
    second();
    EXPECT_FALSE(signal(io::DigitalSignal::DO_AlarmBuzzer));
}

class RemoteMonitorTest : public DemoRunTest {
protected:
    // A serial port that no machine has.
    RemoteMonitorTest() : DemoRunTest(0, {{"OSTRELDR", 1}, {"ComPort", 200}}) {}
};

// The remote monitor's port that does not open is told; the treatment goes on.
TEST_F(RemoteMonitorTest, PortThatFailsToOpenIsTold) {
    std::vector<QString> told;
    TF_CommonDialog::setUnansweredHandler([&told](const QString&, const QString& text) {
        told.push_back(text);
        return int(TF_CommonDialog::kOk);
    });
    logInBuiltIn();
    startRun("Short Demo");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].contains("remote monitor")) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains("ttyS199")) << told[0].toStdString();
    second();
    EXPECT_TRUE(console->engine().isRunning());
}

class DisplayOnlyRunTest : public DemoRunTest {
protected:
    DisplayOnlyRunTest() : DemoRunTest(2) {}
};

// The display-only chamber: a reduced run screen, the acquisition starting by itself at the begin
// pressure, "End Acquisition", "Main Menu" saving the run, and no valve command ever passed on.
TEST_F(DisplayOnlyRunTest, AcquisitionFromBeginPressureToMainMenu) {
    for (const char* name : {"gb_ProfileControl", "gb_AuxInputs", "gb_AutoManual",
                             "gb_ChangeParameters", "gb_MainMenu", "gb_EndAcquisition"})
        EXPECT_FALSE(form.findChild<QGroupBox*>(name)->isVisibleTo(&form)) << name;
    logInBuiltIn();
    openProfile("Short Demo");
    control::OrvikLiteAcquisition* acquisition = console->acquisition();
    ASSERT_NE(acquisition, nullptr);

    // The chamber is pressurized by hand.
    console->io().SetUseSetpoint(false);
    const double comp = console->io().CompValveOutput();
    const double vent = console->io().VentValveOutput();
    double psi = 0;
    for (int s = 0; s < 60 && acquisition->phase() == control::AcquisitionPhase::Waiting; ++s) {
        psi += 0.25;
        console->io().SetSimulatedPressure(psi);
        second();
        console->tmr_OrvikLiteTimer();
    }
    ASSERT_EQ(acquisition->phase(), control::AcquisitionPhase::Acquiring);
    EXPECT_TRUE(form.findChild<QGroupBox*>("gb_EndAcquisition")->isVisibleTo(&form));
    for (int s = 0; s < 30; ++s) {
        second();
        console->tmr_OrvikLiteTimer();
    }
    button(form, "btn_EndAcquisition")->click();
    second();
    console->tmr_OrvikLiteTimer();
    ASSERT_EQ(acquisition->phase(), control::AcquisitionPhase::Ended);
    EXPECT_FALSE(form.findChild<QGroupBox*>("gb_EndAcquisition")->isVisibleTo(&form));
    ASSERT_TRUE(form.findChild<QGroupBox*>("gb_MainMenu")->isVisibleTo(&form));
    EXPECT_EQ(console->io().CompValveOutput(), comp);
    EXPECT_EQ(console->io().VentValveOutput(), vent);

    const int runNumber = console->flow().runNumber();
    button(form, "btn_MainMenu")->click();
    EXPECT_FALSE(form.runPanelShown());
    EXPECT_GT(dm.db().scalar("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?", {runNumber})->asInt(),
              0);
}

// The display-only chamber acquires one run after another without a restart.
TEST_F(DisplayOnlyRunTest, AcquiresRunAfterRunInOneProgramRun) {
    logInBuiltIn();
    console->io().SetUseSetpoint(false);
    for (int run = 0; run < 2; ++run) {
        openProfile("Short Demo");
        const int runNumber = console->flow().runNumber();
        double psi = 0;
        for (int s = 0;
             s < 60 && console->acquisition()->phase() != control::AcquisitionPhase::Acquiring;
             ++s) {
            psi += 0.25;
            console->io().SetSimulatedPressure(psi);
            second();
            console->tmr_OrvikLiteTimer();
        }
        ASSERT_EQ(console->acquisition()->phase(), control::AcquisitionPhase::Acquiring)
            << "run " << run;
        for (int s = 0; s < 10; ++s) {
            second();
            console->tmr_OrvikLiteTimer();
        }
        button(form, "btn_EndAcquisition")->click();
        second();
        console->tmr_OrvikLiteTimer();
        ASSERT_TRUE(form.findChild<QGroupBox*>("gb_MainMenu")->isVisibleTo(&form));
        button(form, "btn_MainMenu")->click();
        ASSERT_FALSE(form.runPanelShown());
        EXPECT_GT(
            dm.db().scalar("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?", {runNumber})->asInt(),
            0)
            << "run " << run;
        console->io().SetSimulatedPressure(0);
        second();
    }
}

class DisplayOnlyDcTest : public DemoRunTest {
protected:
    DisplayOnlyDcTest() : DemoRunTest(2, {{"UseDCOKInput", 1}}) {}
};

// Waiting for the begin pressure with a DC fault: the refusal is told once, not every second;
// once the DC returns the acquisition starts.
TEST_F(DisplayOnlyDcTest, DcFaultWhileWaitingIsToldOnce) {
    std::vector<QString> told;
    TF_CommonDialog::setUnansweredHandler([&told](const QString&, const QString& text) {
        told.push_back(text);
        return int(TF_CommonDialog::kOk);
    });
    logInBuiltIn();
    openProfile("Short Demo");
    console->toggleSimulatedInput(3); // DC fault
    ASSERT_FALSE(signal(io::DigitalSignal::DI_DCOK));
    console->io().SetUseSetpoint(false);
    console->io().SetSimulatedPressure(5.0);
    for (int s = 0; s < 5; ++s) {
        second();
        console->tmr_OrvikLiteTimer();
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "You can't start a treatment session with a power supply failure!");
    EXPECT_EQ(console->acquisition()->phase(), control::AcquisitionPhase::Waiting);
    console->toggleSimulatedInput(3);
    second();
    console->tmr_OrvikLiteTimer();
    EXPECT_EQ(console->acquisition()->phase(), control::AcquisitionPhase::Acquiring);
    EXPECT_EQ(told.size(), 1u);
}

} // namespace
} // namespace quorvel::ui
