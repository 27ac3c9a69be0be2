#include "UiTestSupport.h"
#include "app/NewSite.h"
#include "app/SiteStartup.h"
#include "profiles/BuiltinProfiles.h"
#include "support/TempDir.h"
#include "ui/LedIndicator.h"
#include "ui/RunChartView.h"
#include "ui/RunConsole.h"
#include "ui/SessionDialogs.h"
#include "ui/TF_MainControlForm.h"

#include <QGroupBox>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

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
    EXPECT_FALSE(button(form, "btn_Configuration")->isEnabled());
    form.setSessionActionsEnabled(false);
    for (const char* name : {"btn_Open", "btn_LogOut", "btn_Exit", "btn_ChangePassword",
                             "btn_Configuration", "btn_Language"})
        EXPECT_FALSE(button(form, name)->isEnabled()) << name;
    form.setSessionActionsEnabled(true);
    EXPECT_TRUE(button(form, "btn_Exit")->isEnabled());
}

class DemoRunTest : public ::testing::Test, public test::UiFixture {
protected:
    DemoRunTest() {
        CreateSite(folder, {true});
        site = OpenSite(folder, dm, clock);
        profiles::InstallBuiltinProfiles(dm.db(), clock);
        std::string error;
        RunConsole::Site s{folder, dm, clock, site.settings, false, {}};
        auto io = RunConsole::CreateIoSystem(s, error);
        EXPECT_TRUE(io) << error;
        questions = std::make_unique<ConsoleQuestions>(ConsoleQuestions::Context{
            [this]() -> store::Database& { return dm.db(); },
            [] { return profiles::MakeDisplayScale(0, 0, 50); }, 90, {}, nullptr, &form});
        console = std::make_unique<RunConsole>(s, std::move(io), form, *questions, false);
    }
    ~DemoRunTest() override {
        TF_RunInformationForm::setAutoAnswer(nullptr);
        TF_OpenProfileForm::setAutoAnswer(nullptr);
        TF_CreateTraineeForm::setAutoAnswer(nullptr);
    }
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
    for (std::int64_t s = 0; s < planned * 2 + 120 &&
                             form.led(control::RunLed::Complete)->state() ==
                                 LedIndicator::State::Off;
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
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Run_Trainees WHERE RunNumber = ?", {runNumber})
                  ->asInt(),
              1);
    EXPECT_TRUE(std::filesystem::exists(folder + "/RunData/2024.3/rundata" +
                                        std::to_string(runNumber) + ".txt"));
}

} // namespace
} // namespace quorvel::ui
