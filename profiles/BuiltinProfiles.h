// The treatment profiles a new site starts with, so that the console can run a treatment before
// anyone has used the editor.
#pragma once

#include "profiles/ProfileSegmentList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {
class Clock;
namespace store {
class Database;
}
} // namespace quorvel

namespace quorvel::profiles {

struct BuiltinProfile {
    std::string name; // at most 20 characters
    std::string description;
    ProfileLists lists; // pressures in ata
};

// The built-in profiles, their lists in ata (the main list only; the R/D list is empty).
std::vector<BuiltinProfile> BuiltinProfiles();

// Stores every built-in profile whose name is not yet taken (a site's own profile of the same name
// is left alone). Returns the number stored.
int InstallBuiltinProfiles(store::Database& db, const Clock& clock, std::int64_t userId = -1);

} // namespace quorvel::profiles
