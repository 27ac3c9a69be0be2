// quorvel-view: the chamber's run in a browser, read only. Attaches to the control's socket as a
// view client (the control refuses any command from it), checks log-ins against the site's
// users (its database opened read-only) and serves the page over HTTPS.
#include "app/SiteStartup.h"
#include "app/StationView.h"
#include "common/Clock.h"
#include "common/DiagnosticLog.h"
#include "common/FileSystem.h"
#include "common/SitePaths.h"
#include "remote/ControlClient.h"
#include "store/DataModules.h"
#include "tools/SiteOption.h"
#include "view/PageTexts.h"
#include "view/SiteAccounts.h"
#include "view/ViewFeed.h"
#include "view/ViewServer.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

using namespace quorvel;

namespace {

// Set by the signal handler and polled by followControl's loops; it is atomic because the handler
// writes it asynchronously.
std::atomic<bool> stopping{false};

// Only sets the flag. followControl notices it within about 100 ms, and main then stops the
// server.
void onSignal(int) {
    stopping = true;
}

struct Options {
    std::string site;
    std::string socket;
    std::string secrets;
    view::ServerSettings server;
};

// Printed after the parse error, with exit code 64.
const char* kUsage = "usage: quorvel-view --site DIR [--socket PATH] [--listen PORT|ADDR:PORT]\n"
                     "                    [--certificate PEM] [--assets DIR] [--name CHAMBER]\n"
                     "                    [--peer NAME=https://ADDRESS/]... [--idle-minutes N]\n"
                     "                    [--secrets FILE]\n";

// Every argument is a pair of name and value, so a lone trailing name is an error. Defaults are
// filled in only after the whole command line has been read.
std::optional<Options> parseArgs(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string v;
        if (i + 1 >= argc) {
            error = "missing value after " + a;
            return std::nullopt;
        }
        v = argv[++i];
        if (a == "--site") {
            o.site = v;
        } else if (a == "--socket") {
            o.socket = v;
        } else if (a == "--secrets") {
            o.secrets = v;
        } else if (a == "--listen") {
            o.server.listen = v;
        } else if (a == "--certificate") {
            o.server.certificate = v;
        } else if (a == "--assets") {
            o.server.assets = v;
        } else if (a == "--name") {
            o.server.chamber = v;
        } else if (a == "--peer") {
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0 || !v.substr(eq + 1).starts_with("https://")) {
                error = "--peer takes NAME=https://ADDRESS/";
                return std::nullopt;
            }
            o.server.peers.push_back({v.substr(0, eq), v.substr(eq + 1)});
        } else if (a == "--idle-minutes") {
            // Text that is not a number reads as 0 and is refused. For example, 30 minutes becomes
            // 30*60*1000 = 1,800,000 ms.
            const int m = std::atoi(v.c_str());
            if (m < 1 || m > 24 * 60) {
                error = "--idle-minutes must be from 1 to 1440";
                return std::nullopt;
            }
            o.server.sessions.idleMs = std::int64_t{m} * 60 * 1000;
        } else {
            error = "unknown argument " + a;
            return std::nullopt;
        }
    }
    if (!tools::ResolveSiteOption(o.site, error))
        return std::nullopt;
    if (o.socket.empty())
        o.socket = "/run/quorvel/control.socket";
    if (o.server.certificate.empty())
        o.server.certificate = std::filesystem::path(o.site) / "ViewCertificate.pem";
    if (o.server.assets.empty())
        o.server.assets = "/usr/share/quorvel/view";
    // systemd's LoadCredential= hands the site's secrets to the view's own user.
    if (o.secrets.empty()) {
        // Only when --secrets is not given, and only when the variable is set. Otherwise secrets
        // stays empty and the site's own secrets file is used.
        if (const char* dir = std::getenv("CREDENTIALS_DIRECTORY"))
            o.secrets = std::string(dir) + "/secrets";
    }
    return o;
}

// The site's files as they are, but its secrets from another file (a credential of the service):
// the view's user cannot read the site's own secrets file.
class SecretsElsewhere final : public FileSystem {
public:
    // from is the path of the site's own secrets file. Reads of exactly that path are served from
    // secretsPath instead.
    SecretsElsewhere(FileSystem& inner, std::string secretsPath, std::string from)
        : inner_(inner), secrets_(std::move(secretsPath)), from_(std::move(from)) {}
    std::unique_ptr<AppendFile> openAppend(const std::string& path, bool truncate) override {
        return inner_.openAppend(map(path), truncate);
    }
    // Every operation that would change a file or folder returns false, so nothing can write
    // through this file system. openAppend is still forwarded to the inner file system, with the
    // path mapped.
    bool replaceAtomically(const std::string&, std::string_view) override { return false; }
    std::optional<std::string> readAll(const std::string& path) const override {
        return inner_.readAll(map(path));
    }
    std::optional<std::string> readPrefix(const std::string& path, size_t maxBytes) const override {
        return inner_.readPrefix(map(path), maxBytes);
    }
    bool exists(const std::string& path) const override { return inner_.exists(map(path)); }
    bool isRegularFile(const std::string& path) const override {
        return inner_.isRegularFile(map(path));
    }
    // Folder queries and listings pass the path through unmapped; only the one file path is
    // redirected.
    bool isDirectory(const std::string& path) const override { return inner_.isDirectory(path); }
    bool createDirectories(const std::string&) override { return false; }
    bool removeFile(const std::string&) override { return false; }
    bool syncFolder(const std::string&) override { return false; }
    std::vector<std::string> list(const std::string& folder) const override {
        return inner_.list(folder);
    }

private:
    // Redirects only a path spelled exactly as from_; the same file reached by another spelling is
    // read from the site.
    std::string map(const std::string& path) const { return path == from_ ? secrets_ : path; }
    FileSystem& inner_;
    std::string secrets_;
    std::string from_;
};

// The service may start with the right to read the site's files (CAP_DAC_READ_SEARCH): its own
// user cannot. Once the database, the configuration and the certificate are open it gives up
// every capability for good, before it serves anyone.
bool dropCapabilities(std::string& error) {
    // EINVAL is tolerated, so a kernel that does not support ambient capabilities does not stop
    // the service.
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
        error = "cannot clear the ambient capabilities";
        return false;
    }
    // A zeroed data array clears the effective, permitted and inheritable sets of the calling
    // thread (pid 0 in the header).
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    if (::syscall(SYS_capset, &header, data.data()) != 0) {
        error = "cannot give up the capabilities";
        return false;
    }
    // After this, no exec can gain privileges again, for example through setuid or file
    // capabilities.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        error = "cannot forbid new privileges";
        return false;
    }
    return true;
}

// Follows the control: the view client's copy of the station's view, published once a second;
// reconnects every two seconds while the control is away.
void followControl(const std::string& socket, view::ViewFeed& feed, const Clock& clock) {
    // Published while the control is away and no synced copy remains, so the page shows an empty
    // station.
    app::StationView empty;
    // Starting as true means the first failure to connect is logged as a warning.
    bool wasConnected = true;
    while (!stopping) {
        // A fresh client on each attempt, in the view role.
        remote::ControlClient client({remote::ClientRole::View, 1000, 5000}, clock);
        // True on each new connection, so the first publish after attaching tells the page to
        // replace its chart. The handler sets it again on a chart plan, a cleared chart or a
        // session event.
        bool chartReplaced = true;
        client.setEventHandler([&](const app::ViewEvent& e) {
            if (std::holds_alternative<app::view::ChartPlan>(e) ||
                std::holds_alternative<app::view::ChartCleared>(e) ||
                std::holds_alternative<app::view::Session>(e))
                chartReplaced = true;
        });
        std::string error;
        if (client.connect(socket, error)) {
            std::int64_t nextPublishMs = 0;
            // The loop polls every 100 ms and ends when the connection closes. Nothing is
            // published until the client has synced.
            while (!stopping && client.poll(100)) {
                if (!client.synced())
                    continue;
                if (!wasConnected) {
                    LogDiagnostic(LogLevel::Info, "view: attached to the control");
                    wasConnected = true;
                }
                const std::int64_t now = clock.steadyMs();
                // At most one publish a second. nextPublishMs starts at 0, so the first synced
                // poll publishes at once; a publish at 5000 ms then waits until 6000 ms.
                if (now >= nextPublishMs) {
                    feed.publish(client.view(), true, chartReplaced);
                    chartReplaced = false;
                    nextPublishMs = now + 1000;
                }
            }
            // When connect itself fails, error already holds connect's reason.
            error = client.closeReason();
        }
        if (stopping)
            break;
        // A warning is logged only on the change from attached to absent, not on every retry.
        if (wasConnected) {
            std::string text = "view: no control on " + socket;
            text += ": ";
            text += error;
            LogDiagnostic(LogLevel::Warning, text);
        }
        wasConnected = false;
        // Marks the view as not connected, keeping the last synced copy if there is one.
        feed.publish(client.synced() ? client.view() : empty, false, false);
        // Twenty 100 ms sleeps give the two-second retry, with stopping checked between them.
        for (int i = 0; i < 20 && !stopping; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace

// Exit codes: 64 for usage, 66 when the site cannot be opened, 69 when the server fails to start,
// 71 when capabilities cannot be dropped, and 0 after a signal.
int main(int argc, char** argv) {
    std::string error;
    std::optional<Options> options = parseArgs(argc, argv, error);
    if (!options) {
        std::cerr << "quorvel-view: " << error << '\n' << kUsage;
        return 64;
    }
    SitePaths paths(options->site);
    // Built in every case, but used only when a secrets file was given.
    SecretsElsewhere files(realFileSystem(), options->secrets, paths.secretsFile());
    FileSystem& fs = options->secrets.empty() ? realFileSystem() : files;
    store::TDataModules dm(options->site);
    const SiteStartupResult site = OpenSiteReadOnly(options->site, dm, fs);
    if (!site.ok()) {
        std::cerr << "quorvel-view: cannot open the site " << options->site << ": " << site.message
                  << '\n';
        return 66;
    }
    if (options->server.chamber.empty())
        options->server.chamber = site.settings.sn;

    SystemClock clock;
    // A demo user is passed only for a demo site.
    view::SiteAccounts accounts(dm.db(), site.secrets.demoSite ? site.secrets.demoUser : "");
    const view::PageTexts texts(site.settings.currentLanguage);
    options->server.textsJson = texts.json();
    view::ViewFeed feed(options->server.chamber, &texts);
    feed.setInputs(site.settings.useTemperatureAI, site.settings.useOxygenAI);
    // An empty, unconnected view with the chart marked replaced, so the page has something to show
    // before the control attaches.
    feed.publish(app::StationView{}, false, true);
    view::ViewServer server(options->server, feed, accounts, clock);
    if (!server.start(error)) {
        std::cerr << "quorvel-view: " << error << '\n';
        return 69;
    }
    // Called after the site, its configuration and the certificate have been read and the server
    // has started, and before any signal handler is set or the control is followed.
    if (!dropCapabilities(error)) {
        std::cerr << "quorvel-view: " << error << '\n';
        return 71;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // With SIGPIPE ignored, a write to a closed connection returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    LogDiagnostic(LogLevel::Info, "view: serving " + options->server.chamber + " on port " +
                                      options->server.listen);
    // Blocks until SIGTERM or SIGINT; only then is the server stopped.
    followControl(options->socket, feed, clock);
    server.stop();
    return 0;
}
