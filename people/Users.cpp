#include "people/Users.h"

#include "people/PasswordCipher.h"
#include "people/PasswordHash.h"

#include <algorithm>

namespace quorvel::people {

namespace {

const char* const kAddUserError = "Add User Error";
const char* const kNameDiffersByCase =
    "A user with this username in other upper and lower case letters already exists";
const char* const kChangePasswordError = "Change Password Error";

// The first `chars` characters of UTF-8 text (the boxes count characters, not bytes).
std::string limitChars(const std::string& s, std::size_t chars) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == chars)
                return s.substr(0, i);
            ++count;
        }
    }
    return s;
}

UserEditResult invalid(const char* text, bool clearPasswords = false) {
    UserEditResult r;
    r.outcome = UserEditOutcome::Invalid;
    r.message = {kAddUserError, text};
    r.clearPasswords = clearPasswords;
    return r;
}

UserRecord readUser(store::Statement& st) {
    UserRecord u;
    u.id = st.getInt(0);
    u.userName = st.getText(1);
    u.name = st.getText(2);
    u.surname = st.getText(3);
    u.accessRight = static_cast<int>(st.getInt(4));
    return u;
}

} // namespace

Users::Users(store::Database& db, BuiltInAccounts accounts, bool demoBoard)
    : db_(db), accounts_(std::move(accounts)), demoBoard_(demoBoard) {}

int Users::MigratePasswords() {
    std::vector<std::pair<std::int64_t, std::string>> old;
    {
        auto st = db_.prepare("SELECT ID, Password FROM UserInfo");
        while (st.step()) {
            std::string stored = st.getText(1);
            if (!stored.empty() && !IsPasswordHash(stored))
                old.emplace_back(st.getInt(0), std::move(stored));
        }
    }
    if (old.empty())
        return 0;
    store::Transaction tx(db_);
    for (auto& [id, stored] : old) {
        std::string plain =
            CodePageToUtf8(DecipherPassword(StoredTextToCodePage(stored), accounts_.databaseKey));
        db_.exec("UPDATE UserInfo SET Password = ? WHERE ID = ?", {HashPassword(plain), id});
        std::fill(plain.begin(), plain.end(), '\0');
    }
    tx.commit();
    return static_cast<int>(old.size());
}

bool Users::builtInAccepted(const std::string& userName, const std::string& password) const {
    if (!demoBoard_) {
        return !accounts_.serviceUser.empty() && !accounts_.databaseKey.empty() &&
               userName == accounts_.serviceUser && SecretsEqual(password, accounts_.databaseKey);
    }
    return !accounts_.demoUser.empty() && userName == accounts_.demoUser &&
           SecretsEqual(password, accounts_.demoUser);
}

LoginResult Users::Login(const std::string& userName, const std::string& password) {
    LoginResult r;
    if (password.empty()) {
        r.outcome = LoginOutcome::FocusPassword;
        return r;
    }
    if (userName.empty()) {
        r.outcome = LoginOutcome::FocusUserName;
        return r;
    }
    // Users may share a name; the first row (lowest ID) whose password matches wins. Names are
    // matched without regard to case, as the database has always compared them: the touch
    // keyboard types capitals only.
    std::optional<std::pair<std::int64_t, int>> found;
    {
        auto st = db_.prepare("SELECT ID, Password, AccessRight FROM UserInfo "
                              "WHERE UserName = ? COLLATE NOCASE ORDER BY ID");
        st.bind(1, userName);
        while (!found && st.step()) {
            if (VerifyPassword(st.getText(1), password))
                found.emplace(st.getInt(0), static_cast<int>(st.getInt(2)));
        }
    }
    if (!found && !builtInAccepted(userName, password)) {
        r.outcome = LoginOutcome::Refused;
        r.message = {"Login Error", "Invalid username or password. Please try again!"};
        return r;
    }
    currentUserId_ = found ? found->first : kBuiltInUserId;
    currentAccessRights_ = found ? found->second : kBuiltInAccessRights;
    loggedIn_ = true;
    ownPasswordVerified_ = false;
    ApplyAccessRights(currentAccessRights_);
    r.outcome = LoginOutcome::Accepted;
    return r;
}

void Users::LogOut() {
    loggedIn_ = false;
    ownPasswordVerified_ = false;
}

void Users::RestoreLogin(std::int64_t userId) {
    int rights = kBuiltInAccessRights;
    if (userId != kBuiltInUserId) {
        auto v = db_.scalar("SELECT AccessRight FROM UserInfo WHERE ID = ?", {userId});
        rights = v && !v->isNull() ? static_cast<int>(v->asInt()) : 0;
    }
    currentUserId_ = userId;
    currentAccessRights_ = rights;
    loggedIn_ = true;
    ownPasswordVerified_ = false;
    ApplyAccessRights(rights);
}

void Users::ApplyAccessRights(int word) {
    flags_ = AccessFlags::FromWord(word);
    for (AccessRightsView* v : views_)
        v->ShowAccessRights(flags_, currentUserId_);
}

void Users::AddView(AccessRightsView* view) {
    if (view && std::find(views_.begin(), views_.end(), view) == views_.end())
        views_.push_back(view);
}

void Users::RemoveView(AccessRightsView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

std::vector<UserRecord> Users::ListUsers() {
    std::vector<UserRecord> users;
    auto st =
        db_.prepare("SELECT ID, UserName, Name, Surname, AccessRight FROM UserInfo ORDER BY ID");
    while (st.step())
        users.push_back(readUser(st));
    return users;
}

std::optional<UserRecord> Users::FindUser(std::int64_t id) {
    auto st =
        db_.prepare("SELECT ID, UserName, Name, Surname, AccessRight FROM UserInfo WHERE ID = ?");
    st.bind(1, id);
    if (!st.step())
        return std::nullopt;
    return readUser(st);
}

bool Users::nameDiffersOnlyByCase(const std::string& userName, std::optional<std::int64_t> self) {
    // Identical names may be shared (the log-in then takes the first whose password matches),
    // but a name that only differs in case would be the same name at the log-in without the
    // operator being able to tell them apart.
    const std::string name = limitChars(userName, kUserNameLength);
    auto st = db_.prepare("SELECT UserName FROM UserInfo WHERE UserName = ? COLLATE NOCASE "
                          "AND UserName <> ? AND ID <> ?");
    st.bind(1, name).bind(2, name).bind(3, self.value_or(kBuiltInUserId));
    return st.step();
}

int Users::mergedRights(int requested, int stored) const {
    const int grantable = loggedIn_ ? flags_.grantableBits() : 0;
    int word = (requested & grantable) | (stored & ~grantable);
    if ((word & kCalibrationRight) && !(word & kIORight) && (grantable & kCalibrationRight))
        word &= ~kCalibrationRight;
    return word;
}

UserEditResult Users::AddUser(const UserEntry& entry) {
    if (!loggedIn_ || !flags_.UserRight)
        return {UserEditOutcome::NotPermitted, {}, false, 0};
    if (entry.userName.empty())
        return invalid("You must specify a username");
    if (entry.password.empty())
        return invalid("You must specify a password");
    if (entry.password != entry.retypedPassword)
        return invalid("Your password entries did not match", true);

    if (nameDiffersOnlyByCase(entry.userName, std::nullopt))
        return invalid(kNameDiffersByCase);

    const int word = mergedRights(entry.accessRight, 0);
    db_.exec("INSERT INTO UserInfo (UserName, Password, Name, Surname, AccessRight) "
             "VALUES (?, ?, ?, ?, ?)",
             {limitChars(entry.userName, kUserNameLength), HashPassword(entry.password),
              limitChars(entry.name, kNameLength), limitChars(entry.surname, kNameLength), word});
    return {UserEditOutcome::Saved, {}, false, db_.lastInsertRowId()};
}

UserEditResult Users::EditUser(std::int64_t id, const UserEntry& entry) {
    if (!loggedIn_ || !flags_.UserRight)
        return {UserEditOutcome::NotPermitted, {}, false, id};
    auto stored = FindUser(id);
    if (!stored)
        return {UserEditOutcome::NotFound, {}, false, id};
    if (entry.userName.empty())
        return invalid("You must specify a username");
    const bool keepPassword = entry.password.empty() && entry.retypedPassword.empty();
    if (!keepPassword && entry.password != entry.retypedPassword)
        return invalid("Your password entries did not match", true);

    if (nameDiffersOnlyByCase(entry.userName, id))
        return invalid(kNameDiffersByCase);

    const int word = mergedRights(entry.accessRight, stored->accessRight);
    store::Transaction tx(db_);
    db_.exec("UPDATE UserInfo SET UserName = ?, Name = ?, Surname = ?, AccessRight = ? "
             "WHERE ID = ?",
             {limitChars(entry.userName, kUserNameLength), limitChars(entry.name, kNameLength),
              limitChars(entry.surname, kNameLength), word, id});
    if (!keepPassword)
        db_.exec("UPDATE UserInfo SET Password = ? WHERE ID = ?",
                 {HashPassword(entry.password), id});
    tx.commit();
    return {UserEditOutcome::Saved, {}, false, id};
}

bool Users::RemoveUser(std::int64_t id) {
    if (!loggedIn_ || !flags_.UserRight || id == currentUserId_)
        return false;
    return db_.exec("DELETE FROM UserInfo WHERE ID = ?", {id}) > 0;
}

PasswordCheckResult Users::VerifyOwnPassword(const std::string& typed) {
    ownPasswordVerified_ = false;
    if (loggedIn_ && currentUserId_ == kBuiltInUserId)
        return {PasswordCheck::BuiltInAccount, {}};
    std::optional<store::SqlValue> v;
    if (loggedIn_)
        v = db_.scalar("SELECT Password FROM UserInfo WHERE ID = ?", {currentUserId_});
    if (!v || v->isNull() || !VerifyPassword(v->asText(), typed))
        return {PasswordCheck::Invalid, {kChangePasswordError, "Password entered is not valid"}};
    ownPasswordVerified_ = true;
    return {PasswordCheck::Valid, {}};
}

NewPasswordResult Users::ChangeOwnPassword(const std::string& first, const std::string& second) {
    if (!loggedIn_ || currentUserId_ == kBuiltInUserId || !ownPasswordVerified_)
        return {NewPasswordOutcome::NotVerified, {}};
    if (second.empty() && !first.empty())
        return {NewPasswordOutcome::FocusSecond, {}};
    if (first != second)
        return {NewPasswordOutcome::Mismatch,
                {kChangePasswordError, "Your password entries did not match"}};
    if (first.empty())
        return {NewPasswordOutcome::Empty, {kChangePasswordError, "You must specify a password"}};
    db_.exec("UPDATE UserInfo SET Password = ? WHERE ID = ?",
             {HashPassword(first), currentUserId_});
    ownPasswordVerified_ = false;
    return {NewPasswordOutcome::Changed, {}};
}

} // namespace quorvel::people
