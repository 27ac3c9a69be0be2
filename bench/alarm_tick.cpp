// What an alarm's durable write costs the station's tick: the tick's AlarmRecorder::observe call
// when an alarm goes on or off at that call (a journal line handed to the writer thread, which
// writes and syncs it to the real disk meanwhile) against the same call when nothing changed
// (nothing handed over). The two kinds of call alternate in one run, on one recorder and one
// journal, so both see the same disk and the same writer thread at work. Apart from that, the
// cost of an operator's acknowledgement (observe with the operator as the one who answered,
// which waits until the journal is on the disk); it runs on the command path, not the tick.
//
//   bench_alarm_tick [rounds] [calls per round]      (defaults 5 and 2000)
//
// The journal lives in a fresh folder under TMPDIR (or the system's temp folder), which must be
// on the disk under test.
#include "app/AlarmRecorder.h"
#include "common/Clock.h"
#include "common/FileSystem.h"
#include "store/AlarmHistory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

using namespace quorvel;
namespace fs = std::filesystem;
using store::AlarmKind;

namespace {

struct TempFolder {
    std::string path;
    TempFolder() {
        path = (fs::temp_directory_path() / "quorvel-alarm-tick-XXXXXX").string();
        if (::mkdtemp(path.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

using Steady = std::chrono::steady_clock;

double elapsedUs(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// Calls slower than this are counted: a late call in either column is the machine's doing
// (another process, the writer thread taking the core) unless the alarm column has many more.
constexpr double kSlowUs = 50;

struct Summary {
    double median = 0;
    double p99 = 0;
    double max = 0;
    long slow = 0;
};

Summary summarize(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) {
        return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
    };
    const auto slow = static_cast<long>(v.end() - std::upper_bound(v.begin(), v.end(), kSlowUs));
    return Summary{at(0.5), at(0.99), v.back(), slow};
}

app::AlarmSnapshot idleSnapshot() {
    app::AlarmSnapshot s;
    s.values.chamberPsi = 14.7;
    s.values.setpointPsi = 14.7;
    return s;
}

int run(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int calls = argc > 2 ? std::max(2, std::atoi(argv[2])) : 2000;
    constexpr int kAcksPerRound = 40;

    TempFolder tmp;
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    store::AlarmJournal journal(realFileSystem(), tmp.path + "/" + store::kAlarmJournalFileName,
                                /*background=*/true);
    app::AlarmRecorder recorder(journal, clock);
    const app::AlarmActor operatorOnDuty{7, "operator"};

    std::vector<double> changed;
    std::vector<double> unchanged;
    std::vector<double> acks;
    const auto perColumn = static_cast<size_t>(rounds) * static_cast<size_t>(calls) / 2;
    changed.reserve(perColumn);
    unchanged.reserve(perColumn);
    acks.reserve(static_cast<size_t>(rounds) * kAcksPerRound);

    app::AlarmSnapshot now = idleSnapshot();
    long long linesWritten = 0;
    for (int round = 0; round < rounds; ++round) {
        // The tick: the DC supply fails or returns at every other call (an onset or a clearing
        // queued), and the calls between see the same alarms again (nothing queued).
        for (int i = 0; i < calls; ++i) {
            clock.advanceMs(250);
            const bool change = i % 2 == 0;
            if (change) {
                now[AlarmKind::DcSupply] = now[AlarmKind::DcSupply] == app::AlarmCondition::Off
                                               ? app::AlarmCondition::Raised
                                               : app::AlarmCondition::Off;
                ++linesWritten;
            }
            const auto t0 = Steady::now();
            recorder.observe(now, std::nullopt);
            const auto t1 = Steady::now();
            (change ? changed : unchanged).push_back(elapsedUs(t0, t1));
        }
        // The command path: a door alarm raised by a tick, acknowledged by the operator (timed:
        // the onset and the acknowledgement are on the disk when it returns), cleared by a tick.
        for (int i = 0; i < kAcksPerRound; ++i) {
            clock.advanceMs(250);
            now[AlarmKind::Door] = app::AlarmCondition::Raised;
            recorder.observe(now, std::nullopt);
            clock.advanceMs(250);
            now[AlarmKind::Door] = app::AlarmCondition::Acknowledged;
            const auto t0 = Steady::now();
            recorder.observe(now, operatorOnDuty);
            const auto t1 = Steady::now();
            acks.push_back(elapsedUs(t0, t1));
            clock.advanceMs(250);
            now[AlarmKind::Door] = app::AlarmCondition::Off;
            recorder.observe(now, std::nullopt);
            linesWritten += 3;
        }
    }

    // Every line the run handed over must be on the disk; otherwise the figures mean nothing.
    if (!journal.flush() || journal.failed()) {
        std::fprintf(stderr, "the journal failed to write to %s\n", tmp.path.c_str());
        return 1;
    }
    const auto onDisk = static_cast<long long>(journal.read().size());
    if (onDisk != linesWritten) {
        std::fprintf(stderr, "the journal holds %lld lines, %lld were written\n", onDisk,
                     linesWritten);
        return 1;
    }

    const Summary c = summarize(changed);
    const Summary u = summarize(unchanged);
    const Summary a = summarize(acks);
    std::printf("alarm tick: %d rounds of %d observe calls, journal in %s (%lld lines synced)\n",
                rounds, calls, tmp.path.c_str(), onDisk);
    std::printf("%-34s %10s %10s %10s %8s %8s\n", "", "median us", "p99 us", "max us", ">50 us",
                "calls");
    const auto row = [](const char* name, const Summary& s, size_t n) {
        std::printf("%-34s %10.3f %10.3f %10.1f %8ld %8zu\n", name, s.median, s.p99, s.max, s.slow,
                    n);
    };
    row("tick, alarm on/off (line queued)", c, changed.size());
    row("tick, no change (baseline)", u, unchanged.size());
    std::printf("%-34s %10.2f %10.2f\n", "ratio alarm / baseline", c.median / u.median,
                c.p99 / u.p99);
    std::printf("%-34s %10.3f %10.3f\n", "added per alarm change, us", c.median - u.median,
                c.p99 - u.p99);
    row("acknowledgement (waits for sync)", a, acks.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_alarm_tick: %s\n", e.what());
        return 1;
    }
}
