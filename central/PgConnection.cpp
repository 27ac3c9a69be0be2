/*
 * Wraps libpq: it checks a connection string before use and opens a connection whose dbname key
 * carries the whole checked string, with the password and keepalive settings passed as separate
 * keys. Statements run with text parameters, and every failed result becomes a PgError that says
 * whether the server was lost. PgResult shares ownership of a libpq result. PgTransaction sends
 * BEGIN when built and ROLLBACK when destroyed unless commit ran. exec and execScript throw when
 * no connection is held, so a moved-from or closed PgConnection fails with an error.
 */
#include "central/PgConnection.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

namespace quorvel::central {

namespace {

// libpq's message on one line (it breaks its hints over lines with tabs).
std::string trimmed(const char* text) {
    // Newline and tab become blanks, and a blank is kept only after a non-blank, so runs collapse
    // and leading blanks vanish; the loop after it strips the one trailing blank that can remain.
    // Example: "could not connect\n\tHINT:  x\n" becomes "could not connect HINT: x". A null text
    // gives an empty string.
    std::string s;
    for (const char* p = text ? text : ""; *p; ++p) {
        const char c = (*p == '\n' || *p == '\t') ? ' ' : *p;
        if (c != ' ' || (!s.empty() && s.back() != ' '))
            s += c;
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

// The shared_ptr's deleter is PQclear, so copies of a PgResult share one result and the last copy
// frees it. A default PgResult holds none and reports zero rows and zero columns.
PgResult::PgResult(pg_result* r) : r_(r, PQclear) {}
int PgResult::rows() const {
    return r_ ? PQntuples(r_.get()) : 0;
}
int PgResult::columns() const {
    return r_ ? PQnfields(r_.get()) : 0;
}
bool PgResult::isNull(int row, int col) const {
    return PQgetisnull(r_.get(), row, col) != 0;
}
// SQL NULL and an empty string both come back as an empty string; isNull tells them apart.
std::string PgResult::text(int row, int col) const {
    return isNull(row, col) ? std::string() : std::string(PQgetvalue(r_.get(), row, col));
}
// Parses the field's text in base 10 with no check. A NULL field, which libpq gives as an empty
// string, reads as 0.
long long PgResult::integer(int row, int col) const {
    return std::strtoll(PQgetvalue(r_.get(), row, col), nullptr, 10);
}

// PQconninfoParse accepts both the key=value and URI forms. It reports a syntax error through err,
// which libpq allocates, so the message is copied before PQfreemem frees it.
CheckedConninfo CheckConninfo(const std::string& conninfo) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
    if (!opts) {
        std::string why = err ? err : "unreadable connection string";
        PQfreemem(err);
        throw std::invalid_argument("central connection string: " + trimmed(why.c_str()));
    }
    CheckedConninfo out;
    std::string host, hostaddr, sslmode;
    bool password = false;
    // The parsed array lists every option libpq knows and ends at a null keyword; only options the
    // string set carry a value, so the others are skipped.
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (!o->val)
            continue;
        const std::string k = o->keyword;
        if (k == "password")
            password = true;
        else if (k == "host")
            host = o->val;
        else if (k == "hostaddr")
            hostaddr = o->val;
        else if (k == "sslmode")
            sslmode = o->val;
    }
    PQconninfoFree(opts);
    if (password)
        throw std::invalid_argument("the central connection string carries a password: keep it "
                                    "in the site's Secrets.ini or a 0600 passfile instead");
    // Every host of the list must be a socket folder for the link to stay on this machine.
    auto isSocketFolder = [](const std::string& h) { return !h.empty() && h.front() == '/'; };
    // A hostaddr always means a network link. Without one, an unset host falls back to PGHOST as
    // libpq itself would, and each comma-separated host is tested. "/run/postgresql" stays local,
    // while "/run/postgresql,localhost" or an empty element, as in "a,", makes the link a network
    // one. No host at all leaves it local.
    bool network = !hostaddr.empty();
    if (!network) {
        if (host.empty()) {
            const char* env = std::getenv("PGHOST");
            host = env ? env : "";
        }
        if (!host.empty()) {
            size_t start = 0;
            while (start <= host.size()) {
                const size_t comma = host.find(',', start);
                const std::string h = host.substr(
                    start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!isSocketFolder(h))
                    network = true;
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        }
    }
    out.overNetwork = network;
    out.conninfo = conninfo;
    // Only a network link is held to verify-full. An unset sslmode is appended as a key so libpq
    // uses it, and any other explicit mode is refused; a socket-only link keeps whatever sslmode
    // it names.
    if (network) {
        if (!sslmode.empty() && sslmode != "verify-full")
            throw std::invalid_argument("the central connection to a host must use "
                                        "sslmode=verify-full, not " +
                                        sslmode);
        if (sslmode.empty())
            out.conninfo += " sslmode=verify-full";
    }
    return out;
}

PgConnection::PgConnection(const std::string& conninfo, const std::string& password,
                           int connectTimeoutSeconds) {
    // Checked before connecting, so a string carrying a password or a weaker TLS mode throws
    // std::invalid_argument and no connection is tried.
    const CheckedConninfo checked = CheckConninfo(conninfo);
    const std::string timeout = std::to_string(connectTimeoutSeconds);
    // A server that goes silent on the network (not closed, just gone) is noticed within about
    // half a minute rather than never: the pusher's thread must come back to be stopped.
    const char* keys[] = {"dbname",           "password",         "connect_timeout",
                          "application_name", "keepalives_idle",  "keepalives_interval",
                          "keepalives_count", "tcp_user_timeout", nullptr};
    // A null password value leaves that key unset, so libpq falls back to its passfile or the
    // socket's peer check. With these settings a silent peer is probed after 10 s idle, then up to
    // 3 probes 5 s apart (10 + 3 × 5 = 25 s). tcp_user_timeout drops the link once sent data stays
    // unacknowledged for 30000 ms.
    const char* values[] = {checked.conninfo.c_str(),
                            password.empty() ? nullptr : password.c_str(),
                            timeout.c_str(),
                            "quorvel",
                            "10",
                            "5",
                            "3",
                            "30000",
                            nullptr};
    // expand_dbname: the first "dbname" is the whole connection string; the later keys add to it.
    conn_ = PQconnectdbParams(keys, values, 1);
    // conn_ is null only when libpq could not allocate. Otherwise close() finishes the failed
    // connection object before the throw, and the error is marked as lost so the work can be tried
    // again later.
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        // libpq's message names the server and the reason, never the password.
        const std::string why = conn_ ? trimmed(PQerrorMessage(conn_)) : "out of memory";
        close();
        throw PgError("central database not reached: " + why, "", true);
    }
}

// The moved-from object is left with no handle, so its destructor finishes nothing and its exec
// throws "not connected".
PgConnection::PgConnection(PgConnection&& other) noexcept : conn_(other.conn_) {
    other.conn_ = nullptr;
}

// Any connection this object held is finished before it takes over the other's.
PgConnection& PgConnection::operator=(PgConnection&& other) noexcept {
    if (this != &other) {
        close();
        conn_ = other.conn_;
        other.conn_ = nullptr;
    }
    return *this;
}

PgConnection::~PgConnection() {
    close();
}

bool PgConnection::isOpen() const {
    // libpq's status can leave CONNECTION_OK after a failed exchange, so an object that once
    // connected may report false here.
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

void PgConnection::close() {
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
}

std::string PgConnection::user() const {
    return conn_ ? PQuser(conn_) : "";
}

namespace {

// Throws for a result that is not a success; the message is the server's (no parameters in it).
void check(pg_conn* conn, PGresult* r) {
    // A null result is treated as a fatal error whose message comes from the connection instead.
    // Only COMMAND_OK and TUPLES_OK count as success, so an empty query or a COPY state also
    // throws.
    const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
        return;
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string sqlState = state ? state : "";
    const std::string why = trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn));
    // Class 08 is a connection failure; 57P01..03 the server shutting down or crashing; a
    // connection no longer OK lost its server whatever the result said.
    const bool lost = PQstatus(conn) != CONNECTION_OK || sqlState.rfind("08", 0) == 0 ||
                      sqlState.rfind("57P", 0) == 0;
    // The result is cleared here because the exception leaves the caller no PgResult to free it.
    if (r)
        PQclear(r);
    // Example: SQLSTATE 08006 or 57P01 gives a lost connection; 42501 gives lost = false, which
    // PgError::refused reports.
    throw PgError(why.empty() ? std::string("central database error") : why, sqlState, lost);
}

} // namespace

// Each parameter goes as text with its type left for the server to infer, and a null pointer
// stands for SQL NULL. Result format 0 asks for text results, which PgResult's readers assume. The
// pointers stay valid because params outlives the call.
PgResult PgConnection::exec(const std::string& sql, const std::vector<PgParam>& params) {
    if (!conn_)
        throw PgError("central database not connected", "", true);
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const PgParam& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
    // On failure check clears r and throws; on success ownership of r passes to the returned
    // PgResult.
    check(conn_, r);
    return PgResult(r);
}

void PgConnection::execScript(const std::string& sql) {
    if (!conn_)
        throw PgError("central database not connected", "", true);
    // PQexec, unlike PQexecParams, runs several semicolon-separated statements in one string; an
    // error stops the rest and is the result checked.
    PGresult* r = PQexec(conn_, sql.c_str());
    check(conn_, r);
    PQclear(r);
}

// BEGIN is sent at once; if it fails the constructor throws, so no object exists to roll back.
PgTransaction::PgTransaction(PgConnection& c) : c_(c) {
    c_.exec("BEGIN");
}

// ROLLBACK's failure is swallowed because a destructor must not throw.
PgTransaction::~PgTransaction() {
    if (!done_) {
        try {
            c_.exec("ROLLBACK");
        } catch (const PgError&) {
            // A lost connection rolled the transaction back itself.
        }
    }
}

// done_ is set only after COMMIT succeeds. If COMMIT throws, the destructor still sends ROLLBACK
// and swallows any error from it.
void PgTransaction::commit() {
    c_.exec("COMMIT");
    done_ = true;
}

// Every element is double-quoted, with a backslash before each quote and backslash, so commas,
// braces, blanks and the word NULL stay plain text. Example: a and b"c give {"a","b\"c"}, and no
// values give {}. The reservation counts two braces plus a comma and two quotes per value; only
// escapes go beyond it.
std::string PgArrayLiteral(const std::vector<std::string>& values) {
    std::string out = "{";
    size_t total = 2;
    for (const std::string& v : values)
        total += v.size() + 3;
    out.reserve(total);
    bool first = true;
    for (const std::string& v : values) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        for (char c : v) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

} // namespace quorvel::central
