/*
 * Reads the socket name and watchdog interval from the environment once, then sends datagrams to
 * that socket on demand. The socket is opened on the first notify and kept in fd_ until
 * destruction; a move hands it over and leaves the source at -1, so only one object closes it.
 */
#include "common/ServiceNotifier.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel {

namespace {

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

} // namespace

ServiceNotifier ServiceNotifier::FromEnvironment() {
    std::chrono::microseconds interval{0};
    const std::string usec = environment("WATCHDOG_USEC");
    const std::string pid = environment("WATCHDOG_PID");
    char* end = nullptr;
    const unsigned long long us = usec.empty() ? 0 : std::strtoull(usec.c_str(), &end, 10);
    // The interval stays zero unless WATCHDOG_USEC is wholly digits and positive: "30000000" gives
    // 30 s, while "12x" stops end at 'x' and "0" fails the test.
    bool ours = !usec.empty() && end && *end == '\0' && us > 0;
    if (ours && !pid.empty()) {
        const long long p = std::strtoll(pid.c_str(), nullptr, 10);
        ours = p == static_cast<long long>(::getpid()) || p == static_cast<long long>(::getppid());
    }
    if (ours)
        interval = std::chrono::microseconds(static_cast<long long>(us));
    return ServiceNotifier(environment("NOTIFY_SOCKET"), interval);
}

ServiceNotifier::ServiceNotifier(std::string socketName, std::chrono::microseconds watchdogInterval)
    : socketName_(std::move(socketName)), interval_(watchdogInterval) {}

ServiceNotifier::~ServiceNotifier() {
    if (fd_ >= 0)
        ::close(fd_);
}

ServiceNotifier::ServiceNotifier(ServiceNotifier&& other) noexcept
    : socketName_(std::move(other.socketName_)), interval_(other.interval_), fd_(other.fd_) {
    other.fd_ = -1;
}

bool ServiceNotifier::watchdogEnabled() const {
    return !socketName_.empty() && interval_.count() > 0;
}

bool ServiceNotifier::notify(std::string_view state) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const bool abstract = !socketName_.empty() && socketName_[0] == '@';
    // "@" or "/" alone is refused, and the zero-filled addr gives a path its terminator only while
    // it is shorter than sun_path.
    if (socketName_.size() < 2 || socketName_.size() >= sizeof addr.sun_path ||
        (!abstract && socketName_[0] != '/'))
        return false;
    std::memcpy(addr.sun_path, socketName_.data(), socketName_.size());
    // The leading zero byte selects the abstract namespace.
    if (abstract)
        addr.sun_path[0] = '\0';
    // An abstract name has no terminating zero; a path's is included in the length.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                    socketName_.size() + (abstract ? 0 : 1));
    if (fd_ < 0)
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    // With MSG_DONTWAIT a full receive queue makes the send fail instead of blocking, and
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    const ssize_t n = ::sendto(fd_, state.data(), state.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&addr), length);
    return n == static_cast<ssize_t>(state.size());
}

} // namespace quorvel
