// A console's (or a view-only client's) side of the control's socket: attaches, keeps its own copy
// of the station's view from the snapshot and the events that follow, sends commands and matches
// the replies to them. Driven by its owner's loop through `poll` (or `fd()` in an event loop);
// reconnecting after a loss is the owner's choice.
#pragma once

#include "app/StationCommand.h"
#include "app/StationView.h"
#include "common/Clock.h"
#include "remote/Framing.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace quorvel::remote {

enum class ClientRole { Console, View };

struct ClientOptions {
    ClientRole role = ClientRole::Console;
    std::int64_t heartbeatMs = 1000;
    // A control not heard from for this long is taken as gone: the connection is closed.
    std::int64_t silenceMs = 5000;
};

class ControlClient {
public:
    using EventHandler = std::function<void(const app::ViewEvent&)>;
    using ReplyHandler = std::function<void(std::uint64_t requestId, const app::CommandResult&)>;

    ControlClient(ClientOptions options, const Clock& clock);
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // Connects and says Hello; the Welcome and the view come with the next polls. False with the
    // reason when no control answers on the path.
    bool connect(const std::filesystem::path& socketPath, std::string& error);
    // Serves the connection for up to `timeoutMs`. False once it is closed (see closeReason()).
    bool poll(int timeoutMs);
    void close(const std::string& reason = "closed by the client");

    // Sends the command; the reply comes to the reply handler with the id returned here. 0 when
    // there is no connection to send it on.
    std::uint64_t send(const app::StationRequest& request);

    // Called for each event after it is applied to view(), those of the snapshot included.
    void setEventHandler(EventHandler handler) { onEvent_ = std::move(handler); }
    void setReplyHandler(ReplyHandler handler) { onReply_ = std::move(handler); }

    bool connected() const { return fd_ >= 0; }
    // The whole view has arrived: view() is the station's.
    bool synced() const { return state_ == State::Synced; }
    const app::StationView& view() const { return view_; }
    const std::string& stationSerial() const { return stationSerial_; }
    const std::string& closeReason() const { return closeReason_; }
    // For an event loop's notifier: readable means poll(0) has work.
    int fd() const { return fd_; }

private:
    enum class State { Closed, AwaitingWelcome, AwaitingSnapshot, Synced };

    void handle(const station::v1::Envelope& envelope);
    bool applyEvent(const station::v1::ViewEvent& event);
    void sendEnvelope(const station::v1::Envelope& envelope);
    void flush();

    ClientOptions options_;
    const Clock& clock_;
    int fd_ = -1;
    State state_ = State::Closed;
    FrameDecoder decoder_;
    std::string out_;
    std::size_t outStart_ = 0;
    app::StationView view_;
    std::string stationSerial_;
    std::string closeReason_;
    std::uint64_t nextRequestId_ = 1;
    std::int64_t lastHeardMs_ = 0;
    std::int64_t nextHeartbeatMs_ = 0;
    EventHandler onEvent_;
    ReplyHandler onReply_;
};

} // namespace quorvel::remote
