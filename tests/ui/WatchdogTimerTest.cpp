#include "ui/shell/WatchdogTimer.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quorvel;
using namespace quorvel::ui;

namespace {

// The service manager's side: a datagram socket of the test's own.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& name)
        : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, name.c_str());
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~NotifySocket() { ::close(fd_); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
    bool bound() const { return bound_; }

    // The datagrams received since the last call.
    std::vector<std::string> received() {
        std::vector<std::string> all;
        char buf[64];
        ssize_t n = 0;
        while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0)
            all.emplace_back(buf, static_cast<size_t>(n));
        return all;
    }

private:
    int fd_;
    bool bound_ = false;
};

// Turns the event loop until `enough` holds of what arrived, for at most 20 s however slowly
// this machine runs.
std::vector<std::string> receiveWhileTurning(NotifySocket& socket,
                                             const std::function<bool(size_t)>& enough) {
    std::vector<std::string> all;
    QElapsedTimer spent;
    spent.start();
    while (!enough(all.size()) && spent.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (std::string& d : socket.received())
            all.push_back(std::move(d));
    }
    return all;
}

} // namespace

// Pings arrive while the user-interface thread turns its event loop, and none while that thread
// is blocked. "Ready" comes once, at the first tick, and nothing before it: the start-up before
// the event loop runs (which may be longer than the watchdog's limit) is not counted by the
// service manager's watchdog.
TEST(WatchdogTimer, ReadyAtTheFirstTickThenPingsWhileTheEventLoopRunsAndSilenceWhenBlocked) {
    ui::test::UiFixture fixture;
    quorvel::test::TempDir dir;
    NotifySocket socket(dir.file("notify"));
    ASSERT_TRUE(socket.bound());

    WatchdogTimer watchdog(ServiceNotifier(dir.file("notify"), std::chrono::seconds(10)));
    ASSERT_TRUE(watchdog.start());
    EXPECT_EQ(watchdog.intervalMs(), WatchdogTimer::kDisplayTickMs);
    // A start-up step longer than a tick, before any event loop: nothing yet, as a ping would
    // start the service manager's watchdog.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * WatchdogTimer::kDisplayTickMs));
    EXPECT_TRUE(socket.received().empty());

    const auto ticks = receiveWhileTurning(socket, [](size_t n) { return n >= 4; });
    ASSERT_GE(ticks.size(), 4U);
    EXPECT_EQ(ticks[0], "READY=1");
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_EQ(ticks[i], "WATCHDOG=1") << i;

    // A hung screen: three display ticks without the event loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * WatchdogTimer::kDisplayTickMs));
    EXPECT_TRUE(socket.received().empty());
}

// Without a service manager nothing runs; under one without a watchdog only "ready" is said.
TEST(WatchdogTimer, OffOutsideAServiceAndOnlyReadyWithoutAWatchdog) {
    ui::test::UiFixture fixture;
    WatchdogTimer outside(ServiceNotifier("", std::chrono::seconds(10)));
    EXPECT_FALSE(outside.start());
    EXPECT_FALSE(outside.active());

    quorvel::test::TempDir dir;
    NotifySocket socket(dir.file("notify"));
    ASSERT_TRUE(socket.bound());
    WatchdogTimer noLimit(ServiceNotifier(dir.file("notify"), std::chrono::microseconds(0)));
    ASSERT_TRUE(noLimit.start());
    const auto said = receiveWhileTurning(socket, [&](size_t) { return !noLimit.active(); });
    EXPECT_EQ(said, std::vector<std::string>{"READY=1"});
    EXPECT_FALSE(noLimit.active());
}
