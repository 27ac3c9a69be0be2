// The ticket through a real CUPS daemon: the test starts its own cupsd with a raw queue on
// socket://127.0.0.1:PORT and listens on that port as the ticket printer would.
#include "adapters/CupsTicketPrinter.h"
#include "control/RunEngine.h"
#include "control/Ticket.h"
#include "control/TicketSender.h"
#include "support/FakeRunPorts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

extern char** environ;

using namespace quorvel;
using namespace quorvel::control;
using namespace std::chrono_literals;

namespace {

int spawnWait(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What arrives on the printer's port, one entry per connection (CUPS sends one per job).
class PrinterPort {
public:
    PrinterPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] { loop(); });
    }
    ~PrinterPort() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    std::vector<std::string> jobs() {
        std::lock_guard<std::mutex> l(m_);
        return jobs_;
    }
    bool waitForJobs(size_t n, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (jobs().size() >= n)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    void loop() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            std::string data;
            char buf[4096];
            ssize_t n;
            while ((n = ::read(c, buf, sizeof buf)) > 0)
                data.append(buf, static_cast<size_t>(n));
            ::close(c);
            std::lock_guard<std::mutex> l(m_);
            jobs_.push_back(data);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::vector<std::string> jobs_;
};

// A cupsd of the test's own, on a local socket in a temporary folder.
class CupsDaemon {
public:
    CupsDaemon() {
        const std::string d = dir_.path();
        for (const char* sub : {"spool", "cache", "state", "log", "tmp"}) {
            const std::string p = d + "/" + sub;
            ::mkdir(p.c_str(), 0777);
            ::chmod(p.c_str(), 0777); // the backends run as the spooler's user
        }
        ::chmod(d.c_str(), 0755);
        socket_ = d + "/cups.sock";
        std::ofstream(d + "/cupsd.conf")
            << "Listen " << socket_
            << "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
               "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        std::ofstream(d + "/cups-files.conf")
            << "ServerRoot " << d << "\nRequestRoot " << d << "/spool\nCacheDir " << d
            << "/cache\nStateDir " << d << "/state\nTempDir " << d << "/tmp\nAccessLog " << d
            << "/log/access_log\nErrorLog " << d << "/log/error_log\nPageLog " << d
            << "/log/page_log\nSystemGroup root\n";
        if (::access("/usr/sbin/cupsd", X_OK) != 0) {
            why_ = "cupsd is not installed (Debian package cups)";
            return;
        }
        if (::geteuid() != 0) {
            why_ = "cupsd needs root to run its own instance here";
            return;
        }
        const std::string conf = d + "/cupsd.conf", files = d + "/cups-files.conf";
        char* argv[] = {const_cast<char*>("/usr/sbin/cupsd"),
                        const_cast<char*>("-f"),
                        const_cast<char*>("-c"),
                        const_cast<char*>(conf.c_str()),
                        const_cast<char*>("-s"),
                        const_cast<char*>(files.c_str()),
                        nullptr};
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0) {
            why_ = "cupsd could not be started";
            pid_ = 0;
            return;
        }
        for (int i = 0; i < 100 && ::access(socket_.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(50ms);
        if (::access(socket_.c_str(), F_OK) != 0) {
            why_ = "cupsd did not open its socket";
            return;
        }
        ::setenv("CUPS_SERVER", socket_.c_str(), 1);
        cupsSetServer(socket_.c_str());
        up_ = true;
    }
    ~CupsDaemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        ::unsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }
    bool up() const { return up_; }
    const std::string& why() const { return why_; }
    bool addRawQueue(const std::string& name, int port) {
        return spawnWait({"lpadmin", "-h", socket_, "-p", name, "-v",
                          "socket://127.0.0.1:" + std::to_string(port), "-E"}) == 0;
    }
    bool run(const std::vector<std::string>& args) {
        std::vector<std::string> a = args;
        a.insert(a.begin() + 1, {"-h", socket_});
        return spawnWait(a) == 0;
    }
    int activeJobs(const std::string& queue) {
        cups_job_t* jobs = nullptr;
        const int n =
            cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
        cupsFreeJobs(n, jobs);
        return n;
    }

private:
    test::TempDir dir_;
    std::string socket_;
    pid_t pid_ = 0;
    bool up_ = false;
    std::string why_;
};

#define REQUIRE_CUPS(d)                                                                            \
    if (!(d).up())                                                                                 \
    GTEST_SKIP() << "no CUPS daemon for this test: " << (d).why()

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
