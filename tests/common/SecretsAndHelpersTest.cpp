/*
 * Tests the site secrets file, the program-folder and site-path lookups, and three process
 * helpers. LoadSecrets creates Secrets.ini owner-only on the first call, keeps a saved database
 * key on later calls and puts back a loosened mode, and it refuses a symlink in place of the file.
 * The helper tests spawn a renamed copy of sleep that must be killed by file name or full path.
 * They also run shutdown commands that are split into an argument vector and never passed through
 * a shell.
 */
#include "common/Helpers.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "common/SitePaths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace quorvel;
using quorvel::test::TempDir;

namespace {

// Keeps only the permission bits (mask 0777) so results compare directly with 0600 or 0644. The
// stat result is unchecked, so a missing file reads as 0 from the zeroed struct.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(Secrets, CreatedOwnerOnlyWithDefaultsAndKeptAfterwards) {
    TempDir dir;
    const Secrets first = LoadSecrets(dir.path());
    EXPECT_EQ(modeOf(dir.file("Secrets.ini")), 0600u);
    EXPECT_TRUE(IsValidDatabaseKey(first.databaseKey));
    // The generated key has four characters and passes IsValidDatabaseKey. The list below shows
    // that empty, three-character, space-holding, newline-holding and 65-character keys are
    // refused.
    EXPECT_EQ(first.databaseKey.size(), 4u);
    EXPECT_EQ(first.demoUser, "DEMO");
    EXPECT_FALSE(first.serviceUser.empty());

    SaveDatabaseKey(dir.path(), "8842");
    ::chmod(dir.file("Secrets.ini").c_str(), 0644);
    const Secrets second = LoadSecrets(dir.path());
    EXPECT_EQ(second.databaseKey, "8842");
    EXPECT_EQ(second.demoUser, first.demoUser);
    EXPECT_EQ(modeOf(dir.file("Secrets.ini")), 0600u);

    for (const std::string& bad : {std::string(), std::string("123"), std::string("12 34"),
                                   std::string("ab\ncd"), std::string(65, '1')})
        EXPECT_FALSE(IsValidDatabaseKey(bad)) << bad;
}

TEST(Secrets, ALinkNamedLikeTheFileIsRefusedNotFollowed) {
    TempDir dir;
    dir.write("elsewhere.txt", "");
    ::chmod(dir.file("elsewhere.txt").c_str(), 0644);
    // The link's target already exists with mode 0644. LoadSecrets must throw, and the target's
    // unchanged mode and empty content show nothing was chmodded or written through the link.
    ASSERT_EQ(::symlink(dir.file("elsewhere.txt").c_str(), dir.file("Secrets.ini").c_str()), 0);
    EXPECT_THROW(LoadSecrets(dir.path()), IniWriteError);
    EXPECT_EQ(modeOf(dir.file("elsewhere.txt")), 0644u);
    EXPECT_EQ(dir.read("elsewhere.txt"), "") << "no key was written through the link";
}

TEST(SitePaths, ProgramFolderAndNamesIgnoringCase) {
    TempDir dir;
    ::setenv("QUORVEL_HOME", dir.path().c_str(), 1);
    // With the overwrite flag set, QUORVEL_HOME is returned as the program folder. Once it is
    // unset, the folder is the directory of the running executable, resolved through
    // /proc/self/exe.
    EXPECT_EQ(ProgramFolder(), dir.path());
    ::unsetenv("QUORVEL_HOME");
    EXPECT_EQ(ProgramFolder(), std::filesystem::canonical("/proc/self/exe").parent_path().string());

    // Both entries exist under these spellings and are returned as found. ostrel.mdb does not
    // exist, so its path is that name joined to the folder.
    dir.write("configuration.ini", "");
    std::filesystem::create_directory(dir.file("Backup"));
    const SitePaths paths(dir.path());
    EXPECT_EQ(paths.configurationFile(), dir.file("configuration.ini"));
    EXPECT_EQ(paths.backupFolder(), dir.file("Backup"));
    EXPECT_EQ(paths.databaseFile(), dir.file("ostrel.mdb"));
}

TEST(Helpers, FileSizeOf) {
    TempDir dir;
    dir.write("empty", "");
    dir.write("five", "12345");
    // A missing file gives -1, which keeps it apart from an existing empty file (0).
    EXPECT_EQ(FileSizeOf(dir.file("missing")), -1);
    EXPECT_EQ(FileSizeOf(dir.file("empty")), 0);
    EXPECT_EQ(FileSizeOf(dir.file("five")), 5);
}

TEST(Helpers, TerminatesProcessesByFileNameOrPathIgnoringCase) {
    // No process runs under that name, and an empty name matches nothing, so both calls return
    // false.
    EXPECT_FALSE(TerminateProcessByName("no-such-program-quorvel"));
    EXPECT_FALSE(TerminateProcessByName(""));

    TempDir dir;
    const std::string exe = dir.file("QuorvelSleeper");
    std::filesystem::copy_file("/bin/sleep", exe);
    for (const std::string& name : {std::string("quorvelsleeper"), exe}) {
        pid_t pid = 0;
        // argv[0] differs from the executable's name, so a match must come from the executable
        // itself. The loop tries the lowercase file name first, then the full path.
        char arg0[] = "sleeper";
        char arg1[] = "30";
        char* argv[] = {arg0, arg1, nullptr};
        ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
        // The new process shows its executable once exec has happened.
        bool done = false;
        // Retries up to 200 times, 5 ms apart (about one second in all), because the first scans
        // may run before the exec.
        for (int i = 0; i < 200 && !done; ++i) {
            done = TerminateProcessByName(name);
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(done) << name;
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // waitpid reaps the child, and its status must show death by SIGKILL rather than a normal
        // exit.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
}

TEST(Helpers, ShutdownRunsTheCommandWithoutAShell) {
    // True only when the program starts and exits with status 0. /bin/false exits 1, a missing
    // program cannot start, and blank text splits into no words.
    EXPECT_TRUE(ShutdownComputer("/bin/true"));
    EXPECT_FALSE(ShutdownComputer("/bin/false"));
    EXPECT_FALSE(ShutdownComputer("/no/such/command"));
    EXPECT_FALSE(ShutdownComputer("   "));
    // A shell would split at ";" and expand "$HOME"; an argument vector does not.
    EXPECT_TRUE(ShutdownComputer("test a;b = a;b"));
    EXPECT_TRUE(ShutdownComputer("test $HOME = $HOME"));
    // test exits 1 when the two words differ, so the call reports false.
    EXPECT_FALSE(ShutdownComputer("test a = b"));
    // Spaces and tabs both separate words, and leading, trailing and repeated blanks produce no
    // empty words.
    EXPECT_EQ(SplitCommand(" /sbin/shutdown  -h\tnow "),
              (std::vector<std::string>{"/sbin/shutdown", "-h", "now"}));
}
