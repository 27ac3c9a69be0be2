/*
 * Runs a private cupsd for tests, and a loopback TCP listener standing in for a raw printer.
 * PrinterPort binds a free port and, on a background thread, stores everything each connection
 * sends. CupsDaemon writes both configuration files into its TempDir, starts cupsd in the
 * foreground, waits for its socket and sets CUPS_SERVER. A test then adds a queue aimed at
 * PrinterPort::port() through addRawQueue, drives the CUPS tools with run, and waits for the jobs
 * to arrive at the port.
 */
#include "support/CupsDaemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

extern char** environ;

namespace quorvel::test {

using namespace std::chrono_literals;

// posix_spawnp searches PATH for args[0]; a program ended by a signal also gives -1.
int SpawnWait(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PrinterPort::PrinterPort() {
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 when no port could be had: the queue then cannot be set up and the test says so.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    // The thread starts only after the socket is listening, because loop() accepts on fd_ from its
    // first moment.
    thread_ = std::thread([this] { loop(); });
}

PrinterPort::~PrinterPort() {
    // stop_ is set before the socket is shut down, so loop() leaves instead of going back to
    // accept.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
}

std::vector<std::string> PrinterPort::jobs() {
    std::lock_guard<std::mutex> l(m_);
    // A copy is returned under the lock, so the caller can read it while the thread keeps
    // appending.
    return jobs_;
}

// Polls every 20 ms: true as soon as at least n connections have finished, false once the limit
// has passed.
bool PrinterPort::waitForJobs(size_t n, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (jobs().size() >= n)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void PrinterPort::loop() {
    while (!stop_) {
        const int c = ::accept(fd_, nullptr, nullptr);
        // accept fails once the destructor has shut the socket down, and that ends the thread.
        if (c < 0)
            return;
        std::string data;
        char buf[65536];
        ssize_t n;
        // A job is complete only when the sender closes the connection: read then returns 0, and
        // the whole byte stream becomes one entry.
        while ((n = ::read(c, buf, sizeof buf)) > 0)
            data.append(buf, static_cast<size_t>(n));
        ::close(c);
        std::lock_guard<std::mutex> l(m_);
        jobs_.push_back(data);
    }
}

CupsDaemon::CupsDaemon() {
    const std::string d = dir_.path();
    // chmod sets the full mode even where the umask narrowed what mkdir created.
    for (const char* sub : {"spool", "cache", "state", "log", "tmp"}) {
        const std::string p = d + "/" + sub;
        ::mkdir(p.c_str(), 0777);
        ::chmod(p.c_str(), 0777); // the backends run as the spooler's user
    }
    ::chmod(d.c_str(), 0755);
    socket_ = d + "/cups.sock";
    // cupsd.conf makes cupsd listen only on the local socket and allows every request.
    std::ofstream(d + "/cupsd.conf")
        << "Listen " << socket_
        << "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
           "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    // cups-files.conf keeps every path cupsd writes inside the temporary folder.
    std::ofstream(d + "/cups-files.conf")
        << "ServerRoot " << d << "\nRequestRoot " << d << "/spool\nCacheDir " << d
        << "/cache\nStateDir " << d << "/state\nTempDir " << d << "/tmp\nAccessLog " << d
        << "/log/access_log\nErrorLog " << d << "/log/error_log\nPageLog " << d
        << "/log/page_log\nSystemGroup root\n";
    // Each early return leaves up_ false with a reason in why_, which REQUIRE_CUPS turns into a
    // skipped test.
    if (::access("/usr/sbin/cupsd", X_OK) != 0) {
        why_ = "cupsd is not installed (Debian package cups)";
        return;
    }
    if (::geteuid() != 0) {
        why_ = "cupsd needs root to run its own instance here";
        return;
    }
    const std::string conf = d + "/cupsd.conf", files = d + "/cups-files.conf";
    // -f keeps cupsd in the foreground, so pid_ is the daemon itself and the destructor can stop
    // and reap it.
    char* argv[] = {const_cast<char*>("/usr/sbin/cupsd"),
                    const_cast<char*>("-f"),
                    const_cast<char*>("-c"),
                    const_cast<char*>(conf.c_str()),
                    const_cast<char*>("-s"),
                    const_cast<char*>(files.c_str()),
                    nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0) {
        why_ = "cupsd could not be started";
        pid_ = 0;
        return;
    }
    // Waits up to 100 × 50 ms, five seconds in all, for the socket file to appear.
    for (int i = 0; i < 100 && ::access(socket_.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(50ms);
    // pid_ is still set on this path, so the destructor still stops this cupsd.
    if (::access(socket_.c_str(), F_OK) != 0) {
        why_ = "cupsd did not open its socket";
        return;
    }
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    up_ = true;
}

CupsDaemon::~CupsDaemon() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    ::unsetenv("CUPS_SERVER");
}

bool CupsDaemon::addRawQueue(const std::string& name, int port) {
    return SpawnWait({"lpadmin", "-h", socket_, "-p", name, "-v",
                      "socket://127.0.0.1:" + std::to_string(port), "-E"}) == 0;
}

bool CupsDaemon::run(const std::vector<std::string>& args) {
    std::vector<std::string> a = args;
    // The socket option goes right after the program name, so {"cupsdisable", "ticket"} runs as
    // cupsdisable -h <socket> ticket; args must not be empty.
    a.insert(a.begin() + 1, {"-h", socket_});
    return SpawnWait(a) == 0;
}

} // namespace quorvel::test
