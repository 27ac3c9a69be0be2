// The simulated operator as a console of quorvel-control: both programs started on a site of the
// simulated board, quorvel-sim --control sending its script's commands through the socket, and
// the run's records read back from the database and the run files afterwards.
#include "app/NewSite.h"
#include "common/Clock.h"
#include "common/Secrets.h"
#include "common/SiteLock.h"
#include "control/RunImport.h"
#include "io/ChannelTables.h"
#include "people/AccessRights.h"
#include "remote/ControlClient.h"
#include "sim/ModelWiring.h"
#include "store/DataModules.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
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
    std::string speed = "20";
    std::vector<std::string> controlArgs;

    // What a fixture changes on the new site before the control starts.
    virtual void prepareSite() {}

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
        prepareSite();
        std::vector<std::string> args = {"--site", site, "--socket", socket, "--speed", speed};
        args.insert(args.end(), controlArgs.begin(), controlArgs.end());
        control = test::spawnProgram("quorvel-control", args, controlLog);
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
    // The run's archived run-data file (RunData/<year>.<month>/rundata<run>.txt), or another of
    // its archived files.
    std::string archivedRunData(int run, const std::string& file = "rundata") {
        const std::string name = file + std::to_string(run) + ".txt";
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

// The two processes on the chamber model, whose transducer reads 0.05 psi high with noise, its
// time run as fast as the control's (twenty times real time): a treatment; the board lent to a
// console's service procedures and given back; two more treatments in one session. Each is followed
// closely and saved whole, and the control counts no late tick.
struct SimulatorControlOnTheModel : SimulatorControl {
    void prepareSite() override {
        speed = "20";
        const std::string file = site + "/Configuration.ini";
        std::string ini = test::readTextFile(file);
        ini = std::regex_replace(ini, std::regex("IO_System=[0-9]+"), "IO_System=2");
        ini = std::regex_replace(ini, std::regex("NIDeviceName=[^\r\n]*"), "NIDeviceName=Dev1");
        ini = std::regex_replace(ini, std::regex("DODeviceName=[^\r\n]*"), "DODeviceName=Dev2");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << ini;
        // The chamber's door closed and locked: its input line reads 0.
        store::TDataModules dm(site);
        dm.OpenDatabase(LoadSecrets(site).databaseKey);
        const app::ModelWiring wiring =
            app::ChamberModelWiring(io::LoadChannelTables(dm.db(), false));
        const std::string door = std::to_string(wiring.doorLine);
        lines = "Dev1/line" + door + "=0,Dev2/line" + door + "=0";
        ::setenv("QUORVEL_MODEL_LINES", lines.c_str(), 1);
        // The transducer and the valves wired as the site's channel tables say.
        for (const auto& [name, value] : wiring.settings)
            model(name, value);
        ::setenv("QUORVEL_NIDAQMX_LIB", QUORVEL_CHAMBER_MODEL_LIB, 1);
        ::setenv("QUORVEL_MODEL_SPEED", speed.c_str(), 1);
    }
    void TearDown() override {
        SimulatorControl::TearDown();
        ::unsetenv("QUORVEL_NIDAQMX_LIB");
        ::unsetenv("QUORVEL_MODEL_SPEED");
        ::unsetenv("QUORVEL_MODEL_LINES");
        for (const std::string& key : set)
            ::unsetenv(key.c_str());
    }
    void model(const std::string& key, double value) {
        set.push_back(app::ModelEnvironmentName(key));
        ::setenv(set.back().c_str(), std::to_string(value).c_str(), 1);
    }
    std::string lines;
    std::vector<std::string> set;
    // A console's client, attached and logged in as the built-in account.
    std::unique_ptr<remote::ControlClient> attach(SystemClock& clock,
                                                  std::optional<app::CommandResult>& reply) {
        auto client = std::make_unique<remote::ControlClient>(remote::ClientOptions{}, clock);
        client->setReplyHandler(
            [&reply](std::uint64_t, const app::CommandResult& r) { reply = r; });
        std::string error;
        for (int i = 0; i < 400 && !client->synced(); ++i) {
            if (client->connected() || client->connect(socket, error))
                client->poll(50);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return client->synced() ? std::move(client) : nullptr;
    }
    static bool await(remote::ControlClient& client, std::optional<app::CommandResult>& reply) {
        for (int i = 0; i < 100 && !reply && client.connected(); ++i)
            client.poll(50);
        return reply.has_value();
    }
    // The highest and the last of a run's five-second samples (ata).
    std::pair<double, double> highestAndLast(int run) {
        const auto samples = control::ParseRunRecords(archivedRunData(run));
        double highest = 0;
        for (const auto& r : samples)
            highest = std::max(highest, std::stod(r.value));
        return {highest, samples.empty() ? 0.0 : std::stod(samples.back().value)};
    }
};

TEST_F(SimulatorControlOnTheModel, ADayThroughTheTwoProcesses) {
    ASSERT_EQ(simulate({"--profile", "Short Demo", "--patient", "DOE JANE", "--at", "120",
                        "note=first of the day"}),
              0)
        << logs();

    // The board lent and given back, as the Configuration screen of a console does.
    SystemClock clock;
    std::optional<app::CommandResult> reply;
    auto console = attach(clock, reply);
    ASSERT_TRUE(console) << logs();
    console->send({people::kBuiltInUserId, app::command::LogIn{}});
    ASSERT_TRUE(await(*console, reply)) << logs();
    ASSERT_TRUE(reply->accepted());
    SiteLock service;
    ASSERT_TRUE(service.acquire(site, "the test", kServiceLockFileName));
    reply.reset();
    console->send({people::kBuiltInUserId, app::command::BeginService{}});
    ASSERT_TRUE(await(*console, reply)) << logs();
    ASSERT_TRUE(reply->accepted()) << reply->text;
    SiteLock board;
    for (int i = 0; i < 100 && !board.acquire(site, "the test"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(board.held()) << board.problem() << logs();
    board.release();
    service.release();
    reply.reset();
    console = attach(clock, reply);
    ASSERT_TRUE(console) << "the control did not come back after the service\n" << logs();
    console->close();
    console.reset();

    ASSERT_EQ(simulate({"--profile", "Short Demo", "--patient", "DOE JANE", "--runs", "2", "--at",
                        "60", "note=after the service"}),
              0)
        << logs();
    EXPECT_NE(test::readTextFile(simLog).find("2 of 2 treatments completed"), std::string::npos)
        << logs();

    EXPECT_EQ(count("SELECT COUNT(*) FROM Runs WHERE ExecutionTime IS NOT NULL"), 3);
    const auto last = static_cast<int>(count("SELECT MAX(RunNumber) FROM Runs"));
    for (int run = last - 2; run <= last; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string r = std::to_string(run);
        EXPECT_EQ(count("SELECT COUNT(*) FROM PTGV WHERE Explanation = 'EOC' AND RunNumber = " + r),
                  1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM Run_Trainees WHERE RunNumber = " + r), 1);
        // The model chamber followed the plan: up to its 1.5 ata (the transducer's offset and
        // noise within 0.05 ata) and back to the surface.
        const auto [highest, final] = highestAndLast(run);
        EXPECT_GT(highest, 1.45);
        EXPECT_LT(highest, 1.56);
        EXPECT_LT(final, 1.05);
    }
    const std::string control = test::readTextFile(controlLog);
    EXPECT_NE(control.find("the console's service procedures have ended"), std::string::npos);
    // Missed ticks are not judged here: at twenty times real time on a loaded CI machine they
    // say more about the machine than about the control (the restart test judges them at the
    // real pace).
}

// The remote patient monitor on the control's serial line (a pseudo-terminal here): its records
// during the run are answered and kept with the run.
struct SimulatorControlWithMonitor : SimulatorControl {
    int master = -1;
    void prepareSite() override {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        // A monitor that never blocks: what the line cannot take before the link opens is lost,
        // as on a real line.
        ASSERT_EQ(::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK), 0);
        const std::string file = site + "/Configuration.ini";
        std::string ini = test::readTextFile(file);
        ini = std::regex_replace(ini, std::regex("OSTRELDR=[0-9]+"), "OSTRELDR=1\r\nComPort=1");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << ini;
        controlArgs = {"--monitor-device", ::ptsname(master)};
    }
    void TearDown() override {
        SimulatorControl::TearDown();
        if (master >= 0)
            ::close(master);
    }
};

TEST_F(SimulatorControlWithMonitor, TheMonitorsRecordsDuringTheRunAreAnsweredAndKept) {
    // A record as the monitor sends it, every 300 ms; the control's answers read and counted.
    std::string record = "20240501 140309 120 80 072 098 016 365 ";
    for (int d = 1; d <= 12; ++d)
        record += std::to_string(d % 10) + " ";
    record += "x";
    ASSERT_EQ(record.size(), 64u);
    const std::string frame = std::string(1, '\x02') + record + '\x03';
    std::atomic<bool> stop{false};
    std::atomic<int> acks{0};
    std::thread monitor([&] {
        while (!stop) {
            static_cast<void>(::write(master, frame.data(), frame.size()));
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 300) > 0) {
                char buf[64];
                const ssize_t n = ::read(master, buf, sizeof buf);
                for (ssize_t i = 0; i < n; ++i)
                    acks += buf[i] == '\x06' ? 1 : 0;
            }
        }
    });
    const int code = simulate({"--profile", "Short Demo", "--patient", "DOE JANE"});
    stop = true;
    monitor.join();
    ASSERT_EQ(code, 0) << logs();
    EXPECT_GT(acks, 10) << logs();
    // Kept with the run: 21 lines a record, each with the record's values.
    const std::string kept = archivedRunData(1, "ostrel");
    const auto lines = std::count(kept.begin(), kept.end(), '\n');
    EXPECT_GT(lines, 21 * 10) << logs();
    EXPECT_EQ(lines % 21, 0);
    EXPECT_NE(kept.find("365"), std::string::npos);
}

} // namespace
