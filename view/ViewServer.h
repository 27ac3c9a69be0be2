// The browser view's web server (GNU libmicrohttpd with GnuTLS, HTTPS only): the log-in and log-out
// forms, the pages and their scripts from the assets folder, the state and chart as JSON and as a
// stream of server-sent events once a second. Nothing it serves changes the station: the only
// requests that are not reads are the log-in and log-out of the view's own sessions.
#pragma once

#include "view/Sessions.h"
#include "view/SiteAccounts.h"
#include "view/ViewFeed.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace quorvel::view {

struct Peer {
    std::string name;
    std::string address; // https://host[:port]/
};

struct ServerSettings {
    // The port, or an IPv4 address and port ("127.0.0.1:8443"); TLS is always on.
    std::string listen = "8443";
    // PEM file with the private key and the certificate (and its chain, if any).
    std::filesystem::path certificate;
    std::filesystem::path assets;
    std::string chamber;
    std::vector<Peer> peers;
    // The page's texts in the site's language (PageTexts::json), for the pages without a session.
    std::string textsJson = "{}";
    SessionLimits sessions;
    // Connections at once (a thread each; every open page holds one for its stream).
    int connections = 120;
};

class ViewServer {
public:
    ViewServer(ServerSettings settings, ViewFeed& feed, SiteAccounts& accounts, const Clock& clock);
    ~ViewServer();
    ViewServer(const ViewServer&) = delete;
    ViewServer& operator=(const ViewServer&) = delete;

    bool start(std::string& error);
    void stop();

    // The request handler's entry (the library calls it through a plain function). `form` is
    // the body of a POST gathered so far.
    int handle(MHD_Connection* conn, const std::string& method, const std::string& uri,
               const std::string& form);

    // What a stream of server-sent events needs between the library's calls.
    struct Stream;
    long readStream(Stream& s, char* buffer, std::size_t max);

private:
    int serveAsset(MHD_Connection* conn, const std::string& name);
    int login(MHD_Connection* conn, const std::string& form);
    int logout(MHD_Connection* conn);
    int stream(MHD_Connection* conn, const SessionInfo& session, const std::string& token);
    std::optional<SessionInfo> session(MHD_Connection* conn, std::string& token);

    ServerSettings settings_;
    ViewFeed& feed_;
    SiteAccounts& accounts_;
    Sessions sessions_;
    LoginLimiter byAddress_;
    LoginLimiter byName_;
    std::string pem_;
    MHD_Daemon* daemon_ = nullptr;
};

// The headers every answer carries (TLS only, no framing, no sniffing, no caching, the strict
// content security policy).
const char* SecurityHeaders();

} // namespace quorvel::view
