#include "io/PeriodicTimer.h"

#include "common/DiagnosticLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVEL_UNDER_SANITIZER 1
#endif
#endif

namespace quorvel::io {

namespace {

#ifndef QUORVEL_UNDER_SANITIZER
// True when locking every page cannot later make an allocation fail: with a finite
// RLIMIT_MEMLOCK, MCL_FUTURE would turn memory growth past the limit into allocation failures.
bool mayLockWithoutLimit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_MEMLOCK, &lim) == 0 && lim.rlim_cur == RLIM_INFINITY)
        return true;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            const unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
            constexpr int kCapIpcLock = 14;
            return (caps >> kCapIpcLock) & 1u;
        }
    }
    return false;
}
#endif

// The I/O thread's own stack that a cycle may use: faulted in before the first cycle so that
// the lock keeps it resident and no cycle waits for a page.
constexpr std::size_t kStackPrefaultBytes = 256 * 1024;

[[gnu::noinline]] void prefaultStack() {
    char stack[kStackPrefaultBytes];
    volatile char* page = stack;
    for (std::size_t i = 0; i < kStackPrefaultBytes; i += 1024)
        page[i] = 0;
}

std::uint64_t threadPageFaults() {
    rusage ru{};
    if (::getrusage(RUSAGE_THREAD, &ru) != 0)
        return 0;
    return static_cast<std::uint64_t>(ru.ru_minflt) + static_cast<std::uint64_t>(ru.ru_majflt);
}

std::once_flag gLockOnce;
bool gMemoryLocked = false;
std::string gLockNote;

} // namespace

PeriodicTimer::PeriodicTimer(std::chrono::milliseconds period, std::function<void()> tick,
                             RealTimeRequest request)
    : period_(period.count() > 0 ? period : std::chrono::milliseconds(1)), tick_(std::move(tick)),
      request_(request) {
    // The cycle never allocates for its history.
    stats_.recentLatenessUs.reserve(kLatenessHistory);
}

PeriodicTimer::~PeriodicTimer() {
    stop();
}

void PeriodicTimer::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable())
        return;
    stopRequested_ = false;
    thread_ = std::thread([this] { run(); });
}

void PeriodicTimer::stop() {
    std::thread t;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable())
            return;
        stopRequested_ = true;
        t = std::move(thread_);
    }
    wake_.notify_all();
    t.join();
}

bool PeriodicTimer::running() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

RealTimeReport PeriodicTimer::realTime() const {
    std::lock_guard lock(mutex_);
    return report_;
}

TimingStats PeriodicTimer::stats() const {
    std::lock_guard lock(mutex_);
    TimingStats out = stats_;
    // Oldest first.
    if (out.recentLatenessUs.size() == kLatenessHistory)
        std::rotate(out.recentLatenessUs.begin(),
                    out.recentLatenessUs.begin() + static_cast<std::ptrdiff_t>(historyNext_),
                    out.recentLatenessUs.end());
    return out;
}

void PeriodicTimer::applyRealTime() {
    RealTimeReport r;
    std::string note;
    if (request_.fifo) {
        sched_param sp{};
        sp.sched_priority = ::sched_get_priority_max(SCHED_FIFO);
        int err = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp);
        if (err == EPERM) {
            // An unprivileged process may still have a real-time allowance below the maximum.
            rlimit lim{};
            if (::getrlimit(RLIMIT_RTPRIO, &lim) == 0 && lim.rlim_cur > 0) {
                sp.sched_priority = static_cast<int>(
                    std::min<rlim_t>(lim.rlim_cur, static_cast<rlim_t>(sp.sched_priority)));
                err = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp);
            }
        }
        if (err == 0) {
            r.fifo = true;
            r.priority = sp.sched_priority;
        } else {
            note += std::string("SCHED_FIFO refused: ") + std::strerror(err) + ". ";
        }
    }
    // A real-time thread gets no timer slack anyway; for a normal one this trims the wake-up.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    if (request_.lockMemory) {
        std::call_once(gLockOnce, [] {
#ifdef QUORVEL_UNDER_SANITIZER
            gLockNote = "mlockall skipped under a sanitizer. ";
#else
            if (!mayLockWithoutLimit())
                gLockNote = "mlockall skipped: memory locking is limited for this process. ";
            // On fault: what is resident now and every page touched later stays resident, but
            // nothing is read in only to be locked. Locking everything mapped would pin all of
            // Qt, the fonts and the ICU data and more than double the console's memory.
            else if (::mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0)
                gMemoryLocked = true;
            else
                gLockNote = std::string("mlockall refused: ") + std::strerror(errno) + ". ";
#endif
        });
        r.memoryLocked = gMemoryLocked;
        note += gLockNote;
    }
    r.note = note;
    logRealTime(r);
    std::lock_guard lock(mutex_);
    report_ = r;
}

void PeriodicTimer::logRealTime(const RealTimeReport& r) const {
    std::string text = "I/O cycle every " + std::to_string(period_.count()) + " ms: ";
    text += r.fifo ? "SCHED_FIFO priority " + std::to_string(r.priority) : "normal scheduling";
    text += r.memoryLocked ? ", memory locked (mlockall on fault)" : ", memory not locked";
    if (!r.note.empty())
        text += "; " + r.note.substr(0, r.note.find_last_not_of(' ') + 1);
    const bool granted = (r.fifo || !request_.fifo) && (r.memoryLocked || !request_.lockMemory);
    LogDiagnostic(granted ? LogLevel::Info : LogLevel::Warning, text);
}

void PeriodicTimer::run() {
    using Clock = std::chrono::steady_clock;
    applyRealTime();
    prefaultStack();
    Clock::time_point deadline = Clock::now() + period_;
    bool firstTick = true;
    std::uint64_t faultsSeen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, deadline, [this] { return stopRequested_; }))
                return;
        }
        const Clock::time_point woke = Clock::now();
        const std::int64_t lateUs =
            std::chrono::duration_cast<std::chrono::microseconds>(woke - deadline).count();
        try {
            tick_();
        } catch (...) {
            // The cycle must go on; the tick reports its own failures through status flags.
        }
        // Counted from the end of the previous tick: its sleep and wake-up are part of it.
        const std::uint64_t faultsNow = threadPageFaults();
        const std::uint64_t faults = firstTick ? 0 : faultsNow - faultsSeen;
        faultsSeen = faultsNow;
        firstTick = false;
        deadline += period_;
        std::uint64_t missed = 0;
        const Clock::time_point now = Clock::now();
        const std::int64_t tickUs =
            std::chrono::duration_cast<std::chrono::microseconds>(now - woke).count();
        if (deadline <= now) {
            // Overran by at least one whole period: skip to the next deadline still ahead rather
            // than running a burst of cycles back to back.
            const auto behind = now - deadline;
            const auto skip = behind / period_ + 1;
            missed = static_cast<std::uint64_t>(skip);
            deadline += skip * period_;
        }
        if (missed > 0)
            missed_.fetch_add(missed, std::memory_order_relaxed);
        std::lock_guard lock(mutex_);
        ++stats_.cycles;
        stats_.missedDeadlines += missed;
        stats_.maxLatenessUs = std::max(stats_.maxLatenessUs, lateUs);
        stats_.maxTickUs = std::max(stats_.maxTickUs, tickUs);
        stats_.tickPageFaults += faults;
        if (stats_.recentLatenessUs.size() < kLatenessHistory) {
            stats_.recentLatenessUs.push_back(lateUs);
            historyNext_ = stats_.recentLatenessUs.size() % kLatenessHistory;
        } else {
            stats_.recentLatenessUs[historyNext_] = lateUs;
            historyNext_ = (historyNext_ + 1) % kLatenessHistory;
        }
    }
}

} // namespace quorvel::io
