/*
 * Exercises the POSIX file system wrapper, the crash-simulating file system and the date/time
 * clock. The PosixFileSystem tests work in a TempDir and set modes and the umask directly through
 * POSIX calls. They then check contents and permission bits with stat. The CrashFileSystem test
 * checks which appended bytes and names would outlast a power loss, given which files and folders
 * were synced. Tests that set umask(0) put the saved mask back before their checks, so later tests
 * run under the process's usual mask.
 */
#include "common/FileSystem.h"
#include "common/Clock.h"
#include "support/CrashFileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

using namespace quorvel;
using quorvel::test::CrashFileSystem;
using quorvel::test::PowerLoss;
using quorvel::test::TempDir;

TEST(PosixFileSystem, AppendsAndReplacesWithAnOwnerOnlyFile) {
    TempDir dir;
    PosixFileSystem fs;
    // Passing true on a path that does not exist yet gives a file. The later call with false
    // reopens the same file and appends after its contents.
    auto f = fs.openAppend(dir.file("a.txt"), true);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->append("one\n") && f->sync() && f->append("two\n") && f->sync());
    f->close();
    EXPECT_EQ(*fs.readAll(dir.file("a.txt")), "one\ntwo\n");
    EXPECT_TRUE(fs.openAppend(dir.file("a.txt"), false)->append("three\n"));
    EXPECT_EQ(*fs.readAll(dir.file("a.txt")), "one\ntwo\nthree\n");

    ::chmod(dir.file("a.txt").c_str(), 0644);
    // The file was set to 0644 just before, so reading 0600 afterwards shows that the replacement
    // sets owner-only mode itself rather than keeping the old mode.
    ASSERT_TRUE(fs.replaceAtomically(dir.file("a.txt"), "new"));
    EXPECT_EQ(*fs.readAll(dir.file("a.txt")), "new");
    struct stat st {};
    ::stat(dir.file("a.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fs.list(dir.path()), std::vector<std::string>{"a.txt"});
    // Replacing does not create missing parent folders; it fails instead.
    EXPECT_FALSE(fs.replaceAtomically(dir.file("missing/folder/x"), "y"));
    EXPECT_FALSE(fs.readAll(dir.file("nothing")).has_value());
}

TEST(CrashFileSystem, KeepsOnlyWhatWasSyncedAndNamedDurably) {
    CrashFileSystem fs;
    fs.createDirectories("d");
    auto f = fs.openAppend("d/run.txt", true);
    f->append("line 1\n");
    f->sync();
    // Not yet durable: the folder holding the new name was never synced.
    EXPECT_TRUE(fs.survivors(false).empty());
    fs.syncFolder("d");
    f->append("line 2\n");
    EXPECT_EQ(fs.survivors(false).at("d/run.txt"), "line 1\n");
    EXPECT_EQ(fs.survivors(true).at("d/run.txt"), "line 1\nlin");
    fs.crashAfter(fs.operations() + 1);
    EXPECT_THROW(f->sync(), PowerLoss);
    EXPECT_THROW(f->append("more"), PowerLoss);
    EXPECT_EQ(fs.survivors(false).at("d/run.txt"), "line 1\n");
}

TEST(Clock, LocalEpochRoundTripsAndCrossesMidnight) {
    const DateTime t{2024, 3, 7, 9, 5, 41, 250};
    EXPECT_EQ(DateTime::fromLocalMs(t.toLocalMs()), t);
    // 23:59:59.500 plus 600 ms is 00:00:00.100 next day, and 2024 being a leap year, February 29
    // rolls to March 1.
    ManualClock clock(DateTime{2024, 2, 29, 23, 59, 59, 500});
    clock.advanceMs(600);
    EXPECT_EQ(clock.now(), (DateTime{2024, 3, 1, 0, 0, 0, 100}));
    // The SQL text drops the milliseconds.
    EXPECT_EQ(clock.now().toSqlText(), "2024-03-01 00:00:00");
    DateTime parsed;
    EXPECT_TRUE(DateTime::fromSqlText("2024-12-31 23:59:58", parsed));
    // 23*3600 + 59*60 + 58 = 86398.
    EXPECT_EQ(parsed.secondOfDay(), 86398);
    EXPECT_FALSE(DateTime::fromSqlText("2024-13-01", parsed));
    EXPECT_FALSE(DateTime::fromSqlText("garbage", parsed));
}

TEST(PosixFileSystem, RefusesWhatIsNotARegularFileAndKeepsRecordsOwnerOnly) {
    TempDir dir;
    PosixFileSystem fs;
    // With a zero umask, a mode tighter than 0666 or 0777 can only come from the code under test.
    const mode_t oldMask = ::umask(0);
    dir.write("target.txt", "secret");
    ::chmod(dir.file("target.txt").c_str(), 0644);
    ASSERT_EQ(::symlink(dir.file("target.txt").c_str(), dir.file("link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo.ini").c_str(), 0600), 0);

    // Neither is read (the FIFO would otherwise block for ever), appended to nor replaced.
    for (const char* name : {"link.txt", "fifo.ini"}) {
        EXPECT_FALSE(fs.readAll(dir.file(name)).has_value()) << name;
        EXPECT_FALSE(fs.readPrefix(dir.file(name), 100).has_value()) << name;
        EXPECT_FALSE(fs.openAppend(dir.file(name), true)) << name;
        EXPECT_FALSE(fs.replaceAtomically(dir.file(name), "x")) << name;
        EXPECT_FALSE(fs.isRegularFile(dir.file(name))) << name;
    }
    EXPECT_EQ(dir.read("target.txt"), "secret");
    struct stat st {};
    ::stat(dir.file("target.txt").c_str(), &st);
    // The target keeps 0644, so no call followed the link to write or chmod it.
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "the link's target is left as it was";

    // Run files and new files are owner-only and folders get their mode, whatever the umask.
    ASSERT_TRUE(fs.openAppend(dir.file("notes.txt"), true));
    ASSERT_TRUE(fs.replaceAtomically(dir.file("runprofile.txt"), "1"));
    dir.write("old.txt", "");
    ::chmod(dir.file("old.txt").c_str(), 0666);
    // An existing 0666 file reopened for appending is tightened to 0600 too.
    ASSERT_TRUE(fs.openAppend(dir.file("old.txt"), false));
    ASSERT_TRUE(fs.createDirectories(dir.file("RunData/2024.5")));
    ::umask(oldMask);
    for (const auto& [name, mode] : {std::pair{"notes.txt", 0600u},
                                     {"runprofile.txt", 0600u},
                                     {"old.txt", 0600u},
                                     {"RunData", 0750u},
                                     {"RunData/2024.5", 0750u}}) {
        ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, mode) << name;
    }
}

TEST(PosixFileSystem, MakeFoldersSetsTheGivenModeOnEachNewFolderOnly) {
    TempDir dir;
    dir.write("file.txt", "x");
    ASSERT_EQ(::mkdir(dir.file("old").c_str(), 0755), 0);
    const mode_t oldMask = ::umask(0);
    // The new folders a and b get exactly 0700, while the existing old keeps its 0755.
    EXPECT_TRUE(makeFolders(dir.file("old/a/b"), 0700));
    EXPECT_TRUE(makeFolders(dir.file("old/a/b"), 0700)) << "an existing folder is a success";
    // A regular file used as a path component makes the call fail.
    EXPECT_FALSE(makeFolders(dir.file("file.txt/a"), 0700)) << "a file stands in the way";
    ::umask(oldMask);
    struct stat st {};
    for (const auto& [name, mode] :
         {std::pair{"old", 0755u}, {"old/a", 0700u}, {"old/a/b", 0700u}}) {
        ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, mode) << name;
    }
}
