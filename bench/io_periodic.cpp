// The periodic I/O cycle under load: runs the NI board type against the stand-in library at the
// console's period while busy processes keep every core occupied, then reports how late the
// cycles woke, whether the watchdog missed a toggle, and what real-time treatment the I/O thread
// got. Beside it, in the same run and under the same load, an empty loop with the same real-time
// treatment sleeps to the same deadlines and does nothing else: its lateness is the machine's
// floor, and the ratio of the two 99th percentiles is what the cycle adds to it.
//
//   bench_io_periodic [--seconds 60] [--interval 500] [--load N (default: one per core)]
//                     [--no-rt] [--phase-ms X (the empty loop's deadlines X ms after the cycle's;
//                     default half a period)] [--no-board-log (the stand-in board keeps no log of
//                     its calls, so the cycle's own page faults show; no watchdog check then)]
//
// Measured on the two-core machine, 2 busy processes plus other builds (load average 5.7 to 9.9),
// --seconds 60 --interval 20 (about 3000 wake-ups each), five runs of each build alternating:
//
//   cycle as it was (a copy of every input channel, names included, each cycle):
//     p99 ratio I/O / empty loop per run 0.15 2.12 1.22 0.90 0.03, median 0.90;
//     median of the p99s 2108 us (I/O) against 13731 us (empty loop); median lateness 83 / 99 us
//   cycle allocating nothing, readers copying the names outside the lock:
//     p99 ratio per run 1.10 0.26 1.85 0.06 1.13, median 1.10;
//     median of the p99s 2073 us against 8262 us; median lateness 90 / 101 us
//
// Both sit on the floor: the 99th percentile on this machine is set by stalls of several
// milliseconds that hit either thread at random, so a single run ranges from 0.03 to 2.1 and only
// the median of several runs says anything. With --no-board-log the cycle takes 2 page faults in
// 1000 cycles, both builds; the 0.55 a cycle with the log come from the stand-in board's growing
// call log, not from the cycle.
#include "common/Clock.h"
#include "io/IO_System.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace quorvel;
using namespace quorvel::io;

namespace {

#ifdef QUORVEL_FAKE_NIDAQMX
const std::string kNidaqmx = QUORVEL_FAKE_NIDAQMX;
#else
std::string besideExecutable(const char* relative) {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(".");
    return exe.substr(0, exe.find_last_of('/')) + "/" + relative;
}

const std::string kNidaqmx = besideExecutable("../lib/libfake_nidaqmx.so");
#endif

double percentile(std::vector<std::int64_t> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * (v.size() - 1) + 0.5));
    return static_cast<double>(v[i]);
}

// The floor: the I/O thread's scheduling and a stack faulted in, then nothing but sleeping to
// absolute deadlines of the steady clock and noting how late each wake-up came.
class EmptyLoop {
public:
    EmptyLoop(std::chrono::milliseconds period, std::chrono::steady_clock::time_point first,
              bool realTime)
        : period_(period), next_(first), realTime_(realTime) {
        lateUs_.reserve(1 << 16);
        thread_ = std::thread([this] { run(); });
    }
    ~EmptyLoop() { stop(); }
    EmptyLoop(const EmptyLoop&) = delete;
    EmptyLoop& operator=(const EmptyLoop&) = delete;
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    const std::vector<std::int64_t>& lateness() const { return lateUs_; }
    long faults() const { return faults_; }

private:
    void run() {
        if (realTime_) {
            sched_param sp{};
            sp.sched_priority = ::sched_get_priority_max(SCHED_FIFO);
            ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp);
        }
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        prefault();
        rusage before{};
        ::getrusage(RUSAGE_THREAD, &before);
        while (!stop_ && lateUs_.size() < lateUs_.capacity()) {
            const auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(next_.time_since_epoch())
                    .count();
            timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            }
            const auto woke = std::chrono::steady_clock::now();
            lateUs_.push_back(
                std::chrono::duration_cast<std::chrono::microseconds>(woke - next_).count());
            next_ += period_;
        }
        rusage after{};
        ::getrusage(RUSAGE_THREAD, &after);
        faults_ = after.ru_minflt - before.ru_minflt;
    }
    [[gnu::noinline]] static void prefault() {
        char stack[64 * 1024];
        volatile char* page = stack;
        for (size_t i = 0; i < sizeof stack; i += 1024)
            page[i] = 0;
    }

    const std::chrono::milliseconds period_;
    std::chrono::steady_clock::time_point next_;
    const bool realTime_;
    std::atomic<bool> stop_{false};
    std::vector<std::int64_t> lateUs_;
    long faults_ = 0;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    int intervalMs = 500;
    int load = static_cast<int>(std::thread::hardware_concurrency());
    bool realTime = true;
    int phaseMs = -1;
    bool boardLog = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (a == "--interval" && i + 1 < argc)
            intervalMs = std::atoi(argv[++i]);
        else if (a == "--load" && i + 1 < argc)
            load = std::atoi(argv[++i]);
        else if (a == "--no-rt")
            realTime = false;
        else if (a == "--phase-ms" && i + 1 < argc)
            phaseMs = std::atoi(argv[++i]);
        else if (a == "--no-board-log")
            boardLog = false;
    }

    void* lib = ::dlopen(kNidaqmx.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "cannot load %s\n", kNidaqmx.c_str());
        return 2;
    }
    auto logSize = reinterpret_cast<int (*)()>(::dlsym(lib, "fake_nidaqmx_log_size"));
    auto logEntry =
        reinterpret_cast<int (*)(int, char*, int)>(::dlsym(lib, "fake_nidaqmx_log_entry"));
    auto logTime = reinterpret_cast<long long (*)(int)>(::dlsym(lib, "fake_nidaqmx_log_time_ns"));
    auto logClear = reinterpret_cast<void (*)()>(::dlsym(lib, "fake_nidaqmx_log_clear"));
    auto setRecording = reinterpret_cast<void (*)(int)>(::dlsym(lib, "fake_nidaqmx_set_recording"));
    // Two threads waking at the same instant compete for a core and the second one is late by
    // the first one's wake-up: half a period apart, each meets the load alone.
    if (phaseMs < 0)
        phaseMs = intervalMs / 2;

    std::vector<pid_t> hogs;
    for (int i = 0; i < load; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the benchmark
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (pid > 0)
            hogs.push_back(pid);
    }

    IOSystemConfig c;
    c.boardType = kNIBoard;
    c.niDeviceName = "Dev1";
    c.doDeviceName = "Dev2";
    c.nidaqmxLibrary = kNidaqmx;
    c.refreshIntervalMs = intervalMs;
    c.realTime = {realTime, realTime};
    ManualClock clock; // only the start-up wait uses it
    int status = 0;
    {
        T_IOSystem io(c, DefaultChannelTables(false), clock);
        io.SetWatchdogPulse(true);
        logClear();
        if (!boardLog)
            setRecording(0);
        io.StartRefresh();
        // The I/O thread takes its first deadline one period after it starts, as this does.
        EmptyLoop floor(std::chrono::milliseconds(intervalMs),
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs) +
                            std::chrono::milliseconds(phaseMs),
                        realTime);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        floor.stop();
        io.StopRefresh();

        for (pid_t pid : hogs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }

        const TimingStats t = io.RefreshTiming();
        const RealTimeReport r = io.RefreshRealTime();

        // The watchdog line as the board saw it.
        std::vector<std::pair<long long, char>> wd;
        const int n = logSize();
        for (int i = 0; i < n; ++i) {
            char buf[128];
            logEntry(i, buf, sizeof buf);
            if (std::strncmp(buf, "DAQmxWriteDigitalLines Dev1/line2 ", 34) == 0)
                wd.emplace_back(logTime(i), buf[34]);
        }
        int missed = 0;
        long long worstGapUs = 0;
        // The first periodic cycle repeats the level StartRefresh's own cycle wrote.
        for (size_t i = 2; i < wd.size(); ++i) {
            const long long gapUs = (wd[i].first - wd[i - 1].first) / 1000;
            if (i + 1 < wd.size()) // the last write is StopRefresh's, at any moment
                worstGapUs = std::max(worstGapUs, gapUs);
            if (wd[i].second == wd[i - 1].second || gapUs > intervalMs * 1500LL)
                ++missed;
        }

        std::printf("period %d ms for %d s, %d busy processes, real-time %s\n", intervalMs, seconds,
                    load, realTime ? "requested" : "not requested");
        std::printf("I/O thread: SCHED_FIFO %s (priority %d), memory locked %s%s%s\n",
                    r.fifo ? "yes" : "no", r.priority, r.memoryLocked ? "yes" : "no",
                    r.note.empty() ? "" : "; ", r.note.c_str());
        std::printf("cycles %llu, missed deadlines %llu\n",
                    static_cast<unsigned long long>(t.cycles),
                    static_cast<unsigned long long>(t.missedDeadlines));
        std::printf("lateness: median %.0f us, p99 %.0f us, max %lld us\n",
                    percentile(t.recentLatenessUs, 50), percentile(t.recentLatenessUs, 99),
                    static_cast<long long>(t.maxLatenessUs));
        std::printf("cycle: longest %lld us, page faults after the first cycle %llu\n",
                    static_cast<long long>(t.maxTickUs),
                    static_cast<unsigned long long>(t.tickPageFaults));
        // The same window as the I/O thread's history, which keeps the latest cycles only.
        const auto& all = floor.lateness();
        const std::vector<std::int64_t> f(all.end() - static_cast<std::ptrdiff_t>(std::min(
                                                          all.size(), t.recentLatenessUs.size())),
                                          all.end());
        const double floorP99 = percentile(f, 99);
        std::printf("empty loop: %zu wake-ups, lateness median %.0f us, p99 %.0f us, max %.0f us, "
                    "page faults %ld\n",
                    f.size(), percentile(f, 50), floorP99, percentile(f, 100), floor.faults());
        std::printf("ratio p99 I/O cycle / empty loop: %.2f\n",
                    floorP99 > 0 ? percentile(t.recentLatenessUs, 99) / floorP99 : 0.0);
        std::printf("watchdog: %zu writes, missed toggles %d, longest gap %.3f ms\n", wd.size(),
                    missed, static_cast<double>(worstGapUs) / 1000.0);
        if (!boardLog)
            std::printf("(the board kept no log: the watchdog is not checked)\n");
        const bool ok = percentile(t.recentLatenessUs, 99) < 5000 && (missed == 0 || !boardLog);
        std::printf("%s\n", ok ? "PASS (p99 lateness under 5 ms, no missed toggle)" : "FAIL");
        status = ok ? 0 : 1;
    }
    ::dlclose(lib);
    return status;
}
