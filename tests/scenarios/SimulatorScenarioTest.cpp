// Whole treatments through the simulator on a new demo site: the simulated board and the chamber
// model, with the records checked in the files and the database.
#include "app/NewSite.h"
#include "common/Secrets.h"
#include "common/SiteLock.h"
#include "control/RunImport.h"
#include "sim/Simulator.h"
#include "store/DataModules.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace quorvel;

namespace {

struct SimSite {
    test::TempDir dir;
    std::string site = dir.file("site");
    std::ostringstream out, err;
    app::SimulationStats stats;

    SimSite() { CreateSite(site, NewSiteOptions{true}); }

    int run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--site", site, "--speed", "max"});
        std::string error;
        auto options = app::ParseSimArgs(args, error);
        EXPECT_TRUE(options) << error;
        ManualClock start(DateTime{2024, 3, 9, 10, 0, 0, 0});
        return app::RunSimulator(*options, start, out, err, &stats);
    }
    std::vector<control::RunRecord> records(const char* file) {
        return control::ParseRunRecords(dir.read(std::string("site/") + file));
    }
    std::int64_t count(const std::string& sql) {
        store::TDataModules dm(site);
        dm.OpenDatabase(LoadSecrets(site).databaseKey);
        return dm.db().scalar(sql)->asInt();
    }
};

} // namespace

TEST(SimulatorScenario, ShortDemoOnTheSimulatedBoard) {
    SimSite s;
    const int code = s.run(
        {"--profile", "Short Demo", "--board", "demo", "--at", "200", "note=patient comfortable"});
    ASSERT_EQ(code, app::kSimCompleted) << s.err.str();
    std::vector<std::string> codes;
    for (const auto& e : s.records("PTGV.txt"))
        if (e.text != "AT")
            codes.push_back(e.text);
    // The simulated operator answers each gas-change countdown two seconds after it appears.
    EXPECT_EQ(codes,
              (std::vector<std::string>{"COMP", "OFFAB", "HOLD", "ONAB", "OFFAB", "DECMP", "EOC"}));
    EXPECT_EQ(s.records("Notes.txt").size(), 1u);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Runs WHERE RunNumber = 1 AND ExecutionTime = "
                      "'2024-03-09 10:00:00'"),
              1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM PTGV WHERE RunNumber = 1"),
              static_cast<std::int64_t>(s.records("PTGV.txt").size()));
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Tags WHERE RunNumber = 1"), 1);
    EXPECT_EQ(s.count("SELECT Cycle_Number FROM Configuration"), 1);
    const auto archive = control::ParseRunRecords(s.dir.read("site/RunData/2024.3/rundata1.txt"));
    // Oxygen from an early end of an air period keeps its planned length from there, so each of
    // the two early ends (28 s before the boundary) shortens the run by as much.
    EXPECT_NEAR(static_cast<double>(archive.size()), (9 * 60 - 2 * 28) / 5.0, 3);
    const std::string ticket = s.out.str();
    EXPECT_NE(ticket.find("Record ID: 1"), std::string::npos);
    EXPECT_NE(ticket.find("ALARMS :  NONE"), std::string::npos);
    EXPECT_NE(ticket.find("NOTE"), std::string::npos);
}

TEST(SimulatorScenario, HboOnTheChamberModelHoldsTheTreatmentPressure) {
    ::setenv("QUORVEL_NIDAQMX_LIB", QUORVEL_CHAMBER_MODEL_LIB, 1);
    SimSite s;
    const int code = s.run({"--profile", "HBO 2.4 ATA 90", "--board", "model"});
    ::unsetenv("QUORVEL_NIDAQMX_LIB");
    ASSERT_EQ(code, app::kSimCompleted) << s.err.str();
    std::cout << "HBO 2.4 ATA 90 on the chamber model: treatment pressure at "
              << s.stats.treatmentPressureAtMs / 1000.0 << " s, largest hold deviation "
              << s.stats.maxHoldDeviationPsi << " psi, elsewhere " << s.stats.maxOtherDeviationPsi
              << " psi, completed at " << s.stats.completedAtMs / 1000.0 << " s\n";
    RecordProperty("max_hold_deviation_psi", std::to_string(s.stats.maxHoldDeviationPsi));
    RecordProperty("treatment_pressure_s", std::to_string(s.stats.treatmentPressureAtMs / 1000));
    // The deviation alarm's warning limit of a new site is 1.0 psi.
    EXPECT_LT(s.stats.maxHoldDeviationPsi, 1.0);
    EXPECT_LT(s.stats.maxOtherDeviationPsi, 1.0);
    // The profile's compression takes 10 minutes; the chamber keeps up with it.
    EXPECT_LT(s.stats.treatmentPressureAtMs, 11 * 60 * 1000);
    EXPECT_LT(s.stats.completedAtMs, (120 + 2) * 60 * 1000);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Run_Alarms"), 0);
}

// An operator's day in one session: three treatments on the chamber model, each opened, run and
// saved, with the transducer reading 0.05 psi high and noisy. None raises a pressure alarm. A
// day whose treatment cannot complete says so in the exit code and runs no further.
TEST(SimulatorScenario, SeveralTreatmentsInOneSession) {
    ::setenv("QUORVEL_NIDAQMX_LIB", QUORVEL_CHAMBER_MODEL_LIB, 1);
    SimSite s;
    ASSERT_EQ(s.run({"--profile", "Short Demo", "--board", "model", "--runs", "3"}),
              app::kSimCompleted)
        << s.err.str();
    EXPECT_NE(s.err.str().find("3 of 3 treatments completed"), std::string::npos);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Runs WHERE ExecutionTime IS NOT NULL"), 3);
    EXPECT_EQ(s.count("SELECT COUNT(DISTINCT RunNumber) FROM PTGV WHERE Explanation = 'EOC'"), 3);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Run_Alarms"), 0);
    for (int run = 1; run <= 3; ++run)
        EXPECT_GT(control::ParseRunRecords(
                      s.dir.read("site/RunData/2024.3/rundata" + std::to_string(run) + ".txt"))
                      .size(),
                  80u)
            << run;
    EXPECT_LT(s.stats.maxHoldDeviationPsi, 1.0);

    SimSite refused;
    EXPECT_EQ(refused.run({"--profile", "Short Demo", "--board", "model", "--runs", "3", "--at",
                           "30", "resume"}),
              app::kSimActionRefused);
    EXPECT_NE(refused.err.str().find("0 of 3 treatments completed"), std::string::npos);
    EXPECT_EQ(refused.count("SELECT COUNT(*) FROM PTGV"), 0);
    ::unsetenv("QUORVEL_NIDAQMX_LIB");
}

// The transducer's noise comes from its seed: the same seed gives the same run sample for
// sample, another seed another run; both read high at the surface by the offset.
TEST(SimulatorScenario, TheTransducerErrorIsRepeatable) {
    ::setenv("QUORVEL_NIDAQMX_LIB", QUORVEL_CHAMBER_MODEL_LIB, 1);
    auto samples = [](const std::string& seed, const char* board) {
        SimSite s;
        EXPECT_EQ(s.run({"--profile", "Short Demo", "--board", board, "--sensor-seed", seed,
                         "--sensor-offset", "0.05", "--sensor-noise", "0.02"}),
                  app::kSimCompleted)
            << s.err.str();
        return s.dir.read("site/rundata.txt");
    };
    for (const char* board : {"model", "demo"}) {
        SCOPED_TRACE(board);
        const std::string a = samples("7", board);
        EXPECT_EQ(samples("7", board), a);
        EXPECT_NE(samples("8", board), a);
    }
    ::unsetenv("QUORVEL_NIDAQMX_LIB");
}

// Two programs on one site: the simulator does not run beside a console (or anything else that
// holds the site), and on the site's own board it records only a real operator.
TEST(SimulatorScenario, RefusesASiteAnotherProgramHoldsAndAnOperatorWithoutTheRight) {
    SimSite s;
    {
        SiteLock console;
        ASSERT_TRUE(console.acquire(s.site, "the console (quorvel)"));
        EXPECT_EQ(s.run({"--profile", "Short Demo", "--board", "demo"}), app::kSimNotOpened);
        EXPECT_NE(s.err.str().find("the console (quorvel)"), std::string::npos) << s.err.str();
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM Runs"), 0);
    }
    // Once it has ended the simulator runs.
    s.err.str("");
    EXPECT_EQ(s.run({"--profile", "Short Demo", "--board", "demo"}), app::kSimCompleted)
        << s.err.str();

    // A real site (its board not the simulated one): the built-in account, a user that does not
    // exist and one without Open && Run are refused before the board is touched.
    test::TempDir realDir;
    const std::string real = realDir.file("site");
    CreateSite(real, NewSiteOptions{false});
    {
        store::TDataModules dm(real);
        dm.OpenDatabase(LoadSecrets(real).databaseKey);
        dm.db().exec("INSERT INTO UserInfo (ID, UserName, Password, AccessRight) VALUES "
                     "(5, 'VIEWER', '', 256), (6, 'NURSE', '', 1)");
    }
    const auto runOn = [&](const std::string& user) {
        std::ostringstream out, err;
        std::string error;
        auto options = app::ParseSimArgs(
            {"--site", real, "--speed", "max", "--profile", "Short Demo", "--user", user}, error);
        EXPECT_TRUE(options) << error;
        ManualClock start(DateTime{2024, 3, 9, 10, 0, 0, 0});
        const int code = app::RunSimulator(*options, start, out, err, nullptr);
        return std::pair{code, err.str()};
    };
    for (const char* user : {"-1", "9", "5"}) {
        SCOPED_TRACE(user);
        const auto [code, err] = runOn(user);
        EXPECT_EQ(code, app::kSimNotOpened);
        EXPECT_NE(err.find("Open && Run"), std::string::npos) << err;
    }
    // A nurse who may run treatments passes that check (the test machine has no board).
    const auto [code, err] = runOn("6");
    EXPECT_EQ(err.find("Open && Run"), std::string::npos) << err;
}
