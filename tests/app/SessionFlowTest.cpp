#include "app/SessionFlow.h"
#include "app/SimulationScript.h"
#include "control/FakeRunPorts.h"
#include "store/Schema.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::app;

namespace {

struct FakeQuestions final : SessionQuestions {
    bool runInformationOk = true;
    std::optional<ProfileChoice> profile;
    int checkPressure = 0;
    std::optional<RunInformationAnswer> RunInformation(int) override {
        if (!runInformationOk)
            return std::nullopt;
        return RunInformationAnswer{};
    }
    std::optional<ProfileChoice> OpenProfile() override { return profile; }
    bool AskForCheckList(const std::string&) override { return false; }
    bool CheckList() override { return true; }
    TreatmentOptions ChooseTreatmentOptions() override { return {}; }
    void CheckPressure(const std::string&) override { ++checkPressure; }
    void OrvikPressureDials(const std::string&) override {}
};

struct SessionFixture : ::testing::Test {
    test::TempDir dir;
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    test::FakeChamber chamber;
    test::RecordingScreen screen;
    test::StrictMessages messages;
    test::RecordingNotices notices;
    test::RecordingTickets tickets;
    FakeQuestions questions;
    std::unique_ptr<FileSessionStore> store;
    std::unique_ptr<control::RunEngine> engine;
    std::unique_ptr<SessionFlow> flow;

    void SetUp() override {
        {
            store::Database db;
            db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
            store::CreateSchema(db);
            db.exec("INSERT INTO Configuration (Cycle_Number, Pressure_Scale) VALUES (120, 0)");
            db.exec("INSERT INTO Profile (Profile_No, Profile_Name) VALUES (1, 'Short')");
            db.exec("INSERT INTO Profile (Profile_No, Profile_Name) VALUES (2, 'Empty')");
            const double ata[] = {1.68, 1.68, 1.0};
            for (int i = 0; i < 3; ++i)
                db.exec("INSERT INTO Profile_Segments (Profile_No, Segment_No, Profile_Type, "
                        "Duration, End_Depth, Curve, Flow_Rate, Print_Interval, Oxygen) VALUES "
                        "(1, ?, 0, 120, ?, 0, 100, 0, 1)",
                        {i + 1, ata[i]});
        }
        store = std::make_unique<FileSessionStore>(dir.file("ostrel.mdb"), "k");
        engine = std::make_unique<control::RunEngine>(
            control::RunEngine::Ports{clock, chamber, screen, messages, notices, tickets,
                                      realFileSystem(), dir.path()},
            control::EngineSettings{});
        flow = std::make_unique<SessionFlow>(*store, *engine, chamber, screen, messages, questions,
                                             clock, SessionSettings{}, 4);
        questions.profile = ProfileChoice{1, "Short"};
    }
    std::int64_t q(const char* sql) { return store->db().scalar(sql)->asInt(); }
};

} // namespace

TEST_F(SessionFixture, CancelledProfileChoiceTakesBackTheRunAndTheCycleNumber) {
    questions.profile.reset();
    EXPECT_EQ(flow->actionOpen(), OpenResult::Cancelled);
    EXPECT_EQ(q("SELECT Cycle_Number FROM Configuration"), 120);
    EXPECT_EQ(q("SELECT COUNT(*) FROM Runs"), 0);
    // A cancelled Run Information screen uses up its number, as it always has.
    questions.runInformationOk = false;
    EXPECT_EQ(flow->actionOpen(), OpenResult::Cancelled);
    EXPECT_EQ(q("SELECT COUNT(*) FROM Runs"), 1);
}

TEST_F(SessionFixture, OpenRefusesAPressurizedChamberAndAnEmptyProfile) {
    chamber.psi = 3;
    EXPECT_EQ(flow->actionOpen(), OpenResult::Refused);
    EXPECT_EQ(questions.checkPressure, 1);
    chamber.psi = 0;
    questions.profile = ProfileChoice{2, "Empty"};
    messages.expect("Profile Error|The profile \"Empty\" has no segments and cannot be run!");
    EXPECT_EQ(flow->actionOpen(), OpenResult::Cancelled);
    EXPECT_EQ(q("SELECT COUNT(*) FROM Runs"), 0);
    EXPECT_EQ(q("SELECT Cycle_Number FROM Configuration"), 120);
}

TEST_F(SessionFixture, MainMenuBeforeRunDiscardsTheOpenedRun) {
    ASSERT_EQ(flow->actionOpen(), OpenResult::Opened);
    EXPECT_EQ(flow->runNumber(), 121);
    EXPECT_EQ(q("SELECT Cycle_Number FROM Configuration"), 121);
    EXPECT_EQ(flow->btn_MainMenuClick(), MainMenuResult::Discarded);
    EXPECT_EQ(q("SELECT COUNT(*) FROM Runs"), 0);
    EXPECT_EQ(q("SELECT Cycle_Number FROM Configuration"), 120);
}

TEST_F(SessionFixture, RunRefusesAnOpenDoor) {
    ASSERT_EQ(flow->actionOpen(), OpenResult::Opened);
    chamber.signals["DI_DoorLocked"] = true;
    messages.expect("Check Door|Door is not closed. You cannot run a profile!");
    EXPECT_FALSE(flow->actionRun());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_TRUE(messages.expected.empty());
}

TEST_F(SessionFixture, ACompletedRunIsSavedAtMainMenu) {
    chamber.physics = true;
    ASSERT_EQ(flow->actionOpen(), OpenResult::Opened);
    ASSERT_TRUE(flow->actionRun());
    EXPECT_FALSE(store->isOpen()); // an ordinary user's run closes the database
    EXPECT_EQ(flow->btn_MainMenuClick(), MainMenuResult::NotAllowed);
    for (int i = 0; i < 2000 && !engine->state().RunComplete; ++i) {
        clock.advanceMs(1000);
        chamber.step(1);
        engine->RunTick();
    }
    ASSERT_TRUE(engine->state().RunComplete);
    EXPECT_EQ(flow->btn_MainMenuClick(), MainMenuResult::Saved);
    EXPECT_GE(q("SELECT COUNT(*) FROM PTGV WHERE RunNumber = 121"), 4);
    EXPECT_EQ(q("SELECT COUNT(*) FROM Run_Alarms"), 0);
    EXPECT_FALSE(dir.read("RunData/2024.3/rundata121.txt").empty());
    EXPECT_TRUE(tickets.contains("ALARMS :  NONE"));
    EXPECT_TRUE(screen.sessionActions);
}

TEST(SimulationScript, ParsesActionsAndRefusesNonsense) {
    std::string error;
    auto o = ParseSimArgs({"--site", "/s", "--profile", "HBO", "--speed", "max", "--at", "600",
                           "stop", "--at", "60", "note=hello there", "--at", "700", "flow=120"},
                          error);
    ASSERT_TRUE(o) << error;
    ASSERT_EQ(o->actions.size(), 3u);
    EXPECT_EQ(o->actions[0].action, SimAction::Note);
    EXPECT_EQ(o->actions[0].value, "hello there");
    EXPECT_EQ(o->actions[2].value, "120");
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--site", "/s"},
          {"--site", "/s", "--profile", "P", "--at", "10", "jump"},
          {"--site", "/s", "--profile", "P", "--at", "x", "stop"},
          {"--site", "/s", "--profile", "P", "--at", "10", "stop=1"},
          {"--site", "/s", "--profile", "P", "--at", "10", "flow=abc"},
          {"--site", "/s", "--profile", "P", "--board", "real"},
          {"--site", "/s", "--profile", "P", "--speed", "-2"}}) {
        error.clear();
        EXPECT_FALSE(ParseSimArgs(bad, error));
        EXPECT_FALSE(error.empty());
    }
}
