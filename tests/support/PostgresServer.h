// A PostgreSQL server of the test's own: initdb in a temporary folder, listening only on a Unix
// socket in that folder, a superuser with a password (scram). The server refuses to run as
// root, so under root it runs as "nobody" and the folder is handed to that account. Tests skip
// with why() when the server's programs are not installed.
#pragma once

#include "support/TempDir.h"

#include <string>
#include <vector>

namespace quorvel::test {

class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool up() const { return up_; }
    const std::string& why() const { return why_; }

    // The connection string of a role (no password in it).
    std::string conninfo(const std::string& user) const;
    std::string superuser() const { return "quorvel_admin"; }
    std::string superPassword() const { return "admin-pw-1"; }
    const std::string& socketFolder() const { return dir_.path(); }

    // pg_ctl start / stop ("fast", "immediate"); true when it worked.
    bool start();
    bool stop(const std::string& mode = "fast");

private:
    int pgctl(const std::vector<std::string>& args);
    TempDir dir_;
    std::string bin_;
    bool up_ = false;
    std::string why_;
};

} // namespace quorvel::test
