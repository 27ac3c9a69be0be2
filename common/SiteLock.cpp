/*
 * Guards a site with an exclusive, non-blocking flock on a lock file in the site folder. acquire()
 * first gives up any lock this object already holds and resets the last result. It then opens or
 * creates the file, tries the lock, and writes a line naming the holder, the process and the user.
 * When the lock is refused, it reads that line back so the message can name the holder. release()
 * empties the file before unlocking and closing it, and the destructor calls release(), so a lock
 * lasts no longer than its object.
 */
#include "common/SiteLock.h"

#include "common/FileSystem.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The account name of the real user from the password database, or the numeric uid as text when
// there is no entry or it has no name.
std::string userName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name)
        return pw->pw_name;
    return std::to_string(::getuid());
}

// What the holder wrote: one short line, without control characters.
std::string readHolder(int fd) {
    char buf[256];
    // pread at offset 0 works whatever the descriptor's position is; at most 255 bytes are read,
    // so a longer text is cut there.
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return {};
    std::string s(buf, static_cast<size_t>(n));
    if (const auto nl = s.find('\n'); nl != std::string::npos)
        s.resize(nl);
    // The comparison is done on unsigned char, so only bytes below 0x20 (tab, carriage return and
    // the like) become spaces and the message stays on one line.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return s;
}

} // namespace

SiteLock::~SiteLock() {
    release();
}

bool SiteLock::acquire(const std::string& folder, const std::string& holder, const char* fileName) {
    // flock belongs to the open file, so a second open in this process would be refused by this
    // object's own earlier lock; releasing first avoids that.
    release();
    otherHolder_.clear();
    problem_.clear();
    heldByOther_ = false;
    const std::string path = joinPath(folder, fileName);
    // O_NOFOLLOW refuses a symbolic link at the path, and O_CLOEXEC keeps programs this one
    // executes from inheriting the descriptor and with it the lock; 0600 applies only when the
    // file is created.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        problem_ = "the site's lock file " + path + " cannot be made: " + std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved at once, because readHolder and close may overwrite it.
        const int error = errno;
        otherHolder_ = readHolder(fd);
        ::close(fd);
        if (error == EWOULDBLOCK) {
            heldByOther_ = true;
            problem_ = "The site is in use by " +
                       (otherHolder_.empty() ? std::string("another program") : otherHolder_) +
                       ". Only one program may drive the chamber or change the site at a time.";
        } else {
            problem_ =
                "the site's lock file " + path + " cannot be locked: " + std::strerror(error);
        }
        return false;
    }
    // For example, holder "quorvel-sim", process 4321 and user "operator" give "quorvel-sim
    // (process 4321, user operator)\n".
    const std::string line =
        holder + " (process " + std::to_string(::getpid()) + ", user " + userName() + ")\n";
    // Without its text the lock still holds; a refused program then names no holder.
    const bool written = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, line.data(), line.size(), 0) ==
                                                        static_cast<ssize_t>(line.size());
    static_cast<void>(written);
    // The descriptor stays open: the lock lasts exactly as long as fd_ does.
    fd_ = fd;
    return true;
}

void SiteLock::release() {
    if (fd_ < 0)
        return;
    // The text goes before the lock: a later reader never sees a released holder's name.
    const bool cleared = ::ftruncate(fd_, 0) == 0;
    static_cast<void>(cleared);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    // With -1, held() is false and a second release() or the destructor does nothing.
    fd_ = -1;
}

} // namespace quorvel
