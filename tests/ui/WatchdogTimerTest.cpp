#include "ui/shell/WatchdogTimer.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::ui;

namespace {

int pendingDatagrams(int fd) {
    int count = 0;
    char buf[64];
    while (::recv(fd, buf, sizeof buf, 0) > 0)
        ++count;
    return count;
}

} // namespace

// The service manager's side is a datagram socket of the test's own: pings arrive while the
// user-interface thread turns its event loop, and none while that thread is blocked.
TEST(WatchdogTimer, PingsWhileTheEventLoopRunsAndFallsSilentWhenItIsBlocked) {
    ui::test::UiFixture fixture;
    quorvel::test::TempDir dir;
    const std::string name = dir.file("notify");
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, name.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    WatchdogTimer watchdog(ServiceNotifier(name, std::chrono::seconds(10)));
    ASSERT_TRUE(watchdog.start());
    EXPECT_EQ(watchdog.intervalMs(), WatchdogTimer::kDisplayTickMs);
    int received = pendingDatagrams(fd); // the ping at start
    EXPECT_EQ(received, 1);

    // The timer's own pings, however slowly this machine runs.
    QElapsedTimer spent;
    spent.start();
    while (received < 3 && spent.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        received += pendingDatagrams(fd);
    }
    EXPECT_GE(received, 3);

    // A hung screen: three display ticks without the event loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * WatchdogTimer::kDisplayTickMs));
    EXPECT_EQ(pendingDatagrams(fd), 0);
    ::close(fd);
}

TEST(WatchdogTimer, StaysOffOutsideAServiceWithAWatchdog) {
    ui::test::UiFixture fixture;
    WatchdogTimer watchdog(ServiceNotifier("", std::chrono::seconds(10)));
    EXPECT_FALSE(watchdog.start());
    EXPECT_FALSE(watchdog.active());
    WatchdogTimer noLimit(ServiceNotifier("/run/notify", std::chrono::microseconds(0)));
    EXPECT_FALSE(noLimit.start());
}
