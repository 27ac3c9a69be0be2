// quorvel-admin: makes new installations, checks that an installation opens as the console
// opens it, checks the audit trail, and changes the database key. Nothing it prints contains a
// secret.
#include "app/ArchiveCommand.h"
#include "app/NewSite.h"
#include "app/SiteAudit.h"
#include "app/SiteStartup.h"
#include "common/Secrets.h"
#include "common/SiteLock.h"
#include "view/tls/Certificate.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace quorvel;

int ArchiveSubcommand(int argc, char** argv);                // Archive.cpp
int Tune(const std::vector<std::string>& args);              // Tune.cpp
int CentralSubcommand(const std::vector<std::string>& args); // Central.cpp

namespace {

// The same warning ends both init (for non-demo sites) and check (when the site's key is still the
// factory value), and it goes to standard error, so a script that reads standard output does not
// see it.
std::string FactoryKeyWarning(const std::string& dir) {
    return "quorvel-admin: WARNING: the database key of " + dir +
           " is still the factory value, which is also the service account's password and is "
           "the same on every installation. Change it now: quorvel-admin rekey " +
           dir + "\n";
}

int usage() {
    std::cerr
        << "usage: quorvel-admin init DIR [--demo]   make a new installation in DIR\n"
           "       quorvel-admin check DIR           open DIR as the console does and\n"
           "                                         count the rows of every table\n"
           "       quorvel-admin rekey DIR [--key-file FILE]\n"
           "                                         change the database key: the new key\n"
           "                                         is read from FILE, or else from\n"
           "                                         standard input (asked for twice on a\n"
           "                                         terminal); never from the command line\n"
           "       quorvel-admin verify DIR          check the audit trail's chain and\n"
           "                                         name the first row that does not match\n"
           "       quorvel-admin tune DIR [--board model|site] [--yes]\n"
           "                                         tune the valve controllers\n"
        << "       quorvel-admin central init|upgrade|add-chamber|add-reader|join|status ...\n"
           "                                         the hospital's central records\n"
        << app::ArchiveCommandUsage();
    // Exit status 2 marks a command line that was not understood; rekey uses the same status when
    // it refuses a key given as an argument.
    return 2;
}

// Reads a line from the terminal without showing it.
std::string askHidden(const char* prompt) {
    std::cerr << prompt << std::flush;
    termios old{};
    // When standard input is not a terminal, tcgetattr fails, so echo is never turned off and
    // nothing has to be restored afterwards.
    const bool tty = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        // Only ECHO is cleared, so the terminal stays line-buffered and getline still returns once
        // Enter is pressed.
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    // The old settings are put back before returning. The newline is written because the user's
    // Enter was not echoed, and without it the next prompt would share the line.
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::cerr << "\n";
    }
    return line;
}

int init(const std::string& dir, bool demo) {
    try {
        CreateSite(dir, NewSiteOptions{demo});
    } catch (const std::exception& e) {
        std::cerr << "quorvel-admin: " << e.what() << "\n";
        return 1;
    }
    std::cout << "Made a new " << (demo ? "demo " : "") << "installation in " << dir << "\n";
    // The browser view's key and certificate for this chamber (the hospital's may replace it).
    std::string error;
    const std::filesystem::path pem = std::filesystem::path(dir) / "ViewCertificate.pem";
    // A certificate failure is only reported, and init still returns 0 because the installation
    // itself exists.
    if (!view::MakeSelfSignedCertificate(pem, view::ThisMachine(), error))
        std::cerr << "quorvel-admin: the browser view's certificate: " << error << "\n";
    else
        std::cout << "Made the browser view's certificate " << pem.string() << "\n";
    if (!demo)
        std::cerr << FactoryKeyWarning(dir);
    return 0;
}

// Takes the site's lock for a command that writes the site; says who holds it when refused.
bool lockSite(SiteLock& lock, const std::string& dir, const char* command) {
    // The lock holder is named for the command, for example "quorvel-admin check", and that name
    // is what another process's refusal reports.
    if (lock.acquire(dir, std::string("quorvel-admin ") + command))
        return true;
    std::cerr << "quorvel-admin: " << lock.problem() << "\n";
    return false;
}

int check(const std::string& dir) {
    std::error_code ec;
    // The error_code overload keeps is_directory from throwing. A path it cannot stat counts as no
    // folder.
    if (!std::filesystem::is_directory(dir, ec)) {
        std::cerr << "quorvel-admin: there is no folder " << dir << "\n";
        return 1;
    }
    // Opening a site as the console does writes it (schema upkeep, settings written back).
    SiteLock lock;
    // The lock is taken before OpenSite because opening the site writes to it, as the comment
    // above says.
    if (!lockSite(lock, dir, "check"))
        return 1;
    store::TDataModules dm(dir);
    SystemClock clock;
    const SiteStartupResult r = OpenSite(dir, dm, clock);
    // NeedsRecovery is reported apart from the other failures because only that case can leave a
    // kept copy of the database and point the user to the console's recovery.
    if (r.status == SiteStartupResult::Status::NeedsRecovery) {
        std::cerr << "quorvel-admin: the site in " << dir << " cannot be opened (" << r.failedStep
                  << ": " << r.message << ").\n";
        if (!r.corruptCopy.empty())
            std::cerr << "A copy of the database was kept as " << r.corruptCopy << ".\n";
        std::cerr << "Start the console to recover it from a backup.\n";
        return 1;
    }
    if (!r.ok()) {
        std::cerr << "quorvel-admin: the site in " << dir << " failed at step " << r.failedStep
                  << ": " << r.message << "\n";
        return 1;
    }
    for (const auto& [table, rows] : TableRowCounts(dm.db())) {
        // "%-22s" pads the table name on the right to 22 columns, so a name like "Patients" is
        // followed by 14 spaces and then its row count.
        std::printf("%-22s %lld\n", table.c_str(), static_cast<long long>(rows));
    }
    // The factory-key warning comes after the counts and does not change the exit status, which
    // stays 0.
    if (IsFactoryDatabaseKey(r.secrets.databaseKey))
        std::cerr << FactoryKeyWarning(dir);
    return 0;
}

// Reads only: it may run beside a console that is treating a patient.
int verify(const std::string& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        std::cerr << "quorvel-admin: there is no folder " << dir << "\n";
        return 1;
    }
    // No SiteLock is taken here, unlike in check and rekey, so a running console holding the lock
    // does not stop this command.
    store::TDataModules dm(dir);
    const SiteStartupResult r = OpenSiteReadOnly(dir, dm);
    if (!r.ok()) {
        std::cerr << "quorvel-admin: cannot open the site " << dir << ": " << r.message << "\n";
        return 1;
    }
    const auto key = store::AuditKeyFromHex(r.secrets.auditKey);
    const store::AuditVerifyResult v =
        store::VerifyAuditTrail(dm.db(), key.value_or(std::string()), AuditMarkerPath(dir));
    // Recorded cuts are listed before the verdict. By themselves they still give status 0; only a
    // broken chain or a cut at the end gives 1.
    for (const auto& cut : v.recordedCuts)
        std::cout << "Row " << cut.seq << " (" << cut.localTime << "): " << cut.what << "\n";
    if (!v.chainIntact) {
        std::cout << "Audit trail BROKEN at row " << v.firstBadSeq << ": " << v.problem << "\n";
        return 1;
    }
    if (v.endCut) {
        std::cout << "Audit trail CUT: " << v.problem << "\n";
        return 1;
    }
    std::cout << "Audit trail intact: " << v.rows << " rows"
              << (v.recordedCuts.empty() ? "" : ", with the cuts above recorded in it") << "\n";
    return 0;
}

// The new key from a file (its first line) or from standard input; a terminal is asked twice.
std::optional<std::string> readNewKey(const std::string& keyFile) {
    std::string key;
    if (!keyFile.empty()) {
        std::ifstream in(keyFile);
        // Only the file's first line is used, so anything after it is ignored.
        if (!in || !std::getline(in, key)) {
            std::cerr << "quorvel-admin: the key file " << keyFile << " cannot be read\n";
            return std::nullopt;
        }
    } else if (::isatty(STDIN_FILENO)) {
        key = askHidden("New database key: ");
        if (askHidden("Once more: ") != key) {
            std::cerr << "quorvel-admin: the two entries differ; nothing was changed.\n";
            return std::nullopt;
        }
    } else if (!std::getline(std::cin, key)) {
        std::cerr << "quorvel-admin: no key on standard input; nothing was changed.\n";
        return std::nullopt;
    }
    // A line ending in CR LF leaves a trailing '\r' after getline. For example, "abc\r" becomes
    // "abc", so a key file saved with Windows line endings gives the intended key.
    if (!key.empty() && key.back() == '\r')
        key.pop_back();
    return key;
}

int rekey(const std::string& dir, const std::vector<std::string>& args) {
    std::string keyFile;
    // Only the exact pair "--key-file FILE" is accepted. Any other argument is refused before the
    // lock is taken or a key is read.
    if (args.size() == 2 && args[0] == "--key-file") {
        keyFile = args[1];
    } else if (!args.empty()) {
        std::cerr << "quorvel-admin: the new key is never taken from the command line (the "
                     "process list and the shell's history would show it): give it on standard "
                     "input or with --key-file FILE. Nothing was changed.\n";
        return 2;
    }
    SiteLock lock;
    // The lock is taken before the key is asked for, so a site held by another process is reported
    // before the user types anything.
    if (!lockSite(lock, dir, "rekey"))
        return 1;
    const auto newKey = readNewKey(keyFile);
    if (!newKey)
        return 1;
    const RekeyResult r = RekeySite(dir, *newKey);
    (r.ok ? std::cout : std::cerr) << (r.ok ? "" : "quorvel-admin: ") << r.message << "\n";
    return r.ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // central and tune are matched before the argc < 3 check. That lets "central" alone reach
    // CentralSubcommand with an empty list, while tune needs at least one more argument.
    if (argc >= 2 && std::strcmp(argv[1], "central") == 0)
        return CentralSubcommand(std::vector<std::string>(argv + 2, argv + argc));
    if (argc >= 3 && std::strcmp(argv[1], "tune") == 0)
        return Tune(std::vector<std::string>(argv + 2, argv + argc));
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    const std::string dir = argv[2];
    // init takes DIR and at most one more argument, which must be --demo. For example, "init DIR
    // --force" gives argc 4 with demo false, so it falls to usage.
    if (command == "init" && argc <= 4) {
        const bool demo = argc == 4 && std::strcmp(argv[3], "--demo") == 0;
        if (argc == 4 && !demo)
            return usage();
        return init(dir, demo);
    }
    if (command == "check" && argc == 3)
        return check(dir);
    if (command == "verify" && argc == 3)
        return verify(dir);
    if (command == "archive")
        return ArchiveSubcommand(argc - 2, argv + 2);
    if (command == "rekey")
        return rekey(dir, std::vector<std::string>(argv + 3, argv + argc));
    return usage();
}
