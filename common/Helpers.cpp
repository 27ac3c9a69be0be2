/*
 * Small POSIX helpers: a stat-based size query, a /proc scan that sends SIGKILL to processes whose
 * executable matches a name, and a command runner that spawns without a shell and waits.
 * ShutdownComputer gets its argument vector from SplitCommand; the other helpers stand alone and
 * keep no state.
 */
#include "common/Helpers.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel {

namespace fs = std::filesystem;

std::int64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return -1;
    // Anything that exists but is not a regular file (a folder, a device, a FIFO) gives 0; an
    // empty path or a failed stat gives -1.
    return S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
}

bool TerminateProcessByName(const std::string& name) {
    if (name.empty())
        return false;
    const pid_t self = ::getpid();
    bool matched = false;
    bool lastResult = false;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        char* rest = nullptr;
        // Only entries whose whole name is a positive decimal number are processes: "self", "12a"
        // and "0" are skipped, and so is this process.
        const long pid = std::strtol(entry.c_str(), &rest, 10);
        if (pid <= 0 || *rest != '\0' || pid == self)
            continue;
        std::error_code linkError;
        std::string exe = fs::read_symlink(it->path() / "exe", linkError).string();
        if (linkError || exe.empty())
            continue; // kernel threads, other users' processes, processes gone meanwhile
        // A replaced or removed executable shows as "path (deleted)".
        const std::string deleted = " (deleted)";
        // For example "/opt/x/app (deleted)" becomes "/opt/x/app", so it still matches "app".
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        const std::string fileName = fs::path(exe).filename().string();
        // A match on either the bare file name or the full executable path is enough.
        if (::strcasecmp(fileName.c_str(), name.c_str()) != 0 &&
            ::strcasecmp(exe.c_str(), name.c_str()) != 0)
            continue;
        matched = true;
        lastResult = ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
    }
    return matched && lastResult;
}

std::vector<std::string> SplitCommand(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    for (char c : command) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(std::move(word));
            // A moved-from string is valid but unspecified, so it is emptied before it collects
            // the next word.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

bool ShutdownComputer(const std::string& command) {
    std::vector<std::string> words = SplitCommand(command);
    if (words.empty())
        return false;
    std::vector<char*> argv;
    // The pointers point into `words`, which must stay alive and unchanged until the spawn has
    // copied them.
    argv.reserve(words.size() + 1);
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks the first word up on PATH; a spawn failure returns false before anything
    // runs.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Only a wait interrupted by a signal is retried; any other waitpid error gives false.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // A child ended by a signal, or exiting with any non-zero status, counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace quorvel
