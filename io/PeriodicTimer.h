// Runs a function at a fixed period on a thread of its own, waking at absolute deadlines of the
// steady clock so that a late wake-up does not shift the cycles after it. The thread asks for
// real-time scheduling and locked memory, carries on without them when they are refused, and
// says in the diagnostic log which of them it got.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::io {

struct RealTimeRequest {
    bool fifo = true;       // SCHED_FIFO at the highest priority allowed
    bool lockMemory = true; // mlockall, only where the process may lock without limit
};

struct RealTimeReport {
    bool fifo = false;
    int priority = 0;
    bool memoryLocked = false;
    std::string note; // why a request was not granted
};

struct TimingStats {
    std::uint64_t cycles = 0;
    std::uint64_t missedDeadlines = 0;          // deadlines skipped because a cycle overran
    std::int64_t maxLatenessUs = 0;             // wake-up after the deadline, worst seen
    std::vector<std::int64_t> recentLatenessUs; // up to kLatenessHistory, oldest first
    std::int64_t maxTickUs = 0;                 // longest tick, wake-up to its end
    // Page faults the thread took in its ticks and the sleeps between them, the first tick left
    // out (it touches its memory for the first time): each one is a wait the cycle did not need.
    std::uint64_t tickPageFaults = 0;
};

class PeriodicTimer {
public:
    static constexpr std::size_t kLatenessHistory = 4096;

    PeriodicTimer(std::chrono::milliseconds period, std::function<void()> tick,
                  RealTimeRequest request = {});
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // The first tick comes one period after start. Both are idempotent.
    void start();
    // Waits for a running tick to finish; no tick runs after stop returns.
    void stop();
    bool running() const;

    std::chrono::milliseconds period() const { return period_; }
    RealTimeReport realTime() const;
    TimingStats stats() const;
    // The deadlines skipped so far, read without the lock the cycle takes (a watcher that looks
    // often never holds the real-time thread up).
    std::uint64_t missedDeadlines() const { return missed_.load(std::memory_order_relaxed); }

private:
    void run();
    void applyRealTime();
    void logRealTime(const RealTimeReport& r) const;

    const std::chrono::milliseconds period_;
    const std::function<void()> tick_;
    const RealTimeRequest request_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    std::thread thread_;

    RealTimeReport report_;
    TimingStats stats_;
    std::atomic<std::uint64_t> missed_{0};
    std::size_t historyNext_ = 0;
};

} // namespace quorvel::io
