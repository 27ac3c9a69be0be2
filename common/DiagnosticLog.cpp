/*
 * Formats diagnostic lines and writes them to standard error, with a syslog priority in front when
 * standard error is the journal's stream. The program name is shared state guarded by a mutex; it
 * is copied out before formatting, so the lock is never held during a write.
 */
#include "common/DiagnosticLog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

std::mutex gProgramMutex;
std::string gProgram = "quorvel";

// Info falls through to the final return, which also covers any value outside the enum.
const char* levelWord(LogLevel level) {
    switch (level) {
    case LogLevel::Error:
        return "error";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Notice:
        return "notice";
    case LogLevel::Info:
        break;
    }
    return "info";
}

} // namespace

void SetDiagnosticProgram(std::string name) {
    std::lock_guard lock(gProgramMutex);
    gProgram = std::move(name);
}

// The priority digit is the enum's value, so Warning gives "<4>quorvel: warning: text\n" under the
// journal and "quorvel: warning: text\n" on a terminal. Carriage returns become blanks as well.
std::string FormatDiagnostic(LogLevel level, std::string_view program, std::string_view text,
                             bool journal) {
    std::string line;
    line.reserve(text.size() + program.size() + 16);
    if (journal) {
        line += '<';
        line += static_cast<char>('0' + static_cast<int>(level));
        line += '>';
    }
    line += program;
    line += ": ";
    line += levelWord(level);
    line += ": ";
    for (char c : text)
        line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    return line;
}

// Compares JOURNAL_STREAM's device and inode with those of descriptor 2 as it is now. An unset,
// empty or malformed variable, or a failed fstat, means no journal.
bool StandardErrorIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream || !*stream)
        return false;
    unsigned long long dev = 0, ino = 0;
    if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2)
        return false;
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0)
        return false;
    return static_cast<unsigned long long>(st.st_dev) == dev &&
           static_cast<unsigned long long>(st.st_ino) == ino;
}

void LogDiagnostic(LogLevel level, std::string_view text) {
    // Asked every time: messages are rare, and a test or a tool may move standard error.
    const bool journal = StandardErrorIsJournal();
    std::string program;
    {
        std::lock_guard lock(gProgramMutex);
        program = gProgram;
    }
    const std::string line = FormatDiagnostic(level, program, text, journal);
    const char* p = line.data();
    size_t left = line.size();
    // A partial write continues from where it stopped and EINTR retries; any other failure drops
    // the rest of the line without a report.
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere to report that the report failed
        p += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace quorvel
