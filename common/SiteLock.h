// The site's lock: one program at a time drives the chamber's board or writes the site (the
// console, the simulator on a real board, the controller tuning, the archive, the key change).
// A second one is refused and told who holds the lock. The lock is the kernel's lock on the file
// "site.lock" in the site folder, so a program that crashes or loses power leaves none behind.
#pragma once

#include <string>

namespace quorvel {

inline constexpr const char* kSiteLockFileName = "site.lock";
// Held by a console from its request for the control's board until it has given the site back:
// the control takes the site again only once it can take this one.
inline constexpr const char* kServiceLockFileName = "service.lock";
// Who holds the site while a console's service procedures have the control's board.
inline constexpr const char* kServiceProceduresHolder =
    "the service procedures of the console (quorvel)";

class SiteLock {
public:
    SiteLock() = default;
    SiteLock(const SiteLock&) = delete;
    SiteLock& operator=(const SiteLock&) = delete;
    ~SiteLock();

    // Takes the lock of the site in `folder` for `holder` (what a refused program is told, e.g.
    // "quorvel-sim"; the process number and the user are added). False when another program
    // holds it (holder() then names it) or the lock file cannot be made (problem() says why).
    // `fileName` names another lock of the site (kServiceLockFileName).
    bool acquire(const std::string& folder, const std::string& holder,
                 const char* fileName = kSiteLockFileName);
    bool held() const { return fd_ >= 0; }
    void release();

    // The last acquire() failed because another program holds the lock.
    bool heldByOther() const { return heldByOther_; }
    // Who holds the lock, as that program wrote it ("" when unknown).
    const std::string& holder() const { return otherHolder_; }
    // Why the lock could not be taken, for the operator: names the holder or the failure.
    const std::string& problem() const { return problem_; }

private:
    int fd_ = -1;
    bool heldByOther_ = false;
    std::string otherHolder_;
    std::string problem_;
};

} // namespace quorvel
