/*
 * Starts the build's programs as child processes with posix_spawn, waits for them with or without
 * a deadline, and reads a log file back. spawnProgram resolves the name through programPath, so
 * QUORVEL_TEST_BIN must name the folder holding the programs unless the tests run from that
 * folder.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace quorvel::test {

std::string programPath(const std::string& name) {
    const char* bin = std::getenv("QUORVEL_TEST_BIN");
    // Without the variable the current folder is used, so "x" becomes "./x".
    return std::string(bin ? bin : ".") + "/" + name;
}

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& log) {
    std::vector<std::string> all = {programPath(program)};
    all.insert(all.end(), args.begin(), args.end());
    // argv points into the strings held by all, which must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // These actions run in the child: descriptor 1 goes to /dev/null, and descriptor 2 is appended
    // to the log, which is created owner-only if it is missing.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, unlike posix_spawnp, so argv[0] must be the full path from
    // programPath.
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

namespace {

int exitCode(int status) {
    // A child killed by SIGKILL (9) therefore reports 137, as a shell would.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int waitForExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return exitCode(status);
}

std::optional<int> waitForExit(pid_t pid, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child still runs, so the loop polls every 20 ms
        // until the deadline.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return exitCode(status);
        // A failed wait, for example on a pid that is not a child or was already reaped, gives -1
        // at once instead of waiting out the timeout.
        if (r < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string readTextFile(const std::string& path) {
    // When the file cannot be opened, nothing is copied into s, so an empty string comes back.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace quorvel::test
