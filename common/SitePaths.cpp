/*
 * Finds where an installation's files are: the program folder comes from QUORVEL_HOME or the
 * running executable's location. Entries inside it are looked up with an exact name first and a
 * case-insensitive name second, and SitePaths falls back to the established name when nothing
 * matches.
 */
#include "common/SitePaths.h"

#include "common/FileSystem.h"

#include <cstdlib>
#include <filesystem>
#include <strings.h>

namespace quorvel {

std::string ProgramFolder() {
    // An empty QUORVEL_HOME counts as unset.
    if (const char* home = std::getenv("QUORVEL_HOME"); home && *home)
        return home;
    std::error_code ec;
    // /proc/self/exe links to the running executable; when it cannot be read, the current
    // directory "." is used.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return ".";
    return exe.parent_path().string();
}

std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name) {
    std::string exact = joinPath(folder, name);
    std::error_code ec;
    if (std::filesystem::exists(exact, ec))
        return exact;
    // An empty folder lists the current directory. An error opening the folder or stepping through
    // it ends the search with "". When several entries differ only in case, the first in directory
    // order wins.
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (::strcasecmp(entry.c_str(), name.c_str()) == 0)
            return joinPath(folder, entry);
    }
    return "";
}

std::string SitePaths::entry(const std::string& name) const {
    std::string found = FindEntryIgnoringCase(folder_, name);
    // Falling back to the established name gives callers a path to create even when no entry
    // exists yet.
    return found.empty() ? joinPath(folder_, name) : found;
}

} // namespace quorvel
