// Small operating-system helpers shared by several screens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// The size of a file in bytes, 0 for a folder, -1 when nothing exists at the path.
std::int64_t FileSizeOf(const std::string& path);

// Kills (SIGKILL) every process the console may see whose executable has the given file name or
// full path, compared ignoring case. The console's own process is never among them. Returns the
// result of the last kill attempted; false when no process matched.
bool TerminateProcessByName(const std::string& name);

// The words of a configured command line, split at blanks. No shell ever sees the command, so
// quotes, ";" or "$" have no special meaning.
std::vector<std::string> SplitCommand(const std::string& command);

// Runs the configured shutdown command (its words as the argument vector, no shell) and waits
// for it; true when it ran and exited with status 0.
bool ShutdownComputer(const std::string& command);

} // namespace quorvel
