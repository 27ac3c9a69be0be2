// An operator's day at the console on the chamber model, whose transducer reads 0.05 psi high
// with noise: log-in, three treatments back to back (one with a note, one stopped and resumed
// and then cut by a power loss and restored, one ended with END Rx), an Open left through "Main
// Menu", log-out, another user and one more treatment. After each step the database rows, the
// run files, the ticket and the lamps are checked.
#include "ConsoleRig.h"

#include "control/RunText.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvel;
using control::LedState;
using control::RunLed;

namespace {

bool has(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

bool ticketHas(const test::RecordingTickets& t, const std::string& text) {
    return std::any_of(t.lines.begin(), t.lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// What every saved treatment leaves: its rows, its records stored once, its archive, no pressure
// alarm, and the restore information cleared.
void expectSaved(test::ConsoleSite& s, int run, std::int64_t user, int patient) {
    SCOPED_TRACE("run " + std::to_string(run));
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Runs WHERE RunNumber = ? AND CreatorID = ? AND "
                      "ExecutionTime IS NOT NULL",
                      {run, user}),
              1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Run_Trainees WHERE RunNumber = ? AND "
                      "TraineeNumber = ? AND isAttendant = 0",
                      {run, patient}),
              1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?", {run}),
              static_cast<std::int64_t>(s.records("PTGV.txt").size()));
    EXPECT_EQ(
        s.count("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ? AND Explanation = 'EOC'", {run}), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Run_Alarms WHERE RunNumber = ? AND Explanation IN "
                      "('DEVTN', 'LOWP', 'HIGP')",
                      {run}),
              0);
    const auto archive = control::ParseRunRecords(
        s.dir.read("site/RunData/2024.3/rundata" + std::to_string(run) + ".txt"));
    EXPECT_EQ(archive.size(), s.records("rundata.txt").size());
    EXPECT_GT(archive.size(), 50u);
    EXPECT_EQ(s.runInfoRunNo(), 0);
}

} // namespace

TEST(ConsoleDay, AnOperatorsDayAtTheConsole) {
    test::ConsoleSite site;
    auto console = std::make_unique<test::ConsoleStart>(site);
    std::int64_t anna = 0, ben = 0;
    {
        auto& c = *console;
        ASSERT_TRUE(c.login(c.started.secrets.serviceUser, c.started.secrets.databaseKey));
        for (auto [name, id] : {std::pair<const char*, std::int64_t*>{"ANNA", &anna},
                                std::pair<const char*, std::int64_t*>{"BEN", &ben}}) {
            people::UserEntry e{name, name, "Operator", "pw1234", "pw1234", 1023};
            const auto r = c.users->AddUser(e);
            ASSERT_EQ(r.outcome, people::UserEditOutcome::Saved) << r.message.text;
            *id = r.id;
        }
        c.logout();
    }

    // Log-in; the first treatment with a note from Run Information and one during the run.
    auto& c1 = *console;
    ASSERT_TRUE(c1.login("ANNA", "pw1234"));
    c1.prepare("Short Demo", "DOE JANE", "first of the day");
    bool lampsAtEnd = false, sessionClosed = false;
    app::SimulationParts p1 = c1.parts();
    p1.afterTick = [&] { sessionClosed = sessionClosed || !c1.screen.sessionActions; };
    p1.beforeMainMenu = [&] {
        lampsAtEnd = c1.engine->led(RunLed::Complete) != LedState::Off;
        EXPECT_EQ(site.runInfoRunNo(), 0) << "the completed run is no longer restorable";
    };
    ASSERT_EQ(c1.treat({"--at", "200", "note=patient comfortable"}, &p1), app::kSimCompleted)
        << c1.log.str();
    EXPECT_TRUE(lampsAtEnd);
    EXPECT_TRUE(sessionClosed) << "an ordinary user's run closes the session actions";
    EXPECT_TRUE(c1.screen.sessionActions);
    const int run1 = c1.flow->runNumber();
    EXPECT_EQ(run1, 1);
    expectSaved(site, run1, anna, 1);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Tags WHERE RunNumber = ?", {run1}), 2);
    EXPECT_TRUE(ticketHas(c1.tickets, "Record ID: 1"));
    EXPECT_TRUE(ticketHas(c1.tickets, "DOE JANE"));

    // The second treatment: stopped and resumed, then the power fails in the middle of it.
    c1.prepare("HBO 2.0 ATA 90", "ROE RICHARD");
    bool lost = false;
    try {
        c1.treat({"--at", "150", "stop", "--at", "200", "resume"}, nullptr, 1800);
    } catch (const test::PowerLost&) {
        lost = true;
    }
    ASSERT_TRUE(lost) << c1.log.str();
    const int run2 = c1.flow->runNumber();
    EXPECT_EQ(run2, 2);
    EXPECT_EQ(site.runInfoRunNo(), run2);
    const auto before = site.codes("PTGV.txt");
    EXPECT_TRUE(has(before, "STOP") && has(before, "RSUME"));
    const double heldPsi = test::chamberModelPsi();
    EXPECT_GT(heldPsi, 10);
    console.reset(); // dark: nothing more is written, the chamber keeps its pressure
    site.clock.advanceMs(90 * 1000);

    // The console starts again on the run, under its user, in manual control.
    console = std::make_unique<test::ConsoleStart>(site, true);
    auto& c2 = *console;
    test::RestoreAnswers answers;
    const app::RecoveryResult restored = c2.restore(answers, heldPsi);
    ASSERT_TRUE(restored.outcome.restored()) << restored.outcome.reason;
    EXPECT_EQ(restored.outcome.runNumber, run2);
    EXPECT_NEAR(static_cast<double>(restored.outcome.outageSeconds), 90, 6);
    EXPECT_EQ(answers.powerReturns, std::vector<bool>{true});
    EXPECT_EQ(c2.users->CurrentUserID(), anna);
    EXPECT_TRUE(c2.engine->state().ManualMode);
    EXPECT_EQ(c2.engine->led(RunLed::Run), LedState::On);
    EXPECT_FALSE(c2.screen.sessionActions);
    app::SimulationParts p2 = c2.parts();
    p2.restored = true;
    ASSERT_EQ(c2.treat({}, &p2), app::kSimCompleted) << c2.log.str();
    expectSaved(site, run2, anna, 2);
    const auto alarms = site.codes("Alarms.txt");
    EXPECT_TRUE(has(alarms, "PWRFF") && has(alarms, "PWRON"));
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Run_Alarms WHERE RunNumber = ? AND Explanation IN "
                         "('PWRFF', 'PWRON')",
                         {run2}),
              2);
    const auto after = site.codes("PTGV.txt");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()))
        << "the records from before the loss are kept, in order";
    const auto samples = site.records("rundata.txt");
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(),
                            [](const control::RunRecord& r) { return r.time == "0"; }),
              1);

    // The third treatment ends early with END Rx.
    c2.prepare("Short Demo", "POE ANNA");
    ASSERT_EQ(c2.treat({"--at", "240", "endrx"}), app::kSimCompleted) << c2.log.str();
    const int run3 = c2.flow->runNumber();
    EXPECT_EQ(run3, 3);
    expectSaved(site, run3, anna, 3);
    EXPECT_TRUE(has(site.codes("PTGV.txt"), "ENDRx"));

    // An Open left through "Main Menu" without Run: nothing is saved, the run number comes back.
    const size_t ticketLines = c2.tickets.lines.size();
    c2.prepare("Short Demo", "DOE JANE");
    ASSERT_EQ(c2.flow->actionOpen(), app::OpenResult::Opened);
    for (RunLed l : {RunLed::Run, RunLed::Hold, RunLed::Abort, RunLed::Complete})
        EXPECT_EQ(c2.engine->led(l), LedState::Off) << static_cast<int>(l);
    EXPECT_EQ(c2.flow->btn_MainMenuClick(), app::MainMenuResult::Discarded);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Runs WHERE RunNumber = 4"), 0);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Runs"), 3);
    EXPECT_EQ(c2.tickets.lines.size(), ticketLines) << "no summary for a run never started";
    EXPECT_FALSE(realFileSystem().exists(site.dir.file("site/RunData/2024.3/rundata4.txt")));

    // Another user's treatment.
    c2.logout();
    ASSERT_TRUE(c2.login("BEN", "pw1234"));
    c2.prepare("Short Demo", "DOE JANE");
    ASSERT_EQ(c2.treat({}), app::kSimCompleted) << c2.log.str();
    EXPECT_EQ(c2.flow->runNumber(), 4);
    expectSaved(site, 4, ben, 1);
    EXPECT_TRUE(ticketHas(c2.tickets, "BEN Operator"));
    EXPECT_EQ(site.count("SELECT COUNT(DISTINCT RunNumber) FROM PTGV"), 4);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Run_Alarms WHERE Explanation IN "
                         "('DEVTN', 'LOWP', 'HIGP')"),
              0);
}
