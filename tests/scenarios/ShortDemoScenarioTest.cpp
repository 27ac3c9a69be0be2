#include "ScenarioRig.h"
#include "control/RunImport.h"
#include "control/RunText.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::control;

// "Short Demo" from Open through Run to completion and Main Menu: every record in its file, the
// database rows, the archive and the ticket.
TEST(ShortDemoScenario, RunsToCompletionAndIsSaved) {
    test::ScenarioRig rig;
    test::FakeChamber chamber;
    chamber.physics = true;
    rig.build(chamber, EngineSettings{}, -1);
    ASSERT_TRUE(rig.choose("Short Demo"));
    ASSERT_EQ(rig.flow->actionOpen(), app::OpenResult::Opened);
    const int run = rig.flow->runNumber();
    EXPECT_EQ(run, 1);
    ASSERT_TRUE(rig.flow->actionRun());
    // An operator note a minute in.
    int ticks = 0;
    while (!rig.engine->state().RunComplete && ticks < 3600) {
        rig.clock.advanceMs(1000);
        chamber.step(1);
        rig.engine->RunTick();
        if (++ticks == 60)
            rig.engine->AddNote(rig.engine->NoteTimeText(), "all well");
    }
    ASSERT_TRUE(rig.engine->state().RunComplete);
    EXPECT_NEAR(ticks, 9 * 60, 60); // nine minutes of profile
    const std::string notes = rig.site.read("Notes.txt");
    EXPECT_EQ(notes.substr(0, 10), "00:01:00\r\n");
    const auto events = ParseRunRecords(rig.site.read("PTGV.txt"));
    std::vector<std::string> codes;
    for (const auto& e : events)
        if (e.text != "AT") // progress entries at the profile's print interval
            codes.push_back(e.text);
    EXPECT_EQ(codes, (std::vector<std::string>{"COMP", "HOLD", "DECMP", "EOC"}));

    EXPECT_EQ(rig.flow->btn_MainMenuClick(), app::MainMenuResult::Saved);
    EXPECT_EQ(rig.count("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?", {run}),
              static_cast<std::int64_t>(events.size()));
    EXPECT_EQ(rig.count("SELECT COUNT(*) FROM Tags WHERE RunNumber = ?", {run}), 1);
    EXPECT_EQ(rig.count("SELECT COUNT(*) FROM Run_Trainees WHERE RunNumber = ?", {run}), 1);
    EXPECT_EQ(rig.store->db().scalar("SELECT ExecutionTime FROM Runs")->asText(),
              "2024-03-09 10:00:00");
    const std::string archive = rig.site.read("RunData/2024.3/rundata1.txt");
    const auto samples = ParseRunRecords(archive);
    EXPECT_GT(samples.size(), 90u);
    EXPECT_LT(std::stod(samples.back().value), 1.05); // back at the surface, in ata
    EXPECT_TRUE(rig.tickets.contains("Record ID: 1"));
    EXPECT_TRUE(rig.tickets.contains("  DOE JANE"));
    EXPECT_TRUE(rig.tickets.contains("00:00:00 COMP"));
    EXPECT_TRUE(rig.tickets.contains("ALARMS :  NONE"));
}

#include "ConsoleRig.h"

namespace {

// The simulated operator's run of "Short Demo" through a station on the chamber model.
struct SimRun {
    test::ConsoleSite site;
    test::ConsoleStart console{site};
    int code = -1;

    explicit SimRun(const std::vector<std::string>& script) {
        console.prepare("Short Demo", "DOE JANE");
        code = console.treat(script);
    }
};

} // namespace

TEST(ShortDemoScenario, ScriptedStopResumeAndNoteOnTheSimulator) {
    SimRun sim({"--at", "30", "stop", "--at", "90", "resume", "--at", "200", "note=checked", "--at",
                "300", "inc-time"});
    EXPECT_EQ(sim.code, app::kSimCompleted) << sim.console.log.str();
    // The operator's actions among the run's events, with the air-break events the station's
    // safety monitor writes.
    EXPECT_EQ(sim.site.codes("PTGV.txt"),
              (std::vector<std::string>{"COMP", "STOP", "RSUME", "OFFAB", "HOLD", "ONAB", "OFFAB",
                                        "HOLDT", "DECMP", "EOC"}));
    EXPECT_EQ(sim.site.count("SELECT COUNT(*) FROM Tags"), 1);
}

TEST(ShortDemoScenario, AnActionTheRunDoesNotAllowStopsTheSimulator) {
    SimRun sim({"--at", "20", "inc-time"});
    EXPECT_EQ(sim.code, app::kSimActionRefused);
    EXPECT_NE(sim.console.log.str().find("\"inc-time\" at 20 s is not allowed"), std::string::npos);
    EXPECT_EQ(sim.site.count("SELECT COUNT(*) FROM PTGV"), 0); // nothing imported half-way
}
