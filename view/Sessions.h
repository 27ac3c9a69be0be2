// The browser view's log-in sessions and its limit on log-in attempts. A session is a random
// 256-bit token (kept in an HttpOnly cookie) that ends after an idle time, after an absolute
// lifetime, or at log-out. Thread-safe: the web server's threads share one instance.
#pragma once

#include "common/Clock.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel::view {

struct SessionInfo {
    std::int64_t userId = 0;
    std::string userName;
    bool patientData = false;
};

struct SessionLimits {
    std::int64_t idleMs = 15 * 60 * 1000;
    std::int64_t lifetimeMs = 12 * 60 * 60 * 1000;
    std::size_t maxSessions = 200;
};

class Sessions {
public:
    Sessions(SessionLimits limits, const Clock& clock) : limits_(limits), clock_(clock) {}

    // A new session's token (64 hex digits).
    std::string open(const SessionInfo& info);
    // The session of `token` when it is live; using it counts as activity.
    std::optional<SessionInfo> touch(const std::string& token);
    void close(const std::string& token);
    std::size_t count();

private:
    struct Entry {
        SessionInfo info;
        std::int64_t openedMs = 0;
        std::int64_t lastUsedMs = 0;
    };
    void expire(std::int64_t nowMs);

    SessionLimits limits_;
    const Clock& clock_;
    std::mutex mutex_;
    // By a hash of the token.
    std::map<std::string, Entry> sessions_;
};

// Failed log-ins counted per client address: after `freeFailures` in the window the address must
// wait `lockMs` from its last failure. A success clears its count. The table is bounded: the
// oldest addresses are forgotten first.
class LoginLimiter {
public:
    struct Limits {
        int freeFailures = 5;
        std::int64_t windowMs = 10 * 60 * 1000;
        std::int64_t lockMs = 60 * 1000;
        std::size_t maxAddresses = 4096;
    };
    LoginLimiter(Limits limits, const Clock& clock) : limits_(limits), clock_(clock) {}

    // Milliseconds the address must still wait (0: it may try now).
    std::int64_t waitMs(const std::string& address);
    void failed(const std::string& address);
    void succeeded(const std::string& address);

private:
    struct Entry {
        int failures = 0;
        std::int64_t firstMs = 0;
        std::int64_t lastMs = 0;
    };
    Limits limits_;
    const Clock& clock_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

} // namespace quorvel::view
