// Implements the wrapper over SQLCipher's sqlite3 API: SqlValue converts among its four kinds of
// value, Statement owns one prepared statement, Database owns one connection, and Transaction
// brackets work between BEGIN IMMEDIATE and COMMIT or ROLLBACK. Database::prepare is the only
// place a Statement is made, and each Statement keeps the raw connection pointer. Library failures
// become SqlError through fail, which appends the library's own message and marks lock conflicts
// as busy. SQLITE_HAS_CODEC is defined before the header is included so that sqlite3_key and
// sqlite3_rekey are declared.
#define SQLITE_HAS_CODEC 1
#include "store/SqlDatabase.h"

#include <sqlcipher/sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::store {

namespace {

// The mask keeps only the primary result code, so an extended code such as SQLITE_BUSY_SNAPSHOT
// (517) becomes 517 & 0xff = 5, which is SQLITE_BUSY. With no connection, the message is `what`
// alone and busy is false.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
    std::string msg(what);
    bool busy = false;
    if (db) {
        msg += ": ";
        msg += sqlite3_errmsg(db);
        const int code = sqlite3_errcode(db) & 0xff;
        busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    }
    throw SqlError(msg, busy);
}

} // namespace

// A Real that is NaN fails the negated comparison and throws, as does one outside the range; any
// other Real is truncated toward zero, so 2.9 gives 2 and -2.9 gives -2. For Text, stoll reads a
// leading number, so "12abc" gives 12. Text that does not start with a number gives 0, too many
// digits throws, and Null gives 0.
std::int64_t SqlValue::asInt() const {
    // 2^63 exactly; every double below it in magnitude converts to a 64-bit integer.
    constexpr double kLimit = 9223372036854775808.0;
    switch (kind) {
    case Kind::Integer:
        return i;
    case Kind::Real:
        if (!(r > -kLimit && r < kLimit))
            throw SqlError("the value " + asText() + " is not a whole number within range");
        return static_cast<std::int64_t>(r);
    case Kind::Text:
        try {
            return std::stoll(s);
        } catch (const std::out_of_range&) {
            throw SqlError("the value \"" + s + "\" is not a whole number within range");
        } catch (...) {
            return 0;
        }
    default:
        return 0;
    }
}

// For Text, "1e400" makes stod throw out_of_range; strtod then returns infinity. Text that does
// not start with a number, and Null, give 0.
double SqlValue::asReal() const {
    switch (kind) {
    case Kind::Integer:
        return static_cast<double>(i);
    case Kind::Real:
        return r;
    case Kind::Text:
        try {
            return std::stod(s);
        } catch (const std::out_of_range&) {
            // Overflow gives an infinity (and underflow 0), which the readers refuse, rather
            // than a quiet 0 in place of a huge number.
            return std::strtod(s.c_str(), nullptr);
        } catch (...) {
            return 0;
        }
    default:
        return 0;
    }
}

// With %.15g, 0.1 prints as "0.1" and 1e20 as "1e+20"; the output always fits in 64 bytes. Null
// gives "".
std::string SqlValue::asText() const {
    switch (kind) {
    case Kind::Integer:
        return std::to_string(i);
    case Kind::Real: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", r);
        return buf;
    }
    case Kind::Text:
        return s;
    default:
        return "";
    }
}

// The moved-from object is left with a null statement, and sqlite3_finalize on null does nothing,
// so its destructor is harmless.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
}

// The statement this object already holds is finalized before the other one is taken over.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

// SQLITE_TRANSIENT makes SQLite copy the text, so `v` may go away once bind returns. The explicit
// length keeps embedded NUL bytes. An index with no matching placeholder fails with SQLite's range
// error.
Statement& Statement::bind(int index, const SqlValue& v) {
    int rc = SQLITE_OK;
    switch (v.kind) {
    case SqlValue::Kind::Null:
        rc = sqlite3_bind_null(stmt_, index);
        break;
    case SqlValue::Kind::Integer:
        rc = sqlite3_bind_int64(stmt_, index, v.i);
        break;
    case SqlValue::Kind::Real:
        rc = sqlite3_bind_double(stmt_, index, v.r);
        break;
    case SqlValue::Kind::Text:
        rc = sqlite3_bind_text(stmt_, index, v.s.data(), static_cast<int>(v.s.size()),
                               SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK)
        fail(db_, "bind");
    return *this;
}

// Values go to placeholders 1..n in order; placeholders left without a value stay NULL.
Statement& Statement::bindAll(const std::vector<SqlValue>& values) {
    for (size_t i = 0; i < values.size(); ++i)
        bind(static_cast<int>(i) + 1, values[i]);
    return *this;
}

// On any other result code, the error message starts with the statement's SQL, so the failing
// statement is named. By then a lock conflict has already waited out the busy timeout.
bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(db_, sqlite3_sql(stmt_) ? sqlite3_sql(stmt_) : "step");
}

// sqlite3_changes counts the rows changed by the connection's most recent INSERT, UPDATE or
// DELETE.
int Statement::run() {
    while (step()) {
    }
    return sqlite3_changes(db_);
}

// Resetting and then clearing the bindings sets every parameter back to NULL, so the statement can
// be bound and run again.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::columnName(int col) const {
    const char* n = sqlite3_column_name(stmt_, col);
    return n ? n : "";
}

// This reads the current row, so step() must have returned true just before. TEXT, and also BLOB,
// fall through to default and are read as text.
SqlValue Statement::value(int col) const {
    switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
        return SqlValue(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col)));
    case SQLITE_FLOAT:
        return SqlValue(sqlite3_column_double(stmt_, col));
    case SQLITE_NULL:
        return SqlValue();
    default:
        return SqlValue(getText(col));
    }
}

bool Statement::isNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

// On a conversion error, the message is prefixed with where the value came from, e.g. "Table Runs,
// column RunNumber: ...". For a result column that is an expression, the table name is null and
// only the column is named.
std::int64_t Statement::getInt(int col) const {
    try {
        return value(col).asInt();
    } catch (const SqlError& e) {
        const char* table = sqlite3_column_table_name(stmt_, col);
        throw SqlError((table ? "Table " + std::string(table) + ", column " : "Column ") +
                       columnName(col) + ": " + e.what());
    }
}

double Statement::getReal(int col) const {
    return value(col).asReal();
}

// sqlite3_column_text turns a number into text first; sqlite3_column_bytes, called after it, gives
// that text's length, so embedded NUL bytes are kept. NULL gives "".
std::string Statement::getText(int col) const {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    if (!t)
        return "";
    return std::string(reinterpret_cast<const char*>(t),
                       static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

Database::Database(Database&& other) noexcept : db_(other.db_), path_(std::move(other.path_)) {
    other.db_ = nullptr;
}

// The connection held by this object is closed before the other one is taken over.
Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = other.db_;
        path_ = std::move(other.path_);
        other.db_ = nullptr;
    }
    return *this;
}

Database::~Database() {
    // Whatever is made at this address next is another connection.
    DetachAuditTrail(*this);
    close();
}

// Any current connection is closed first, so a failed open leaves the object closed.
// sqlite3_open_v2 is called without SQLITE_OPEN_CREATE, which is why a missing file is created
// here with O_EXCL. If another process creates the file between stat and this call, the call fails
// and nothing is overwritten. The 0600 mode is still reduced by the process umask.
void Database::open(const std::string& path, const std::string& key, Mode mode) {
    close();
    if (key.empty())
        throw SqlError("refusing to open a database without a key");
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    if (!existed) {
        if (mode == Mode::OpenExisting)
            throw SqlError("database file not found: " + path);
        // Create the file owner-only before SQLite touches it; its journal inherits the mode.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw SqlError("cannot create database file: " + path);
        ::close(fd);
    }
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    // sqlite3_open_v2 can return a handle even when it fails, which is why that handle is closed
    // before throwing.
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw SqlError("cannot open database: " + msg);
    }
    // The key must be set before anything is read from the file; a wrong key is only found by the
    // check read below.
    if (sqlite3_key(db, key.data(), static_cast<int>(key.size())) != SQLITE_OK) {
        sqlite3_close(db);
        throw SqlError("cannot set database key");
    }
    // Another connection's write (the control saving a run) makes the first read wait as every
    // later statement does, rather than fail at once as "database is locked".
    sqlite3_busy_timeout(db, 2000);
    // A wrong key or a file that is not a database shows at the first read.
    char* err = nullptr;
    const int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        sqlite3_close(db);
        throw SqlError(msg);
    }
    db_ = db;
    path_ = path;
    exec("PRAGMA foreign_keys = OFF");
    // FULL syncs the file at each commit, so a committed transaction survives a power loss.
    exec("PRAGMA synchronous = FULL");
}

void Database::close() {
    if (db_) {
        // sqlite3_close_v2 waits to free the connection until every outstanding Statement is
        // finalized, so a Statement that outlives close() still finalizes safely.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

// sqlite3_rekey re-encrypts the whole file under the new key; after that, the old key no longer
// opens it.
void Database::rekey(const std::string& newKey) {
    if (!db_)
        throw SqlError("database is not open");
    if (newKey.empty())
        throw SqlError("refusing an empty database key");
    if (sqlite3_rekey(db_, newKey.data(), static_cast<int>(newKey.size())) != SQLITE_OK)
        fail(db_, "rekey");
}

// Only the first statement in `sql` is compiled, and any text after it is ignored; scripts go
// through execScript. The length is passed, so `sql` need not end in a NUL.
Statement Database::prepare(std::string_view sql) {
    if (!db_)
        throw SqlError("database is not open");
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK)
        fail(db_, std::string("prepare: ") + std::string(sql));
    return Statement(db_, stmt);
}

int Database::exec(std::string_view sql, const std::vector<SqlValue>& values) {
    Statement st = prepare(sql);
    st.bindAll(values);
    return st.run();
}

// sqlite3_exec stops at the first failing statement. Statements already run stay done unless the
// caller has a transaction open. This error does not set the busy flag.
void Database::execScript(const std::string& sql) {
    if (!db_)
        throw SqlError("database is not open");
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "script failed";
        sqlite3_free(err);
        throw SqlError(msg);
    }
}

// Only the first row is read. A row whose first column is NULL gives a Null SqlValue, not nullopt.
std::optional<SqlValue> Database::scalar(std::string_view sql,
                                         const std::vector<SqlValue>& values) {
    Statement st = prepare(sql);
    st.bindAll(values);
    if (!st.step())
        return std::nullopt;
    return st.value(0);
}

std::int64_t Database::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(db_);
}

// = uses binary collation here, so the match is case-sensitive, and views and indexes with that
// name do not count.
bool Database::tableExists(const std::string& table) {
    return scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {table})
        .has_value();
}

std::vector<std::string> Database::columns(const std::string& table) {
    std::vector<std::string> out;
    Statement st = prepare("PRAGMA table_info(" + checkedIdentifier(table) + ")");
    while (st.step())
        out.push_back(st.getText(1));
    return out;
}

// In LIKE, "_" matches any one character and ASCII case is ignored, so any name of seven or more
// characters that starts with "sqlite", in any case, is left out.
std::vector<std::string> Database::tableNames() {
    std::vector<std::string> out;
    Statement st =
        prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                "ORDER BY name");
    while (st.step())
        out.push_back(st.getText(0));
    return out;
}

// IMMEDIATE takes the write lock at once, so a conflict shows here, after the busy wait, rather
// than at a later write. A second Transaction on the same connection fails, because SQLite does
// not nest BEGIN.
Transaction::Transaction(Database& db) : db_(db) {
    db_.exec("BEGIN IMMEDIATE");
}

// A failure to roll back is swallowed, since an exception leaving a destructor during unwinding
// would end the program.
Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

// done_ is set only after COMMIT succeeds; if COMMIT throws, the destructor still rolls back.
void Transaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
}

// "Trainees" and "P_5" pass. "5P" fails because it starts with a digit, "a-b" fails on the hyphen,
// and any name longer than 64 characters fails.
std::string checkedIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 64)
        throw SqlError("invalid identifier");
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                        (i > 0 && c >= '0' && c <= '9');
        if (!ok)
            throw SqlError("invalid identifier: " + std::string(name));
    }
    return std::string(name);
}

} // namespace quorvel::store
