// quorvel-sim killed at random moments of a run (SIGKILL from outside, or --crash-at from
// inside), then started with --restore to take the run up and complete it. What the killed
// process had written is still there, once and in order; the database holds what the files hold.
#include "app/NewSite.h"
#include "common/Secrets.h"
#include "control/RunImport.h"
#include "control/RunRestore.h"
#include "sim/Simulation.h"
#include "store/DataModules.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <signal.h>
#include <thread>
#include <unistd.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// Starts the quorvel-sim program with the given arguments, its output going to the log file, and
// returns its process id; the caller treats a non-positive id as a failed start.
pid_t spawnSim(const std::vector<std::string>& args, const std::string& log) {
    return test::spawnProgram("quorvel-sim", args, log);
}

// The operator's script is passed both to the killed run and to its restore, so the restored
// process sees the same inputs at the same run seconds: a note, a stop and resume, another note,
// and a switch to manual and back to auto.
const std::vector<std::string> kScript = {
    "--at", "20",  "note=mask on",     "--at", "40",  "stop",   "--at", "70",  "resume",
    "--at", "300", "note=comfortable", "--at", "320", "manual", "--at", "340", "auto"};

} // namespace

TEST(SimulatorKill, KilledAtRandomMomentsRestoredAndCompleted) {
    // The program must exist and be executable before any kill is tried, or every round would fail
    // in a way that hides the cause.
    ASSERT_EQ(::access(test::programPath("quorvel-sim").c_str(), X_OK), 0)
        << test::programPath("quorvel-sim");
    // A fixed seed makes the twenty kill moments the same on every run, so a failing moment can be
    // reproduced.
    std::mt19937 random(20261213);
    int tried = 0, restored = 0, finishedBeforeKill = 0, survived = 0;
    std::vector<double> restoreSeconds;
    for (int i = 0; i < 20; ++i) {
        test::TempDir dir;
        const std::string site = dir.file("site");
        CreateSite(site, NewSiteOptions{true});
        const std::string log = dir.file("sim.log");
        std::vector<std::string> args = {"--site",  site,   "--profile", "Short Demo",
                                         "--board", "demo", "--speed",   "60"};
        args.insert(args.end(), kScript.begin(), kScript.end());
        // Odd rounds crash from inside with --crash-at at a run second from 5 to 530; even rounds
        // are killed from outside with SIGKILL after 150 to 8800 ms of wall time, with the run
        // going at speed 60.
        const bool fromInside = i % 2 == 1;
        std::string moment;
        if (fromInside) {
            const int at = std::uniform_int_distribution<int>(5, 530)(random);
            args.insert(args.end(), {"--crash-at", std::to_string(at)});
            moment = "--crash-at " + std::to_string(at);
        }
        const pid_t pid = spawnSim(args, log);
        ASSERT_GT(pid, 0);
        if (!fromInside) {
            const int ms = std::uniform_int_distribution<int>(150, 8800)(random);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ::kill(pid, SIGKILL);
            moment = "SIGKILL after " + std::to_string(ms) + " ms";
        }
        // The exit status is compared with 0, meaning the run finished, and with 128 + SIGKILL,
        // meaning it was killed.
        const int first = test::waitForExit(pid);
        ++tried;
        // The four run files are read right after the process ends, so the restore can later be
        // checked to have only appended to them.
        std::map<std::string, std::string> before;
        for (const char* f : {"PTGV.txt", "Alarms.txt", "Notes.txt", "rundata.txt"})
            before[f] = dir.read(std::string("site/") + f);
        // A zero exit means the run completed before the kill landed; it counts as survived and
        // needs no restore.
        if (first == 0) {
            ++finishedBeforeKill;
            ++survived;
            continue;
        }
        EXPECT_EQ(first, 128 + SIGKILL) << moment;

        std::vector<std::string> again = {"--site", site,        "--board",  "demo", "--speed",
                                          "max",    "--restore", "--outage", "60"};
        again.insert(again.end(), kScript.begin(), kScript.end());
        const auto t0 = std::chrono::steady_clock::now();
        const int second = test::waitForExit(spawnSim(again, log));
        restoreSeconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        const auto events = control::ParseRunRecords(before["PTGV.txt"]);
        const bool ended = std::any_of(events.begin(), events.end(),
                                       [](const control::RunRecord& r) { return r.text == "EOC"; });
        // kSimNotRestored is accepted only when the killed run's PTGV file held at most one record
        // or already an EOC; in any other case the restore information should have been there.
        if (second == app::kSimNotRestored) {
            // Nothing to take up: killed before Run wrote its restore information (nothing but
            // the start event) or after the end of the profile.
            EXPECT_TRUE(events.size() <= 1 || ended) << moment << "\n" << dir.read("sim.log");
            survived += events.size() <= 1 || ended ? 1 : 0;
            continue;
        }
        ++restored;
        EXPECT_EQ(second, 0) << moment << "\n" << dir.read("sim.log");
        bool ok = second == 0;
        // Each file must still begin with exactly what the killed process left and must end on a
        // whole record, so nothing was rewritten, duplicated or cut off mid-record.
        for (const auto& [name, old] : before) {
            const std::string now = dir.read("site/" + name);
            EXPECT_EQ(now.compare(0, old.size(), old), 0) << name << " " << moment;
            EXPECT_EQ(control::WholeRecordsLength(now), now.size()) << name << " " << moment;
            ok = ok && now.compare(0, old.size(), old) == 0;
        }
        const auto alarms = control::ParseRunRecords(dir.read("site/Alarms.txt"));
        const auto count = [&](const char* code) {
            return std::count_if(alarms.begin(), alarms.end(),
                                 [&](const control::RunRecord& r) { return r.text == code; });
        };
        // Exactly one power-off and one power-on alarm show that the outage was recorded once.
        EXPECT_EQ(count("PWRFF"), 1) << moment;
        EXPECT_EQ(count("PWRON"), 1) << moment;
        // The database holds every record of the files, once.
        store::TDataModules dm(site);
        dm.OpenDatabase(LoadSecrets(site).databaseKey);
        auto rows = [&](const char* table) {
            return dm.db()
                .scalar(std::string("SELECT COUNT(*) FROM ") + table + " WHERE RunNumber = 1")
                ->asInt();
        };
        EXPECT_EQ(rows("PTGV"), static_cast<std::int64_t>(
                                    control::ParseRunRecords(dir.read("site/PTGV.txt")).size()))
            << moment;
        EXPECT_EQ(rows("Run_Alarms"), static_cast<std::int64_t>(alarms.size())) << moment;
        EXPECT_EQ(rows("Tags"), static_cast<std::int64_t>(
                                    control::ParseRunRecords(dir.read("site/Notes.txt")).size()))
            << moment;
        // The ok flag holds only the exit status, the kept file prefixes and a non-empty PTGV
        // table; the other checks fail the test through their EXPECTs without changing survived.
        ok = ok && rows("PTGV") > 0;
        survived += ok ? 1 : 0;
    }
    std::sort(restoreSeconds.begin(), restoreSeconds.end());
    // With an even count this takes the upper middle: for 10 restore times the index is 5, the
    // sixth smallest.
    const double median = restoreSeconds.empty() ? 0 : restoreSeconds[restoreSeconds.size() / 2];
    std::cout << "kills tried: " << tried << ", restored: " << restored
              << ", completed before the kill: " << finishedBeforeKill << ", survived: " << survived
              << ", restore-and-finish run median " << median << " s\n";
    RecordProperty("kills_tried", tried);
    RecordProperty("kills_survived", survived);
    // The test passes only if every round, whatever its path, counted as survived.
    EXPECT_EQ(survived, tried);
}
