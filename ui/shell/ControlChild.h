// The treatment control started by the console itself (`quorvel --control SOCKET --start-control`)
// when no control answers on the socket: quorvel-control on the same site and socket, as a child
// process whose messages go where the console's go. The console stops it when it ends, and only
// the control it started.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace quorvel::ui {

class ControlChild {
public:
    // Starts `program` (the control's path) with --site and --socket; null, with the reason in
    // `error`, when it could not be started.
    static std::unique_ptr<ControlChild> start(const std::string& program, const std::string& site,
                                               const std::string& socket, std::string& error);
    // Stops the control (see stop()).
    ~ControlChild();
    ControlChild(const ControlChild&) = delete;
    ControlChild& operator=(const ControlChild&) = delete;

    pid_t pid() const { return pid_; }
    // The control still runs (it has not ended by itself).
    bool running();
    // Asks the control to end (SIGTERM: outputs safe, a run left to its restore) and waits up to
    // `waitMs` for it; a control that does not end by then is killed. Its exit code, or 128 + the
    // signal that ended it; -1 once stopped.
    int stop(int waitMs = 10000);

private:
    explicit ControlChild(pid_t pid) : pid_(pid) {}
    pid_t pid_;
    int status_ = -1;
};

} // namespace quorvel::ui
