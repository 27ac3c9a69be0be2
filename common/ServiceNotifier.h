// Tells the service manager that the console is alive: a "WATCHDOG=1" datagram to the socket
// named in NOTIFY_SOCKET, the notification protocol of systemd spoken without its library.
// Outside a service with a watchdog nothing is sent.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quorvel {

class ServiceNotifier {
public:
    // NOTIFY_SOCKET (a path, or "@name" for the abstract namespace), WATCHDOG_USEC and
    // WATCHDOG_PID from the environment. The watchdog is ours when WATCHDOG_PID names this
    // process or its parent: in the kiosk the service's main process is the compositor that
    // started the console.
    static ServiceNotifier FromEnvironment();

    // A watchdog interval of zero means no watchdog.
    ServiceNotifier(std::string socketName, std::chrono::microseconds watchdogInterval);
    ~ServiceNotifier();
    ServiceNotifier(ServiceNotifier&& other) noexcept;
    ServiceNotifier& operator=(ServiceNotifier&&) = delete;
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    // Whether the process runs under a service manager that listens (NOTIFY_SOCKET is set).
    bool hasSocket() const { return !socketName_.empty(); }
    bool watchdogEnabled() const;
    // The service manager's limit: a ping must come more often than this.
    std::chrono::microseconds watchdogInterval() const { return interval_; }

    // One datagram with the state text ("WATCHDOG=1", "STATUS=..."); false when it could not
    // be sent or there is no socket.
    bool notify(std::string_view state);
    bool watchdogPing() { return watchdogEnabled() && notify("WATCHDOG=1"); }

private:
    std::string socketName_;
    std::chrono::microseconds interval_;
    int fd_ = -1;
};

} // namespace quorvel
