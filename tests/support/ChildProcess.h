// The build's programs started by tests as separate processes: found beside the tests
// (QUORVEL_TEST_BIN), standard output discarded, standard error appended to a log file.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

// The path of one of the build's programs ("quorvel-control").
std::string programPath(const std::string& name);

// Starts `program` (a name for programPath) with `args`; -1 when it could not be started.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& log);

// Waits for the process to end: its exit code, or 128 + the signal that ended it.
int waitForExit(pid_t pid);
// The same within `timeoutMs`; nullopt (the process left running) when it has not ended.
std::optional<int> waitForExit(pid_t pid, int timeoutMs);

// The whole of a text file ("" when it cannot be read).
std::string readTextFile(const std::string& path);

} // namespace quorvel::test
