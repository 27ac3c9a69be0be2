// A thin RAII layer over SQLCipher: one connection, prepared statements with bound parameters,
// transactions. No value ever becomes SQL text; callers bind it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel::store {

class SqlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    SqlError(const std::string& what, bool busy) : std::runtime_error(what), busy_(busy) {}
    // Another connection held the database longer than the wait allowed: the same work may
    // succeed later.
    bool busy() const { return busy_; }

private:
    bool busy_ = false;
};

// A bound or fetched value: NULL, integer, real or text.
struct SqlValue {
    enum class Kind { Null, Integer, Real, Text } kind = Kind::Null;
    std::int64_t i = 0;
    double r = 0;
    std::string s;

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(int v) : kind(Kind::Integer), i(v) {}
    SqlValue(std::int64_t v) : kind(Kind::Integer), i(v) {}
    SqlValue(bool v) : kind(Kind::Integer), i(v ? 1 : 0) {}
    SqlValue(double v) : kind(Kind::Real), r(v) {}
    SqlValue(const char* v) : kind(Kind::Text), s(v) {}
    SqlValue(std::string v) : kind(Kind::Text), s(std::move(v)) {}
    SqlValue(std::string_view v) : kind(Kind::Text), s(v) {}

    bool isNull() const { return kind == Kind::Null; }
    std::int64_t asInt() const;
    double asReal() const;
    std::string asText() const;
};

class Database;

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1 as in SQLite ("?" placeholders).
    Statement& bind(int index, const SqlValue& value);
    Statement& bindAll(const std::vector<SqlValue>& values);
    // Steps once: true while a row is available.
    bool step();
    // Runs to completion (for statements without rows); returns the rows changed.
    int run();
    void reset();

    int columnCount() const;
    std::string columnName(int col) const;
    SqlValue value(int col) const;
    bool isNull(int col) const;
    std::int64_t getInt(int col) const;
    double getReal(int col) const;
    std::string getText(int col) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
public:
    enum class Mode { OpenExisting, CreateIfMissing };

    Database() = default;
    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Opens (or creates, owner-only) an encrypted database file and checks that the key fits by
    // reading the schema. An empty key is refused: this SQLCipher writes such a file in clear.
    // Throws SqlError("file is encrypted or is not a database") on a wrong key or a bad file.
    void open(const std::string& path, const std::string& key, Mode mode = Mode::OpenExisting);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    const std::string& path() const { return path_; }

    // Changes the key of the open database. The only second key this wrapper allows: setting
    // another key with PRAGMA on a connection in use ruins the file in this SQLCipher.
    void rekey(const std::string& newKey);

    Statement prepare(std::string_view sql);
    // Runs one statement with bound values; returns the rows changed.
    int exec(std::string_view sql, const std::vector<SqlValue>& values = {});
    // Runs a script of statements without parameters (schema creation).
    void execScript(const std::string& sql);
    // The first column of the first row, or nullopt when there is no row.
    std::optional<SqlValue> scalar(std::string_view sql, const std::vector<SqlValue>& values = {});
    std::int64_t lastInsertRowId() const;

    bool tableExists(const std::string& table);
    // Column names of a table, as declared.
    std::vector<std::string> columns(const std::string& table);
    std::vector<std::string> tableNames();

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

// Commits when commit() is called; rolls back on destruction otherwise.
class Transaction {
public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Database& db_;
    bool done_ = false;
};

// Defined with the audit trail: a connection forgets its trail when it is destroyed.
void DetachAuditTrail(Database& db);

// A name (table or column) checked to be a plain identifier, so that it can stand in SQL text.
// Throws SqlError for anything else.
std::string checkedIdentifier(std::string_view name);

} // namespace quorvel::store
