// "Compact & Repair": the database is closed, copied aside, checked and, when the check passes,
// rebuilt (VACUUM), then opened again the usual way. A failed check changes nothing.
#pragma once

#include "store/DataModules.h"

#include <functional>
#include <string>

namespace quorvel::store {

struct CompactOutcome {
    bool ok = false;
    // The check's first lines, or the error that stopped the work ("" when ok).
    std::string detail;
    // Where the database was copied before anything touched it.
    std::string copyAside;
    // The database is connected again (also after a failed check).
    bool reopened = false;
};

inline constexpr const char* kCompactErrorTitle = "Error";
inline constexpr const char* kCompactErrorText = "Error Occurred while repairing database!";
// How many lines of a failed integrity check are reported.
inline constexpr int kIntegrityLinesShown = 5;

// `reopen` connects `dm` again as the program's start does; it is called whatever the outcome.
CompactOutcome CompactAndRepair(TDataModules& dm, const std::string& key, const TimeStamp& now,
                                const std::function<bool()>& reopen);

} // namespace quorvel::store
