/*
 * Checks a log-in against the stored accounts and, on a demo site, the demo account, then turns
 * the matched account's rights into a LoginAnswer. No match gives Refused, a match without the
 * view right gives NoRight, and the patient right decides whether the session may see the
 * patient's name.
 */
#include "view/SiteAccounts.h"

#include "people/AccessRights.h"
#include "people/PasswordHash.h"
#include "people/StoredAccounts.h"

#include <optional>

namespace quorvel::view {

SiteAccounts::SiteAccounts(store::Database& db, std::string demoUser)
    : db_(db), demoUser_(std::move(demoUser)) {}

int SiteAccounts::requiredRight() {
    return people::kPreviousRunsRight;
}
int SiteAccounts::patientRight() {
    return people::kPatientDataRight;
}

LoginAnswer SiteAccounts::check(const std::string& userName, const std::string& password) {
    LoginAnswer answer;
    // Empty or oversized names and passwords are refused before any database or hash work.
    if (userName.empty() || password.empty() || userName.size() > 64 || password.size() > 256)
        return answer;
    std::optional<people::MatchedAccount> found;
    {
        // The lock lets only one lookup on the shared database handle run at a time across server
        // threads.
        std::lock_guard lock(mutex_);
        found = people::MatchStoredAccount(db_, userName, password);
    }
    if (!found && !demoUser_.empty() && userName == demoUser_ &&
        people::SecretsEqual(password, demoUser_))
        found = people::MatchedAccount{people::kBuiltInUserId, people::kBuiltInAccessRights};
    if (!found)
        return answer;
    answer.session.userId = found->id;
    answer.session.userName = userName;
    answer.session.patientData = (found->accessRights & patientRight()) != 0;
    answer.check =
        (found->accessRights & requiredRight()) != 0 ? LoginCheck::Accepted : LoginCheck::NoRight;
    return answer;
}

} // namespace quorvel::view
