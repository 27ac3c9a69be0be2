// The control process's side of the socket its consoles and view clients attach to. One thread
// (the control's loop) owns it and calls `poll`; nothing in it ever blocks that thread on a
// client, and whatever one client sends or fails to read closes that client only.
#pragma once

#include "app/StationCommand.h"
#include "app/StationView.h"
#include "common/Clock.h"
#include "remote/Framing.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::remote {

struct ServerOptions {
    // In a folder that only its owner (or root) may write to; created 0750 when missing.
    std::filesystem::path socketPath;
    std::string stationSerial;
    // Besides the server's own user and root, members of this group may attach; the socket file
    // gets the group. Without it only those two may.
    std::optional<gid_t> group;
    // Members of this group (by the peer's group or its user's groups) may attach as views only,
    // whatever else they belong to: a console Hello from one closes it, so none of its commands
    // ever reaches the station. The socket file's permissions still decide who may connect.
    std::optional<gid_t> viewGroup;
    // A client whose unsent output passes this is too slow to follow the run: it is closed.
    std::size_t maxUnsentBytes = 4 * 1024 * 1024;
    std::size_t maxClients = 16;
    std::int64_t heartbeatMs = 1000;
    // A client not heard from for this long is closed; no console heard from for this long is
    // "console lost".
    std::int64_t silenceMs = 5000;
};

class ControlServer {
public:
    using RequestHandler = std::function<app::CommandResult(const app::StationRequest&)>;
    // `attached` false: no console has been heard from for the silence time ("console lost");
    // true: one is heard from again. `atMs` is the clock's wall time (local epoch ms) of the
    // change.
    using ConsoleHandler = std::function<void(bool attached, std::int64_t atMs)>;

    ControlServer(ServerOptions options, const Clock& clock);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Makes the socket: checks the folder, replaces a stale socket file (never a live one or
    // anything that is not a socket), binds 0660. False with the reason otherwise.
    bool listen(std::string& error);

    // Waits up to `timeoutMs` (0: not at all) for the clients, then serves what came: new
    // clients, their messages, output that could not be sent at once, heartbeats and silences.
    // The handlers are called from here; what they throw passes through to the caller's loop.
    void poll(int timeoutMs);

    // Applies the event to the view and sends it to every attached client.
    void broadcast(const app::ViewEvent& event);
    // The station's view as it is when the server starts (a restored run); the clients attached
    // later receive it first. Every change after that goes through broadcast.
    void setView(app::StationView view) { view_ = std::move(view); }
    const app::StationView& view() const { return view_; }

    // Each console's request is answered with what this returns (without one: "not now").
    void setRequestHandler(RequestHandler handler) { onRequest_ = std::move(handler); }
    void setConsoleHandler(ConsoleHandler handler) { onConsole_ = std::move(handler); }

    // Clients past their Hello.
    std::size_t attachedClients() const;
    bool consoleAttached() const { return consoleAttached_; }

private:
    struct Client;

    void acceptClients();
    bool peerAllowed(int fd, std::string& who, bool& viewOnly) const;
    void readFrom(Client& client);
    void handle(Client& client, const station::v1::Envelope& envelope);
    void sendEnvelope(Client& client, const station::v1::Envelope& envelope);
    void sendFrameBytes(Client& client, const std::string& frame);
    void sendSnapshot(Client& client);
    void flush(Client& client);
    void closeClient(Client& client, const std::string& reason);
    void heardFromConsole();
    void checkTimers();

    ServerOptions options_;
    const Clock& clock_;
    int listenFd_ = -1;
    dev_t socketDev_ = 0;
    ino_t socketIno_ = 0;
    std::vector<std::unique_ptr<Client>> clients_;
    app::StationView view_;
    RequestHandler onRequest_;
    ConsoleHandler onConsole_;
    std::int64_t nextHeartbeatMs_ = 0;
    std::int64_t lastConsoleHeardMs_ = 0;
    bool consoleAttached_ = true;
};

} // namespace quorvel::remote
