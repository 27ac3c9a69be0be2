// The control a console starts when none answers: quorvel-control on the console's site and
// socket, serving consoles, and stopped (cleanly, or killed when it does not end) by the console
// that started it.
#include "ui/shell/ControlChild.h"
#include "app/NewSite.h"
#include "common/Clock.h"
#include "remote/ControlClient.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace quorvel::ui {
namespace {

struct ControlChildTest : ::testing::Test {
    ControlChildTest() {
        CreateSite(folder, {true});
        std::filesystem::create_directories(dir.file("run"));
        std::filesystem::permissions(dir.file("run"), std::filesystem::perms::owner_all);
    }
    // A console's client attached to the control within 10 s.
    bool attaches() {
        SystemClock clock;
        remote::ControlClient client(remote::ClientOptions{}, clock);
        std::string error;
        for (int i = 0; i < 200 && !client.synced(); ++i) {
            if (client.connected() || client.connect(socket, error))
                client.poll(50);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return client.synced();
    }

    quorvel::test::TempDir dir;
    std::string folder = dir.file("site");
    std::string socket = dir.file("run/control.socket");
};

TEST_F(ControlChildTest, TheStartedControlServesTheSiteUntilTheConsoleStopsIt) {
    std::string error;
    auto child =
        ControlChild::start(quorvel::test::programPath("quorvel-control"), folder, socket, error);
    ASSERT_TRUE(child) << error;
    EXPECT_TRUE(attaches());
    EXPECT_TRUE(child->running());
    // Asked to end, it ends cleanly and takes its socket with it.
    EXPECT_EQ(child->stop(), 0);
    EXPECT_FALSE(child->running());
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_EQ(child->stop(), 0) << "stopped once";
}

TEST_F(ControlChildTest, AControlThatCannotStartOrHasEndedIsReportedAsSuch) {
    std::string error;
    EXPECT_FALSE(ControlChild::start(dir.file("no-such-control"), folder, socket, error));
    EXPECT_NE(error.find("no-such-control"), std::string::npos);

    // A second control on a site that has one ends by itself; stopping it gives its exit code.
    auto first =
        ControlChild::start(quorvel::test::programPath("quorvel-control"), folder, socket, error);
    ASSERT_TRUE(first) << error;
    ASSERT_TRUE(attaches());
    auto second = ControlChild::start(quorvel::test::programPath("quorvel-control"), folder,
                                      dir.file("run/second.socket"), error);
    ASSERT_TRUE(second) << error;
    for (int i = 0; i < 250 && second->running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(second->running());
    EXPECT_EQ(second->stop(), 75);
    EXPECT_TRUE(first->running());
}

} // namespace
} // namespace quorvel::ui
