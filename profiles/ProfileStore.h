// Profiles in the database: the `Profile` row and the `Profile_Segments` rows of both lists, and
// the storage operations of the open/save/move dialogs. Segment rows hold ata; the lists hold the
// display unit. Every statement binds its values, so a name is stored and found as typed.
#pragma once

#include "profiles/ProfileSegmentList.h"
#include "profiles/SegmentMath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
class Clock;
namespace store {
class Database;
}
} // namespace quorvel

namespace quorvel::profiles {

// How the built-in account appears as a profile's creator or modifier.
constexpr const char* kBuiltinAccountName = "KMR Super User";
constexpr int kBuiltinAccountId = -1;

// One row of `Profile`. Dates are the stored "yyyy-mm-dd hh:mm:ss" texts.
struct ProfileRecord {
    std::int64_t profileNo = 0;
    std::string name;
    std::string description;
    std::string creationDate;
    std::int64_t creationUserId = kBuiltinAccountId;
    std::string modificationDate;
    std::int64_t modificationUserId = kBuiltinAccountId;
    int maskAltitude = -1; // -1: oxygen masks off (also for a row that never stored one)
};

// One row of `Profile_Segments`, as stored (ata, seconds). The run engine builds its run point
// list from these, in this order.
struct StoredSegment {
    int profileType = 0; // 0 main list, anything else the R/D list
    std::int64_t segmentNo = 0;
    std::int64_t duration = 0;
    double endDepthAta = 1.0;
    bool pauseAtTheEnd = false;
    bool curve = false;
    std::int64_t flowRate = 0;
    std::int64_t printIntervalSeconds = 0;
    bool oxygen = false;
    // False when the stored value is NULL, no number or not finite (the value above is then a
    // placeholder that must not be run).
    bool durationValid = true;
    bool endDepthValid = true;
};

// Every profile, in name order (case-insensitive, as the profile lists show them).
std::vector<ProfileRecord> ListProfiles(store::Database& db);
std::optional<ProfileRecord> LoadProfileRecord(store::Database& db, std::int64_t profileNo);
// Names are matched without regard to ASCII case: "HBO" and "hbo" are one profile.
std::optional<ProfileRecord> FindProfileByName(store::Database& db, const std::string& name);

// "KMR Super User" for the built-in account, otherwise Name + " " + Surname from `UserInfo`;
// nullopt when there is no such user.
std::optional<std::string> ProfileUserName(store::Database& db, std::int64_t userId);

// The segment rows of a profile, each list in ascending Segment_No (the order written).
std::vector<StoredSegment> LoadStoredSegments(store::Database& db, std::int64_t profileNo);

// Whether the main-list rows of a profile can be run as they stand: the save checks
// (CheckProfileForSaving) plus what only hand-edited or carried-over rows can hold: more than
// kMaxSegments rows, a duration that is missing, negative or beyond 32 bits, all durations 0, an
// end pressure that is missing, not finite or outside the scale [bottom, top] of the display
// unit, a flow outside 0..400. The first problem found, naming the profile, segment and column.
std::optional<ProfileProblem> CheckStoredSegmentsForRun(const std::vector<StoredSegment>& rows,
                                                        const std::string& profileName,
                                                        PressureScale unit, double bottom,
                                                        double top);

// Clears both lists, then fills them from the stored rows: ata converted to the display unit and
// rounded to its decimals, print intervals in whole minutes. Rows beyond the 1000th of a list are
// left out. Both lists end up unchanged (`Changed` false).
void ReadProfileFromDatabase(store::Database& db, std::int64_t profileNo, const DisplayScale& scale,
                             int ventLow, ProfileLists& lists);

// Who saves, and when.
struct SaveStamp {
    std::int64_t userId = kBuiltinAccountId;
    std::string now; // "yyyy-mm-dd hh:mm:ss"
};
SaveStamp StampNow(const Clock& clock, std::int64_t userId);

// Saves both lists under `name` in one transaction: a new profile row, or (for an existing name)
// the modification stamp, description and mask updated and every segment row replaced; the
// profile number and creation stamp stay. End pressures are stored in ata at full precision.
// Returns the profile number. Throws std::invalid_argument for an empty name.
std::int64_t SaveProfileToDatabase(store::Database& db, const std::string& name,
                                   const std::string& description, const ProfileLists& lists,
                                   PressureScale unit, int maskAltitude, const SaveStamp& stamp);

// Deletes a profile and its segments in one transaction. Runs that used it keep its name with
// " (Deleted)" appended and lose the link (Profile_No NULL). Returns the number of runs marked.
int DeleteProfile(store::Database& db, std::int64_t profileNo);

// Copies a profile of `source` into another database file of the same layout, opened with the
// same key: the lists are read in the display unit, as the move dialog previews them, and written
// as a save would, replacing a profile of the same name there (its mask setting is kept). The
// source keeps the profile; its connection is not touched. Throws store::SqlError when the
// destination cannot be opened or has no profile tables, std::invalid_argument when the profile
// does not exist in the source.
void MoveProfile(store::Database& source, std::int64_t profileNo, const DisplayScale& scale,
                 int ventLow, const std::string& destinationPath, const std::string& key,
                 const SaveStamp& stamp);

// The profile to offer when a run is set up: the first profile while no run exists; else the
// profile of the latest run of `firstPatient` (the first patient in the chamber), or of the last
// run when there is no patient or the patient has no run. The first profile when that profile no
// longer exists; nullopt when there are no profiles.
std::optional<std::int64_t> PreselectProfileForRun(store::Database& db,
                                                   std::optional<std::int64_t> firstPatient);

} // namespace quorvel::profiles
