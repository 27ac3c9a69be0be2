/*
 * Keeps a tamper-evident log of changes in an SQLite table, chaining each row to the one before it
 * with a keyed BLAKE2b hash, and mirrors the last committed row in a marker file so a database
 * swapped for an older or different copy can be detected. AuditTrail::open compares the table's
 * end with the marker and writes a cut row when they disagree. Rows are appended inside a
 * savepoint, and the marker is then rewritten, but only when no transaction is open. Rows raised
 * while the connection is closed are held in memory and written first once it reopens. A registry
 * keyed by the Database address lets the free functions find the trail for a connection, and
 * VerifyAuditTrail re-walks the whole chain and checks the marker without an AuditTrail object.
 */
#include "store/AuditTrail.h"

#include "store/CentralOutbox.h"

#include "store/Schema.h"
#include "store/StoreFiles.h"

#include <sodium.h>
#include <sqlcipher/sqlite3.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::store {

namespace {

// The order here is the column index order ReadAuditRow reads and the order of the insert's eleven
// placeholders.
const char* const kColumns = "Seq, EntryTime, UtcTime, UserName, UserID, Station, Kind, What, "
                             "FromValue, ToValue, Hash";

using Digest = std::array<unsigned char, kAuditKeyBytes>;

// sodium_bin2hex writes a terminating NUL, so the buffer gets one extra byte that is popped
// afterwards, leaving exactly two hex characters per byte.
std::string toHex(const Digest& d) {
    std::string out(d.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), d.data(), d.size());
    out.pop_back();
    return out;
}

// Each field goes in with its length first, so no two different rows feed the same bytes.
void feed(crypto_generichash_state& st, const std::string& field) {
    // The length goes in as 8 bytes, least significant first. For "ab" that is 02 00 00 00 00 00
    // 00 00 then 'a' 'b', so ("ab","c") and ("a","bc") hash differently.
    unsigned char len[8];
    std::uint64_t n = field.size();
    for (unsigned char& b : len) {
        b = static_cast<unsigned char>(n & 0xff);
        n >>= 8;
    }
    crypto_generichash_update(&st, len, sizeof len);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(field.data()),
                              field.size());
}

// The hash is keyed with the trail's key and is kAuditKeyBytes long, giving 64 hex characters.
// Chaining previousHash ties each row to the one before it, and the first row chains to "".
std::string rowHash(const std::string& key, const AuditRow& row, const std::string& previousHash) {
    crypto_generichash_state st;
    crypto_generichash_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                            kAuditKeyBytes);
    // Every field except the row's own hash is fed, in a fixed order. The writer and
    // VerifyAuditTrail both go through this function, so changing the order or the set of fields
    // would make every existing row fail verification.
    for (const std::string& field : {std::to_string(row.seq), row.localTime, row.utcTime,
                                     row.userName, std::to_string(row.userId), row.station,
                                     row.kind, row.what, row.from, row.to, previousHash})
        feed(st, field);
    Digest d{};
    crypto_generichash_final(&st, d.data(), d.size());
    return toHex(d);
}

// The end of the chain. The defaults (0 and "") stand for an empty trail and are the "previous
// row" of row 1.
struct LastRow {
    std::int64_t seq = 0;
    std::string hash;
};

// On an empty table this returns seq 0 and hash "", which insertRow turns into row 1 chained to
// "".
LastRow lastRow(Database& db) {
    Statement s = db.prepare("SELECT Seq, Hash FROM AuditTrail ORDER BY Seq DESC LIMIT 1");
    if (!s.step())
        return {};
    return {s.getInt(0), s.getText(1)};
}

// Yields nullopt when no row has that Seq, so callers treat a vanished row the same as a changed
// hash.
std::optional<std::string> hashAt(Database& db, std::int64_t seq) {
    auto v = db.scalar("SELECT Hash FROM AuditTrail WHERE Seq = ?", {seq});
    if (!v)
        return std::nullopt;
    return v->asText();
}

std::optional<LastRow> readMarker(const std::string& path) {
    // O_NOFOLLOW refuses a symlink at the path, and O_NONBLOCK keeps open from waiting on a FIFO
    // placed there. Either way, an unreadable marker reads as no marker.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    char buf[256] = {};
    ssize_t n = -1;
    // Only a regular file is read, and at most 255 bytes, leaving room for the zeroed terminator.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    const std::string text(buf, static_cast<size_t>(n));
    const size_t space = text.find(' ');
    // The text must be "digits, space, hash". A missing space or a leading space is no marker at
    // all.
    if (space == std::string::npos || space == 0)
        return std::nullopt;
    LastRow m;
    for (size_t i = 0; i < space; ++i) {
        // The guard keeps seq*10+9 within int64, so an overlong number is rejected instead of
        // wrapping. Any non-digit before the space also rejects the marker.
        if (text[i] < '0' || text[i] > '9' || m.seq > (INT64_MAX - 9) / 10)
            return std::nullopt;
        m.seq = m.seq * 10 + (text[i] - '0');
    }
    // Everything after the first space is the hash, with trailing newlines and CRs stripped. For
    // "42 ab\n" this gives seq 42 and hash "ab". The hash is not checked for form here; a wrong
    // one simply fails the comparison later.
    m.hash = text.substr(space + 1);
    while (!m.hash.empty() && (m.hash.back() == '\n' || m.hash.back() == '\r'))
        m.hash.pop_back();
    return m;
}

// Temp file beside the marker, synced, renamed over it, folder synced: the marker is always
// either the old one or the new one.
bool writeMarker(const std::string& path, const LastRow& last) {
    // The same "seq hash\n" layout that readMarker parses.
    const std::string text = std::to_string(last.seq) + " " + last.hash + "\n";
    // A random 16-hex-digit suffix together with O_EXCL means two writers never share a temp file,
    // and a leftover temp is never reused.
    std::array<unsigned char, 8> rnd{};
    randombytes_buf(rnd.data(), rnd.size());
    std::string suffix(rnd.size() * 2 + 1, '\0');
    sodium_bin2hex(suffix.data(), suffix.size(), rnd.data(), rnd.size());
    suffix.pop_back();
    const std::string temp = path + ".tmp-" + suffix;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd) == 0;
    // A failed close counts as a failed write. The temp file is removed and the old marker stays
    // in place.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The result of the marker write is whatever syncing the containing folder returns, so a
    // rename that could not be made durable reports false.
    return syncFolderOf(path);
}

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// Each trail is owned through a shared_ptr keyed by the connection's address. All access goes
// through registryMutex, so the registry may be touched from several threads.
std::map<const Database*, std::shared_ptr<AuditTrail>>& registry() {
    static std::map<const Database*, std::shared_ptr<AuditTrail>> r;
    return r;
}

} // namespace

// Expects the columns in kColumns order. Reading them by index means a SELECT in any other order
// would swap fields silently.
AuditRow ReadAuditRow(const Statement& s) {
    AuditRow r;
    r.seq = s.getInt(0);
    r.localTime = s.getText(1);
    r.utcTime = s.getText(2);
    r.userName = s.getText(3);
    r.userId = s.getInt(4);
    r.station = s.getText(5);
    r.kind = s.getText(6);
    r.what = s.getText(7);
    r.from = s.getText(8);
    r.to = s.getText(9);
    r.hash = s.getText(10);
    return r;
}

AuditTrail::AuditTrail(Database& db, std::string key, std::string markerPath, std::string station,
                       StampSource now)
    : db_(db), path_(db.path()), key_(std::move(key)), markerPath_(std::move(markerPath)),
      station_(std::move(station)), now_(std::move(now)) {
    // A wrong key length is not thrown. It is kept in problem_, so open() returns it and every
    // later append or writeKept fails with it.
    if (key_.size() != kAuditKeyBytes)
        problem_ = "the audit trail's key in the site's secrets is missing or malformed";
}

std::string AuditTrail::open() {
    if (!problem_.empty()) {
        report("The audit trail cannot be written: " + problem_);
        return problem_;
    }
    try {
        CreateAuditTrailTable(db_);
    } catch (const SqlError& e) {
        problem_ = std::string("its table cannot be made: ") + e.what();
        report("The audit trail cannot be written: " + problem_);
        return problem_;
    }
    const LastRow last = lastRow(db_);
    const std::optional<LastRow> marker = readMarker(markerPath_);
    // Three cases. If a marker with seq > 0 exists, its row must still carry the same hash. If
    // there is no marker but there are rows, a cut row is written. Otherwise, including a marker
    // that reads seq 0, the marker is simply brought up to date.
    if (marker && marker->seq > 0) {
        const std::optional<std::string> stored =
            marker->seq <= last.seq ? hashAt(db_, marker->seq) : std::nullopt;
        if (!stored || *stored != marker->hash) {
            AuditChange cut{kAuditKindCut, "", "row " + std::to_string(marker->seq),
                            "row " + std::to_string(last.seq)};
            // Example: marker "120 h" and a last row of 100 gives "Rows after 100 are missing",
            // from "row 120", to "row 100". A marker of 80 whose row 80 has another hash gives
            // "Row 80 differs…".
            cut.what = marker->seq > last.seq
                           ? "Rows after " + std::to_string(last.seq) +
                                 " are missing: the database was replaced by an older copy"
                           : "Row " + std::to_string(marker->seq) +
                                 " differs from the one last written: the database was "
                                 "replaced by another copy";
            // The cut row names no user. append rewrites the marker to the cut row itself, which
            // is why open returns straight after. A failure to write it leaves as AuditWriteError
            // rather than a returned problem.
            append(cut, AuditActor{"", 0});
            return "";
        }
    } else if (!marker && last.seq > 0) {
        append(AuditChange{kAuditKindCut,
                           "The marker beside the database was missing: rows cut from the end "
                           "before now cannot be ruled out",
                           "", "row " + std::to_string(last.seq)},
               AuditActor{"", 0});
        return "";
    }
    // Also covers an empty table with no marker: syncMarker writes nothing until there is a row.
    syncMarker();
    return "";
}

AuditRow AuditTrail::append(const AuditChange& change) {
    return append(change, actor_);
}

AuditRow AuditTrail::append(const AuditChange& change, const AuditActor& who) {
    // Rows kept while the connection was closed are written first, so they take lower sequence
    // numbers than this change.
    writeKept();
    AuditRow row;
    // Without a StampSource both times are left empty.
    const AuditStamp stamp = now_ ? now_() : AuditStamp{};
    row.localTime = stamp.localTime;
    row.utcTime = stamp.utcTime;
    row.userName = who.userName;
    row.userId = who.userId;
    row.station = station_;
    row.kind = change.kind;
    row.what = change.what;
    row.from = change.from;
    row.to = change.to;
    try {
        // A trail that failed in its constructor or in open() takes the same report-and-throw path
        // as a database error.
        if (!problem_.empty())
            throw SqlError(problem_);
        row = insertRow(std::move(row));
    } catch (const SqlError& e) {
        const std::string message =
            "The audit trail could not be written (" + change.kind + "): " + e.what();
        report(message);
        throw AuditWriteError(message);
    }
    // Skipped inside the caller's transaction. The caller then runs SyncAuditMarker after commit.
    syncMarker();
    return row;
}

AuditRow AuditTrail::insertRow(AuditRow row) {
    // A savepoint keeps reading the last row and writing the next one together, whether or
    // not the caller holds a transaction.
    db_.exec("SAVEPOINT audit_row");
    try {
        const LastRow last = lastRow(db_);
        // Reading the last row and inserting the next happen within one savepoint, so seq stays
        // gapless and the hash chains to the row actually before it.
        row.seq = last.seq + 1;
        row.hash = rowHash(key_, row, last.hash);
        db_.exec("INSERT INTO AuditTrail (" + std::string(kColumns) +
                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {row.seq, row.localTime, row.utcTime, row.userName, row.userId, row.station,
                  row.kind, row.what, row.from, row.to, row.hash});
        // The outbox entry is added in the same savepoint, so a failure there also removes the
        // row.
        EnqueueOutbox(db_, kOutboxAudit, row.seq);
        db_.exec("RELEASE audit_row");
    } catch (...) {
        try {
            // Rolling back to and releasing the savepoint leaves the caller's transaction usable.
            // Errors here are swallowed so the original exception is the one that propagates.
            db_.exec("ROLLBACK TO audit_row");
            db_.exec("RELEASE audit_row");
        } catch (...) {
        }
        throw;
    }
    return row;
}

void AuditTrail::keepForLater(const AuditChange& change) noexcept {
    // Bounded: a connection that never opens again must not grow the console without end.
    constexpr size_t kMostKept = 1000;
    try {
        // Past 1000 rows each new change is reported as lost, not kept.
        if (kept_.size() >= kMostKept) {
            report("The audit trail's connection is closed and " + std::to_string(kMostKept) +
                   " rows wait for it: the row (" + change.kind + ") is lost");
            return;
        }
        AuditRow row;
        // The time is taken now, when the change happens, not when the row is later written. The
        // actor is the one set at this moment.
        const AuditStamp stamp = now_ ? now_() : AuditStamp{};
        row.localTime = stamp.localTime;
        row.utcTime = stamp.utcTime;
        row.userName = actor_.userName;
        row.userId = actor_.userId;
        row.station = station_;
        row.kind = change.kind;
        row.what = change.what;
        row.from = change.from;
        row.to = change.to;
        kept_.push_back(std::move(row));
    } catch (const std::exception& e) {
        report(std::string("The audit trail could not keep a row: ") + e.what());
    }
}

bool AuditTrail::writeKept() noexcept {
    if (kept_.empty())
        return true;
    // Rows wait while the connection is closed, pointed at another file, or inside a transaction.
    // The last case stops a later rollback from taking kept rows with it.
    if (!db_.isOpen() || db_.path() != path_ || sqlite3_get_autocommit(db_.handle()) == 0)
        return false;
    size_t written = 0;
    try {
        if (!problem_.empty())
            throw SqlError(problem_);
        for (; written < kept_.size(); ++written)
            insertRow(kept_[written]);
    } catch (const std::exception& e) {
        report("The audit trail could not be written (" + kept_[written].kind + "): " + e.what());
    }
    // Only the rows written before a failure are dropped. For example, if 2 of 5 succeed, 3 stay
    // kept for the next call and the marker still moves to row 2 of them.
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(written));
    if (written > 0)
        syncMarker();
    return kept_.empty();
}

bool AuditTrail::appendOrReport(const AuditChange& change) noexcept {
    try {
        append(change);
        return true;
    } catch (const AuditWriteError&) {
        return false; // already reported
    } catch (const std::exception& e) {
        // Reached by failures that are not AuditWriteError, such as an allocation failure.
        report(std::string("The audit trail could not be written: ") + e.what());
        return false;
    }
}

void AuditTrail::syncMarker() {
    // Inside a transaction the last row may still roll back: a marker ahead of the database
    // would later read as a cut.
    if (!db_.isOpen() || sqlite3_get_autocommit(db_.handle()) == 0)
        return;
    LastRow last;
    try {
        last = lastRow(db_);
    } catch (const SqlError& e) {
        report(std::string("The audit trail's marker could not be read: ") + e.what());
        return;
    }
    // An empty table leaves any existing marker untouched.
    if (last.seq == 0)
        return;
    if (!writeMarker(markerPath_, last))
        report("The audit trail's marker " + markerPath_ +
               " could not be written: " + std::strerror(errno));
}

// The callback's own exceptions are swallowed because every caller of report may be noexcept.
void AuditTrail::report(const std::string& message) noexcept {
    if (!failureReport_)
        return;
    try {
        failureReport_(message);
    } catch (...) {
    }
}

void AttachAuditTrail(Database& db, std::shared_ptr<AuditTrail> trail) {
    const std::lock_guard lock(registryMutex());
    // Attaching again for the same connection replaces the earlier trail.
    registry()[&db] = std::move(trail);
}

void DetachAuditTrail(Database& db) {
    const std::lock_guard lock(registryMutex());
    registry().erase(&db);
}

AuditTrail* AuditTrailOf(const Database& db) {
    const std::lock_guard lock(registryMutex());
    const auto it = registry().find(&db);
    // A trail is returned only while its connection is open on the file the trail was built for.
    if (it == registry().end() || !db.isOpen() || db.path() != it->second->path())
        return nullptr;
    return it->second.get();
}

namespace {

// The trail of a connection that is closed for now and will open again on the same file.
AuditTrail* closedTrailOf(const Database& db) {
    const std::lock_guard lock(registryMutex());
    const auto it = registry().find(&db);
    // The mirror image of AuditTrailOf: the connection must be closed, yet still name the trail's
    // file.
    if (it == registry().end() || db.isOpen() || db.path() != it->second->path())
        return nullptr;
    return it->second.get();
}

} // namespace

void SetAuditActor(Database& db, const AuditActor& actor) {
    // A closed connection's trail too: the rows it keeps, and those after it opens, name who
    // was there at the time.
    if (AuditTrail* trail = AuditTrailOf(db))
        trail->setActor(actor);
    else if (AuditTrail* closed = closedTrailOf(db))
        closed->setActor(actor);
}

void AuditOrRefuse(Database& db, const AuditChange& change) {
    if (AuditTrail* trail = AuditTrailOf(db))
        trail->append(change);
}

void WriteKeptAuditRows(Database& db) noexcept {
    if (AuditTrail* trail = AuditTrailOf(db))
        trail->writeKept();
}

void AuditOrReport(Database& db, const AuditChange& change) noexcept {
    // A closed trail keeps the change for later. An open trail writes it. With no attached trail,
    // or one pointed at another file, the change goes unrecorded.
    if (AuditTrail* closed = closedTrailOf(db)) {
        closed->keepForLater(change);
        return;
    }
    if (AuditTrail* trail = AuditTrailOf(db))
        trail->appendOrReport(change);
}

void SyncAuditMarker(Database& db) {
    if (AuditTrail* trail = AuditTrailOf(db))
        trail->syncMarker();
}

void AuditFieldOrRefuse(Database& db, const std::string& kind, const std::string& what,
                        const std::string& from, const std::string& to) {
    // Equal texts write no row and can never refuse the change.
    if (from != to)
        AuditOrRefuse(db, AuditChange{kind, what, from, to});
}

std::vector<AuditRow> ReadAuditRows(Database& db, const AuditFilter& filter) {
    std::vector<AuditRow> rows;
    // No table yet means no rows rather than an SQL error.
    if (!db.tableExists("AuditTrail"))
        return rows;
    std::vector<SqlValue> values;
    Statement s = db.prepare("SELECT " + std::string(kColumns) + " FROM AuditTrail" +
                             AuditWhereClause(filter, values) + " ORDER BY Seq");
    // The values were appended by AuditWhereClause in the same order as its placeholders.
    s.bindAll(values);
    while (s.step())
        rows.push_back(ReadAuditRow(s));
    return rows;
}

std::string AuditWhereClause(const AuditFilter& filter, std::vector<SqlValue>& values,
                             bool useIndexes) {
    std::string where;
    // Each set condition adds a fixed text with one placeholder and pushes one value, so the
    // clause and the values always stay in step.
    const auto add = [&](const char* condition, const std::string& value) {
        where += where.empty() ? " WHERE " : " AND ";
        // SQLite's unary "+" on a column keeps its index out of the search.
        if (!useIndexes)
            where += "+";
        where += condition;
        values.emplace_back(value);
    };
    // A bare "yyyy-mm-dd" is a prefix of every time on that day and sorts before all of them, so
    // ">=" takes the whole first day.
    if (!filter.fromDate.empty())
        add("EntryTime >= ?", filter.fromDate);
    // The upper bound takes the whole of its day: "2024-03-07 10:00:00" < "2024-03-07z".
    if (!filter.toDate.empty())
        add("EntryTime < ?", filter.toDate + "z");
    if (!filter.userName.empty())
        add("UserName = ?", filter.userName);
    if (!filter.kind.empty())
        add("Kind = ?", filter.kind);
    return where;
}

namespace {

// The distinct values of an indexed column, one index seek each: a trail of years has a few
// dozen users and kinds, and walking its whole index would cost more than the screen may take.
std::vector<std::string> distinctValues(Database& db, const char* nextSql) {
    std::vector<std::string> out;
    if (!db.tableExists("AuditTrail"))
        return out;
    Statement next = db.prepare(nextSql);
    std::string after;
    // Each pass asks for the smallest value above the last one found. Example: with users "ann"
    // and "bob", the searches return "ann", "bob", then NULL. A value of "" is never listed
    // because the first search is "> ''".
    for (;;) {
        next.reset();
        next.bind(1, after);
        // MIN over no rows is NULL, which ends the walk.
        if (!next.step() || next.isNull(0))
            break;
        after = next.getText(0);
        out.push_back(after);
    }
    return out;
}

} // namespace

std::vector<std::string> AuditUserNames(Database& db) {
    return distinctValues(db, "SELECT MIN(UserName) FROM AuditTrail WHERE UserName > ?");
}

std::vector<std::string> AuditKinds(Database& db) {
    return distinctValues(db, "SELECT MIN(Kind) FROM AuditTrail WHERE Kind > ?");
}

AuditVerifyResult VerifyAuditTrail(Database& db, const std::string& key,
                                   const std::string& markerPath) {
    AuditVerifyResult result;
    // Without a key nothing is checked. rows stays 0 and the marker is not read.
    if (key.size() != kAuditKeyBytes) {
        result.chainIntact = false;
        result.problem = "the audit trail's key is missing from the site's secrets";
        result.problemKind = AuditProblem::NoKey;
        return result;
    }
    LastRow previous;
    if (db.tableExists("AuditTrail")) {
        Statement s =
            db.prepare("SELECT " + std::string(kColumns) + " FROM AuditTrail ORDER BY Seq");
        while (s.step()) {
            const AuditRow row = ReadAuditRow(s);
            ++result.rows;
            // Seq must run 1, 2, 3… A jump from 4 to 7 reports rows 5 to 7-1=6 missing. A repeated
            // or lower number is OutOfSequence, with problemTo then below problemFrom.
            if (row.seq != previous.seq + 1) {
                result.chainIntact = false;
                result.firstBadSeq = row.seq;
                result.problem = row.seq > previous.seq + 1
                                     ? "rows " + std::to_string(previous.seq + 1) + " to " +
                                           std::to_string(row.seq - 1) + " are missing"
                                     : "out of sequence";
                result.problemKind = row.seq > previous.seq + 1 ? AuditProblem::RowsMissing
                                                                : AuditProblem::OutOfSequence;
                result.problemFrom = previous.seq + 1;
                result.problemTo = row.seq - 1;
                return result;
            }
            // The hash is recomputed from the row's content and the previous row's stored hash.
            // The first mismatch stops the walk, before the marker is looked at.
            if (rowHash(key, row, previous.hash) != row.hash) {
                result.chainIntact = false;
                result.firstBadSeq = row.seq;
                result.problem = "its content or the row before it was changed, removed or "
                                 "inserted";
                result.problemKind = AuditProblem::RowChanged;
                return result;
            }
            // Cut rows are valid links in the chain. They are collected so the screen can show the
            // cuts the trail itself recorded.
            if (row.kind == kAuditKindCut)
                result.recordedCuts.push_back(row);
            previous = {row.seq, row.hash};
        }
    }
    // Marker problems leave chainIntact true and set endCut instead, so ok() still fails.
    const std::optional<LastRow> marker = readMarker(markerPath);
    if (!marker) {
        if (previous.seq > 0) {
            result.endCut = true;
            result.problem = "the marker " + markerPath +
                             " is missing, so rows cut from the end cannot be ruled out";
            result.problemKind = AuditProblem::MarkerMissing;
        }
        return result;
    }
    // For example, a marker at 120 over a chain ending at 100 reports rows 101 to 120 missing at
    // the end.
    if (marker->seq > previous.seq) {
        result.endCut = true;
        result.problem = "rows " + std::to_string(previous.seq + 1) + " to " +
                         std::to_string(marker->seq) +
                         " are missing at the end: the database is an older copy";
        result.problemKind = AuditProblem::EndMissing;
        result.problemFrom = previous.seq + 1;
        result.problemTo = marker->seq;
    } else if (marker->seq > 0 && hashAt(db, marker->seq) != marker->hash) {
        result.endCut = true;
        result.problem = "row " + std::to_string(marker->seq) +
                         " is not the one last written: the database is another copy";
        result.problemKind = AuditProblem::NotLastWritten;
        result.problemFrom = marker->seq;
    }
    return result;
}

std::optional<std::string> AuditKeyFromHex(const std::string& hex) {
    // Exactly 64 characters are required. With no ignore set, any separator makes sodium_hex2bin
    // fail, and the decoded length must fill the key.
    if (hex.size() != kAuditKeyBytes * 2)
        return std::nullopt;
    std::string key(kAuditKeyBytes, '\0');
    size_t len = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), hex.data(),
                       hex.size(), nullptr, &len, nullptr) != 0 ||
        len != kAuditKeyBytes)
        return std::nullopt;
    return key;
}

} // namespace quorvel::store
