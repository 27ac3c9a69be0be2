// A treatment record printed by quorvel-report through a real CUPS daemon: the test starts its
// own cupsd with a raw queue on socket://127.0.0.1:PORT and listens on that port as the printer.
#include "app/NewSite.h"
#include "app/SiteStartup.h"
#include "common/Clock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

std::string run(const std::string& command, int& exitCode) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    const int status = ::pclose(p);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Accepts one connection and keeps what arrives on it.
class PrinterPort {
public:
    PrinterPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 4);
        thread_ = std::thread([this] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[65536];
            ssize_t got;
            while ((got = ::read(c, buf, sizeof buf)) > 0)
                data_.append(buf, static_cast<size_t>(got));
            ::close(c);
            done_ = true;
        });
    }
    ~PrinterPort() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    bool waitForJob(std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        return done_;
    }
    const std::string& data() const { return data_; }

private:
    int fd_ = -1, port_ = 0;
    std::atomic<bool> done_{false};
    std::string data_;
    std::thread thread_;
};

class CupsDaemon {
public:
    CupsDaemon() {
        const std::string d = dir_.path();
        for (const char* sub : {"spool", "cache", "state", "log", "tmp"}) {
            const std::string p = d + "/" + sub;
            ::mkdir(p.c_str(), 0777);
            ::chmod(p.c_str(), 0777);
        }
        ::chmod(d.c_str(), 0755);
        socket_ = d + "/cups.sock";
        std::ofstream(d + "/cupsd.conf")
            << "Listen " << socket_
            << "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
               "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        std::ofstream(d + "/cups-files.conf")
            << "ServerRoot " << d << "\nRequestRoot " << d << "/spool\nCacheDir " << d
            << "/cache\nStateDir " << d << "/state\nTempDir " << d << "/tmp\nAccessLog " << d
            << "/log/access_log\nErrorLog " << d << "/log/error_log\nPageLog " << d
            << "/log/page_log\nSystemGroup root\n";
        if (::access("/usr/sbin/cupsd", X_OK) != 0 || ::geteuid() != 0) {
            why_ = "cupsd is not installed or needs root here";
            return;
        }
        const std::string conf = d + "/cupsd.conf", files = d + "/cups-files.conf";
        char* argv[] = {const_cast<char*>("/usr/sbin/cupsd"),
                        const_cast<char*>("-f"),
                        const_cast<char*>("-c"),
                        const_cast<char*>(conf.c_str()),
                        const_cast<char*>("-s"),
                        const_cast<char*>(files.c_str()),
                        nullptr};
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0) {
            pid_ = 0;
            why_ = "cupsd could not be started";
            return;
        }
        for (int i = 0; i < 100 && ::access(socket_.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(50ms);
        up_ = ::access(socket_.c_str(), F_OK) == 0;
        if (!up_)
            why_ = "cupsd did not open its socket";
    }
    ~CupsDaemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool up() const { return up_; }
    const std::string& why() const { return why_; }
    const std::string& socket() const { return socket_; }

private:
    test::TempDir dir_;
    std::string socket_, why_;
    pid_t pid_ = 0;
    bool up_ = false;
};

std::string reportTool() {
    return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() /
            "quorvel-report")
        .string();
}

} // namespace

TEST(CupsReport, RecordJobReachesThePrinterAndAnUnknownQueueIsRefused) {
    CupsDaemon cups;
    if (!cups.up())
        GTEST_SKIP() << "no CUPS daemon for this test: " << cups.why();
    PrinterPort port;
    int rc = -1;
    run("lpadmin -h " + cups.socket() +
            " -p records -E -v socket://127.0.0.1:" + std::to_string(port.port()),
        rc);
    ASSERT_EQ(rc, 0);

    test::TempDir dir;
    const std::string site = dir.file("site");
    CreateSite(site, {true});
    {
        ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
        store::TDataModules dm(site);
        ASSERT_TRUE(OpenSite(site, dm, clock).ok());
        dm.db().exec("INSERT INTO Runs (RunNumber, ExecutionTime, CreatorID, Profile_Name, "
                     "PrimaryGasSupply) VALUES (4, '2024-03-04 09:00:00', -1, 'HBO', 'N/A')");
        dm.db().exec("INSERT INTO PTGV VALUES (4, '09:00:00', 'COMP', '1.00')");
        dm.CloseDatabase();
    }
    const std::string env = "CUPS_SERVER='" + cups.socket() + "' QT_QPA_PLATFORM=offscreen ";
    const std::string out =
        run(env + "'" + reportTool() + "' record '" + site + "' 4 --printer records", rc);
    ASSERT_EQ(rc, 0) << out;
    ASSERT_TRUE(port.waitForJob()) << out;
    // Qt hands CUPS a PDF; a raw queue passes its bytes on unchanged.
    EXPECT_EQ(port.data().substr(0, 5), "%PDF-");
    EXPECT_GT(port.data().size(), 1000u);

    const std::string refused =
        run(env + "'" + reportTool() + "' record '" + site + "' 4 --printer nosuchqueue", rc);
    EXPECT_NE(rc, 0);
    EXPECT_NE(refused.find("does not exist"), std::string::npos) << refused;
}
