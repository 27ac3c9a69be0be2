// The ticket through a real CUPS daemon: the test starts its own cupsd with a raw queue on
// socket://127.0.0.1:PORT and listens on that port as the ticket printer would.
#include "adapters/CupsTicketPrinter.h"
#include "control/RunEngine.h"
#include "control/Ticket.h"
#include "control/TicketSender.h"
#include "support/CupsDaemon.h"
#include "support/FakeRunPorts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <chrono>
#include <thread>

using namespace quorvel;
using namespace quorvel::control;
using namespace std::chrono_literals;

namespace {

// The shared daemon, with this process's CUPS library pointed at it (the printer under test
// talks to CUPS in-process, and the library keeps the server it was told last).
class CupsDaemon : public test::CupsDaemon {
public:
    CupsDaemon() {
        if (up())
            cupsSetServer(socket().c_str());
    }
    ~CupsDaemon() { cupsSetServer(nullptr); }
    CupsDaemon(const CupsDaemon&) = delete;
    CupsDaemon& operator=(const CupsDaemon&) = delete;
    int activeJobs(const std::string& queue) {
        cups_job_t* jobs = nullptr;
        const int n =
            cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
        cupsFreeJobs(n, jobs);
        return n;
    }
};

using test::PrinterPort;

} // namespace

// The ticket's bytes arrive exactly as queued: each line padded to the printer's width, no line
// ends, one job per batch.
TEST(CupsTicket, BytesArriveExactlyPadded) {
    CupsDaemon cups;
    REQUIRE_CUPS(cups);
    PrinterPort port;
    ASSERT_TRUE(cups.addRawQueue("ticket", port.port()));
    CupsTicketPrinter printer("ticket");
    TicketSender sender(&printer, false);
    TicketSettings settings;
    settings.charsPerLine = 32;
    Ticket ticket(sender, settings);
    ticket.QueuePrinterLine("Patient:");
    ticket.queueRecordLine("00:00:05", "COMP", "0.0");
    ticket.QueuePrinterLine(std::string(40, 'x')); // longer than a line: kept whole
    sender.tmr_ThermalPrinterTimer();
    ASSERT_TRUE(port.waitForJobs(1));
    EXPECT_EQ(port.jobs()[0], "Patient:" + std::string(24, ' ') +
                                  Ticket::recordLine("00:00:05", "COMP", "0.0") +
                                  std::string(40, 'x'));
    EXPECT_EQ(sender.counts().jobs, 1);
}

// Jobs an earlier run left waiting in a stopped queue are cancelled at Run, before the new head;
// they never reach the printer.
TEST(CupsTicket, WaitingJobsAreCancelledAtRun) {
    CupsDaemon cups;
    REQUIRE_CUPS(cups);
    PrinterPort port;
    ASSERT_TRUE(cups.addRawQueue("ticket", port.port()));
    ASSERT_TRUE(cups.run({"cupsdisable", "ticket"}));
    CupsTicketPrinter printer("ticket");
    EXPECT_EQ(printer.printRaw("OLD RUN                 "), PrintResult::Printed);
    EXPECT_EQ(printer.printRaw("OLD RUN 2               "), PrintResult::Printed);
    EXPECT_EQ(cups.activeJobs("ticket"), 2);

    TicketSender sender(&printer, false);
    sender.cancelPendingJobs();
    sender.queueLine("NEW RUN                 ");
    sender.tmr_ThermalPrinterTimer();
    EXPECT_EQ(sender.counts().cancelled, 2);
    EXPECT_EQ(cups.activeJobs("ticket"), 1);
    ASSERT_TRUE(cups.run({"cupsenable", "ticket"}));
    ASSERT_TRUE(port.waitForJobs(1));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(port.jobs(), std::vector<std::string>{"NEW RUN                 "});
}

// A missing printer drops the lines and stops the sender; a stopped queue keeps the jobs waiting.
// Either way the run ticks on at once and every record is written.
TEST(CupsTicket, MissingPrinterOrStoppedQueueNeverHoldsUpTheRun) {
    CupsDaemon cups;
    REQUIRE_CUPS(cups);
    PrinterPort port;
    ASSERT_TRUE(cups.addRawQueue("stopped", port.port()));
    ASSERT_TRUE(cups.run({"cupsdisable", "stopped"}));
    for (const std::string queue : {"nosuchprinter", "stopped"}) {
        test::TempDir site;
        CupsTicketPrinter printer(queue);
        TicketSender sender(&printer, false);
        sender.start(50ms);
        ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
        test::FakeChamber chamber;
        chamber.physics = true;
        chamber.kind = BoardKind::Keithley; // not the simulated board: the ticket is printed
        test::RecordingScreen screen;
        test::StrictMessages messages;
        test::RecordingNotices notices;
        RunEngine engine(
            {clock, chamber, screen, messages, notices, sender, realFileSystem(), site.path()},
            EngineSettings{});
        RunPointList l;
        l.clear(0);
        RunPoint p;
        p.Pressure = 3;
        p.PrintInterval = 5;
        p.IsProfilePoint = true;
        l.appendSegment(60, p);
        p.Pressure = 0;
        l.appendSegment(60, p);
        engine.LoadPoints(l, "P");
        engine.setAmbientReferencePsi(0.5);
        engine.OpenRunFiles(false);
        engine.Start(RunStart{});
        auto worst = std::chrono::nanoseconds(0);
        for (int i = 0; i < 300 && !engine.state().RunComplete; ++i) {
            clock.advanceMs(1000);
            chamber.step(1);
            const auto t0 = std::chrono::steady_clock::now();
            engine.RunTick();
            worst = std::max(worst, std::chrono::steady_clock::now() - t0);
            if (i % 20 == 0)
                std::this_thread::sleep_for(60ms); // let the sender run between ticks
        }
        sender.stop();
        EXPECT_TRUE(engine.state().RunComplete) << queue;
        EXPECT_LT(worst, 50ms) << queue;
        EXPECT_GT(site.read("PTGV.txt").size(), 0u);
        if (queue == "nosuchprinter") {
            EXPECT_FALSE(sender.timerEnabled());
            EXPECT_EQ(sender.counts().linesPrinted, 0);
        } else {
            EXPECT_TRUE(sender.timerEnabled());
            EXPECT_GT(cups.activeJobs("stopped"), 0);
        }
    }
    EXPECT_TRUE(port.jobs().empty());
}
