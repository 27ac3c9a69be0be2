// The paper copy of a prescription: the profile's chart in the upper half of a portrait page and
// the segment tables of its main and R/D lists below it.
#pragma once

#include "common/Units.h"
#include "profiles/ProfileSegmentList.h"
#include "records/Canvas.h"
#include "store/SqlDatabase.h"

#include <optional>
#include <string>

namespace quorvel::records {

struct ProfilePrintout {
    std::string name;
    profiles::ProfileLists lists; // pressures in the display unit
    PressureScale pressureScale = kPsi;
};

// A stored profile by name, nullopt when there is none.
std::optional<ProfilePrintout> LoadProfilePrintout(store::Database& db, const std::string& name,
                                                   PressureScale pressureScale);

// One table line: number, start time, duration, start and end pressure (two decimals whatever
// the unit), and the curve flag as -1 (curved) or 0.
std::string ProfilePrintoutLine(const profiles::ProfileSegmentList& list, int i);

void DrawProfilePrintout(Canvas& canvas, const ProfilePrintout& p);

} // namespace quorvel::records
