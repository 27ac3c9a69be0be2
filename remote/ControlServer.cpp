/*
 * Serves the station's control socket to consoles and view-only clients. `listen` checks the
 * socket folder, removes a socket file left by a dead control, binds, and records the file's
 * identity so the destructor can remove only that file. Each `poll` accepts new peers, filtering
 * them by credentials, then flushes and reads each client, runs the timers, and removes closed
 * clients. A client must send Hello; it then gets a Welcome and a snapshot of `view_`, followed by
 * every event passed to `broadcast`. Frames from attached consoles keep `consoleAttached_` set,
 * and `checkTimers` reports through `onConsole_` when all consoles stay silent for silenceMs.
 */
#include "remote/ControlServer.h"

#include "common/DiagnosticLog.h"
#include "remote/StationCodec.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace quorvel::remote {

namespace {

// A snapshot part stays well inside a frame even with the envelope around it.
constexpr std::size_t kSnapshotPartBytes = 128 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;
// Reads from one client in one poll step, so a chatty client cannot hold the loop.
constexpr int kReadsPerPoll = 16;

// The errno value is taken as an argument so it can be saved before later calls overwrite it, as
// clearStaleSocket does.
std::string errnoText(int err) {
    return std::strerror(err);
}

// Used only in log text; an envelope with no payload is named "nothing".
const char* payloadName(const pb::Envelope& envelope) {
    switch (envelope.payload_case()) {
    case pb::Envelope::kHello:
        return "Hello";
    case pb::Envelope::kWelcome:
        return "Welcome";
    case pb::Envelope::kRequest:
        return "Request";
    case pb::Envelope::kReply:
        return "Reply";
    case pb::Envelope::kViewEvent:
        return "ViewEvent";
    case pb::Envelope::kViewSnapshot:
        return "ViewSnapshot";
    case pb::Envelope::kHeartbeat:
        return "Heartbeat";
    case pb::Envelope::PAYLOAD_NOT_SET:
        break;
    }
    return "nothing";
}

// sun_path must hold the path and its NUL, so a path of exactly sizeof(sun_path) bytes is refused.
bool makeAddress(const std::filesystem::path& path, sockaddr_un& address, std::string& error) {
    const std::string& text = path.native();
    address = {};
    address.sun_family = AF_UNIX;
    if (text.empty() || text.size() >= sizeof(address.sun_path)) {
        error = "socket path too long: " + text;
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// The folder must be ours (or root's) and closed to other users' writes, or anyone could put
// their own socket where the consoles look for the control's.
bool checkFolder(const std::filesystem::path& folder, std::optional<gid_t> group,
                 std::string& error) {
    // lstat does not follow a symlink, so a link put at the folder path fails the S_ISDIR check
    // below.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = "cannot read the socket folder " + folder.native() + ": " + errnoText(errno);
            return false;
        }
        // mkdir's mode is reduced by the umask, so chmod then sets exactly 0750. A uid of -1
        // leaves the owner unchanged while the configured group is applied. Only the last folder
        // is created; a missing parent makes mkdir fail.
        if (::mkdir(folder.c_str(), 0750) != 0 || ::chmod(folder.c_str(), 0750) != 0 ||
            (group && ::chown(folder.c_str(), static_cast<uid_t>(-1), *group) != 0)) {
            error = "cannot make the socket folder " + folder.native() + ": " + errnoText(errno);
            return false;
        }
        // The folder is read again so the checks below apply to the one just made.
        if (::lstat(folder.c_str(), &st) != 0) {
            error = "cannot read the socket folder " + folder.native() + ": " + errnoText(errno);
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "the socket folder " + folder.native() + " is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        error = "the socket folder " + folder.native() + " belongs to another user";
        return false;
    }
    // Only write access for others is refused; the group may have write access.
    if ((st.st_mode & S_IWOTH) != 0) {
        error = "the socket folder " + folder.native() + " is writable by everyone";
        return false;
    }
    return true;
}

// A socket file left by a control that died is replaced; one a live control answers on, or a file
// of any other kind, is left alone.
bool clearStaleSocket(const std::filesystem::path& path, const sockaddr_un& address,
                      std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        error = "cannot read " + path.native() + ": " + errnoText(errno);
        return false;
    }
    if (!S_ISSOCK(st.st_mode)) {
        error = path.native() + " exists and is not a socket";
        return false;
    }
    // A blocking connect tells a live listener (success) apart from a socket file that nothing
    // listens on (ECONNREFUSED).
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        error = "socket: " + errnoText(errno);
        return false;
    }
    const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // errno is saved before close can change it.
    const int err = errno;
    ::close(probe);
    if (rc == 0) {
        error = "another control already listens on " + path.native();
        return false;
    }
    // Any other error leaves the file in place instead of risking the removal of a live control's
    // socket.
    if (err != ECONNREFUSED) {
        error = "cannot tell whether " + path.native() + " is in use: " + errnoText(err);
        return false;
    }
    // ENOENT is accepted because the file may already be gone.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove the stale socket " + path.native() + ": " + errnoText(errno);
        return false;
    }
    return true;
}

} // namespace

// One accepted peer: `who` is its uid and pid for log lines, `console` is set by its Hello, and
// `out` from `outStart` holds the bytes not yet written.
struct ControlServer::Client {
    enum class State { AwaitingHello, Attached, Closed };

    int fd = -1;
    std::string who;
    State state = State::AwaitingHello;
    bool console = false;
    // Its peer credentials allow a view only.
    bool viewOnly = false;
    std::int64_t lastHeardMs = 0;
    FrameDecoder decoder;
    std::string out;
    std::size_t outStart = 0;

    std::size_t unsent() const { return out.size() - outStart; }
};

ControlServer::ControlServer(ServerOptions options, const Clock& clock)
    : options_(std::move(options)), clock_(clock) {}

ControlServer::~ControlServer() {
    for (auto& c : clients_)
        if (c->fd >= 0)
            ::close(c->fd);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        // Only our own socket file: a control started after us may have replaced it already.
        struct stat st {};
        // The device and inode recorded in listen identify the socket file this server bound.
        if (::lstat(options_.socketPath.c_str(), &st) == 0 && st.st_dev == socketDev_ &&
            st.st_ino == socketIno_)
            ::unlink(options_.socketPath.c_str());
    }
}

bool ControlServer::listen(std::string& error) {
    sockaddr_un address{};
    if (!makeAddress(options_.socketPath, address, error) ||
        !checkFolder(options_.socketPath.parent_path(), options_.group, error) ||
        !clearStaleSocket(options_.socketPath, address, error))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "socket: " + errnoText(errno);
        return false;
    }
    // `step` names the first call that failed. No call runs between that failure and the message,
    // so errno still belongs to it.
    const char* step = nullptr;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        step = "bind";
    else if (::chmod(options_.socketPath.c_str(), 0660) != 0)
        step = "chmod";
    else if (options_.group &&
             ::chown(options_.socketPath.c_str(), static_cast<uid_t>(-1), *options_.group) != 0)
        step = "chown";
    else if (::listen(fd, 16) != 0)
        step = "listen";
    if (step) {
        error = std::string(step) + " " + options_.socketPath.native() + ": " + errnoText(errno);
        ::close(fd);
        return false;
    }
    // The socket file's device and inode are kept for the destructor's check.
    struct stat st {};
    if (::lstat(options_.socketPath.c_str(), &st) == 0) {
        socketDev_ = st.st_dev;
        socketIno_ = st.st_ino;
    }
    listenFd_ = fd;
    const std::int64_t now = clock_.steadyMs();
    nextHeartbeatMs_ = now + options_.heartbeatMs;
    // A control that starts gives the console the same time to attach as one that went away.
    lastConsoleHeardMs_ = now;
    // Counting a console as attached from the start means that, if none attaches within silenceMs,
    // checkTimers reports the loss once through onConsole_(false, ...).
    consoleAttached_ = true;
    LogDiagnostic(LogLevel::Info, "control: listening on " + options_.socketPath.native());
    return true;
}

// Counts only clients that completed their Hello, not those still waiting or already closed.
std::size_t ControlServer::attachedClients() const {
    return static_cast<std::size_t>(std::count_if(clients_.begin(), clients_.end(), [](auto& c) {
        return c->state == Client::State::Attached;
    }));
}

void ControlServer::poll(int timeoutMs) {
    if (listenFd_ < 0)
        return;
    // Never sleep past a heartbeat or a silence that falls due.
    const std::int64_t now = clock_.steadyMs();
    std::int64_t due = nextHeartbeatMs_;
    if (consoleAttached_)
        due = std::min(due, lastConsoleHeardMs_ + options_.silenceMs);
    for (const auto& c : clients_)
        due = std::min(due, c->lastHeardMs + options_.silenceMs);
    // Example: next heartbeat at 2000, one client last heard at 0 with silenceMs 5000, now 1200,
    // timeoutMs 3000: due is min(2000, 5000) = 2000, so poll waits 800 ms.
    const int waitMs =
        static_cast<int>(std::clamp<std::int64_t>(due - now, 0, std::max(timeoutMs, 0)));

    // fds[0] is the listener and fds[i + 1] is clients_[i]; this pairing holds because clients are
    // only appended until erase_if runs at the end.
    std::vector<pollfd> fds;
    fds.reserve(clients_.size() + 1);
    fds.push_back({listenFd_, POLLIN, 0});
    for (const auto& c : clients_) {
        short events = POLLIN;
        if (c->unsent() > 0)
            events |= POLLOUT;
        fds.push_back({c->fd, events, 0});
    }
    const int ready = ::poll(fds.data(), fds.size(), waitMs);
    if (ready > 0) {
        // Only the clients polled: those accepted below wait for the next step.
        const std::size_t polled = clients_.size();
        if ((fds[0].revents & POLLIN) != 0)
            acceptClients();
        for (std::size_t i = 0; i < polled; ++i) {
            Client& c = *clients_[i];
            const short revents = fds[i + 1].revents;
            if ((revents & POLLOUT) != 0)
                flush(c);
            if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                readFrom(c);
        }
    }
    // Timers run every step, including when poll timed out with nothing ready.
    checkTimers();
    // Closed clients are removed only here, after every loop over clients_ has finished.
    std::erase_if(clients_, [](const auto& c) { return c->state == Client::State::Closed; });
}

void ControlServer::acceptClients() {
    for (;;) {
        // The listener is non-blocking, so the loop accepts until the queue is empty (EAGAIN).
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                LogDiagnostic(LogLevel::Warning, "control: accept: " + errnoText(errno));
            return;
        }
        std::string who;
        bool viewOnly = false;
        if (!peerAllowed(fd, who, viewOnly)) {
            LogDiagnostic(LogLevel::Warning, "control: refused a client of " + who);
            ::close(fd);
            continue;
        }
        // Closed clients that wait for removal at the end of the step do not count toward
        // maxClients.
        const auto live = std::count_if(clients_.begin(), clients_.end(),
                                        [](auto& c) { return c->state != Client::State::Closed; });
        if (static_cast<std::size_t>(live) >= options_.maxClients) {
            LogDiagnostic(LogLevel::Warning,
                          "control: refused a client of " + who + ": too many clients");
            ::close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->who = who;
        client->viewOnly = viewOnly;
        // A new client gets silenceMs to send its Hello before checkTimers closes it.
        client->lastHeardMs = clock_.steadyMs();
        clients_.push_back(std::move(client));
        LogDiagnostic(LogLevel::Info, "control: client " + who + " connected");
    }
}

namespace {

// The peer's groups: its own, the process's supplementary groups, and, through the group
// database, its user's.
std::vector<gid_t> peerGroups(int fd, const ucred& cred) {
    // The peer's primary gid always comes first. SO_PEERGROUPS returns a byte count in `size`, so
    // the number of groups is size / sizeof(gid_t); when the call fails these groups are skipped.
    std::vector<gid_t> groups{cred.gid};
    std::array<gid_t, 256> process{};
    socklen_t size = sizeof(process);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, process.data(), &size) == 0)
        groups.insert(groups.end(), process.begin(), process.begin() + size / sizeof(gid_t));
    std::array<char, 4096> buffer{};
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(cred.uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return groups;
    // When 64 entries are too few, getgrouplist returns -1 and sets count to the number needed, so
    // the list is resized and the call tried once more.
    int count = 64;
    std::vector<gid_t> more(static_cast<std::size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, more.data(), &count) < 0) {
        more.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(pw.pw_name, pw.pw_gid, more.data(), &count) < 0)
            return groups;
    }
    more.resize(static_cast<std::size_t>(count));
    groups.insert(groups.end(), more.begin(), more.end());
    return groups;
}

bool contains(const std::vector<gid_t>& groups, gid_t g) {
    return std::find(groups.begin(), groups.end(), g) != groups.end();
}

} // namespace

// Own uid or root: full rights, no group lookup. Otherwise a viewGroup member may attach only as a
// view, and a group member as a console. viewGroup is checked first, so a peer in both groups gets
// a view only. With neither group configured, other users are refused without a lookup.
bool ControlServer::peerAllowed(int fd, std::string& who, bool& viewOnly) const {
    viewOnly = false;
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred)) {
        who = "unknown credentials";
        return false;
    }
    who = "uid " + std::to_string(cred.uid) + " pid " + std::to_string(cred.pid);
    const bool ownOrRoot = cred.uid == ::geteuid() || cred.uid == 0;
    if (!ownOrRoot && !options_.group && !options_.viewGroup)
        return false;
    const std::vector<gid_t> groups = ownOrRoot ? std::vector<gid_t>{} : peerGroups(fd, cred);
    if (options_.viewGroup && !ownOrRoot && contains(groups, *options_.viewGroup)) {
        viewOnly = true;
        return true;
    }
    return ownOrRoot || (options_.group && contains(groups, *options_.group));
}

void ControlServer::readFrom(Client& client) {
    std::array<char, kReadChunk> buffer{};
    // The loop stops early once the client is closed, since its fd is then -1.
    for (int i = 0; i < kReadsPerPoll && client.state != Client::State::Closed; ++i) {
        const ssize_t n = ::recv(client.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n == 0) {
            closeClient(client, "closed the connection");
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                closeClient(client, "read: " + errnoText(errno));
            return;
        }
        client.decoder.feed({buffer.data(), static_cast<std::size_t>(n)});
        pb::Envelope envelope;
        for (;;) {
            const auto result = client.decoder.next(envelope);
            if (result == FrameDecoder::Result::NeedMore)
                break;
            if (result == FrameDecoder::Result::Error) {
                closeClient(client, "sent " + client.decoder.error());
                return;
            }
            // Handling a frame can close the client, so this is checked after each one.
            handle(client, envelope);
            if (client.state == Client::State::Closed)
                return;
        }
    }
}

void ControlServer::handle(Client& client, const pb::Envelope& envelope) {
    // Every decoded frame counts as hearing from the client, even one that then leads to its
    // close.
    client.lastHeardMs = clock_.steadyMs();
    if (client.state == Client::State::AwaitingHello) {
        if (envelope.payload_case() != pb::Envelope::kHello) {
            closeClient(client, std::string("sent ") + payloadName(envelope) + " before Hello");
            return;
        }
        const pb::Hello& hello = envelope.hello();
        if (hello.protocol_version() != kProtocolVersion) {
            // Tell it what we speak, so its operator sees why it cannot attach.
            pb::Envelope welcome;
            welcome.mutable_welcome()->set_protocol_version(kProtocolVersion);
            welcome.mutable_welcome()->set_station_serial(options_.stationSerial);
            sendEnvelope(client, welcome);
            closeClient(client,
                        "speaks protocol version " + std::to_string(hello.protocol_version()));
            return;
        }
        if (hello.role() != pb::ROLE_CONSOLE && hello.role() != pb::ROLE_VIEW) {
            closeClient(client, "asked for an unknown role " + std::to_string(hello.role()));
            return;
        }
        // Peers admitted through viewGroup may attach only as views.
        if (hello.role() == pb::ROLE_CONSOLE && client.viewOnly) {
            closeClient(client, "asked to attach as a console but may attach as a view only");
            return;
        }
        client.state = Client::State::Attached;
        client.console = hello.role() == pb::ROLE_CONSOLE;
        pb::Envelope welcome;
        welcome.mutable_welcome()->set_protocol_version(kProtocolVersion);
        welcome.mutable_welcome()->set_station_serial(options_.stationSerial);
        // The Welcome is queued before the snapshot, which matches the order the client's
        // handshake expects.
        sendEnvelope(client, welcome);
        sendSnapshot(client);
        LogDiagnostic(LogLevel::Info, "control: client " + client.who + " attached as " +
                                          (client.console ? "console" : "view"));
        if (client.console)
            heardFromConsole();
        return;
    }
    // Every frame from an attached console, heartbeats included, keeps the console marked as
    // present.
    if (client.console)
        heardFromConsole();
    switch (envelope.payload_case()) {
    case pb::Envelope::kHeartbeat:
        return;
    case pb::Envelope::kRequest: {
        app::StationRequest request;
        std::string error;
        if (!decodeRequest(envelope.request(), request, error)) {
            closeClient(client, "sent a bad request: " + error);
            return;
        }
        app::CommandResult result;
        // A view gets NoRight; a console gets NotNow while no request handler is set.
        if (!client.console)
            result = app::CommandResult::Refused(app::Refusal::NoRight);
        else if (onRequest_)
            result = onRequest_(request);
        else
            result = app::CommandResult::Refused(app::Refusal::NotNow);
        // The request handler can lead to this client's close, for example when a broadcast it
        // makes pushes this client past maxUnsentBytes, so a reply goes only to a live client.
        if (client.state == Client::State::Closed)
            return;
        pb::Envelope reply;
        encodeReply(result, envelope.request().request_id(), *reply.mutable_reply());
        sendEnvelope(client, reply);
        return;
    }
    default:
        closeClient(client, std::string("sent ") + payloadName(envelope) + " out of turn");
        return;
    }
}

void ControlServer::sendEnvelope(Client& client, const pb::Envelope& envelope) {
    std::string frame;
    // A frame that is too large is logged and dropped, and the client stays connected.
    if (!appendFrame(envelope, frame)) {
        LogDiagnostic(LogLevel::Error, std::string("control: a ") + payloadName(envelope) +
                                           " too large for a frame was not sent");
        return;
    }
    sendFrameBytes(client, frame);
}

void ControlServer::sendFrameBytes(Client& client, const std::string& frame) {
    if (client.state == Client::State::Closed)
        return;
    client.out.append(frame);
    flush(client);
    // The limit is checked after a write attempt, so only bytes the socket would not take count.
    if (client.state != Client::State::Closed && client.unsent() > options_.maxUnsentBytes)
        closeClient(client, "does not read what it is sent");
}

// Events that rebuild the view are split to wire size and grouped into parts of about 128 KiB.
// Only the final part is marked last, and an empty view still sends that one part. Example: 50 KiB
// events count 51206 bytes each, so a third event would bring a part to 153618 bytes, over 131072;
// each part therefore holds two events.
void ControlServer::sendSnapshot(Client& client) {
    pb::Envelope envelope;
    pb::ViewSnapshot* part = envelope.mutable_view_snapshot();
    std::size_t partBytes = 0;
    for (const app::ViewEvent& whole : app::eventsToBuild(view_)) {
        for (const app::ViewEvent& event : splitForWire(whole)) {
            pb::ViewEvent encoded;
            encodeEvent(event, encoded);
            // The event's own bytes plus its tag and length.
            const std::size_t bytes = encoded.ByteSizeLong() + 6;
            // The partBytes > 0 test lets a single event larger than the limit go alone in its own
            // part.
            if (partBytes > 0 && partBytes + bytes > kSnapshotPartBytes) {
                sendEnvelope(client, envelope);
                part->Clear();
                partBytes = 0;
            }
            *part->add_events() = std::move(encoded);
            partBytes += bytes;
        }
    }
    part->set_last(true);
    sendEnvelope(client, envelope);
}

void ControlServer::broadcast(const app::ViewEvent& event) {
    // view_ is updated first, so a client that attaches later gets this event in its snapshot.
    // Clients still waiting for Hello get it that way rather than live.
    app::applyEvent(view_, event);
    for (const app::ViewEvent& part : splitForWire(event)) {
        pb::Envelope envelope;
        encodeEvent(part, *envelope.mutable_view_event());
        std::string frame;
        // Each part is framed once, and the same bytes are queued for every attached client.
        if (!appendFrame(envelope, frame)) {
            LogDiagnostic(LogLevel::Error, "control: a view event too large for a frame");
            continue;
        }
        for (auto& c : clients_)
            if (c->state == Client::State::Attached)
                sendFrameBytes(*c, frame);
    }
}

void ControlServer::flush(Client& client) {
    while (client.state != Client::State::Closed && client.unsent() > 0) {
        const ssize_t n = ::send(client.fd, client.out.data() + client.outStart, client.unsent(),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                closeClient(client, "write: " + errnoText(errno));
            break;
        }
        client.outStart += static_cast<std::size_t>(n);
    }
    if (client.outStart == client.out.size()) {
        client.out.clear();
        client.outStart = 0;
    } else if (client.outStart > client.out.size() / 2) {
        client.out.erase(0, client.outStart);
        client.outStart = 0;
    }
}

void ControlServer::closeClient(Client& client, const std::string& reason) {
    if (client.state == Client::State::Closed)
        return;
    // A peer's own close is logged at Info; every other reason is logged as a warning.
    const bool orderly = reason == "closed the connection";
    LogDiagnostic(orderly ? LogLevel::Info : LogLevel::Warning,
                  "control: client " + client.who + " " + reason + (orderly ? "" : ": closed"));
    ::close(client.fd);
    client.fd = -1;
    client.state = Client::State::Closed;
    client.out.clear();
    client.outStart = 0;
}

// onConsole_(true, ...) is called once per return, only after checkTimers has marked the console
// lost.
void ControlServer::heardFromConsole() {
    lastConsoleHeardMs_ = clock_.steadyMs();
    if (consoleAttached_)
        return;
    consoleAttached_ = true;
    LogDiagnostic(LogLevel::Notice, "control: a console is back");
    if (onConsole_)
        onConsole_(true, clock_.nowMs());
}

void ControlServer::checkTimers() {
    const std::int64_t now = clock_.steadyMs();
    for (auto& c : clients_) {
        // Clients still waiting for Hello are closed on silence as well.
        if (c->state != Client::State::Closed && now - c->lastHeardMs >= options_.silenceMs)
            closeClient(*c, "not heard from for " + std::to_string(options_.silenceMs) + " ms");
    }
    if (now >= nextHeartbeatMs_) {
        nextHeartbeatMs_ = now + options_.heartbeatMs;
        pb::Envelope heartbeat;
        heartbeat.mutable_heartbeat();
        std::string frame;
        // One heartbeat frame is encoded and queued for every attached client; clients waiting for
        // Hello get none.
        appendFrame(heartbeat, frame);
        for (auto& c : clients_)
            if (c->state == Client::State::Attached)
                sendFrameBytes(*c, frame);
    }
    // The console state covers all consoles together: a frame from any console within silenceMs
    // keeps it set, and the loss is reported once until a console is heard again.
    if (consoleAttached_ && now - lastConsoleHeardMs_ >= options_.silenceMs) {
        consoleAttached_ = false;
        LogDiagnostic(LogLevel::Warning, "control: no console heard from for " +
                                             std::to_string(options_.silenceMs) + " ms");
        if (onConsole_)
            onConsole_(false, clock_.nowMs());
    }
}

} // namespace quorvel::remote
