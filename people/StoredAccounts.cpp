/*
 * Looks up accounts by name regardless of case, lowest ID first, and returns the first whose
 * stored hash verifies the password. When no row exists, one hash is still verified.
 */
#include "people/StoredAccounts.h"

#include "people/PasswordHash.h"
#include "store/SqlDatabase.h"

namespace quorvel::people {

namespace {

// Hashed once on first use, so each later check of a missing name costs only the verification.
const std::string& absentAccountHash() {
    static const std::string h = HashPassword("\x01no account\x02");
    return h;
}

} // namespace

std::optional<MatchedAccount> MatchStoredAccount(store::Database& db, const std::string& userName,
                                                 const std::string& password) {
    std::optional<MatchedAccount> found;
    bool checked = false;
    auto st = db.prepare("SELECT ID, Password, AccessRight FROM UserInfo "
                         "WHERE UserName = ? COLLATE NOCASE ORDER BY ID");
    st.bind(1, userName);
    while (!found && st.step()) {
        checked = true;
        if (VerifyPassword(st.getText(1), password))
            found = MatchedAccount{st.getInt(0), static_cast<int>(st.getInt(2))};
    }
    if (!checked)
        VerifyPassword(absentAccountHash(), password);
    return found;
}

} // namespace quorvel::people
