// The console as a client of quorvel-control: the real control program on a site of the simulated
// board, the main screen attached to it over the socket. A treatment opened and started from the
// screen's buttons runs in the control; the console goes away in the middle and a new one comes
// up on the live run (its chart since the start, the run panel, the run's user) and commands it.
#include "UiTestSupport.h"
#include "app/NewSite.h"
#include "app/SiteStartup.h"
#include "common/SiteLock.h"
#include "people/AccessRights.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "ui/configuration/LentBoard.h"
#include "ui/profiles/TF_OpenProfileForm.h"
#include "ui/run/RemoteRunConsole.h"
#include "ui/run/RunChartView.h"
#include "ui/session/ConsoleQuestions.h"
#include "ui/session/TF_CreateTraineeForm.h"
#include "ui/session/TF_RunInformationForm.h"
#include "ui/shell/LedIndicator.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_MainControlForm.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

namespace quorvel::ui {
namespace {

QPushButton* button(QWidget& w, const char* name) {
    auto* b = w.findChild<QPushButton*>(name);
    EXPECT_NE(b, nullptr) << name;
    return b;
}

class RemoteConsoleTest : public ::testing::Test, public test::UiFixture {
protected:
    RemoteConsoleTest() {
        CreateSite(folder, {true});
        site = OpenSite(folder, dm, clock);
        std::filesystem::create_directories(dir.file("run"));
        std::filesystem::permissions(dir.file("run"), std::filesystem::perms::owner_all);
        // The control at ten times real time, its messages in a file.
        pid = quorvel::test::spawnProgram(
            "quorvel-control", {"--site", folder, "--socket", socket, "--speed", "10"}, log);
        EXPECT_GT(pid, 0);
    }
    ~RemoteConsoleTest() override {
        TF_RunInformationForm::setAutoAnswer(nullptr);
        TF_OpenProfileForm::setAutoAnswer(nullptr);
        TF_CreateTraineeForm::setAutoAnswer(nullptr);
        console.reset();
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            quorvel::test::waitForExit(pid);
        }
    }
    // A console process's run machinery over a main screen of its own.
    void startConsole() {
        form = std::make_unique<TF_MainControlForm>();
        questions = std::make_unique<ConsoleQuestions>(
            ConsoleQuestions::Context{[this]() -> store::Database& { return dm.db(); },
                                      [] { return profiles::MakeDisplayScale(kPsi, 0, 50); },
                                      90,
                                      {},
                                      nullptr,
                                      form.get(),
                                      &clock});
        console = std::make_unique<RemoteRunConsole>(
            RemoteRunConsole::Site{folder, dm, clock, site.settings, socket}, *form, *questions,
            10000);
    }
    // The event loop's part: the socket served for `ms` of real time.
    void follow(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            console->serve(20);
    }
    LedIndicator::State led(control::RunLed which) { return form->led(which)->state(); }
    // Open's questions answered on this screen: a new patient in the chamber, "Short Demo".
    static void answerOpen(const char* hospitalId, const char* identifier) {
        TF_CreateTraineeForm::setAutoAnswer([hospitalId, identifier](TF_CreateTraineeForm& f) {
            f.hospitalIdBox()->setText(hospitalId);
            f.identifierBox()->setText(identifier);
            return f.tryAccept();
        });
        TF_RunInformationForm::setAutoAnswer([](TF_RunInformationForm& f) {
            f.createPatient();
            f.addSelected();
            return f.okButton()->isEnabled();
        });
        TF_OpenProfileForm::setAutoAnswer(
            [](TF_OpenProfileForm& f) { return f.selectProfile("short demo"); });
    }

    quorvel::test::TempDir dir;
    std::string folder = dir.file("site");
    std::string socket = dir.file("run/control.socket");
    std::string log = dir.file("control.log");
    pid_t pid = -1;
    SystemClock clock;
    store::TDataModules dm{folder};
    SiteStartupResult site;
    std::unique_ptr<TF_MainControlForm> form;
    std::unique_ptr<ConsoleQuestions> questions;
    std::unique_ptr<RemoteRunConsole> console;
};

TEST_F(RemoteConsoleTest, ATreatmentFromTheScreenGoesOnInTheControlAndANewConsoleTakesItUp) {
    ASSERT_TRUE(site.ok()) << site.message;
    startConsole();
    ASSERT_TRUE(console->attached()) << console->problem();
    EXPECT_FALSE(console->openedSessionUser());
    form->ShowAccessRights(people::AccessFlags::FromWord(people::kBuiltInAccessRights),
                           people::kBuiltInUserId);
    console->setCurrentUser(people::kBuiltInUserId);

    // Open asks its questions on this screen, then the control opens the run.
    answerOpen("4711", "SMITH");
    button(*form, "btn_Open")->click();
    ASSERT_TRUE(form->runPanelShown()) << quorvel::test::readTextFile(log);
    EXPECT_GT(form->chart()->profilePointCount(), 1);
    EXPECT_EQ(console->view().session.patient, "SMITH");

    button(*form, "runBtn")->click();
    follow(4000);
    EXPECT_EQ(led(control::RunLed::Run), LedIndicator::State::On);
    EXPECT_TRUE(console->profileRunning());
    const int pointsBefore = form->chart()->runPointCount();
    EXPECT_GE(pointsBefore, 3);

    // The console goes; the run does not. A new console comes up on it at once, in the run's
    // user's name, its chart since the start.
    console.reset();
    form.reset();
    QElapsedTimer attach;
    attach.start();
    startConsole();
    ASSERT_TRUE(console->attached()) << console->problem();
    EXPECT_LT(attach.elapsed(), 3000);
    ASSERT_TRUE(console->openedSessionUser());
    EXPECT_EQ(*console->openedSessionUser(), people::kBuiltInUserId);
    EXPECT_TRUE(form->runPanelShown());
    EXPECT_EQ(led(control::RunLed::Run), LedIndicator::State::On);
    EXPECT_GE(form->chart()->runPointCount(), pointsBefore);
    follow(1500);
    EXPECT_GT(form->chart()->runPointCount(), pointsBefore);

    // Its buttons command the run in the control.
    button(*form, "holdBtn")->click();
    follow(1000);
    EXPECT_NE(console->view().leds[static_cast<int>(control::RunLed::Hold)],
              control::LedState::Off);
    EXPECT_NE(led(control::RunLed::Hold), LedIndicator::State::Off);
}

// The service procedures of a console of the control: between runs the control lends its board
// and the site, and takes both back, with what was changed meanwhile, once the console lets the
// site go; during a run it refuses.
TEST_F(RemoteConsoleTest, TheServiceProceduresBorrowTheBoardBetweenRunsOnly) {
    ASSERT_TRUE(site.ok()) << site.message;
    startConsole();
    ASSERT_TRUE(console->attached()) << console->problem();
    form->ShowAccessRights(people::AccessFlags::FromWord(people::kBuiltInAccessRights),
                           people::kBuiltInUserId);
    console->setCurrentUser(people::kBuiltInUserId);
    const LentBoard::Site lentSite{folder, dm, clock, site.settings,
                                   static_cast<int>(people::kBuiltInUserId)};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto lent = LentBoard::borrow(*console, lentSite);
        ASSERT_TRUE(lent) << quorvel::test::readTextFile(log);
        // The site is the console's: nobody else takes it, the control's socket is gone, and
        // the board's cycle runs here.
        SiteLock other;
        EXPECT_FALSE(other.acquire(folder, "the test"));
        EXPECT_TRUE(other.heldByOther());
        EXPECT_FALSE(std::filesystem::exists(socket));
        EXPECT_TRUE(lent->io().Refreshing());
        EXPECT_FALSE(lent->station().profileRunning());
        // A setting changed at the console meanwhile (the pressure unit)...
        const PressureScale unit = round == 0 ? kKpa : kPsi;
        dm.db().exec("UPDATE Configuration SET Pressure_Scale = ? WHERE rowid = "
                     "(SELECT MIN(rowid) FROM Configuration)",
                     {StoredPressureScale(unit)});
        lent.reset();
        // ...is the control's once it has the board back; the console is attached again.
        ASSERT_TRUE(console->attached()) << quorvel::test::readTextFile(log);
        EXPECT_TRUE(std::filesystem::exists(socket));
        EXPECT_EQ(console->view().session.pressureScale, StoredPressureScale(unit));
    }

    // During a run the board is not lent; the operator is told why.
    answerOpen("4712", "JONES");
    button(*form, "btn_Open")->click();
    ASSERT_TRUE(form->runPanelShown()) << quorvel::test::readTextFile(log);
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    EXPECT_FALSE(LentBoard::borrow(*console, lentSite));
    EXPECT_EQ(TF_CommonDialog::instance().shownText(),
              "The configuration is changed between runs: leave the run first.");
    EXPECT_TRUE(std::filesystem::exists(socket));
    follow(500);
    EXPECT_TRUE(console->attached());
}

// The wound-care record of a completed run is made by the console: Main Menu, once the control
// has saved the run, hands the run's number and its check list over to the console's export.
TEST_F(RemoteConsoleTest, MainMenuHandsACompletedRunThatTheControlSavedToTheConsolesExport) {
    ASSERT_TRUE(site.ok()) << site.message;
    // The whole treatment at a hundred times real time.
    ::kill(pid, SIGTERM);
    quorvel::test::waitForExit(pid);
    pid = quorvel::test::spawnProgram(
        "quorvel-control", {"--site", folder, "--socket", socket, "--speed", "100"}, log);
    startConsole();
    ASSERT_TRUE(console->attached()) << console->problem();
    form->ShowAccessRights(people::AccessFlags::FromWord(people::kBuiltInAccessRights),
                           people::kBuiltInUserId);
    console->setCurrentUser(people::kBuiltInUserId);
    std::vector<std::pair<int, bool>> exported;
    console->setCompletedRunHook(
        [&exported](int run, bool checkList) { exported.emplace_back(run, checkList); });

    answerOpen("4713", "BROWN");
    button(*form, "btn_Open")->click();
    ASSERT_TRUE(form->runPanelShown()) << quorvel::test::readTextFile(log);
    const int run = console->view().session.runNumber;
    EXPECT_GT(run, 0);
    button(*form, "runBtn")->click();
    QElapsedTimer waited;
    waited.start();
    while (led(control::RunLed::Complete) == LedIndicator::State::Off && waited.elapsed() < 30000)
        follow(200);
    ASSERT_NE(led(control::RunLed::Complete), LedIndicator::State::Off)
        << quorvel::test::readTextFile(log);
    EXPECT_TRUE(exported.empty());

    // The door opened, Main Menu: the run saved by the control, then exported here, once.
    emit form->inputLedClicked(0);
    follow(500);
    button(*form, "btn_MainMenu")->click();
    follow(500);
    EXPECT_FALSE(form->runPanelShown());
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].first, run);
    EXPECT_FALSE(exported[0].second);
    EXPECT_GT(dm.db().scalar("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?", {run})->asInt(), 0);
}

} // namespace
} // namespace quorvel::ui
