// A CUPS daemon of the test's own, on a local socket in a temporary folder, and the port a raw
// queue prints to (socket://127.0.0.1:PORT), listened on as the printer would. Tests that need
// cupsd skip with why() when it cannot run here (not installed, or not root).
#pragma once

#include "support/TempDir.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::test {

// Runs a program found on PATH and waits for it; its exit code, -1 when it did not run.
int SpawnWait(const std::vector<std::string>& args);

// What arrives on the printer's port, one entry per connection (CUPS sends one per job).
class PrinterPort {
public:
    PrinterPort();
    ~PrinterPort();
    PrinterPort(const PrinterPort&) = delete;
    PrinterPort& operator=(const PrinterPort&) = delete;

    int port() const { return port_; }
    std::vector<std::string> jobs();
    bool waitForJobs(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    void loop();
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::vector<std::string> jobs_;
};

class CupsDaemon {
public:
    // Starts cupsd and points CUPS_SERVER at it for programs the test starts.
    CupsDaemon();
    ~CupsDaemon();
    CupsDaemon(const CupsDaemon&) = delete;
    CupsDaemon& operator=(const CupsDaemon&) = delete;

    bool up() const { return up_; }
    const std::string& why() const { return why_; }
    const std::string& socket() const { return socket_; }
    // An enabled raw queue printing to 127.0.0.1:`port`.
    bool addRawQueue(const std::string& name, int port);
    // A CUPS command-line tool against this daemon: {"cupsdisable", "ticket"}.
    bool run(const std::vector<std::string>& args);

private:
    TempDir dir_;
    std::string socket_;
    pid_t pid_ = 0;
    bool up_ = false;
    std::string why_;
};

} // namespace quorvel::test

#define REQUIRE_CUPS(d)                                                                            \
    if (!(d).up())                                                                                 \
    GTEST_SKIP() << "no CUPS daemon for this test: " << (d).why()
