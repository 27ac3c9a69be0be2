// Where an installation keeps its files: everything lives in the program folder under its
// established name. Names are matched without regard to case, as on the console's original
// platform, so a "configuration.ini" copied from an older installation is found.
#pragma once

#include <string>

namespace quorvel {

// The program folder: $QUORVEL_HOME when set, otherwise the folder of the running executable.
std::string ProgramFolder();

// The path of the entry of `folder` whose name equals `name` ignoring case (the exact name is
// preferred), or "" when there is none.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name);

class SitePaths {
public:
    explicit SitePaths(std::string folder) : folder_(std::move(folder)) {}
    const std::string& folder() const { return folder_; }

    // Each returns the existing entry when there is one, else the path under the established
    // name.
    std::string configurationFile() const { return entry("Configuration.ini"); }
    std::string databaseFile() const { return entry("ostrel.mdb"); }
    std::string secretsFile() const { return entry("Secrets.ini"); }
    std::string runDataFolder() const { return entry("RunData"); }
    std::string backupFolder() const { return entry("BackUp"); }
    std::string corruptFolder() const { return entry("Corrupt"); }
    std::string ioLogsFolder() const { return entry("IOLogs"); }
    std::string stateLogsFolder() const { return entry("StateLogs"); }

private:
    std::string entry(const std::string& name) const;
    std::string folder_;
};

} // namespace quorvel
