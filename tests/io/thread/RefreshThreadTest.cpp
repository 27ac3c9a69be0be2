// The periodic I/O cycle on its own thread: the watchdog keeps toggling, callers on other threads
// see whole values, failures do not stop the cycle, and the timer keeps to absolute deadlines.
#include "IoTestSupport.h"

#include "common/Clock.h"
#include "io/PeriodicTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quorvel::io {
namespace {

using namespace std::chrono_literals;
using test::callsStartingWith;
using test::fakeNidaqmx;

class RefreshThread : public ::testing::Test {
protected:
    void SetUp() override { fakeNidaqmx().reset(); }
    std::unique_ptr<T_IOSystem> make(int intervalMs, RealTimeRequest rt = {false, false}) {
        IOSystemConfig c = test::fakeBoardConfig(kNIBoard);
        c.refreshIntervalMs = intervalMs;
        c.realTime = rt;
        return std::make_unique<T_IOSystem>(c, DefaultChannelTables(false), clock);
    }
    // Waits (up to a few seconds) until the timer has run `n` more cycles.
    static void waitCycles(const T_IOSystem& io, std::uint64_t n) {
        const std::uint64_t target = io.RefreshTiming().cycles + n;
        for (int i = 0; i < 2000 && io.RefreshTiming().cycles < target; ++i)
            std::this_thread::sleep_for(2ms);
    }
    ManualClock clock;
};

TEST_F(RefreshThread, TheWatchdogAlternatesOnEveryPeriodicCycle) {
    auto io = make(5);
    io->SetWatchdogPulse(true);
    fakeNidaqmx().clearLog();
    io->StartRefresh();
    EXPECT_TRUE(io->Refreshing());
    waitCycles(*io, 20);
    io->StopRefresh();
    EXPECT_FALSE(io->Refreshing());

    std::string levels;
    for (const std::string& e :
         callsStartingWith(fakeNidaqmx().log(), "DAQmxWriteDigitalLines Dev1/line2 "))
        levels += e.back();
    ASSERT_GE(levels.size(), 21u);
    // StartRefresh's own cycle writes the state the first periodic cycle writes again; from then
    // on every cycle writes the other level, the closing StopRefresh cycle included.
    for (std::size_t i = 2; i < levels.size(); ++i)
        ASSERT_NE(levels[i], levels[i - 1]) << levels;

    const std::size_t writes = levels.size();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(callsStartingWith(fakeNidaqmx().log(), "DAQmxWriteDigitalLines Dev1/line2 ").size(),
              writes)
        << "no cycle runs after StopRefresh";
}

TEST_F(RefreshThread, CallersOnOtherThreadsAndAFailingBoardDoNotDisturbTheCycle) {
    auto io = make(1);
    io->SetWatchdogPulse(true);
    io->StartRefresh();
    std::atomic<bool> done{false};
    std::thread screen([&] {
        for (int i = 0; !done; ++i) {
            io->SetCompValveOutput(i % 101);
            io->SetSignalState(DigitalSignal::DO_AlarmBuzzer, static_cast<std::uint8_t>(i & 1));
            const double p = io->ChamberPressure();
            EXPECT_GE(p, 0.0);
            (void)io->Tables();
            if (i % 50 == 0)
                io->Refresh(); // the screens run a cycle of their own at times
        }
    });
    waitCycles(*io, 20);
    fakeNidaqmx().setFailure("read-error:Dev1/ai1");
    waitCycles(*io, 20);
    done = true;
    screen.join();
    EXPECT_FALSE(io->NIStatusOK());
    EXPECT_EQ(io->NIStatusText(), " Error in : T_NidaqmxIO.ReceiveAnalogInput ");
    io->StopRefresh();
}

TEST_F(RefreshThread, DestroyingTheSystemWhileItRefreshesMakesTheOutputsSafe) {
    auto io = make(2);
    io->SetCompValveOutput(60);
    io->SetSignalState(DigitalSignal::DO_Electric, 1);
    io->StartRefresh();
    waitCycles(*io, 3);
    io.reset();
    EXPECT_DOUBLE_EQ(fakeNidaqmx().fn<double (*)(const char*)>("get_ao")("Dev1/ao0"), 0.0);
    EXPECT_EQ(fakeNidaqmx().fn<int (*)(const char*)>("get_line")("Dev2/line4"), 0);
}

TEST_F(RefreshThread, ReportsWhatRealTimeSchedulingItGot) {
    auto io = make(5, {true, false});
    io->StartRefresh();
    waitCycles(*io, 2);
    const RealTimeReport r = io->RefreshRealTime();
    io->StopRefresh();
    if (r.fifo)
        EXPECT_GT(r.priority, 0);
    else
        EXPECT_NE(r.note.find("SCHED_FIFO refused"), std::string::npos) << r.note;
    EXPECT_FALSE(r.memoryLocked) << "not asked for";
}

TEST(PeriodicTimer, KeepsToAbsoluteDeadlinesAndSkipsRatherThanBursts) {
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t kFastTicks = 40;
    constexpr std::size_t kTicks = 48;
    std::mutex m;
    std::vector<Clock::time_point> starts;
    // Each tick decides its own length from its index, so the switch to overrunning ticks falls
    // on tick 40 however late the watching thread gets to run on a loaded machine.
    PeriodicTimer timer(10ms,
                        [&] {
                            std::size_t k = 0;
                            {
                                std::lock_guard lock(m);
                                k = starts.size();
                                starts.push_back(Clock::now());
                            }
                            std::this_thread::sleep_for(k < kFastTicks ? 6ms : 25ms);
                        },
                        {false, false});
    timer.start();
    for (int i = 0; i < 3000 && timer.stats().cycles < kTicks; ++i)
        std::this_thread::sleep_for(5ms);
    timer.stop();
    const TimingStats stats = timer.stats();
    EXPECT_EQ(stats.recentLatenessUs.size(), stats.cycles);

    std::lock_guard lock(m);
    ASSERT_GE(starts.size(), kTicks);
    // A 6 ms tick in a 10 ms period does not push later cycles back: every cycle's deadline (its
    // start less the lateness the timer measured itself) lies on the 10 ms grid of the first one.
    // A timer sleeping 10 ms after each tick would drift 6 ms a cycle off that grid. How late a
    // loaded machine wakes the thread does not enter, so the check holds under any load.
    ASSERT_GE(stats.recentLatenessUs.size(), kFastTicks + 1);
    const auto deadlineUs = [&](std::size_t k) {
        return std::chrono::duration_cast<std::chrono::microseconds>(starts[k] - starts[0])
                   .count() -
               (stats.recentLatenessUs[k] - stats.recentLatenessUs[0]);
    };
    for (std::size_t k = 1; k <= kFastTicks; ++k) {
        const std::int64_t offGrid = deadlineUs(k) % 10'000;
        EXPECT_TRUE(offGrid < 3'000 || offGrid > 7'000)
            << "cycle " << k << ": " << offGrid << " us";
        EXPECT_GT(deadlineUs(k), deadlineUs(k - 1)) << "cycle " << k;
    }
    // Every 25 ms tick overruns at least one deadline, which is skipped, not caught up in a burst.
    EXPECT_GE(stats.missedDeadlines, kTicks - kFastTicks - 1);
    for (std::size_t k = kFastTicks + 1; k < starts.size(); ++k)
        EXPECT_GE(starts[k] - starts[k - 1], 20ms) << "tick " << k;
}

} // namespace
} // namespace quorvel::io
