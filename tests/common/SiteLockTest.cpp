/*
 * Tests SiteLock, which lets only one holder at a time take the lock for a folder. A refused
 * acquire reports heldByOther. Its holder() text carries the holder's description and process id,
 * and its problem() message includes that text. Forked children show that another process is
 * refused too. After each release, the next acquire succeeds.
 */
#include "common/SiteLock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;

TEST(SiteLock, ASecondProgramIsRefusedWithTheHoldersNameUntilTheFirstEnds) {
    test::TempDir dir;
    SiteLock console;
    ASSERT_TRUE(console.acquire(dir.path(), "the console (quorvel)")) << console.problem();

    SiteLock sim;
    EXPECT_FALSE(sim.acquire(dir.path(), "quorvel-sim"));
    EXPECT_TRUE(sim.heldByOther());
    EXPECT_NE(sim.holder().find("the console (quorvel)"), std::string::npos) << sim.holder();
    // The holder text names the process holding the lock, here the test process itself.
    EXPECT_NE(sim.holder().find("process " + std::to_string(::getpid())), std::string::npos);
    EXPECT_NE(sim.problem().find(sim.holder()), std::string::npos);

    // Another process is refused too; a process that ends leaves no lock behind.
    const pid_t child = ::fork();
    // The child exits with 0 when it is refused, and _exit skips the test framework's teardown in
    // the copy of the process.
    if (child == 0) {
        SiteLock other;
        ::_exit(other.acquire(dir.path(), "quorvel-admin tune") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    console.release();
    // After the console releases, sim can take the lock, and a forked child is then refused by sim
    // in turn.
    EXPECT_TRUE(sim.acquire(dir.path(), "quorvel-sim"));
    const pid_t holder = ::fork();
    if (holder == 0) {
        SiteLock other;
        ::_exit(other.acquire(dir.path(), "quorvel-admin tune") ? 1 : 0);
    }
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    sim.release();
    // Nothing holds it now: the lock of a program that ended is free.
    SiteLock again;
    EXPECT_TRUE(again.acquire(dir.path(), "quorvel-admin rekey"));
}

TEST(SiteLock, AFolderThatCannotHoldTheLockIsToldApartFromABusySite) {
    test::TempDir dir;
    SiteLock lock;
    EXPECT_FALSE(lock.acquire(dir.file("missing"), "quorvel-sim"));
    // A folder that does not exist gives a failed acquire with a problem message, but heldByOther
    // stays false, so callers can tell it apart from a busy site.
    EXPECT_FALSE(lock.heldByOther());
    EXPECT_FALSE(lock.problem().empty());
}
