#include "control/TicketSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

using namespace quorvel::control;

namespace {

struct FakePrinter final : TicketPrinter {
    std::vector<std::string> jobs;
    std::vector<std::string> calls;
    PrintResult next = PrintResult::Printed;
    // While set, a print waits until released (a printer that hangs).
    bool hang = false;
    std::mutex m;
    std::condition_variable cv;

    PrintResult printRaw(const std::string& data) override {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return !hang; });
        calls.push_back("print");
        if (next == PrintResult::Printed)
            jobs.push_back(data);
        return next;
    }
    int cancelPendingJobs() override {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back("cancel");
        return 2;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m);
            hang = false;
        }
        cv.notify_all();
    }
};

} // namespace

// One job per batch, lines without line ends; the cancel of an earlier run's jobs goes before
// the next batch; a failed job loses only its batch; a missing printer stops the sender for good.
TEST(TicketSender, BatchesCancelsAndFailures) {
    FakePrinter printer;
    TicketSender sender(&printer, false);
    sender.tmr_ThermalPrinterTimer(); // nothing pending: nothing sent
    EXPECT_TRUE(printer.calls.empty());

    sender.cancelPendingJobs();
    sender.queueLine("AAAA");
    sender.queueLine("BB  ");
    sender.tmr_ThermalPrinterTimer();
    EXPECT_EQ(printer.calls, (std::vector<std::string>{"cancel", "print"}));
    EXPECT_EQ(printer.jobs, std::vector<std::string>{"AAAABB  "});

    printer.next = PrintResult::Failed;
    sender.queueLine("lost");
    sender.tmr_ThermalPrinterTimer();
    printer.next = PrintResult::Printed;
    sender.queueLine("next");
    sender.tmr_ThermalPrinterTimer();
    EXPECT_EQ(printer.jobs.back(), "next");
    EXPECT_TRUE(sender.timerEnabled());

    printer.next = PrintResult::Missing;
    sender.queueLine("x");
    sender.tmr_ThermalPrinterTimer();
    EXPECT_FALSE(sender.timerEnabled());
    sender.queueLine("y");
    EXPECT_EQ(sender.pending(), 0u);
    const auto n = printer.calls.size();
    sender.tmr_ThermalPrinterTimer();
    EXPECT_EQ(printer.calls.size(), n);
    EXPECT_EQ(sender.counts().linesPrinted, 3);
    EXPECT_EQ(sender.counts().linesDropped, 3);
}

TEST(TicketSender, SimulatedBoardAndNoPrinterPrintNothing) {
    FakePrinter printer;
    TicketSender demo(&printer, true);
    demo.queueLine("line");
    demo.tmr_ThermalPrinterTimer();
    EXPECT_TRUE(printer.calls.empty());
    EXPECT_FALSE(demo.timerEnabled());
    EXPECT_EQ(demo.pending(), 0u);
    TicketSender none(nullptr, false);
    none.queueLine("line");
    none.tmr_ThermalPrinterTimer();
    EXPECT_FALSE(none.timerEnabled());
}

// A printer that hangs holds up the sender's thread, never the one queueing lines (the run tick).
TEST(TicketSender, HangingPrinterNeverHoldsUpTheQueue) {
    FakePrinter printer;
    printer.hang = true;
    TicketSender sender(&printer, false, 100);
    sender.start(std::chrono::milliseconds(10));
    sender.queueLine("first");
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the sender is now stuck
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i)
        sender.queueLine("line " + std::to_string(i));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::milliseconds(50));
    // Bounded while waiting: the oldest lines give way.
    EXPECT_EQ(sender.pending(), 100u);
    printer.release();
    sender.stop();
    EXPECT_EQ(printer.jobs.front(), "first");
    EXPECT_EQ(sender.pending(), 0u);
    EXPECT_EQ(printer.jobs.back().substr(0, 8), "line 900");
}
