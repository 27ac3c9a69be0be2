// The simulated operator as a console of quorvel-control: both programs started on a site of the
// simulated board, quorvel-sim --control sending its script's commands through the socket, and
// the run's records read back from the database and the run files afterwards.
#include "app/NewSite.h"
#include "common/Clock.h"
#include "common/Secrets.h"
#include "control/RunImport.h"
#include "people/AccessRights.h"
#include "remote/ControlClient.h"
#include "store/DataModules.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace quorvel;

namespace {

struct SimulatorControl : ::testing::Test {
    test::TempDir dir;
    std::string site = dir.file("site");
    std::string socket = dir.file("run/control.socket");
    std::string controlLog = dir.file("control.log");
    std::string simLog = dir.file("sim.log");
    pid_t control = -1;

    void SetUp() override {
        ASSERT_EQ(::access(test::programPath("quorvel-control").c_str(), X_OK), 0);
        ASSERT_EQ(::access(test::programPath("quorvel-sim").c_str(), X_OK), 0);
        CreateSite(site, NewSiteOptions{true});
        store::TDataModules dm(site);
        dm.OpenDatabase(LoadSecrets(site).databaseKey);
        dm.db().exec("INSERT INTO Trainees (TraineeNumber, Identifier, DateAdded) "
                     "VALUES (1, 'DOE JANE', '2024-03-01 09:00:00')");
        std::filesystem::create_directories(dir.file("run"));
        std::filesystem::permissions(dir.file("run"), std::filesystem::perms::owner_all);
        control = test::spawnProgram(
            "quorvel-control", {"--site", site, "--socket", socket, "--speed", "20"}, controlLog);
        ASSERT_GT(control, 0);
    }
    void TearDown() override {
        if (control > 0) {
            ::kill(control, SIGTERM);
            test::waitForExit(control);
        }
    }

    // quorvel-sim --control with `args` after the common ones; its exit code (-1: still running
    // after two minutes, then killed).
    int simulate(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--control", socket, "--site", site};
        all.insert(all.end(), args.begin(), args.end());
        const pid_t sim = test::spawnProgram("quorvel-sim", all, simLog);
        if (sim <= 0)
            return -1;
        if (const auto code = test::waitForExit(sim, 120000))
            return *code;
        ::kill(sim, SIGKILL);
        test::waitForExit(sim);
        return -1;
    }
    std::string logs() const {
        return "quorvel-sim:\n" + test::readTextFile(simLog) + "quorvel-control:\n" +
               test::readTextFile(controlLog);
    }
    std::int64_t count(const std::string& sql) {
        store::TDataModules dm(site);
        dm.OpenDatabase(LoadSecrets(site).databaseKey);
        return dm.db().scalar(sql)->asInt();
    }
    std::vector<std::string> eventCodes() {
        std::vector<std::string> out;
        for (const auto& r : control::ParseRunRecords(test::readTextFile(site + "/PTGV.txt")))
            if (r.text != "AT") // progress entries at the print interval
                out.push_back(r.text);
        return out;
    }
    // The run's archived run-data file (RunData/<year>.<month>/rundata<run>.txt).
    std::string archivedRunData(int run) {
        const std::string name = "rundata" + std::to_string(run) + ".txt";
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(site + "/RunData", ec))
            if (e.path().filename() == name)
                return test::readTextFile(e.path().string());
        return {};
    }
};

TEST_F(SimulatorControl, AScriptedTreatmentThroughTheControlIsSaved) {
    const int code =
        simulate({"--profile", "Short Demo", "--patient", "DOE JANE", "--at", "20",
                  "note=through the control", "--at", "40", "stop", "--at", "70", "resume", "--at",
                  "120", "patient-request", "--at", "300", "inc-time"});
    ASSERT_EQ(code, 0) << logs();
    EXPECT_NE(test::readTextFile(simLog).find("run completed at"), std::string::npos) << logs();

    // The run's events in order, each once, in the file and in the database.
    const std::vector<std::string> codes = eventCodes();
    for (const char* expected : {"COMP", "STOP", "RSUME", "HOLD", "HOLDT", "DECMP", "EOC"})
        EXPECT_EQ(std::count(codes.begin(), codes.end(), expected), 1) << expected << "\n"
                                                                       << logs();
    EXPECT_LT(std::find(codes.begin(), codes.end(), "STOP"),
              std::find(codes.begin(), codes.end(), "RSUME"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Runs WHERE Profile_Name = 'Short Demo'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PTGV WHERE RunNumber = 1"),
              static_cast<std::int64_t>(
                  control::ParseRunRecords(test::readTextFile(site + "/PTGV.txt")).size()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Tags WHERE RunNumber = 1 AND "
                    "Explanation = 'through the control'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Run_Trainees WHERE RunNumber = 1 AND TraineeNumber = 1"),
              1);
    // The patient's button was seen: its notice came up and was answered.
    EXPECT_NE(test::readTextFile(simLog).find("dialog "), std::string::npos) << logs();

    // The five-second samples, archived once Main Menu saved the run, end at the surface.
    const auto samples = control::ParseRunRecords(archivedRunData(1));
    ASSERT_GT(samples.size(), 90u) << logs();
    EXPECT_LT(std::stod(samples.back().value), 1.05); // ata

    // The control goes on serving: it ends cleanly when told to.
    ::kill(control, SIGTERM);
    EXPECT_EQ(test::waitForExit(control), 0) << logs();
    control = -1;
}

// Part of a day through the two processes: an Open a console leaves without its answers, then
// two treatments one after the other in the simulator's session, each saved whole.
TEST_F(SimulatorControl, SeveralTreatmentsInOneSessionAfterACancelledOpen) {
    SystemClock clock;
    remote::ControlClient console(remote::ClientOptions{}, clock);
    std::optional<app::CommandResult> cancelled;
    console.setReplyHandler(
        [&cancelled](std::uint64_t, const app::CommandResult& r) { cancelled = r; });
    std::string error;
    for (int i = 0; i < 200 && !console.synced(); ++i) {
        if (console.connected() || console.connect(socket, error))
            console.poll(50);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(console.synced()) << error << logs();
    console.send({people::kBuiltInUserId, app::command::Open{}});
    for (int i = 0; i < 100 && !cancelled; ++i)
        console.poll(50);
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->accepted());
    console.close();

    ASSERT_EQ(simulate({"--profile", "Short Demo", "--patient", "DOE JANE", "--runs", "2", "--at",
                        "60", "note=checked"}),
              0)
        << logs();
    EXPECT_NE(test::readTextFile(simLog).find("2 of 2 treatments completed"), std::string::npos)
        << logs();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Runs WHERE ExecutionTime IS NOT NULL"), 2);
    const std::int64_t last = count("SELECT MAX(RunNumber) FROM Runs");
    for (int run : {static_cast<int>(last) - 1, static_cast<int>(last)}) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string r = std::to_string(run);
        EXPECT_EQ(count("SELECT COUNT(*) FROM PTGV WHERE Explanation = 'EOC' AND RunNumber = " + r),
                  1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM Tags WHERE RunNumber = " + r), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM Run_Trainees WHERE RunNumber = " + r), 1);
        EXPECT_GT(control::ParseRunRecords(archivedRunData(run)).size(), 90u);
    }
}

TEST_F(SimulatorControl, WhatTheControlRefusesEndsTheSimulatorWithItsReason) {
    // A user who is not the one logged in at the control is refused Open.
    EXPECT_EQ(simulate({"--profile", "Short Demo", "--patient", "DOE JANE", "--user", "7"}), 2)
        << logs();
    EXPECT_NE(test::readTextFile(simLog).find("not the one logged in"), std::string::npos)
        << logs();
    // An action the run does not allow: the simulator stops, the run goes on in the control.
    EXPECT_EQ(
        simulate({"--profile", "Short Demo", "--patient", "DOE JANE", "--at", "20", "inc-time"}), 3)
        << logs();
    EXPECT_NE(test::readTextFile(simLog).find("\"inc-time\" at 20 s is not allowed"),
              std::string::npos)
        << logs();
    EXPECT_EQ(count("SELECT COUNT(*) FROM PTGV"), 0);
}

} // namespace
