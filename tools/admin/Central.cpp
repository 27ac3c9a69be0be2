// quorvel-admin central: the hospital's central database (schema, chambers' and reporting roles)
// and a site joining it. Passwords come from files readable by their owner only, never from the
// command line, and are never printed.
#include "app/SiteStartup.h"
#include "central/CentralPusher.h"
#include "central/CentralSchema.h"
#include "central/PgConnection.h"
#include "central/SiteHistory.h"
#include "common/SiteLock.h"
#include "store/CentralOutbox.h"
#include "store/DataModules.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

int centralUsage() {
    std::cerr
        << "usage: quorvel-admin central init ADMIN-CONNINFO\n"
           "       quorvel-admin central upgrade ADMIN-CONNINFO\n"
           "           make the central schema, or bring it to this program's step (the\n"
           "           administrator's password from libpq's passfile or a local socket)\n"
           "       quorvel-admin central add-chamber ADMIN-CONNINFO SERIAL --password-file FILE\n"
           "       quorvel-admin central add-reader ADMIN-CONNINFO ROLE --password-file FILE\n"
           "           a chamber's role (its own rows only) or a reporting role (reads only)\n"
           "       quorvel-admin central join SITE CONNINFO SERIAL --password-file FILE\n"
           "           send the site's records to the central database as chamber SERIAL\n"
           "       quorvel-admin central status SITE\n"
           "FILE holds the password on its first line and must be readable by its owner only.\n";
    return 2;
}

// The first line of an owner-only file.
std::optional<std::string> readPasswordFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::cerr << "quorvel-admin: the password file " << path << " cannot be read\n";
        return std::nullopt;
    }
    if ((st.st_mode & 077) != 0) {
        std::cerr << "quorvel-admin: the password file " << path
                  << " is readable by others; make it 0600 first\n";
        return std::nullopt;
    }
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line.empty()) {
        std::cerr << "quorvel-admin: the password file " << path << " holds no password\n";
        return std::nullopt;
    }
    if (line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> passwordOption(const std::vector<std::string>& rest) {
    if (rest.size() != 2 || rest[0] != "--password-file") {
        std::cerr << "quorvel-admin: give the password with --password-file FILE (never on the "
                     "command line)\n";
        return std::nullopt;
    }
    return readPasswordFile(rest[1]);
}

int status(const std::string& site) {
    store::TDataModules dm(site);
    const SiteStartupResult r = OpenSiteReadOnly(site, dm);
    if (!r.ok()) {
        std::cerr << "quorvel-admin: cannot open the site " << site << ": " << r.message << "\n";
        return 1;
    }
    const auto link = central::LoadCentralLink(site);
    const central::CentralLinkState s = central::ReadCentralLinkState(dm.db());
    if (!link || !s.joined) {
        std::cout << "The site sends no records to a central database.\n";
        return 0;
    }
    std::cout << "Chamber " << link->chamber << ": " << s.waiting << " waiting";
    if (!s.lastError.empty())
        std::cout << "; the oldest failed " << s.attempts << " times, last: " << s.lastError;
    std::cout << "\n";
    return 0;
}

int join(const std::string& site, const std::string& conninfo, const std::string& serial,
         const std::vector<std::string>& rest) {
    const auto password = passwordOption(rest);
    if (!password)
        return 2;
    SiteLock lock;
    if (!lock.acquire(site, "quorvel-admin central join")) {
        std::cerr << "quorvel-admin: " << lock.problem() << "\n";
        return 1;
    }
    store::TDataModules dm(site);
    SystemClock clock;
    const SiteStartupResult r = OpenSite(site, dm, clock);
    if (!r.ok()) {
        std::cerr << "quorvel-admin: cannot open the site " << site << ": " << r.message << "\n";
        return 1;
    }
    // The first join sends what the site kept before too; joining again queues nothing twice.
    const bool first = !store::HasCentralOutbox(dm.db());
    central::SaveCentralLink(site, {conninfo, serial, *password}, dm.db());
    std::cout << "The site " << site << " sends its records as chamber " << serial << "\n";
    if (first) {
        const central::QueuedHistory q = central::QueueSiteHistory(site, dm.db());
        std::cout << "Queued what it kept before: " << q.runs << " run(s), " << q.patients
                  << " patient(s), " << q.alarms << " alarm(s), " << q.auditRows
                  << " audit trail row(s)\n";
    }
    try {
        central::PgConnection c(conninfo, *password);
        std::cout << "The central database answers.\n";
    } catch (const central::PgError& e) {
        std::cerr << "quorvel-admin: the central database does not answer yet (" << e.what()
                  << "); the records wait in the site's outbox\n";
    }
    return 0;
}

} // namespace

int CentralSubcommand(const std::vector<std::string>& args) {
    if (args.size() < 2)
        return centralUsage();
    const std::string& what = args[0];
    try {
        if (what == "status" && args.size() == 2)
            return status(args[1]);
        if (what == "join" && args.size() >= 4)
            return join(args[1], args[2], args[3],
                        std::vector<std::string>(args.begin() + 4, args.end()));
        if (what == "init" || what == "upgrade") {
            if (args.size() != 2)
                return centralUsage();
            central::PgConnection c(args[1], std::string());
            const int before = central::CentralSchemaVersion(c);
            if (what == "init" && before != 0) {
                std::cerr << "quorvel-admin: the database already holds the central schema (step "
                          << before << "); use upgrade\n";
                return 1;
            }
            if (what == "upgrade" && before == 0) {
                std::cerr << "quorvel-admin: the database holds no central schema; use init\n";
                return 1;
            }
            const int steps = central::UpgradeCentralSchema(c);
            std::cout << "The central schema is at step " << central::CentralSchemaVersion(c)
                      << " (" << steps << " step(s) run)\n";
            return 0;
        }
        if ((what == "add-chamber" || what == "add-reader") && args.size() >= 3) {
            const auto password =
                passwordOption(std::vector<std::string>(args.begin() + 3, args.end()));
            if (!password)
                return 2;
            central::PgConnection c(args[1], std::string());
            if (what == "add-chamber") {
                const std::string role = central::AddChamber(c, args[2], *password);
                std::cout << "Chamber " << args[2] << " logs in as " << role << "\n";
            } else {
                central::AddReader(c, args[2], *password);
                std::cout << "The reporting role " << args[2] << " reads every chamber's rows\n";
            }
            return 0;
        }
    } catch (const std::invalid_argument& e) {
        std::cerr << "quorvel-admin: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "quorvel-admin: " << e.what() << "\n";
        return 1;
    }
    return centralUsage();
}
