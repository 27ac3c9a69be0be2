#include "view/SiteAccounts.h"

#include "people/AccessRights.h"
#include "people/PasswordHash.h"

#include <optional>

namespace quorvel::view {

namespace {

// Checked against when no row has the name, so a missing name takes as long as a wrong password.
const std::string& absentHash() {
    static const std::string h = people::HashPassword("\x01no view account\x02");
    return h;
}

} // namespace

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
    if (userName.empty() || password.empty() || userName.size() > 64 || password.size() > 256)
        return answer;
    std::optional<std::pair<std::int64_t, int>> found;
    {
        std::lock_guard lock(mutex_);
        bool checked = false;
        // As the console: names match without regard to case, the first matching row wins.
        auto st = db_.prepare("SELECT ID, Password, AccessRight FROM UserInfo "
                              "WHERE UserName = ? COLLATE NOCASE ORDER BY ID");
        st.bind(1, userName);
        while (!found && st.step()) {
            checked = true;
            if (people::VerifyPassword(st.getText(1), password))
                found.emplace(st.getInt(0), static_cast<int>(st.getInt(2)));
        }
        if (!checked)
            people::VerifyPassword(absentHash(), password);
    }
    if (!found && !demoUser_.empty() && userName == demoUser_ &&
        people::SecretsEqual(password, demoUser_))
        found.emplace(people::kBuiltInUserId, people::kBuiltInAccessRights);
    if (!found)
        return answer;
    answer.session.userId = found->first;
    answer.session.userName = userName;
    answer.session.patientData = (found->second & patientRight()) != 0;
    answer.check =
        (found->second & requiredRight()) != 0 ? LoginCheck::Accepted : LoginCheck::NoRight;
    return answer;
}

} // namespace quorvel::view
