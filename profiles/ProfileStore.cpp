/*
 * Moves profiles between the Profile and Profile_Segments tables and the in-memory lists. Reads
 * tolerate odd stored types through readInt, readBool and isStoredNumber. ReadProfileFromDatabase
 * repairs damaged rows for editing, and CheckStoredSegmentsForRun refuses them for running. Every
 * write goes through writeProfile inside a Savepoint. Save and delete write their audit entry
 * before releasing their own savepoint, so the change and its audit entry commit or roll back
 * together. The audit marker is synced only after the commit.
 */
#include "profiles/ProfileStore.h"
#include "store/AuditTrail.h"

#include "common/Clock.h"
#include "common/Units.h"
#include "store/SqlDatabase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>

namespace quorvel::profiles {

using store::Database;
using store::SqlValue;

namespace {

// The trailing blank lets a WHERE or ORDER BY clause be appended directly.
constexpr const char* kRecordColumns =
    "SELECT Profile_No, Profile_Name, Description, Creation_Date, Creation_User_ID, "
    "Modification_Date, Modification_User_ID, Mask_Altitude FROM Profile ";

// Stored numbers may come from older files as reals or text; out-of-range values are clamped
// rather than converted with undefined results.
std::int64_t readInt(const SqlValue& v, std::int64_t ifNull = 0) {
    if (v.isNull())
        return ifNull;
    // Reals are handled here so that NaN or infinity falls back to ifNull.
    if (v.kind == SqlValue::Kind::Real) {
        if (!std::isfinite(v.r))
            return ifNull;
        // Reals are clamped to ±9e18, inside the int64 range of about ±9.22e18, before the cast.
        // For example, 1e30 becomes 9e18.
        const double lim = 9.0e18;
        return static_cast<std::int64_t>(std::clamp(v.r, -lim, lim));
    }
    return v.asInt();
}

// Booleans are 0/1 here; older files wrote the words "yes"/"no" and "true"/"false".
bool readBool(const SqlValue& v) {
    // Integers, reals and NULL read as their integer value (NULL as 0), and any value other than 0
    // is true.
    if (v.kind != SqlValue::Kind::Text)
        return readInt(v) != 0;
    std::string s = v.s;
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Matching is done after lowering the case, so "ON" and "Yes" are true. "0" and the empty text
    // are false. Any other text depends on its integer reading.
    return s == "yes" || s == "true" || s == "on" || (s != "0" && !s.empty() && readInt(v) != 0);
}

// A stored number: an integer, a finite real, or text that reads whole as one.
bool isStoredNumber(const SqlValue& v) {
    switch (v.kind) {
    case SqlValue::Kind::Integer:
        return true;
    case SqlValue::Kind::Real:
        return std::isfinite(v.r);
    case SqlValue::Kind::Text: {
        const char* b = v.s.c_str();
        char* end = nullptr;
        const double d = std::strtod(b, &end);
        // The text must parse and be consumed to its end: "12 " with a trailing blank fails, and
        // "1e999" overflows to infinity and fails.
        return end != b && *end == '\0' && std::isfinite(d);
    }
    default:
        return false;
    }
}

template <typename T> T clampTo(std::int64_t v) {
    // The value is clamped before narrowing, so for example clampTo<std::int16_t>(70000) gives
    // 32767 instead of a wrapped value.
    return static_cast<T>(
        std::clamp<std::int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

ProfileRecord recordFrom(const store::Statement& st) {
    ProfileRecord r;
    r.profileNo = st.getInt(0);
    r.name = st.getText(1);
    r.description = st.getText(2);
    r.creationDate = st.getText(3);
    // A NULL user id reads as the built-in account.
    r.creationUserId = readInt(st.value(4), kBuiltinAccountId);
    r.modificationDate = st.getText(5);
    r.modificationUserId = readInt(st.value(6), kBuiltinAccountId);
    // A NULL mask reads as -1, the masks-off value.
    r.maskAltitude = clampTo<int>(readInt(st.value(7), -1));
    return r;
}

std::optional<ProfileRecord> oneRecord(Database& db, const std::string& where,
                                       const SqlValue& key) {
    auto st = db.prepare(kRecordColumns + where);
    st.bind(1, key);
    // Only the first matching row is used.
    if (!st.step())
        return std::nullopt;
    return recordFrom(st);
}

// All or nothing, also inside a transaction the caller already holds (a new site is set up in
// one): a savepoint nests where BEGIN would fail.
class Savepoint {
public:
    // The savepoint names are the same at every level; SQLite nests savepoints of one name, and
    // RELEASE and ROLLBACK TO act on the innermost one.
    explicit Savepoint(Database& db) : db_(db) { db_.exec("SAVEPOINT profile_write"); }
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    ~Savepoint() {
        if (done_)
            return;
        try {
            // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE is still
            // needed to close it. Errors are swallowed because this destructor also runs while an
            // exception unwinds.
            db_.exec("ROLLBACK TO profile_write");
            db_.exec("RELEASE profile_write");
        } catch (...) {
        }
    }
    void commit() {
        db_.exec("RELEASE profile_write");
        done_ = true;
    }

private:
    Database& db_;
    bool done_ = false;
};

// The body of a save, shared with the move: `mask` is written only when given and only to an
// existing row (a new row keeps the column's default, as the profile was always stored).
std::int64_t writeProfile(Database& db, const std::string& name, const std::string& description,
                          const ProfileLists& lists, PressureScale unit, std::optional<int> mask,
                          const SaveStamp& stamp) {
    if (name.empty())
        throw std::invalid_argument("a profile needs a name");
    Savepoint tx(db);
    std::int64_t profileNo = 0;
    // The name is matched without regard to case, so saving "hbo" over "HBO" updates that row and
    // keeps the stored spelling, because the name column is not rewritten.
    if (auto existing = FindProfileByName(db, name)) {
        profileNo = existing->profileNo;
        // The old segment rows are deleted rather than updated, so a list that got shorter leaves
        // no stale rows behind.
        db.exec("DELETE FROM Profile_Segments WHERE Profile_No = ?", {profileNo});
        if (mask)
            db.exec("UPDATE Profile SET Modification_Date = ?, Modification_User_ID = ?, "
                    "Description = ?, Mask_Altitude = ? WHERE Profile_No = ?",
                    {stamp.now, stamp.userId, description, *mask, profileNo});
        else
            db.exec("UPDATE Profile SET Modification_Date = ?, Modification_User_ID = ?, "
                    "Description = ? WHERE Profile_No = ?",
                    {stamp.now, stamp.userId, description, profileNo});
    } else {
        db.exec("INSERT INTO Profile (Profile_Name, Description, Creation_Date, "
                "Creation_User_ID, Modification_Date, Modification_User_ID) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                {name, description, stamp.now, stamp.userId, stamp.now, stamp.userId});
        // The new row's rowid is taken as its profile number.
        profileNo = db.lastInsertRowId();
    }

    auto mainRow = db.prepare(
        "INSERT INTO Profile_Segments (Profile_No, Segment_No, Profile_Type, Duration, End_Depth, "
        "Pause_At_The_End, Curve, Flow_Rate, Print_Interval, Oxygen) "
        "VALUES (?, ?, 0, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 1; i <= lists.Main.SegmentCount; ++i) {
        const ProfileSegment& s = lists.Main[i];
        mainRow.reset();
        // End pressures go to ata. Print intervals go from minutes to seconds, widened to 64 bits
        // before the multiply so a large int32 value cannot overflow.
        mainRow.bindAll({profileNo, i, s.Duration, ConvertPressure(unit, kAta, s.EndPressure),
                         s.PauseAtEnd, s.Curve, static_cast<int>(s.FlowRate),
                         static_cast<std::int64_t>(s.PrintInterval) * 60, s.Oxygen});
        mainRow.run();
    }
    // R/D rows are written with Profile_Type 1 and without flow, print interval or oxygen, so
    // those columns take their defaults.
    auto rdRow = db.prepare(
        "INSERT INTO Profile_Segments (Profile_No, Segment_No, Profile_Type, Duration, End_Depth, "
        "Pause_At_The_End, Curve) VALUES (?, ?, 1, ?, ?, ?, ?)");
    for (int i = 1; i <= lists.RD.SegmentCount; ++i) {
        const ProfileSegment& s = lists.RD[i];
        rdRow.reset();
        rdRow.bindAll({profileNo, i, s.Duration, ConvertPressure(unit, kAta, s.EndPressure),
                       s.PauseAtEnd, s.Curve});
        rdRow.run();
    }
    tx.commit();
    return profileNo;
}

} // namespace

std::vector<ProfileRecord> ListProfiles(Database& db) {
    std::vector<ProfileRecord> out;
    auto st = db.prepare(std::string(kRecordColumns) +
                         "ORDER BY Profile_Name COLLATE NOCASE, Profile_No");
    while (st.step())
        out.push_back(recordFrom(st));
    return out;
}

std::optional<ProfileRecord> LoadProfileRecord(Database& db, std::int64_t profileNo) {
    return oneRecord(db, "WHERE Profile_No = ?", profileNo);
}

std::optional<ProfileRecord> FindProfileByName(Database& db, const std::string& name) {
    // When names differ only in case, the lowest profile number wins.
    return oneRecord(db, "WHERE Profile_Name = ? COLLATE NOCASE ORDER BY Profile_No LIMIT 1", name);
}

std::optional<std::string> ProfileUserName(Database& db, std::int64_t userId) {
    // The built-in account is answered without a query.
    if (userId == kBuiltinAccountId)
        return std::string(kBuiltinAccountName);
    auto st = db.prepare("SELECT Name, Surname FROM UserInfo WHERE ID = ?");
    st.bind(1, userId);
    if (!st.step())
        return std::nullopt;
    return st.getText(0) + " " + st.getText(1);
}

std::vector<StoredSegment> LoadStoredSegments(Database& db, std::int64_t profileNo) {
    std::vector<StoredSegment> out;
    auto st = db.prepare("SELECT Profile_Type, Segment_No, Duration, End_Depth, Pause_At_The_End, "
                         "Curve, Flow_Rate, Print_Interval, Oxygen FROM Profile_Segments "
                         "WHERE Profile_No = ? ORDER BY Segment_No, rowid");
    st.bind(1, profileNo);
    while (st.step()) {
        StoredSegment s;
        // A NULL or 0 type maps to the main list, and any other value maps to 1.
        s.profileType = readInt(st.value(0)) == 0 ? 0 : 1;
        s.segmentNo = readInt(st.value(1));
        s.duration = readInt(st.value(2));
        s.durationValid = isStoredNumber(st.value(2));
        // A NULL depth gets the placeholder 1.0, and endDepthValid marks it as unusable.
        s.endDepthAta = st.isNull(3) ? 1.0 : st.getReal(3);
        s.endDepthValid = isStoredNumber(st.value(3)) && std::isfinite(st.value(3).asReal());
        s.pauseAtTheEnd = readBool(st.value(4));
        s.curve = readBool(st.value(5));
        s.flowRate = readInt(st.value(6));
        s.printIntervalSeconds = readInt(st.value(7));
        s.oxygen = readBool(st.value(8));
        out.push_back(s);
    }
    return out;
}

std::optional<ProfileProblem> CheckStoredSegmentsForRun(const std::vector<StoredSegment>& rows,
                                                        const std::string& profileName,
                                                        PressureScale unit, double bottom,
                                                        double top) {
    const std::string head = "The profile \"" + profileName + "\" cannot be run: ";
    auto problem = [&](const std::string& what) {
        return ProfileProblem{kProfileErrorTitle, head + what};
    };
    const int decimals = pressureUnit(unit).decimals;
    // Only durations and end pressures are carried into this scratch list, which is just enough
    // for CheckProfileForSaving.
    ProfileSegmentList list(ProfileListKind::Main);
    list.clear(bottom, 90);
    int n = 0;
    bool anyTime = false;
    for (const StoredSegment& row : rows) {
        // R/D rows are never run, so they are neither counted nor checked.
        if (row.profileType != 0)
            continue;
        ++n;
        // n is counted before the check, so the 1001st main row is the one refused.
        if (n > kMaxSegments)
            return problem("it holds more than " + std::to_string(kMaxSegments) + " segments.");
        const std::string at = "segment " + std::to_string(n) + " of Profile_Segments, column ";
        if (!row.durationValid || row.duration < 0 ||
            row.duration > std::numeric_limits<std::int32_t>::max())
            return problem(at + "Duration holds no usable duration.");
        if (!row.endDepthValid)
            return problem(at + "End_Depth holds no number.");
        // Rounding to the unit's decimals happens before the range test, the same way
        // ReadProfileFromDatabase rounds, so a value shown at the bottom or top is accepted.
        // SameValue then admits values equal to either limit.
        const double p = RoundToDecimals(decimals, ConvertPressure(kAta, unit, row.endDepthAta));
        if (!std::isfinite(p) || (p < bottom && !SameValue(p, bottom)) ||
            (p > top && !SameValue(p, top)))
            return problem(at + "End_Depth is outside the pressure scale.");
        if (row.flowRate < 0 || row.flowRate > 400)
            return problem(at + "Flow_Rate is outside 0..400.");
        if (row.printIntervalSeconds < 0 ||
            row.printIntervalSeconds > std::numeric_limits<std::int32_t>::max())
            return problem(at + "Print_Interval is out of range.");
        anyTime = anyTime || row.duration > 0;
        ProfileSegment s;
        s.Duration = static_cast<std::int32_t>(row.duration);
        s.EndPressure = p;
        // This always succeeds, because n has been kept at or below kMaxSegments.
        list.append(s);
    }
    // With no main rows, n is 0 and the save check reports that at least 2 segments are needed.
    if (n > 0 && !anyTime)
        return problem("every segment lasts 0 seconds.");
    // The save check's message is prefixed with the profile name.
    if (auto saving = CheckProfileForSaving(list, bottom))
        return problem(saving->message);
    return std::nullopt;
}

void ReadProfileFromDatabase(Database& db, std::int64_t profileNo, const DisplayScale& scale,
                             int ventLow, ProfileLists& lists) {
    // The rows are read before the lists are cleared, so a failing query leaves the caller's lists
    // as they were.
    const std::vector<StoredSegment> rows = LoadStoredSegments(db, profileNo);
    OpenBlankProfile(lists, scale.bottom, ventLow);
    const int decimals = pressureUnit(scale.unit).decimals;
    for (const StoredSegment& row : rows) {
        ProfileSegment s;
        // Damaged numbers read as the nearest sound ones: no negative time, and a depth that is no
        // finite number reads as the surface (opening is not running: the run checks refuse it).
        s.Duration = clampTo<std::int32_t>(std::max<std::int64_t>(row.duration, 0));
        const double depth =
            RoundToDecimals(decimals, ConvertPressure(kAta, scale.unit, row.endDepthAta));
        s.EndPressure = row.endDepthValid && std::isfinite(depth) ? depth : scale.bottom;
        s.Curve = row.curve;
        s.PauseAtEnd = row.pauseAtTheEnd;
        s.FlowRate = clampTo<std::int16_t>(row.flowRate);
        // Integer division truncates: 90 s becomes 1 minute and 59 s becomes 0.
        s.PrintInterval = clampTo<std::int32_t>(row.printIntervalSeconds / 60);
        s.Oxygen = row.oxygen;
        // A list that is full ignores the rest of its rows.
        (row.profileType == 0 ? lists.Main : lists.RD).append(s);
    }
    // append set Changed, but a freshly read profile counts as unchanged.
    lists.Main.Changed = false;
    lists.RD.Changed = false;
}

SaveStamp StampNow(const Clock& clock, std::int64_t userId) {
    return {userId, clock.now().toSqlText()};
}

std::int64_t SaveProfileToDatabase(Database& db, const std::string& name,
                                   const std::string& description, const ProfileLists& lists,
                                   PressureScale unit, int maskAltitude, const SaveStamp& stamp) {
    // This outer savepoint holds the write and the audit entry together, and writeProfile nests
    // its own savepoint inside it.
    Savepoint tx(db);
    // The row is looked up before the write so the audit entry can tell a replacement from a new
    // profile and keep the previous modification date.
    const std::optional<ProfileRecord> before = FindProfileByName(db, name);
    const std::int64_t number =
        writeProfile(db, name, description, lists, unit, maskAltitude, stamp);
    store::AuditOrRefuse(db, {"Profile saved", name + " (No " + std::to_string(number) + ")",
                              before ? "saved " + before->modificationDate : "",
                              before ? "replaced" : "new"});
    tx.commit();
    // The marker is synced only after the commit, so it never reflects a write that was rolled
    // back.
    store::SyncAuditMarker(db);
    return number;
}

int DeleteProfile(Database& db, std::int64_t profileNo) {
    // The record is read only to name the profile in the audit entry; a missing profile gives an
    // empty name and the deletes still run.
    const std::optional<ProfileRecord> record = LoadProfileRecord(db, profileNo);
    Savepoint tx(db);
    // COALESCE turns a NULL run name into " (Deleted)" alone. The runs are unlinked before the
    // profile row is deleted.
    const int marked = db.exec("UPDATE Runs SET Profile_Name = COALESCE(Profile_Name, '') || "
                               "' (Deleted)', Profile_No = NULL WHERE Profile_No = ?",
                               {profileNo});
    db.exec("DELETE FROM Profile_Segments WHERE Profile_No = ?", {profileNo});
    db.exec("DELETE FROM Profile WHERE Profile_No = ?", {profileNo});
    store::AuditOrRefuse(
        db, {"Profile deleted",
             (record ? record->name : std::string()) + " (No " + std::to_string(profileNo) + ")",
             "", ""});
    tx.commit();
    store::SyncAuditMarker(db);
    return marked;
}

void MoveProfile(Database& source, std::int64_t profileNo, const DisplayScale& scale, int ventLow,
                 const std::string& destinationPath, const std::string& key,
                 const SaveStamp& stamp) {
    const std::optional<ProfileRecord> record = LoadProfileRecord(source, profileNo);
    if (!record)
        throw std::invalid_argument("no profile " + std::to_string(profileNo) + " to move");
    // The lists are heap-allocated because they hold two fixed blocks of 1001 records.
    auto lists = std::make_unique<ProfileLists>();
    // Reading into the display unit rounds each pressure to its decimals, so the copy stores the
    // rounded values converted back to ata.
    ReadProfileFromDatabase(source, profileNo, scale, ventLow, *lists);

    Database destination;
    // The destination must already exist; it is not created here.
    destination.open(destinationPath, key, Database::Mode::OpenExisting);
    if (!destination.tableExists("Profile") || !destination.tableExists("Profile_Segments"))
        throw store::SqlError("The destination database has no profile tables");
    // No mask is passed, so an existing destination profile keeps its mask and a new one gets the
    // column default.
    writeProfile(destination, record->name, record->description, *lists, scale.unit, std::nullopt,
                 stamp);
    // The audit entry goes to the source database after the destination write, outside any
    // savepoint.
    store::AuditOrReport(source,
                         {"Profile moved", record->name + " (No " + std::to_string(profileNo) + ")",
                          "", destinationPath});
}

std::optional<std::int64_t> PreselectProfileForRun(Database& db,
                                                   std::optional<std::int64_t> firstPatient) {
    const auto first =
        db.scalar("SELECT Profile_No FROM Profile ORDER BY Profile_Name COLLATE NOCASE, "
                  "Profile_No LIMIT 1");
    if (!first)
        return std::nullopt;
    // count(*) always yields a row, so dereferencing the result is sound here.
    if (db.scalar("SELECT count(*) FROM Runs")->asInt() == 0)
        return first->asInt();

    const char* lastRun = "SELECT Profile_No FROM Runs ORDER BY rowid DESC LIMIT 1";
    std::optional<SqlValue> chosen;
    if (firstPatient) {
        // The patient's latest run is found first, then the profile of the earliest Runs row with
        // that run number.
        if (auto run = db.scalar("SELECT RunNumber FROM Run_Trainees WHERE TraineeNumber = ? "
                                 "ORDER BY rowid DESC LIMIT 1",
                                 {*firstPatient}))
            chosen = db.scalar("SELECT Profile_No FROM Runs WHERE RunNumber = ? "
                               "ORDER BY rowid LIMIT 1",
                               {*run});
    }
    // A patient without runs, or no patient at all, falls back to the most recent run by rowid.
    if (!chosen)
        chosen = db.scalar(lastRun);
    // A run whose profile was deleted has a NULL Profile_No, and a number with no Profile row
    // fails the lookup; both cases fall back to the first profile.
    if (chosen && !chosen->isNull() &&
        db.scalar("SELECT Profile_No FROM Profile WHERE Profile_No = ?", {chosen->asInt()}))
        return chosen->asInt();
    return first->asInt();
}

} // namespace quorvel::profiles
