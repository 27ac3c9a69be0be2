/*
 * Tests the watchdog notifier and the diagnostic log. NotifyListener stands in for the service
 * manager: it binds a nonblocking datagram socket at a file path or, for a name starting with '@',
 * at an abstract address, and received() drains every datagram queued so far. ScopedEnv sets or
 * unsets one environment variable for a scope and restores its earlier state. This lets
 * FromEnvironment and LogDiagnostic run under controlled NOTIFY_SOCKET, WATCHDOG_USEC,
 * WATCHDOG_PID and JOURNAL_STREAM values. The log tests check the level words, the folding of line
 * breaks and the "<n>" priority prefix.
 */
#include "common/ServiceNotifier.h"
#include "common/DiagnosticLog.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace quorvel;
using quorvel::test::TempDir;

namespace {

// The service manager's end of the notification socket.
class NotifyListener {
public:
    // The name is copied without a terminator into the zeroed sun_path, and the length starts as
    // the offset of sun_path plus the name's size. For '@' the first byte becomes NUL, making an
    // abstract address whose length counts no terminator. A path's length takes one more byte,
    // covering the NUL the zeroed struct already holds after it.
    explicit NotifyListener(const std::string& name) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, name.data(), name.size());
        socklen_t length = offsetof(sockaddr_un, sun_path) + name.size();
        if (name[0] == '@')
            addr.sun_path[0] = '\0';
        else
            ++length;
        // Tests assert bound() before pinging, so a socket that could not be bound is not mistaken
        // for a notifier fault.
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), length) == 0;
    }
    ~NotifyListener() { ::close(fd_); }
    bool bound() const { return bound_; }
    std::vector<std::string> received() {
        std::vector<std::string> out;
        char buf[256];
        // The socket is nonblocking, so recv returns -1 once the queue is empty and the loop ends.
        // Each datagram becomes one string of at most 256 bytes.
        for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;)
            out.emplace_back(buf, static_cast<size_t>(n));
        return out;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

class ScopedEnv {
public:
    // The old value is copied into old_ before setenv runs, because the pointer getenv returned
    // need not stay valid once the environment changes. A null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts back the value seen at construction, or removes the variable if it was unset then.
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object. Every use here passes a
    // string literal.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

} // namespace

TEST(ServiceNotifier, WatchdogPingsReachPathAndAbstractSockets) {
    TempDir dir;
    // The process id in the abstract name keeps separate runs of this test from binding the same
    // name.
    const std::string abstractName = "@quorvel-test-" + std::to_string(::getpid());
    for (const std::string& name : {dir.file("notify"), abstractName}) {
        SCOPED_TRACE(name);
        NotifyListener listener(name);
        ASSERT_TRUE(listener.bound());
        ServiceNotifier notifier(name, std::chrono::seconds(10));
        EXPECT_TRUE(notifier.watchdogPing());
        EXPECT_TRUE(notifier.watchdogPing());
        // Each ping arrives as its own "WATCHDOG=1" datagram, so two pings give two entries.
        EXPECT_EQ(listener.received(), (std::vector<std::string>{"WATCHDOG=1", "WATCHDOG=1"}));
    }
}

TEST(ServiceNotifier, SendsNothingWithoutWatchdogOrListener) {
    TempDir dir;
    NotifyListener listener(dir.file("notify"));
    // A zero interval means no watchdog. The ping returns false and sends nothing, even though a
    // listener is bound.
    ServiceNotifier noWatchdog(dir.file("notify"), std::chrono::microseconds(0));
    EXPECT_FALSE(noWatchdog.watchdogPing());
    EXPECT_TRUE(listener.received().empty());
    // A service manager that went away: the ping fails quietly, it never blocks or raises.
    ServiceNotifier gone(dir.file("nobody-listens"), std::chrono::seconds(10));
    EXPECT_FALSE(gone.watchdogPing());
    // A name that is neither an absolute path nor '@'-prefixed makes the ping return false.
    ServiceNotifier relative("notify", std::chrono::seconds(10));
    EXPECT_FALSE(relative.watchdogPing());
}

TEST(ServiceNotifier, EnvironmentDecidesWhetherTheWatchdogIsOurs) {
    const std::string self = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());
    struct Case {
        const char* socket;
        const char* usec;
        std::string pid; // "" = unset
        bool enabled;
    } cases[] = {
        {"/run/notify", "10000000", "", true},     {"/run/notify", "10000000", self, true},
        {"/run/notify", "10000000", parent, true}, // the kiosk compositor is the main process
        {"/run/notify", "10000000", "1", false},   // someone else's watchdog
        {"/run/notify", "0", "", false},           {"/run/notify", "ten", "", false},
        {"/run/notify", nullptr, "", false},       {nullptr, "10000000", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.socket ? c.socket : "-") + " " + (c.usec ? c.usec : "-") + " " +
                     c.pid);
        // The three guards are destroyed in reverse order at the end of each iteration, so no
        // case's variables leak into the next case or into later tests.
        ScopedEnv socket("NOTIFY_SOCKET", c.socket);
        ScopedEnv usec("WATCHDOG_USEC", c.usec);
        ScopedEnv pid("WATCHDOG_PID", c.pid.empty() ? nullptr : c.pid.c_str());
        const ServiceNotifier n = ServiceNotifier::FromEnvironment();
        EXPECT_EQ(n.watchdogEnabled(), c.enabled);
        if (c.enabled) {
            EXPECT_EQ(n.watchdogInterval(), std::chrono::seconds(10));
        }
    }
}

TEST(DiagnosticLog, LinesCarryTheLevelAsTheJournalOrAReaderExpects) {
    struct Case {
        LogLevel level;
        bool journal;
        const char* text;
        const char* line;
    } cases[] = {
        {LogLevel::Error, true, "I/O system failed", "<3>quorvel: error: I/O system failed\n"},
        {LogLevel::Warning, false, "board", "quorvel: warning: board\n"},
        {LogLevel::Notice, true, "x", "<5>quorvel: notice: x\n"},
        {LogLevel::Info, false, "two\nlines\r", "quorvel: info: two lines \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDiagnostic(c.level, "quorvel", c.text, c.journal), c.line);
}

TEST(DiagnosticLog, PriorityPrefixOnlyWhenStandardErrorIsTheJournalStream) {
    TempDir dir;
    const std::string path = dir.file("stderr");
    const int file = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(file, &st), 0);
    // JOURNAL_STREAM takes the form "device:inode". It is built from fstat of the file that is
    // about to become standard error, which is what LogDiagnostic compares its own standard error
    // against.
    const std::string stream = std::to_string(st.st_dev) + ":" +
                               std::to_string(static_cast<unsigned long long>(st.st_ino));
    // The real standard error is saved with dup and restored after both writes, so later output
    // from the test runner is not sent to the file.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    {
        ScopedEnv env("JOURNAL_STREAM", stream.c_str());
        LogDiagnostic(LogLevel::Warning, "to the journal");
    }
    {
        ScopedEnv env("JOURNAL_STREAM", "1:2"); // a journal stream, but not our standard error
        LogDiagnostic(LogLevel::Info, "to a terminal");
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    // Only the line written while JOURNAL_STREAM matched carries the prefix, here <4> for Warning.
    EXPECT_EQ(dir.read("stderr"),
              "<4>quorvel: warning: to the journal\nquorvel: info: to a terminal\n");
}
