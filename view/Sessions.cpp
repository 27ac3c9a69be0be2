/*
 * Keeps browser log-in sessions and counts failed log-ins per client address, each class guarded
 * by its own mutex so server threads can share one instance. A session opens with a fresh random
 * token that is returned once and stored only as a hash. Every open, touch and count first drops
 * sessions past their idle or lifetime limit, measured on the steady clock. The limiter keeps a
 * failure count and times per address; waitMs reports the remaining lock, failed adds a failure
 * and succeeded forgets the address.
 */
#include "view/Sessions.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace quorvel::view {

namespace {

std::string randomToken() {
    // A negative result means the library cannot run, so no token is made.
    if (sodium_init() < 0)
        throw std::runtime_error("the random source cannot be set up");
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, 65> hex{};
    // 32 random bytes become 64 hex digits plus the terminating zero, which is why the buffer
    // holds 65.
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    return hex.data();
}

// Sessions are kept under a hash of their token: a lookup's time says nothing about the tokens.
std::string key(const std::string& token) {
    std::array<unsigned char, crypto_generichash_BYTES> hash{};
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                       0);
    return {reinterpret_cast<const char*>(hash.data()), hash.size()};
}

} // namespace

std::string Sessions::open(const SessionInfo& info) {
    const std::int64_t now = clock_.steadyMs();
    std::lock_guard lock(mutex_);
    expire(now);
    // Expired sessions are dropped first, so a live session is evicted only when the table is
    // still full after that.
    if (sessions_.size() >= limits_.maxSessions) {
        // The least recently used session makes room.
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](auto& a, auto& b) {
            return a.second.lastUsedMs < b.second.lastUsedMs;
        });
        sessions_.erase(oldest);
    }
    std::string token = randomToken();
    sessions_[key(token)] = Entry{info, now, now};
    return token;
}

std::optional<SessionInfo> Sessions::touch(const std::string& token) {
    const std::int64_t now = clock_.steadyMs();
    std::lock_guard lock(mutex_);
    expire(now);
    auto it = sessions_.find(key(token));
    if (it == sessions_.end())
        return std::nullopt;
    it->second.lastUsedMs = now;
    return it->second.info;
}

void Sessions::close(const std::string& token) {
    std::lock_guard lock(mutex_);
    sessions_.erase(key(token));
}

std::size_t Sessions::count() {
    std::lock_guard lock(mutex_);
    expire(clock_.steadyMs());
    return sessions_.size();
}

void Sessions::expire(std::int64_t nowMs) {
    // With the default limits, a session last used 15 minutes ago ends even if it opened just
    // before that, and one used every minute still ends 12 hours after it opened.
    std::erase_if(sessions_, [&](const auto& s) {
        return nowMs - s.second.lastUsedMs >= limits_.idleMs ||
               nowMs - s.second.openedMs >= limits_.lifetimeMs;
    });
}

std::int64_t LoginLimiter::waitMs(const std::string& address) {
    const std::int64_t now = clock_.steadyMs();
    std::lock_guard lock(mutex_);
    auto it = entries_.find(address);
    // An unknown address, or one below freeFailures, has no wait; with 5 free failures it is the
    // fifth failure that starts the wait, counted from that failure's time.
    if (it == entries_.end() || it->second.failures < limits_.freeFailures)
        return 0;
    const std::int64_t left = it->second.lastMs + limits_.lockMs - now;
    return std::max<std::int64_t>(0, left);
}

void LoginLimiter::failed(const std::string& address) {
    const std::int64_t now = clock_.steadyMs();
    std::lock_guard lock(mutex_);
    auto it = entries_.find(address);
    if (it == entries_.end()) {
        if (entries_.size() >= limits_.maxAddresses) {
            auto oldest = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
                return a.second.lastMs < b.second.lastMs;
            });
            entries_.erase(oldest);
        }
        it = entries_.emplace(address, Entry{0, now, now}).first;
    }
    Entry& e = it->second;
    // The count resets only when the window has passed and the lock has also run out, so the
    // window ending alone does not clear a locked address; after a reset this failure counts as
    // the first.
    if (now - e.firstMs >= limits_.windowMs && now - e.lastMs >= limits_.lockMs)
        e = Entry{0, now, now};
    ++e.failures;
    e.lastMs = now;
}

void LoginLimiter::succeeded(const std::string& address) {
    std::lock_guard lock(mutex_);
    entries_.erase(address);
}

} // namespace quorvel::view
