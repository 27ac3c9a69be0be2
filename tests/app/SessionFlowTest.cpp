/*
 * Drives SessionFlow through Open, Run and Main Menu against a real database file, a RunEngine
 * wired to fake chamber, screen, message, notice and ticket ports, and scripted answers from
 * FakeQuestions. SetUp seeds Cycle_Number 120 and two profiles, "Short" with three segments and
 * "Empty" with none, and selects "Short" by default. Tests change the fakes before a call, queue
 * the exact "title|text" message they expect with messages.expect, then check that the queue
 * emptied and what the call left in Runs, Run_Trainees, PTGV, Configuration and the run data
 * files. The last test covers ParseSimArgs separately.
 */
#include "app/SessionFlow.h"
#include "control/RunInfoFile.h"
#include "sim/SimulationScript.h"
#include "store/Schema.h"
#include "support/FakeRunPorts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <cmath>
#include <cstdlib>
#include <utility>

using namespace quorvel;
using namespace quorvel::app;

namespace {

// Answers every question SessionFlow asks without a user: runInformationOk false makes
// RunInformation cancel, a reset profile makes OpenProfile cancel, the checklist is never asked
// for, and CheckPressure only counts its calls.
struct FakeQuestions final : SessionQuestions {
    bool runInformationOk = true;
    std::vector<people::ChamberEntry> chamber;
    std::optional<ProfileChoice> profile;
    int checkPressure = 0;
    std::optional<RunInformationAnswer> RunInformation(int) override {
        if (!runInformationOk)
            return std::nullopt;
        RunInformationAnswer a;
        for (const auto& e : chamber)
            a.chamber.add(
                e, [](auto&&...) { return true; }, [](auto&&...) {});
        return a;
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
    control::SafetySettings inputs; // no oxygen analyser, no DC supply input
    std::unique_ptr<SessionFlow> flow;

    void SetUp() override {
        {
            store::Database db;
            db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
            store::CreateSchema(db);
            db.exec("INSERT INTO Configuration (Cycle_Number, Pressure_Scale) VALUES (120, 0)");
            db.exec("INSERT INTO Profile (Profile_No, Profile_Name) VALUES (1, 'Short')");
            db.exec("INSERT INTO Profile (Profile_No, Profile_Name) VALUES (2, 'Empty')");
            // Profile 1 is three 120 s segments ending at 1.68, 1.68 and 1.0 ata, so it ends back
            // at the surface as Open requires.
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
                                             clock, SessionSettings{}, inputs, 4);
        questions.profile = ProfileChoice{1, "Short"};
    }
    // Reads the first column of a single-row query as an integer; every query used here returns
    // exactly one row.
    std::int64_t q(const char* sql) { return store->db().scalar(sql)->asInt(); }
};

} // namespace

TEST_F(SessionFixture, CancelledProfileChoiceTakesBackTheRunAndTheCycleNumber) {
    // Cancelling at the profile choice must give back both the Runs row and the cycle number taken
    // earlier in Open.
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
    // At 3 psi Open stops before any profile is read and asks the pressure question once.
    chamber.psi = 3;
    EXPECT_EQ(flow->actionOpen(), OpenResult::Refused);
    EXPECT_EQ(questions.checkPressure, 1);
    chamber.psi = 0;
    questions.profile = ProfileChoice{2, "Empty"};
    // With the chamber at 0 psi the empty profile is caught instead, and Open cancels rather than
    // refuses, keeping nothing.
    messages.expect("Profile Error|The profile \"Empty\" has no segments and cannot be run!");
    EXPECT_EQ(flow->actionOpen(), OpenResult::Cancelled);
    EXPECT_EQ(q("SELECT COUNT(*) FROM Runs"), 0);
    EXPECT_EQ(q("SELECT Cycle_Number FROM Configuration"), 120);
}

TEST_F(SessionFixture, MainMenuBeforeRunDiscardsTheOpenedRun) {
    // Open takes the next cycle number, 120 + 1 = 121, and stores it in Configuration at once;
    // Discarded gives it back.
    ASSERT_EQ(flow->actionOpen(), OpenResult::Opened);
    EXPECT_EQ(flow->runNumber(), 121);
    EXPECT_EQ(q("SELECT Cycle_Number FROM Configuration"), 121);
    EXPECT_EQ(flow->btn_MainMenuClick(), MainMenuResult::Discarded);
    EXPECT_EQ(q("SELECT COUNT(*) FROM Runs"), 0);
    EXPECT_EQ(q("SELECT Cycle_Number FROM Configuration"), 120);
}

// Between Open and Run the main menu's Patients screen stays in reach, and its Remove Patient
// takes a person off the site with their rows. A run started after that would be linked to no one:
// Run refuses it, and the treatment can be opened again from the main menu.
TEST_F(SessionFixture, RunRefusesAPatientRemovedAfterTheTreatmentWasOpened) {
    // Both people exist and are active when Open reads the chamber list; person 7 is deleted only
    // afterwards.
    store->db().exec("INSERT INTO Trainees (TraineeNumber, Identifier, Active) VALUES "
                     "(7, 'SMITH', 1), (8, 'NURSE', 1)");
    questions.chamber = {{"SMITH", 7}, {"NURSE", 8}};
    ASSERT_EQ(flow->actionOpen(), OpenResult::Opened);
    store->db().exec("DELETE FROM Trainees WHERE TraineeNumber = 7");
    messages.expect("Patient Error|A person on the chamber list was removed from the patients "
                    "list after the treatment was opened. Go back to the main menu and open the "
                    "treatment again.");
    // Run stops before any Run_Trainees row is written or the engine starts, leaving the run open
    // for Main Menu to discard.
    EXPECT_FALSE(flow->actionRun());
    EXPECT_TRUE(messages.expected.empty());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(q("SELECT COUNT(*) FROM Run_Trainees"), 0);
    EXPECT_EQ(flow->btn_MainMenuClick(), MainMenuResult::Discarded);

    // Opened again with the people still there, it runs.
    questions.chamber = {{"NURSE", 8}};
    ASSERT_EQ(flow->actionOpen(), OpenResult::Opened);
    EXPECT_TRUE(flow->actionRun());
    EXPECT_EQ(q("SELECT TraineeNumber FROM Run_Trainees"), 8);
}

TEST_F(SessionFixture, RunRefusesAnOpenDoorAFailedBoardAndNoRestoreInformation) {
    ASSERT_EQ(flow->actionOpen(), OpenResult::Opened);
    // With DI_DoorLocked set true the flow reports the door as not closed and refuses to run.
    chamber.signals[control::Signal::DI_DoorLocked] = true;
    messages.expect("Check Door|Door is not closed. You cannot run a profile!");
    EXPECT_FALSE(flow->actionRun());
    EXPECT_TRUE(messages.expected.empty());
    chamber.signals[control::Signal::DI_DoorLocked] = false;

    // chamber.ok false stands for a failed board; its "read error" text appears inside the refusal
    // message.
    chamber.ok = false;
    messages.expect("I/O Error|The I/O system reports a failure: read error\n"
                    "You cannot run a profile!");
    EXPECT_FALSE(flow->actionRun());
    EXPECT_TRUE(messages.expected.empty());
    chamber.ok = true;

    // A configuration file too large to be rewritten would take every "Run Info" write down.
    const std::string ini = dir.file("Configuration.ini");
    { std::ofstream(ini) << "[Run Info]\n" << std::string(1100000, ';') << "\n"; }
    control::IniRunInfoWriter writer(ini, realFileSystem(), dir.path(), messages);
    engine->setRunInfoWriter(&writer);
    messages.expect("I/O Error|The run's restore information cannot be written (" + ini +
                    " is larger than 1 MiB and is not rewritten).\nYou cannot run a profile!");
    EXPECT_FALSE(flow->actionRun());
    EXPECT_TRUE(messages.expected.empty());
    EXPECT_FALSE(engine->isRunning());

    { std::ofstream(ini) << "[Run Info]\n"; }
    EXPECT_TRUE(flow->actionRun());
    EXPECT_EQ(writer.failures(), 0);
    // writer is a local, so the engine is cleared of it before the test returns while the engine
    // itself lives on in the fixture.
    engine->setRunInfoWriter(nullptr);
}

TEST_F(SessionFixture, ACompletedRunIsSavedAtMainMenu) {
    chamber.physics = true;
    ASSERT_EQ(flow->actionOpen(), OpenResult::Opened);
    ASSERT_TRUE(flow->actionRun());
    EXPECT_FALSE(store->isOpen()); // an ordinary user's run closes the database
    // While the run is in progress Main Menu is not allowed and saves nothing.
    EXPECT_EQ(flow->btn_MainMenuClick(), MainMenuResult::NotAllowed);
    // Up to 2000 simulated seconds, one per tick, in the order clock, chamber, engine; the 360 s
    // profile finishes well inside that.
    for (int i = 0; i < 2000 && !engine->state().RunComplete; ++i) {
        clock.advanceMs(1000);
        chamber.step(1);
        engine->RunTick();
    }
    ASSERT_TRUE(engine->state().RunComplete);
    EXPECT_EQ(flow->btn_MainMenuClick(), MainMenuResult::Saved);
    // At least four PTGV rows are saved for run 121, and the run data file sits under the folder
    // 2024.3, matching the fixed clock's date.
    EXPECT_GE(q("SELECT COUNT(*) FROM PTGV WHERE RunNumber = 121"), 4);
    EXPECT_EQ(q("SELECT COUNT(*) FROM Run_Alarms"), 0);
    EXPECT_FALSE(dir.read("RunData/2024.3/rundata121.txt").empty());
    EXPECT_TRUE(tickets.contains("ALARMS :  NONE"));
    EXPECT_TRUE(screen.sessionActions);
}

TEST_F(SessionFixture, TreatmentsFollowEachOtherWithAnOpenLeftUnrunBetweenThem) {
    chamber.physics = true;
    chamber.offsetPsi = 0.05; // a real transducer at the surface
    auto runToCompletion = [&] {
        for (int i = 0; i < 2000 && !engine->state().RunComplete; ++i) {
            clock.advanceMs(1000);
            chamber.step(1);
            engine->RunTick();
        }
        ASSERT_TRUE(engine->state().RunComplete);
    };
    // The export after "Main Menu" sees each completed run once, and never a discarded one.
    std::vector<int> exported;
    // The hook records each run number it is given, so the final check shows exactly which runs
    // reached export.
    flow->setCompletedRunHook([&](int run, bool) { exported.push_back(run); });
    ASSERT_EQ(flow->actionOpen(), OpenResult::Opened);
    ASSERT_TRUE(flow->actionRun());
    runToCompletion();
    ASSERT_EQ(flow->btn_MainMenuClick(), MainMenuResult::Saved);
    EXPECT_FALSE(engine->isRunning());

    // Opened and left with "Main Menu": nothing of the finished run is taken for this one.
    ASSERT_EQ(flow->actionOpen(), OpenResult::Opened);
    EXPECT_EQ(flow->runNumber(), 122);
    // After the reopen, nothing of run 121 remains: the Complete LED is off and RunComplete is
    // false.
    EXPECT_EQ(engine->led(control::RunLed::Complete), control::LedState::Off);
    EXPECT_FALSE(engine->state().RunComplete);
    const std::size_t ticketLines = tickets.lines.size();
    EXPECT_EQ(flow->btn_MainMenuClick(), MainMenuResult::Discarded);
    EXPECT_EQ(tickets.lines.size(), ticketLines) << "no summary ticket";
    // Discarding an opened but unrun treatment prints no ticket, writes no run data, and gives 122
    // back, so Cycle_Number is 121 again.
    EXPECT_TRUE(dir.read("RunData/2024.3/rundata122.txt").empty());
    EXPECT_EQ(q("SELECT COUNT(*) FROM Runs"), 1);
    EXPECT_EQ(q("SELECT Cycle_Number FROM Configuration"), 121);

    // The next treatment starts without a restart of the program.
    ASSERT_EQ(flow->actionOpen(), OpenResult::Opened);
    // The discarded number is taken again by the next Open.
    EXPECT_EQ(flow->runNumber(), 122);
    ASSERT_TRUE(flow->actionRun());
    EXPECT_EQ(engine->led(control::RunLed::Run), control::LedState::On);
    runToCompletion();
    ASSERT_EQ(flow->btn_MainMenuClick(), MainMenuResult::Saved);
    // 121 and 122 are each exported once; the discarded first opening of 122 never reaches the
    // hook.
    EXPECT_EQ(exported, (std::vector<int>{121, 122}));
    EXPECT_GE(q("SELECT COUNT(*) FROM PTGV WHERE RunNumber = 122"), 4);
    EXPECT_FALSE(dir.read("RunData/2024.3/rundata122.txt").empty());
    EXPECT_EQ(q("SELECT COUNT(*) FROM Runs"), 2);
}

TEST_F(SessionFixture, OpenRefusesAProfileWhoseRowsCannotBeRun) {
    using store::SqlValue;
    using Rows = std::vector<std::pair<SqlValue, SqlValue>>; // Duration, End_Depth (ata)
    // Same rows as profile 1; each case below changes one thing so only one rule can fire.
    const Rows good = {{120, 1.68}, {120, 1.68}, {120, 1.0}};
    // The second segment's duration or end pressure replaced.
    auto duration2 = [&](SqlValue v) {
        Rows r = good;
        r[1].first = std::move(v);
        return r;
    };
    auto depth2 = [&](SqlValue v) {
        Rows r = good;
        r[1].second = std::move(v);
        return r;
    };
    const std::string head = "The profile \"Bad\" cannot be run: ";
    const std::string seg2 = head + "segment 2 of Profile_Segments, column ";
    // 1000 segments at 1.68 plus a final one at 1.0 gives 1001 rows that end at the surface, so
    // only the segment count is wrong.
    Rows tooMany;
    for (int i = 0; i < 1000; ++i)
        tooMany.emplace_back(60, 1.68);
    tooMany.emplace_back(60, 1.0);
    struct Case {
        const char* what;
        Rows rows;
        std::string message;
    } cases[] = {
        {"NaN depth", depth2(std::nan("")), seg2 + "End_Depth holds no number."},
        {"infinite depth", depth2(HUGE_VAL), seg2 + "End_Depth holds no number."},
        {"NULL depth", depth2(nullptr), seg2 + "End_Depth holds no number."},
        {"text depth", depth2("deep"), seg2 + "End_Depth holds no number."},
        {"negative depth", depth2(-1.0), seg2 + "End_Depth is outside the pressure scale."},
        {"zero depth", depth2(0.0), seg2 + "End_Depth is outside the pressure scale."},
        {"beyond the scale", depth2(5.0), seg2 + "End_Depth is outside the pressure scale."},
        {"duration past 31 bits", duration2(std::int64_t{2147483648}),
         seg2 + "Duration holds no usable duration."},
        {"duration past 32 bits", duration2(std::int64_t{4294967416}),
         seg2 + "Duration holds no usable duration."},
        {"negative duration", duration2(-5), seg2 + "Duration holds no usable duration."},
        {"all durations 0",
         {{0, 1.68}, {0, 1.68}, {0, 1.0}},
         head + "every segment lasts 0 seconds."},
        {"1001 rows", tooMany, head + "it holds more than 1000 segments."},
        {"not back at the surface",
         {{120, 1.68}, {120, 1.68}, {120, 1.2}},
         head + "Last Segment must end with ambient pressure!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            store::Database& db = store->db();
            // Deleting the old rows and replacing the profile row makes each case start from its
            // own rows only; the inserts are committed together.
            db.exec("DELETE FROM Profile_Segments WHERE Profile_No = 3");
            db.exec("INSERT OR REPLACE INTO Profile (Profile_No, Profile_Name) VALUES (3, 'Bad')");
            store::Transaction tx(db);
            int n = 0;
            for (const auto& [duration, depth] : c.rows)
                db.exec("INSERT INTO Profile_Segments (Profile_No, Segment_No, Profile_Type, "
                        "Duration, End_Depth, Curve, Flow_Rate, Print_Interval, Oxygen) VALUES "
                        "(3, ?, 0, ?, ?, 0, 100, 0, 1)",
                        {++n, duration, depth});
            tx.commit();
        }
        questions.profile = ProfileChoice{3, "Bad"};
        messages.expect("Profile Error|" + c.message);
        EXPECT_EQ(flow->actionOpen(), OpenResult::Cancelled);
        EXPECT_TRUE(messages.expected.empty());
        // Cleared even on success so a message one case never showed cannot be consumed by the
        // next.
        messages.expected.clear();
        // Every refusal here happens before a run or cycle number is kept.
        EXPECT_EQ(q("SELECT COUNT(*) FROM Runs"), 0);
        EXPECT_EQ(q("SELECT Cycle_Number FROM Configuration"), 120);
    }
}

TEST_F(SessionFixture, ProfileFlagsWrittenAsWordsRunAsTheProfileStoreReadsThem) {
    // Rows written by the established save statements hold "yes"/"no".
    store->db().exec("UPDATE Profile_Segments SET Oxygen = 'yes', Curve = 'no' WHERE "
                     "Profile_No = 1");
    ASSERT_EQ(flow->actionOpen(), OpenResult::Opened);
    // Every point in the range 2 through PointCount() + 1 must carry the flags as read.
    for (int k = 2; k <= engine->points().PointCount() + 1; ++k) {
        EXPECT_TRUE(engine->points().at(k).Oxygen) << k;
        EXPECT_FALSE(engine->points().at(k).Curve) << k;
    }
}

TEST_F(SessionFixture, OpenRefusesWhileTheControllerSettingsAreRefused) {
    control::EngineSettings settings;
    // A non-empty settings.problem stands for settings the engine refuses; Open must show it under
    // "Run Settings" and keep no run.
    settings.problem = "PID_Configuration row 1, column Comp_P: the proportional setting must be "
                       "a number above 0.";
    engine->setSettings(settings);
    messages.expect("Run Settings|" + settings.problem);
    EXPECT_EQ(flow->actionOpen(), OpenResult::Refused);
    EXPECT_TRUE(messages.expected.empty());
    EXPECT_EQ(q("SELECT COUNT(*) FROM Runs"), 0);
}

TEST(SimulationScript, ParsesActionsAndRefusesNonsense) {
    std::string error;
    // Actions given out of time order (stop at 600, note at 60, flow at 700) come back ordered by
    // time: the note first, the flow third with value "120".
    auto o = ParseSimArgs({"--site", "/s", "--profile", "HBO", "--speed", "max", "--at", "600",
                           "stop", "--at", "60", "note=hello there", "--at", "700", "flow=120"},
                          error);
    ASSERT_TRUE(o) << error;
    ASSERT_EQ(o->actions.size(), 3u);
    EXPECT_EQ(o->actions[0].action, SimAction::Note);
    EXPECT_EQ(o->actions[0].value, "hello there");
    EXPECT_EQ(o->actions[2].value, "120");
    // Refused in turn: no profile, an unknown action, a non-numeric time, stop given a value, a
    // non-numeric flow, an unknown board, a negative speed, and the --control combinations below.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--site", "/s"},
          {"--site", "/s", "--profile", "P", "--at", "10", "jump"},
          {"--site", "/s", "--profile", "P", "--at", "x", "stop"},
          {"--site", "/s", "--profile", "P", "--at", "10", "stop=1"},
          {"--site", "/s", "--profile", "P", "--at", "10", "flow=abc"},
          {"--site", "/s", "--profile", "P", "--board", "real"},
          {"--site", "/s", "--profile", "P", "--speed", "-2"},
          // With --control the board, clock and restore are the control's, and Open must
          // bring its answers.
          {"--control", "/c", "--site", "/s", "--profile", "P"},
          {"--control", "", "--site", "/s", "--profile", "P", "--patient", "X"},
          {"--control", "/c", "--site", "/s", "--profile", "P", "--patient", "X", "--board",
           "demo"},
          {"--control", "/c", "--site", "/s", "--profile", "P", "--patient", "X", "--restore"},
          {"--control", "/c", "--site", "/s", "--profile", "P", "--patient", "X", "--at", "10",
           "o2=30"}}) {
        error.clear();
        EXPECT_FALSE(ParseSimArgs(bad, error));
        EXPECT_FALSE(error.empty());
    }
    // With --control, a patient and door-open are accepted, and --runs sets the run count to 2.
    o = ParseSimArgs({"--control", "/c", "--site", "/s", "--profile", "P", "--patient", "X", "--at",
                      "10", "door-open", "--runs", "2"},
                     error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->control, "/c");
    EXPECT_EQ(o->runs, 2);
}
