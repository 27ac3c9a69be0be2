// Cost of the run tick: one tick (median and 99th percentile, with the run files made durable on
// disk and with them kept in memory) and a whole two-hour treatment from Run to completion.
#include "../tests/support/FakeRunPorts.h"
#include "common/Clock.h"
#include "common/FileSystem.h"
#include "control/RunEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::control;

namespace {

// Keeps the run files in memory: what the tick costs without the disk.
class MemoryFileSystem final : public FileSystem {
public:
    // Appends into a string owned by the map. std::map never moves its elements on insertion, so
    // the pointer stays valid as long as the entry is not erased.
    struct File final : AppendFile {
        std::string* data;
        explicit File(std::string* d) : data(d) {}
        bool append(std::string_view s) override {
            data->append(s);
            return true;
        }
        // Nothing reaches a disk, so syncing and closing have nothing to do.
        bool sync() override { return true; }
        void close() override {}
    };
    std::map<std::string, std::string> files;
    // operator[] creates an empty entry for a new path, so opening always succeeds. truncate first
    // empties an existing entry.
    std::unique_ptr<AppendFile> openAppend(const std::string& p, bool truncate) override {
        if (truncate)
            files[p].clear();
        return std::make_unique<File>(&files[p]);
    }
    bool replaceAtomically(const std::string& p, std::string_view c) override {
        files[p] = std::string(c);
        return true;
    }
    std::optional<std::string> readAll(const std::string& p) const override {
        auto it = files.find(p);
        return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool exists(const std::string& p) const override { return files.count(p) > 0; }
    // Directory queries all succeed and every listing is empty, because only whole files are kept.
    bool isDirectory(const std::string&) const override { return true; }
    bool createDirectories(const std::string&) override { return true; }
    bool removeFile(const std::string& p) override { return files.erase(p) > 0; }
    bool syncFolder(const std::string&) override { return true; }
    std::vector<std::string> list(const std::string&) const override { return {}; }
};

// Builds one oxygen profile point at the given pressure, with a flow of 100 and the given print
// interval.
RunPoint pt(double psi, int print = 0) {
    RunPoint p;
    p.Pressure = psi;
    p.FlowRate = 100;
    p.Oxygen = true;
    p.IsProfilePoint = true;
    p.PrintInterval = print;
    return p;
}

// A two-hour treatment at 2.4 ata: 20.6 psi in 15 min, 90 min hold with air breaks, 15 min down.
RunPointList twoHours() {
    RunPointList l;
    l.clear(0);
    // The segments add up to 900 + 3 × (1500 + 300) + 900 = 7200 s.
    l.appendSegment(900, pt(20.6, 300));
    for (int i = 0; i < 3; ++i) {
        l.appendSegment(1500, pt(20.6, 300));
        // An immediately invoked lambda builds the air-break point: the hold point with Oxygen
        // cleared.
        l.appendSegment(300, [] {
            RunPoint p = pt(20.6, 300);
            p.Oxygen = false;
            return p;
        }());
    }
    l.appendSegment(900, pt(0, 300));
    return l;
}

// Wires a RunEngine to a simulated chamber, a manual clock and quiet screen, dialog and ticket
// ports, with run 1 already started. engine is declared last, so it is destroyed before the ports
// it refers to.
struct Rig {
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    test::FakeChamber chamber;
    NullRunScreen screen;
    struct : MessageDialog {
        void ShowError(const std::string&, const std::string&) override {}
        void ShowInfo(const std::string&, const std::string&) override {}
    } messages;
    test::RecordingNotices notices;
    struct : TicketQueue {
        void queueLine(const std::string&) override {}
        void cancelPendingJobs() override {}
    } tickets;
    std::unique_ptr<RunEngine> engine;

    Rig(FileSystem& fs, const std::string& folder) {
        chamber.physics = true;
        EngineSettings settings;
        settings.CompI = 0.02; // the fake chamber needs the integral term to reach a pressure
        settings.VentI = 0.02;
        engine = std::make_unique<RunEngine>(
            RunEngine::Ports{clock, chamber, screen, messages, notices, tickets, fs, folder},
            settings);
        // The profile is loaded, the run files opened and the run started, all before the first
        // tick.
        engine->LoadPoints(twoHours(), "Two hours");
        engine->setAmbientReferencePsi(0.5);
        engine->OpenRunFiles(false);
        RunStart s;
        s.head.runNumber = 1;
        engine->Start(s);
    }
    void tick() {
        // The clock and the chamber both move one second before the engine looks, so each tick
        // sees a new second and the pressure the chamber reached during it.
        clock.advanceMs(1000);
        chamber.step(1);
        engine->RunTick();
    }
};

// The process id keeps concurrent benchmark processes out of each other's folders.
std::string benchFolder() {
    const std::string dir = std::filesystem::temp_directory_path().string() + "/quorvel-bench-" +
                            std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    return dir;
}

void tickLatency(benchmark::State& state, bool durable) {
    MemoryFileSystem memory;
    const std::string folder = benchFolder();
    // The cast gives both branches of the conditional the same type, FileSystem&.
    FileSystem& fs = durable ? realFileSystem() : static_cast<FileSystem&>(memory);
    std::vector<double> us;
    for (auto _ : state) {
        Rig rig(fs, folder);
        // us is cleared on each iteration, so the counters describe only the last treatment.
        us.clear();
        us.reserve(8000);
        // A 7200 s treatment at one tick per second takes about 7,200 ticks, hence the reserve of
        // 8,000. The 10,000 cap ends the loop if the run never completes.
        while (!rig.engine->state().RunComplete && us.size() < 10000) {
            const auto t0 = std::chrono::steady_clock::now();
            rig.tick();
            us.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                    .count());
        }
    }
    std::sort(us.begin(), us.end());
    state.counters["ticks"] = static_cast<double>(us.size());
    // After sorting, the median is the middle sample and p99 the sample 99 % of the way along.
    // With 7,200 ticks these are indices 3,600 and 7,128.
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    // The folder is removed only after every iteration has finished, so each Rig in the loop
    // reuses it.
    std::filesystem::remove_all(folder);
}

void BM_RunTick_Durable(benchmark::State& s) {
    tickLatency(s, true);
}
void BM_RunTick_InMemory(benchmark::State& s) {
    tickLatency(s, false);
}

void BM_TwoHourTreatment(benchmark::State& state) {
    MemoryFileSystem memory;
    for (auto _ : state) {
        // "/run" is only a key prefix in the in-memory map, and the map's files persist across
        // iterations.
        Rig rig(memory, "/run");
        while (!rig.engine->state().RunComplete)
            rig.tick();
        // Keeping ElapsedMs live stops the whole loop from being optimised away.
        benchmark::DoNotOptimize(rig.engine->state().ElapsedMs);
    }
}

} // namespace

// The durable case runs a single treatment because every tick writes to disk; the in-memory case
// runs three.
BENCHMARK(BM_RunTick_Durable)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunTick_InMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoHourTreatment)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
