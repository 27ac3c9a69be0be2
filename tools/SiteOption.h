// The site folder a service program works on: --site, or QUORVEL_HOME as its unit sets it.
#pragma once

#include <cstdlib>
#include <string>

namespace quorvel::tools {

// Fills an empty `site` from QUORVEL_HOME; false with `error` set when neither names one.
inline bool ResolveSiteOption(std::string& site, std::string& error) {
    if (site.empty())
        if (const char* home = std::getenv("QUORVEL_HOME"))
            site = home;
    if (site.empty()) {
        error = "--site is required (or QUORVEL_HOME)";
        return false;
    }
    return true;
}

} // namespace quorvel::tools
