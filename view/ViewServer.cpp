/*
 * Runs the view's HTTPS server on libmicrohttpd. The library calls dispatch for each request;
 * dispatch gathers a POST body of up to 2048 bytes in a per-request Request, then passes method,
 * URL and body to ViewServer::handle. handle routes log-in and log-out through the sessions and
 * two login limiters, serves the listed assets and the JSON API to a valid session cookie, and
 * opens event streams that readStream fills from the feed. Every answer goes through queue, which
 * adds the security headers.
 */
#include "view/ViewServer.h"

#include "common/DiagnosticLog.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <array>
#include <fstream>
#include <map>
#include <sstream>

namespace quorvel::view {

namespace {

constexpr const char* kCookie = "qv_session";
// Cap on a POST body in bytes; once a chunk would pass it, dispatch drops the rest and answers
// 413.
constexpr std::size_t kMaxFormBytes = 2048;
// TLS 1.2 and 1.3 only, the library's normal (strong) ciphers, the server's order.
constexpr const char* kTlsPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:%SERVER_PRECEDENCE";

// Content-Type of an asset, and whether it needs a session; a visitor without one is sent to the
// log-in page instead.
struct Asset {
    const char* type;
    bool needsSession;
};

// The files the server hands out; nothing else of the folder is reachable.
const std::map<std::string, Asset>& assets() {
    // Keys are URL paths without their leading slash, matched exactly, so a path with a further
    // slash or "../" finds nothing.
    static const std::map<std::string, Asset> a = {
        {"login.html", {"text/html; charset=utf-8", false}},
        {"login.js", {"text/javascript; charset=utf-8", false}},
        {"texts.js", {"text/javascript; charset=utf-8", false}},
        {"view.html", {"text/html; charset=utf-8", true}},
        {"view.js", {"text/javascript; charset=utf-8", false}},
        {"chambers.html", {"text/html; charset=utf-8", true}},
        {"chambers.js", {"text/javascript; charset=utf-8", false}},
        {"style.css", {"text/css; charset=utf-8", false}},
        {"uPlot.iife.min.js", {"text/javascript; charset=utf-8", false}},
        {"uPlot.min.css", {"text/css; charset=utf-8", false}},
    };
    return a;
}

const std::array<std::pair<const char*, const char*>, 9>& securityHeaders() {
    static const std::array<std::pair<const char*, const char*>, 9> h = {{
        {"Strict-Transport-Security", "max-age=31536000"},
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
         "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
        {"Permissions-Policy", "camera=(), microphone=(), geolocation=()"},
        {"Cache-Control", "no-store"},
    }};
    return h;
}

// Adds every security header, queues the response and releases this reference to it; the library
// keeps its own until the answer is sent.
int queue(MHD_Connection* conn, unsigned status, MHD_Response* response) {
    for (const auto& [name, value] : securityHeaders())
        MHD_add_response_header(response, name, value);
    const MHD_Result r = MHD_queue_response(conn, status, response);
    MHD_destroy_response(response);
    return r;
}

// MUST_COPY makes the library copy the body, so the caller's string may go away after this
// returns.
int sendText(MHD_Connection* conn, unsigned status, const char* type, const std::string& body) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, "Content-Type", type);
    return queue(conn, status, response);
}

int redirect(MHD_Connection* conn, const std::string& to, const std::string& cookie = {}) {
    // An empty 303 answer: the browser follows Location with a GET, so reloading the target page
    // does not post the form again.
    MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, "Location", to.c_str());
    if (!cookie.empty())
        MHD_add_response_header(response, "Set-Cookie", cookie.c_str());
    return queue(conn, MHD_HTTP_SEE_OTHER, response);
}

// With clear, Max-Age=0 makes the browser drop the cookie at once, as log-out does with an empty
// token.
std::string cookieValue(const std::string& token, bool clear) {
    std::string h =
        std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; Secure; SameSite=Strict";
    if (clear)
        h += "; Max-Age=0";
    return h;
}

// The client's IPv4 or IPv6 address as text; the zeroed buffer yields an empty string when the
// library gives none or the family is neither.
std::string remoteAddress(MHD_Connection* conn) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return "";
    std::array<char, INET6_ADDRSTRLEN> text{};
    const sockaddr* a = info->client_addr;
    if (a->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text.data(),
                    text.size());
    else if (a->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text.data(),
                    text.size());
    return text.data();
}

// One value of a form (application/x-www-form-urlencoded), decoded; nullopt when absent.
std::optional<std::string> formValue(const std::string& form, const std::string& name) {
    // Returns the first '&'-separated pair whose name matches exactly; the name is not decoded and
    // a pair without '=' is skipped. An empty form gives one empty pair, after which start passes
    // the size and the loop ends with nullopt.
    std::size_t start = 0;
    while (start <= form.size()) {
        std::size_t end = form.find('&', start);
        if (end == std::string::npos)
            end = form.size();
        const std::string pair = form.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name) {
            std::string value = pair.substr(eq + 1);
            // '+' becomes a space before percent-decoding, so an encoded plus survives: "a+b%2B"
            // decodes to "a b+".
            for (char& c : value) {
                if (c == '+')
                    c = ' ';
            }
            value.resize(MHD_http_unescape(value.data()));
            return value;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// The per-request state: a POST's body as it arrives.
struct Request {
    std::string body;
    bool tooLarge = false;
};

// The library calls this several times per request: first with *state null, where only the Request
// is made; then once per uploaded chunk; last with no upload data, when the answer is queued. A
// 2000-byte chunk followed by a 100-byte one sums to 2100, above 2048, so the answer is 413.
MHD_Result dispatch(void* cls, MHD_Connection* conn, const char* url, const char* method,
                    const char*, const char* uploadData, size_t* uploadSize, void** state) {
    auto* server = static_cast<ViewServer*>(cls);
    if (!*state) {
        *state = new Request();
        return MHD_YES;
    }
    auto* request = static_cast<Request*>(*state);
    // Each chunk is marked taken by zeroing *uploadSize, even when dropped, or the library would
    // offer it again.
    if (*uploadSize != 0) {
        if (request->body.size() + *uploadSize > kMaxFormBytes)
            request->tooLarge = true;
        else
            request->body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    if (request->tooLarge)
        return static_cast<MHD_Result>(sendText(conn, 413, "text/plain", "too large\n"));
    return static_cast<MHD_Result>(server->handle(conn, method, url, request->body));
}

// Runs when the library finishes a request, answered or not; the body is overwritten before being
// freed because a log-in form carries the password.
void completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    auto* request = static_cast<Request*>(*state);
    if (request) {
        std::fill(request->body.begin(), request->body.end(), '\0');
        delete request;
    }
    *state = nullptr;
}

// Longer messages are cut to 511 characters.
void logError(void*, const char* format, va_list args) {
    std::array<char, 512> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    LogDiagnostic(LogLevel::Warning, std::string("view: web server: ") + text.data());
}

} // namespace

// Owned by the stream's response: made in stream(), filled by readStream, deleted by freeStream
// when the library frees the response.
struct ViewServer::Stream {
    ViewServer* server = nullptr;
    SessionInfo session;
    std::string token;
    // The feed's sequence of the last update sent; an equal sequence from the feed means nothing
    // new.
    std::uint64_t sequence = 0;
    std::uint64_t generation = 0;
    std::size_t samples = 0;
    // Bytes still to hand out, starting with a retry field that has the browser reconnect after
    // 2000 ms if the stream drops.
    std::string pending = "retry: 2000\n\n";
    std::size_t sent = 0;
    // Set after the ended event, so the stream closes once that event has been sent whole.
    bool ending = false;
};

namespace {

ssize_t readStreamEntry(void* cls, uint64_t, char* buffer, size_t max) {
    auto* s = static_cast<ViewServer::Stream*>(cls);
    return s->server->readStream(*s, buffer, max);
}

void freeStream(void* cls) {
    delete static_cast<ViewServer::Stream*>(cls);
}

} // namespace

// settings_ is declared first, so it is moved in before sessions_ reads its limits.
ViewServer::ViewServer(ServerSettings settings, ViewFeed& feed, SiteAccounts& accounts,
                       const Clock& clock)
    : settings_(std::move(settings)), feed_(feed), accounts_(accounts),
      sessions_(settings_.sessions, clock), byAddress_({}, clock),
      byName_({5, 10 * 60 * 1000, 30 * 1000, 4096}, clock) {}

ViewServer::~ViewServer() {
    stop();
}

// The same PEM text is given to the library as both key and certificate, so it must hold a private
// key block and a certificate block.
bool ViewServer::start(std::string& error) {
    std::ifstream in(settings_.certificate, std::ios::binary);
    std::ostringstream pem;
    pem << in.rdbuf();
    pem_ = pem.str();
    if (!in || pem_.find("PRIVATE KEY-----") == std::string::npos ||
        pem_.find("BEGIN CERTIFICATE-----") == std::string::npos) {
        error = "the certificate file " + settings_.certificate.string() +
                " cannot be read or lacks the key or the certificate";
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // A bare port keeps the zeroed address, listening on every IPv4 interface; otherwise the part
    // before the last colon must parse as IPv4.
    std::string port = settings_.listen;
    if (const auto colon = settings_.listen.rfind(':'); colon != std::string::npos) {
        port = settings_.listen.substr(colon + 1);
        if (::inet_pton(AF_INET, settings_.listen.substr(0, colon).c_str(), &address.sin_addr) !=
            1) {
            error = "the address " + settings_.listen + " is not an IPv4 address and port";
            return false;
        }
    }
    // atoi gives 0 when there are no leading digits, so "abc" fails the range check while "8443"
    // gives 8443.
    const int portNumber = std::atoi(port.c_str());
    if (portNumber < 1 || portNumber > 65535) {
        error = "the port " + port + " is not a port number";
        return false;
    }
    // The daemon below runs a thread per connection, so a stream blocked in readStream holds only
    // its own thread; one client address may hold up to 64 connections.
    address.sin_port = htons(static_cast<std::uint16_t>(portNumber));
    // The key and the certificate (chain) both come from the one PEM file.
    daemon_ = MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_TLS |
            MHD_USE_ERROR_LOG,
        static_cast<std::uint16_t>(portNumber), nullptr, nullptr, &dispatch, this,
        MHD_OPTION_EXTERNAL_LOGGER, &logError, nullptr, MHD_OPTION_SOCK_ADDR, &address,
        MHD_OPTION_HTTPS_MEM_KEY, pem_.c_str(), MHD_OPTION_HTTPS_MEM_CERT, pem_.c_str(),
        MHD_OPTION_HTTPS_PRIORITIES, kTlsPriorities, MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(settings_.connections), MHD_OPTION_PER_IP_CONNECTION_LIMIT, 64U,
        MHD_OPTION_CONNECTION_TIMEOUT, 60U, MHD_OPTION_NOTIFY_COMPLETED, &completed, nullptr,
        MHD_OPTION_END);
    if (!daemon_) {
        error = "the web server does not start on " + settings_.listen +
                " (is the port free and the certificate valid?)";
        return false;
    }
    return true;
}

// The feed stops first so that waiting streams see stopped and end; daemon_ is then cleared,
// making a second call, as from the destructor, do nothing.
void ViewServer::stop() {
    feed_.stop();
    if (daemon_) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
}

// Only a cookie of exactly 64 characters is looked up; token receives it for the caller.
std::optional<SessionInfo> ViewServer::session(MHD_Connection* conn, std::string& token) {
    const char* value = MHD_lookup_connection_value(conn, MHD_COOKIE_KIND, kCookie);
    if (!value || std::string(value).size() != 64)
        return std::nullopt;
    token = value;
    return sessions_.touch(token);
}

// Log-in and log-out are the only POSTs; any other method except GET and HEAD gets 405.
int ViewServer::handle(MHD_Connection* conn, const std::string& method, const std::string& uri,
                       const std::string& form) {
    if (method == "POST" && uri == "/login")
        return login(conn, form);
    if (method == "POST" && uri == "/logout")
        return logout(conn);
    if (method != "GET" && method != "HEAD")
        return sendText(conn, 405, "text/plain", "not allowed\n");
    std::string token;
    const std::optional<SessionInfo> s = session(conn, token);
    if (uri == "/")
        return redirect(conn, s ? "/view.html" : "/login.html");
    // Given without a session, since the pages without one need the texts.
    if (uri == "/api/texts")
        return sendText(conn, 200, "application/json", settings_.textsJson);
    if (uri.starts_with("/api/")) {
        if (!s)
            return sendText(conn, 401, "application/json", "{\"error\":\"log in\"}");
        if (uri == "/api/state")
            return sendText(conn, 200, "application/json", feed_.state(s->patientData));
        if (uri == "/api/chart")
            return sendText(conn, 200, "application/json", feed_.chart());
        if (uri == "/api/events")
            return stream(conn, *s, token);
        if (uri == "/api/chambers") {
            // Names and addresses pass through JsonString so their quotes cannot break the JSON;
            // with no peers the list is [].
            std::string body = "{\"chamber\":" + JsonString(settings_.chamber) + ",\"peers\":[";
            for (std::size_t i = 0; i < settings_.peers.size(); ++i) {
                body += std::string(i ? "," : "") +
                        "{\"name\":" + JsonString(settings_.peers[i].name) +
                        ",\"address\":" + JsonString(settings_.peers[i].address) + '}';
            }
            body += "]}";
            return sendText(conn, 200, "application/json", body);
        }
        return sendText(conn, 404, "application/json", "{\"error\":\"not found\"}");
    }
    const std::string name = uri.substr(1);
    const auto it = assets().find(name);
    if (it == assets().end())
        return sendText(conn, 404, "text/plain", "not found\n");
    if (it->second.needsSession && !s)
        return redirect(conn, "/login.html");
    return serveAsset(conn, name);
}

// Reads the file anew on each request; at() finds the name because handle calls this only for a
// listed one.
int ViewServer::serveAsset(MHD_Connection* conn, const std::string& name) {
    std::ifstream in(settings_.assets / name, std::ios::binary);
    if (!in)
        return sendText(conn, 404, "text/plain", "not found\n");
    std::ostringstream body;
    body << in.rdbuf();
    return sendText(conn, 200, assets().at(name).type, body.str());
}

// Failures are counted per address and per user name; if either is over its limit, the log-in is
// refused with e=wait before the password is checked.
int ViewServer::login(MHD_Connection* conn, const std::string& form) {
    const std::string address = remoteAddress(conn);
    const std::optional<std::string> user = formValue(form, "user");
    std::optional<std::string> password = formValue(form, "password");
    if (!user || !password)
        return redirect(conn, "/login.html?e=refused");
    const std::string nameKey = "name:" + *user;
    if (byAddress_.waitMs(address) > 0 || byName_.waitMs(nameKey) > 0) {
        LogDiagnostic(LogLevel::Warning,
                      "view: log-in refused unchecked for " + address + ": too many failures");
        return redirect(conn, "/login.html?e=wait");
    }
    const LoginAnswer answer = accounts_.check(*user, *password);
    // The decoded password copy is overwritten right after the check.
    std::fill(password->begin(), password->end(), '\0');
    if (answer.check != LoginCheck::Accepted) {
        byAddress_.failed(address);
        byName_.failed(nameKey);
        LogDiagnostic(LogLevel::Warning,
                      "view: log-in refused for a client at " + address +
                          (answer.check == LoginCheck::NoRight ? " (no right)" : ""));
        return redirect(conn, answer.check == LoginCheck::NoRight ? "/login.html?e=right"
                                                                  : "/login.html?e=refused");
    }
    byAddress_.succeeded(address);
    byName_.succeeded(nameKey);
    const std::string token = sessions_.open(answer.session);
    LogDiagnostic(LogLevel::Info, "view: user " + std::to_string(answer.session.userId) +
                                      " logged in from " + address);
    return redirect(conn, "/view.html", cookieValue(token, false));
}

// Closes the session the cookie names, if any, and always replaces the cookie with an empty one
// that expires at once.
int ViewServer::logout(MHD_Connection* conn) {
    std::string token;
    if (session(conn, token))
        sessions_.close(token);
    return redirect(conn, "/login.html?e=out", cookieValue("", true));
}

// An unknown-length response read in blocks of up to 8192 bytes; the Stream belongs to the
// response from here on.
int ViewServer::stream(MHD_Connection* conn, const SessionInfo& session, const std::string& token) {
    auto* s = new Stream();
    s->server = this;
    s->session = session;
    s->token = token;
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 8192, &readStreamEntry, s, &freeStream);
    MHD_add_response_header(response, "Content-Type", "text/event-stream");
    return queue(conn, MHD_HTTP_OK, response);
}

// While all of pending has been taken, asks the feed for the next update and builds new text: an
// ended event if the session is gone, a comment line as keep-alive if the sequence is unchanged,
// else a chart event when the chart changed followed by a state event. A stopped feed ends the
// stream at once.
long ViewServer::readStream(Stream& s, char* buffer, std::size_t max) {
    while (s.sent >= s.pending.size()) {
        if (s.ending)
            return MHD_CONTENT_READER_END_OF_STREAM;
        s.pending.clear();
        s.sent = 0;
        const ViewFeed::Update u =
            feed_.next(s.sequence, s.generation, s.samples, s.session.patientData, 2000);
        if (u.stopped)
            return MHD_CONTENT_READER_END_OF_STREAM;
        // A session that ended (log-out, idle time or lifetime) ends its streams.
        if (!sessions_.touch(s.token)) {
            s.pending = "event: ended\ndata: {}\n\n";
            s.ending = true;
        } else if (u.sequence == s.sequence) {
            s.pending = ": keep-alive\n\n";
        } else {
            s.sequence = u.sequence;
            if (!u.chart.empty())
                s.pending += "event: chart\ndata: " + u.chart + "\n\n";
            s.pending += "event: state\ndata: " + u.state + "\n\n";
        }
    }
    // Hands out at most max bytes and keeps the rest for later calls: 10000 pending bytes with max
    // 8192 go out as 8192, then 1808.
    const std::size_t n = std::min(max, s.pending.size() - s.sent);
    std::copy_n(s.pending.data() + s.sent, n, buffer);
    s.sent += n;
    return static_cast<long>(n);
}

} // namespace quorvel::view
