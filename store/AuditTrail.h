// The audit trail: one append-only row per change made on the console, each sealed with a keyed
// hash over its content and the row before it, so that a row changed, removed or slipped in by
// hand breaks the chain. A small marker file beside the database remembers the last row, so a
// database copied back from an older copy shows where it was cut.
#pragma once

#include "store/SqlDatabase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::store {

inline constexpr const char* kAuditMarkerFileName = "AuditTrail.mark";
// The kind of the row the trail writes itself when it finds rows missing at its end.
inline constexpr const char* kAuditKindCut = "Trail cut";
// Bytes of the key and of each row's hash.
inline constexpr size_t kAuditKeyBytes = 32;

// A row could not be written: the change it describes is refused where the rules say so.
class AuditWriteError : public SqlError {
public:
    using SqlError::SqlError;
};

struct AuditActor {
    std::string userName;
    std::int64_t userId = 0;
};

// When a row is written: the local date-time records show, and the UTC time beside it (the
// row's sequence number, not either clock, orders the trail).
struct AuditStamp {
    std::string localTime; // "yyyy-mm-dd hh:mm:ss"
    std::string utcTime;   // "yyyy-mm-ddThh:mm:ssZ"
};

struct AuditChange {
    std::string kind;
    std::string what;
    std::string from;
    std::string to;
};

struct AuditRow {
    std::int64_t seq = 0;
    std::string localTime;
    std::string utcTime;
    std::string userName;
    std::int64_t userId = 0;
    std::string station;
    std::string kind;
    std::string what;
    std::string from;
    std::string to;
    std::string hash; // hex
};

class AuditTrail {
public:
    using StampSource = std::function<AuditStamp()>;
    using FailureReport = std::function<void(const std::string& message)>;

    // `key` is the raw key (kAuditKeyBytes bytes); `markerPath` the marker file beside the
    // database. Nothing is read or written until open().
    AuditTrail(Database& db, std::string key, std::string markerPath, std::string station,
               StampSource now);

    // Makes the table when it is missing and compares the database's last row with the marker:
    // rows missing at the end are written into the trail as a cut, so that appending later
    // cannot hide them. Returns the problem when the trail cannot be used ("" when it can);
    // every append then fails with it.
    std::string open();

    void setActor(AuditActor actor) { actor_ = std::move(actor); }
    const AuditActor& actor() const { return actor_; }
    // Called with the message of every failed write (the console logs and shows it).
    void setFailureReport(FailureReport report) { failureReport_ = std::move(report); }

    // Appends one row for the current actor. Inside the caller's transaction the row commits or
    // rolls back with the change it describes. Throws AuditWriteError when it cannot be written.
    AuditRow append(const AuditChange& change);
    AuditRow append(const AuditChange& change, const AuditActor& who);
    // The same for changes that go ahead whatever happens to the trail (a treatment is never
    // refused): a failure is reported, not thrown. Returns whether the row was written.
    bool appendOrReport(const AuditChange& change) noexcept;

    // A change that goes ahead while the connection is closed (a log-out or a failed log-in
    // during a run): its row is stamped and kept, and written before any other once the
    // connection is open again.
    void keepForLater(const AuditChange& change) noexcept;
    // Writes the kept rows, in order and with their own times, when the connection is open and
    // no transaction is under way (a transaction refused later must not take them with it).
    // Returns whether none is left.
    bool writeKept() noexcept;
    size_t keptRows() const { return kept_.size(); }

    // Writes the marker for the last committed row (done after every append outside a
    // transaction; call after a transaction that wrote rows has committed).
    void syncMarker();

    Database& db() { return db_; }
    // The database file the trail was opened on.
    const std::string& path() const { return path_; }

private:
    void report(const std::string& message) noexcept;
    AuditRow insertRow(AuditRow row);

    Database& db_;
    std::string path_;
    std::string key_;
    std::string markerPath_;
    std::string station_;
    StampSource now_;
    AuditActor actor_;
    FailureReport failureReport_;
    std::string problem_;
    std::vector<AuditRow> kept_;
};

// The trail the console writes for a database connection: hooks anywhere in the core reach it
// through the connection they already hold, and a connection without one (a test, a profile
// import database) writes no rows. The trail stays with the connection while it is closed for a
// run and opened again, and is not used while it points at another file (profile import).
void AttachAuditTrail(Database& db, std::shared_ptr<AuditTrail> trail);
void DetachAuditTrail(Database& db);
AuditTrail* AuditTrailOf(const Database& db);

// Who the rows of the connection's trail name from now on (log-in, log-out, restore).
void SetAuditActor(Database& db, const AuditActor& actor);

// Writes a row for a change that is refused when the row cannot be written (configuration,
// users, profiles, calibration): throws AuditWriteError. No trail attached: nothing happens.
void AuditOrRefuse(Database& db, const AuditChange& change);
// Writes a row for a change that goes ahead whatever: a failure is reported and logged.
void AuditOrReport(Database& db, const AuditChange& change) noexcept;
// After a transaction that wrote rows has committed: moves the marker to the last row.
void SyncAuditMarker(Database& db);
// After the connection is opened again: writes the rows kept while it was closed.
void WriteKeptAuditRows(Database& db) noexcept;
// Only when the text changed: "from" and "to" differ.
void AuditFieldOrRefuse(Database& db, const std::string& kind, const std::string& what,
                        const std::string& from, const std::string& to);

// Reading the trail for the screen and the report.
struct AuditFilter {
    std::string fromDate; // "yyyy-mm-dd", inclusive; "" for no lower bound
    std::string toDate;   // "yyyy-mm-dd", inclusive; "" for no upper bound
    std::string userName; // "" for every user
    std::string kind;     // "" for every kind
};
std::vector<AuditRow> ReadAuditRows(Database& db, const AuditFilter& filter);
// " WHERE ..." for the conditions the filter sets, in fixed text, with their values appended to
// `values` in order ("" when the filter sets none). Only the set conditions are named, so the
// database can answer from an index; `useIndexes` false keeps the filter's indexes out of the
// search (a caller whose own condition should lead it).
// A row of a statement that selects kAuditRowColumns, in their order.
inline constexpr const char* kAuditRowColumns =
    "Seq, EntryTime, UtcTime, UserName, UserID, Station, Kind, What, FromValue, ToValue, Hash";
AuditRow ReadAuditRow(const Statement& s);

std::string AuditWhereClause(const AuditFilter& filter, std::vector<SqlValue>& values,
                             bool useIndexes = true);
std::vector<std::string> AuditUserNames(Database& db);
std::vector<std::string> AuditKinds(Database& db);

// What the check found wrong, for a screen that words it in its own language.
enum class AuditProblem {
    None,
    NoKey,          // the key is missing from the site's secrets
    RowsMissing,    // rows problemFrom..problemTo are missing inside the trail
    OutOfSequence,  // a row's number is not above the one before it
    RowChanged,     // a row's hash does not match its content and the row before it
    MarkerMissing,  // the marker file is gone
    EndMissing,     // rows problemFrom..problemTo are missing at the end
    NotLastWritten, // row problemFrom is not the one the marker remembers
};

// The outcome of checking the chain and the marker.
struct AuditVerifyResult {
    std::int64_t rows = 0;
    bool chainIntact = true;
    std::int64_t firstBadSeq = 0; // the first row that does not match (0 when none)
    std::string problem;          // what is wrong with it, or with the end of the trail
    AuditProblem problemKind = AuditProblem::None;
    std::int64_t problemFrom = 0;
    std::int64_t problemTo = 0;
    bool endCut = false;                // rows the marker knows are missing and no cut row says so
    std::vector<AuditRow> recordedCuts; // cuts the trail found and wrote itself
    bool ok() const { return chainIntact && !endCut; }
};
AuditVerifyResult VerifyAuditTrail(Database& db, const std::string& key,
                                   const std::string& markerPath);

// The key as kept in the secrets file (hex) and back; nullopt for anything but 64 hex digits.
std::optional<std::string> AuditKeyFromHex(const std::string& hex);

} // namespace quorvel::store
