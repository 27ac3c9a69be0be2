// One connection to the central PostgreSQL database through libpq. Every value is a parameter
// of PQexecParams; SQL text is only ever the program's own. The password never appears in the
// connection string a caller gives: it comes from the site's secrets (or libpq's 0600 passfile)
// and is handed to libpq apart from it.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace quorvel::central {

class PgError : public std::runtime_error {
public:
    PgError(const std::string& what, std::string sqlState, bool connectionLost)
        : std::runtime_error(what), sqlState_(std::move(sqlState)),
          connectionLost_(connectionLost) {}
    const std::string& sqlState() const { return sqlState_; }
    // The server went away (or was never reached): the same work may succeed later.
    bool connectionLost() const { return connectionLost_; }
    // Refused for want of a right (row-level security or a missing grant).
    bool refused() const { return sqlState_ == "42501"; }

private:
    std::string sqlState_;
    bool connectionLost_ = false;
};

// A parameter: text or SQL NULL.
using PgParam = std::optional<std::string>;

class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* r);
    int rows() const;
    int columns() const;
    bool isNull(int row, int col) const;
    std::string text(int row, int col) const;
    long long integer(int row, int col) const;

private:
    std::shared_ptr<pg_result> r_;
};

// What the connection string says, checked: it carries no password, and a connection to a host
// (not a Unix socket folder) is made with sslmode=verify-full. Throws std::invalid_argument.
struct CheckedConninfo {
    std::string conninfo;
    bool overNetwork = false;
};
CheckedConninfo CheckConninfo(const std::string& conninfo);

class PgConnection {
public:
    PgConnection() = default;
    // Connects; `password` may be empty (libpq's passfile or a socket's peer check then serve).
    // Throws PgError (connectionLost) when the server cannot be reached or refuses the log-in.
    PgConnection(const std::string& conninfo, const std::string& password,
                 int connectTimeoutSeconds = 5);
    PgConnection(PgConnection&& other) noexcept;
    PgConnection& operator=(PgConnection&& other) noexcept;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;
    ~PgConnection();

    bool isOpen() const;
    // Runs one statement with its parameters (as text). Throws PgError.
    PgResult exec(const std::string& sql, const std::vector<PgParam>& params = {});
    // Runs statements without parameters (the schema's own SQL).
    void execScript(const std::string& sql);
    void close();
    // The role this connection logged in as.
    std::string user() const;

private:
    pg_conn* conn_ = nullptr;
};

// Rolls back on destruction unless committed.
class PgTransaction {
public:
    explicit PgTransaction(PgConnection& c);
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    ~PgTransaction();
    void commit();

private:
    PgConnection& c_;
    bool done_ = false;
};

// Quotes a value as one element of a PostgreSQL text array literal ("{...}"), for a parameter
// that carries a whole column to unnest().
std::string PgArrayLiteral(const std::vector<std::string>& values);

} // namespace quorvel::central
