/*
 * Builds a throwaway PostgreSQL cluster for one test and starts it. The constructor checks that
 * initdb and pg_ctl exist, writes the superuser's password to a file in the temporary folder, runs
 * initdb on a data folder there, deletes the password file and starts the server through pg_ctl.
 * Every program runs through runAs, which forks, appends the program's output to a log in that
 * folder and, when the process is root, drops to the "nobody" account first. The first step that
 * fails leaves its reason in why_ and up_ false, and the destructor stops the server only when up_
 * is set.
 */
#include "support/PostgresServer.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace quorvel::test {

namespace {

// Fixed install location; the constructor checks for both programs under it before anything else,
// and bin_ is set from it.
constexpr const char* kBin = "/usr/lib/postgresql/15/bin";

// Runs `args` and waits; under root as the unprivileged account `runAs`. The exit code, -1 when
// it could not run.
int runAs(const std::vector<std::string>& args, const passwd* account, const std::string& log) {
    // Everything the child needs is made before the fork: other threads of the test may hold the
    // allocator's lock at that moment.
    std::vector<char*> argv;
    // One extra slot for the null pointer that execv needs at the end of argv. The pointers point
    // into the strings of args, so args must stay alive until execv.
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Read in the parent, so the child touches no passwd data after the fork. Both are 0 when no
    // account is given, and then they are not used.
    const uid_t uid = account ? account->pw_uid : 0;
    const gid_t gid = account ? account->pw_gid : 0;
    const pid_t pid = ::fork();
    // A failed fork is reported like a program that could not run: -1.
    if (pid < 0)
        return -1;
    // Child: it sends stdout and stderr to the log, drops privileges and execs. It leaves only
    // through _exit, so the parent's atexit handlers and stdio buffers do not run a second time in
    // the child.
    if (pid == 0) {
        // O_APPEND lets initdb and every pg_ctl call add to the same file. O_CLOEXEC closes this
        // descriptor at exec, while the dup2 copies on 1 and 2 stay open. When the log cannot be
        // opened, the child keeps the parent's outputs.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        if (account) {
            // The order is required: supplementary groups and the group can only be changed while
            // still root, so setuid comes last. Any failure exits with 126 instead of running the
            // program.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Parent: waitpid is retried while it fails, so an interruption by a signal does not lose the
    // child's status.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A normal exit gives its own code, including 126 or 127 from the child's failures above.
    // Death by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The account the server programs run as. It is nullptr when the process is not root, so they run
// as the current user. Under root it is the "nobody" entry, or nullptr when that is missing, which
// the constructor turns into a reason to skip.
const passwd* unprivileged() {
    if (::geteuid() != 0)
        return nullptr;
    return ::getpwnam("nobody");
}

} // namespace

PostgresServer::PostgresServer() : bin_(kBin) {
    // A missing program ends setup with a reason in why_ and up_ left false, so tests can skip.
    if (!std::filesystem::exists(bin_ + "/initdb") || !std::filesystem::exists(bin_ + "/pg_ctl")) {
        why_ = std::string("PostgreSQL 15 is not installed (") + kBin + "/initdb)";
        return;
    }
    const passwd* account = unprivileged();
    // Under root, a null account would make runAs run the server without dropping privileges, so
    // setup stops here.
    if (::geteuid() == 0 && !account) {
        why_ = "running as root without a \"nobody\" account for the server";
        return;
    }
    // The server's account must reach the folder; the socket lives in it.
    ::chmod(dir_.path().c_str(), 0755);
    // initdb reads the password from this file through --pwfile. The file is removed once initdb
    // succeeds; on failure it stays until the folder itself is removed.
    const std::string pwfile = dir_.file("pw");
    { std::ofstream(pwfile) << superPassword() << "\n"; }
    // Under root, the folder and the password file go to the server's account, so initdb, running
    // as that account, can read the file and create the data folder.
    if (account) {
        (void)::chown(dir_.path().c_str(), account->pw_uid, account->pw_gid);
        (void)::chown(pwfile.c_str(), account->pw_uid, account->pw_gid);
    }
    const std::string log = dir_.file("initdb.log");
    // Local connections need scram-sha-256 and TCP is refused. --no-sync skips flushing to disk,
    // and the C locale with UTF8 gives the same collation and encoding on every machine.
    if (runAs({bin_ + "/initdb", "-D", dir_.file("data"), "-U", superuser(), "--pwfile", pwfile,
               "--auth-local=scram-sha-256", "--auth-host=reject", "-E", "UTF8", "--no-sync",
               "--locale=C"},
              account, log) != 0) {
        why_ = "initdb failed (see " + log + ")";
        return;
    }
    std::filesystem::remove(pwfile);
    // pgctl passes -w with a 30 second timeout, so start() returns only once the server accepts
    // connections or pg_ctl gives up.
    up_ = start();
    if (!up_)
        why_ = "the server did not start (see " + dir_.file("server.log") + ")";
}

// The destructor body runs before the members are destroyed, so the server is down before dir_
// removes the folder it lives in.
PostgresServer::~PostgresServer() {
    if (up_)
        stop("immediate");
}

// Every pg_ctl call shares the data folder, the server log, the wait with its 30 second bound and
// pg_ctl.log, and args are appended after these. It runs under the same account as initdb, which
// owns the data folder.
int PostgresServer::pgctl(const std::vector<std::string>& args) {
    std::vector<std::string> all = {
        bin_ + "/pg_ctl", "-D", dir_.file("data"), "-l", dir_.file("server.log"), "-w", "-t", "30"};
    all.insert(all.end(), args.begin(), args.end());
    return runAs(all, unprivileged(), dir_.file("pg_ctl.log"));
}

// An empty listen_addresses turns TCP off. -k puts the socket in the temporary folder, and 0777
// lets any local user reach it. fsync off and small limits keep a test server quick. All of it
// reaches the server as one string through pg_ctl -o.
bool PostgresServer::start() {
    const std::string options = "-c listen_addresses='' -k " + dir_.path() +
                                " -c unix_socket_permissions=0777 -c fsync=off "
                                "-c max_connections=40 -c shared_buffers=32MB";
    return pgctl({"-o", options, "start"}) == 0;
}

// mode goes to pg_ctl -m as given, e.g. "fast" or "immediate". The result is true only on exit
// code 0.
bool PostgresServer::stop(const std::string& mode) {
    return pgctl({"-m", mode, "stop"}) == 0;
}

// host is a folder, so libpq connects through the Unix socket in it. The port only picks the
// socket file's name, and the server runs on its default 5432.
std::string PostgresServer::conninfo(const std::string& user) const {
    return "host=" + dir_.path() + " port=5432 dbname=postgres user=" + user;
}

} // namespace quorvel::test
