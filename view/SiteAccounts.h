// Who may use the browser view: the site's users (their Argon2id hashes in UserInfo) holding the
// Previous Runs right, and on a demo site the demo account. The service account is not accepted
// here: it is the technician's key to the database, not a person's log-in. Thread-safe.
#pragma once

#include "store/SqlDatabase.h"
#include "view/Sessions.h"

#include <mutex>
#include <string>

namespace quorvel::view {

enum class LoginCheck { Accepted, Refused, NoRight };

struct LoginAnswer {
    LoginCheck check = LoginCheck::Refused;
    SessionInfo session;
};

class SiteAccounts {
public:
    // `demoUser` empty: no demo account (a site not made as a demo site).
    SiteAccounts(store::Database& db, std::string demoUser);

    LoginAnswer check(const std::string& userName, const std::string& password);

    // The right that allows the view, and the one that shows the patient's name.
    static int requiredRight();
    static int patientRight();

private:
    store::Database& db_;
    std::string demoUser_;
    std::mutex mutex_;
};

} // namespace quorvel::view
