// Pieces shared by the stand-in vendor libraries: a call log that tests read back and a set of
// named failure modes chosen by a test or by an environment variable.
//
// Failure modes: a comma-separated list of mode[:target]. Modes: read-error, write-error,
// warning, device-missing, stuck-valve, sensor-dropout. A target narrows the mode to a channel
// ("Dev1/ai1", "ai1", a device name "Dev2", "port0", "ao1", or "comp"/"vent" for the chamber
// model's valves); without one the mode applies to every channel it can.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fake {

class CallLog {
public:
    static constexpr std::size_t kCapacity = 1 << 16;

    void add(std::string text) {
        std::lock_guard lock(mutex_);
        if (!recording_)
            return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        if (entries_.size() == kCapacity)
            entries_.pop_front();
        entries_.emplace_back(static_cast<std::int64_t>(ns), std::move(text));
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    void setRecording(bool on) {
        std::lock_guard lock(mutex_);
        recording_ = on;
    }
    int size() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(entries_.size());
    }
    // Copies entry i into buf (NUL-terminated); returns its full length, -1 past the end.
    int entry(int i, char* buf, int bufSize) const {
        std::lock_guard lock(mutex_);
        if (i < 0 || i >= static_cast<int>(entries_.size()))
            return -1;
        const std::string& s = entries_[static_cast<std::size_t>(i)].second;
        if (buf && bufSize > 0) {
            const std::size_t n = std::min(s.size(), static_cast<std::size_t>(bufSize - 1));
            std::memcpy(buf, s.data(), n);
            buf[n] = '\0';
        }
        return static_cast<int>(s.size());
    }
    long long timeNs(int i) const {
        std::lock_guard lock(mutex_);
        if (i < 0 || i >= static_cast<int>(entries_.size()))
            return -1;
        return entries_[static_cast<std::size_t>(i)].first;
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::pair<std::int64_t, std::string>> entries_;
    bool recording_ = true;
};

class Failures {
public:
    void set(const char* failureText) {
        std::lock_guard lock(mutex_);
        rules_.clear();
        std::string s = failureText ? failureText : "";
        std::size_t start = 0;
        while (start < s.size()) {
            std::size_t end = s.find(',', start);
            if (end == std::string::npos)
                end = s.size();
            std::string item = s.substr(start, end - start);
            if (!item.empty()) {
                const std::size_t colon = item.find(':');
                rules_.push_back(colon == std::string::npos
                                     ? Rule{item, ""}
                                     : Rule{item.substr(0, colon), item.substr(colon + 1)});
            }
            start = end + 1;
        }
    }
    void setFromEnv(const char* var) { set(std::getenv(var)); }

    // Does `mode` apply to `channel` (such as "Dev1/ai1", "port0", "comp")?
    bool has(const std::string& mode, const std::string& channel) const {
        std::lock_guard lock(mutex_);
        for (const Rule& r : rules_) {
            if (r.mode != mode)
                continue;
            if (r.target.empty() || r.target == channel)
                return true;
            if (channel.size() > r.target.size() &&
                channel.compare(channel.size() - r.target.size(), r.target.size(), r.target) == 0 &&
                channel[channel.size() - r.target.size() - 1] == '/')
                return true;
            if (channel.rfind(r.target + "/", 0) == 0)
                return true;
        }
        return false;
    }
    // Is `mode` set with a target (so that an untargeted check should not assume every channel)?
    bool hasTargeted(const std::string& mode) const {
        std::lock_guard lock(mutex_);
        for (const Rule& r : rules_)
            if (r.mode == mode && !r.target.empty())
                return true;
        return false;
    }

private:
    struct Rule {
        std::string mode;
        std::string target;
    };
    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
};

inline std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

} // namespace fake
