/*
 * Starts the treatment control as a child process through posix_spawn, and later polls or stops it
 * with waitpid and signals. The object keeps the pid and the last exit code, and the pid becomes
 * -1 once the child is reaped or cannot be waited for.
 */
#include "ui/shell/ControlChild.h"

#include "common/DiagnosticLog.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace quorvel::ui {

namespace {

int exitCode(int status) {
    // A normal exit gives its own code, and a death by signal gives 128 plus the signal, so
    // SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

std::unique_ptr<ControlChild> ControlChild::start(const std::string& program,
                                                  const std::string& site,
                                                  const std::string& socket, std::string& error) {
    std::vector<std::string> args = {program, "--site", site, "--socket", socket};
    // argv points into the strings held in args, which must stay alive until the spawn returns.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // No shell: the path and the arguments go to the program as they are.
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        // posix_spawn returns the error number itself rather than setting errno.
        error = program + ": " + std::strerror(rc);
        return nullptr;
    }
    LogDiagnostic(LogLevel::Notice, "started the treatment control " + program + " (pid " +
                                        std::to_string(pid) + ") on " + socket);
    return std::unique_ptr<ControlChild>(new ControlChild(pid));
}

ControlChild::~ControlChild() {
    stop();
}

bool ControlChild::running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0)
        return true;
    // Any other result, such as a failed wait, also counts as not running, and status_ keeps its
    // earlier value.
    if (r == pid_) {
        status_ = exitCode(status);
        LogDiagnostic(status_ == 0 ? LogLevel::Notice : LogLevel::Error,
                      "the treatment control the console started ended (" +
                          std::to_string(status_) + ")");
    }
    pid_ = -1;
    return false;
}

int ControlChild::stop(int waitMs) {
    if (!running())
        return status_;
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int status = 0;
    pid_t r = 0;
    // Polls every 20 ms; with the default 10000 ms, that is up to about 500 checks before the
    // kill.
    while ((r = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (r == 0) {
        LogDiagnostic(LogLevel::Error, "the treatment control did not end when asked; killed");
        ::kill(pid_, SIGKILL);
        // After SIGKILL, this wait blocks until the child is reaped.
        r = ::waitpid(pid_, &status, 0);
    }
    status_ = r == pid_ ? exitCode(status) : -1;
    LogDiagnostic(LogLevel::Info, "the treatment control the console started has ended (" +
                                      std::to_string(status_) + ")");
    pid_ = -1;
    return status_;
}

} // namespace quorvel::ui
