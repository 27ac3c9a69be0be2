/*
 * Keeps one connection to the control over a non-blocking Unix stream socket and mirrors the
 * station's view from it. `connect` resets all per-connection state and queues a Hello. Each
 * `poll` then writes any queued bytes, reads and decodes incoming frames, checks for silence and
 * sends heartbeats. Incoming frames go through `handle`, which expects a Welcome, then snapshot
 * parts up to the one marked last, and only then live events, replies and heartbeats. Outgoing
 * frames build up in `out_` from offset `outStart_`; `close` drops the socket and that buffer but
 * keeps the view and the reason.
 */
#include "remote/ControlClient.h"

#include "remote/StationCodec.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace quorvel::remote {

namespace {

// With 16 reads of 64 KiB, one poll drains at most 1 MiB before it returns to the silence and
// heartbeat checks.
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kReadsPerPoll = 16;
// The client's own output is a Hello, heartbeats and the operator's commands: a backlog this size
// means the control stopped reading.
constexpr std::size_t kMaxUnsentBytes = 1024 * 1024;

} // namespace

ControlClient::ControlClient(ClientOptions options, const Clock& clock)
    : options_(options), clock_(clock) {}

ControlClient::~ControlClient() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool ControlClient::connect(const std::filesystem::path& socketPath, std::string& error) {
    // Any earlier connection is dropped first; close does nothing when no socket is open. The
    // reason it records is cleared again once the new connection succeeds.
    close("reconnecting");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = socketPath.native();
    // sun_path must hold the path and its terminating NUL, which the copy below writes as size + 1
    // bytes, so a path of exactly sizeof(sun_path) bytes is refused too.
    if (text.empty() || text.size() >= sizeof(address.sun_path)) {
        error = "socket path too long: " + text;
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    // Non-blocking from the start: a control that has stopped accepting fills its queue, and a
    // console must then hear "busy", not hang in connect.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // On a non-blocking Unix stream socket, a full accept queue makes connect fail with EAGAIN
    // instead of waiting, and that case gets its own message.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        error = "connect " + text + ": " +
                (errno == EAGAIN ? std::string("the control accepts no one now")
                                 : std::string(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    // All per-connection state is reset here, so no partial frame, unsent bytes, old view or
    // serial from an earlier connection carries over.
    fd_ = fd;
    state_ = State::AwaitingWelcome;
    decoder_ = FrameDecoder();
    out_.clear();
    outStart_ = 0;
    view_ = app::StationView{};
    stationSerial_.clear();
    closeReason_.clear();
    // Starting the silence clock now gives the control silenceMs to send its Welcome; the first
    // heartbeat falls due heartbeatMs from now.
    const std::int64_t now = clock_.steadyMs();
    lastHeardMs_ = now;
    nextHeartbeatMs_ = now + options_.heartbeatMs;
    pb::Envelope hello;
    hello.mutable_hello()->set_protocol_version(kProtocolVersion);
    hello.mutable_hello()->set_role(options_.role == ClientRole::Console ? pb::ROLE_CONSOLE
                                                                         : pb::ROLE_VIEW);
    // sendEnvelope closes the socket when the Hello cannot be framed or written, and the check
    // below reports that reason.
    sendEnvelope(hello);
    if (fd_ < 0) {
        error = closeReason_;
        return false;
    }
    return true;
}

// view_ and stationSerial_ stay readable after a close; the decoder is reset only by the next
// connect.
void ControlClient::close(const std::string& reason) {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    state_ = State::Closed;
    closeReason_ = reason;
    out_.clear();
    outStart_ = 0;
}

bool ControlClient::poll(int timeoutMs) {
    if (fd_ < 0)
        return false;
    const std::int64_t now = clock_.steadyMs();
    // The wait ends at the earlier of the next heartbeat and the moment silence would expire.
    // Example: last heard at 10000, silenceMs 5000, next heartbeat at 10800, now 10500, timeoutMs
    // 2000: due is 10800, so the wait is clamp(300, 0, 2000) = 300 ms. A negative timeout counts
    // as 0.
    const std::int64_t due = std::min(nextHeartbeatMs_, lastHeardMs_ + options_.silenceMs);
    const int waitMs =
        static_cast<int>(std::clamp<std::int64_t>(due - now, 0, std::max(timeoutMs, 0)));
    pollfd pfd{fd_, POLLIN, 0};
    // POLLOUT is asked for only while bytes wait; otherwise poll would return at once on every
    // writable socket.
    if (out_.size() > outStart_)
        pfd.events |= POLLOUT;
    if (::poll(&pfd, 1, waitMs) > 0) {
        if ((pfd.revents & POLLOUT) != 0)
            flush();
        // flush may have closed the socket, hence the fd_ check. POLLHUP and POLLERR also lead to
        // a read, so recv reports the 0 or the error and the close gets its reason.
        if (fd_ >= 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            std::array<char, kReadChunk> buffer{};
            for (int i = 0; i < kReadsPerPoll && fd_ >= 0; ++i) {
                const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n == 0) {
                    close("the control closed the connection");
                    break;
                }
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno != EAGAIN && errno != EWOULDBLOCK)
                        close(std::string("read: ") + std::strerror(errno));
                    break;
                }
                // A chunk may hold several frames or only part of one; the decoder keeps the
                // remainder between reads and polls.
                decoder_.feed({buffer.data(), static_cast<std::size_t>(n)});
                pb::Envelope envelope;
                while (fd_ >= 0) {
                    const auto result = decoder_.next(envelope);
                    if (result == FrameDecoder::Result::NeedMore)
                        break;
                    if (result == FrameDecoder::Result::Error) {
                        close("the control sent " + decoder_.error());
                        break;
                    }
                    // Every complete frame, a heartbeat included, counts as hearing from the
                    // control.
                    lastHeardMs_ = clock_.steadyMs();
                    handle(envelope);
                }
            }
        }
    }
    if (fd_ < 0)
        return false;
    const std::int64_t later = clock_.steadyMs();
    // The silence check uses a fresh clock after the reads, so a frame just read keeps the
    // connection open.
    if (later - lastHeardMs_ >= options_.silenceMs) {
        close("the control has not answered for " + std::to_string(options_.silenceMs) + " ms");
        return false;
    }
    if (later >= nextHeartbeatMs_) {
        // The next heartbeat is scheduled from now rather than from the old due time, so a late
        // poll sends one heartbeat, not a burst.
        nextHeartbeatMs_ = later + options_.heartbeatMs;
        pb::Envelope heartbeat;
        heartbeat.mutable_heartbeat();
        sendEnvelope(heartbeat);
    }
    return fd_ >= 0;
}

std::uint64_t ControlClient::send(const app::StationRequest& request) {
    if (fd_ < 0)
        return 0;
    // Ids start at 1 and go up with each call, so 0 can mean "not sent". The id is used up even
    // when the send then fails.
    const std::uint64_t id = nextRequestId_++;
    pb::Envelope envelope;
    encodeRequest(request, id, *envelope.mutable_request());
    sendEnvelope(envelope);
    // When sending closed the connection, the command is lost and 0 is returned.
    return fd_ >= 0 ? id : 0;
}

void ControlClient::handle(const pb::Envelope& envelope) {
    switch (state_) {
    case State::AwaitingWelcome:
        if (envelope.payload_case() != pb::Envelope::kWelcome) {
            close("the control did not welcome this client");
            return;
        }
        if (envelope.welcome().protocol_version() != kProtocolVersion) {
            close("the control speaks protocol version " +
                  std::to_string(envelope.welcome().protocol_version()) + ", this client " +
                  std::to_string(kProtocolVersion));
            return;
        }
        stationSerial_ = envelope.welcome().station_serial();
        state_ = State::AwaitingSnapshot;
        // The view starts empty so the snapshot alone rebuilds it.
        view_ = app::StationView{};
        return;
    case State::AwaitingSnapshot:
        if (envelope.payload_case() == pb::Envelope::kHeartbeat)
            return;
        if (envelope.payload_case() != pb::Envelope::kViewSnapshot) {
            close("the control sent something else before the whole view");
            return;
        }
        // Events are applied in order. A bad event closes the connection and stops the rest of the
        // part.
        for (const pb::ViewEvent& event : envelope.view_snapshot().events())
            if (!applyEvent(event))
                return;
        // Until a part marked last arrives the state stays AwaitingSnapshot, so further parts are
        // accepted.
        if (envelope.view_snapshot().last())
            state_ = State::Synced;
        return;
    case State::Synced:
        break;
    case State::Closed:
        return;
    }
    switch (envelope.payload_case()) {
    case pb::Envelope::kHeartbeat:
        return;
    case pb::Envelope::kViewEvent:
        applyEvent(envelope.view_event());
        return;
    case pb::Envelope::kReply: {
        app::CommandResult result;
        std::string error;
        if (!decodeReply(envelope.reply(), result, error)) {
            close("the control sent a bad reply: " + error);
            return;
        }
        // The id is the one the control echoes from the request. A reply that arrives while no
        // handler is set is dropped.
        if (onReply_)
            onReply_(envelope.reply().request_id(), result);
        return;
    }
    default:
        close("the control sent a message out of turn");
        return;
    }
}

// Returns false when the event cannot be decoded or when the event handler closed the connection,
// so the snapshot loop stops.
bool ControlClient::applyEvent(const pb::ViewEvent& encoded) {
    app::ViewEvent event;
    std::string error;
    if (!decodeEvent(encoded, event, error)) {
        close("the control sent a bad view event: " + error);
        return false;
    }
    app::applyEvent(view_, event);
    if (onEvent_)
        onEvent_(event);
    return fd_ >= 0;
}

void ControlClient::sendEnvelope(const pb::Envelope& envelope) {
    if (fd_ < 0)
        return;
    // The frame goes behind any bytes still waiting, so frames leave in the order they were sent.
    if (!appendFrame(envelope, out_)) {
        close("a message too large to send");
        return;
    }
    flush();
    // The limit is checked after a write attempt, so only bytes the socket would not take count
    // toward the 1 MiB.
    if (fd_ >= 0 && out_.size() - outStart_ > kMaxUnsentBytes)
        close("the control does not read what this client sends");
}

void ControlClient::flush() {
    while (fd_ >= 0 && out_.size() > outStart_) {
        // MSG_NOSIGNAL makes a vanished peer show up as a write error instead of SIGPIPE.
        const ssize_t n = ::send(fd_, out_.data() + outStart_, out_.size() - outStart_,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                close(std::string("write: ") + std::strerror(errno));
            break;
        }
        // A partial write only advances the offset; the written prefix stays in out_ until the
        // whole buffer is sent.
        outStart_ += static_cast<std::size_t>(n);
    }
    if (outStart_ == out_.size()) {
        out_.clear();
        outStart_ = 0;
    }
}

} // namespace quorvel::remote
