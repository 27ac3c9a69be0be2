/*
 * Keeps the console's log-in state and edits the UserInfo table under the rights of whoever is
 * logged in. Login checks the per-name pause, then the stored accounts, then the two built-in
 * ones. On success it sets the current ID and rights before ApplyAccessRights tells every
 * registered view. AddUser, EditUser and RemoveUser check UserRight and the caller's grantable
 * rights, write in one transaction with audit entries, commit, then sync the audit marker.
 * ChangeOwnPassword needs a successful VerifyOwnPassword first, whose flag it consumes.
 */
#include "people/Users.h"

#include "common/DiagnosticLog.h"
#include "people/PasswordCipher.h"
#include "people/PasswordHash.h"
#include "people/StoredAccounts.h"
#include "store/AuditTrail.h"

#include <algorithm>
#include <cctype>

namespace quorvel::people {

namespace {

// The rights of a word as the trail shows them, by name: a reader need not decode bits.
std::string rightsText(int word) {
    // Table order fixes the order of the listed names: Editor plus Backup gives "Editor, Backup".
    // A word with every right bit gives "all rights", and one with none of these bits gives "no
    // rights".
    static const std::pair<int, const char*> kNames[] = {{kOpenRunRight, "Open/Run"},
                                                         {kEditorRight, "Editor"},
                                                         {kIORight, "Input/Output"},
                                                         {kCalibrationRight, "Calibration"},
                                                         {kPIDAlarmRight, "PID/Alarms"},
                                                         {kUserRight, "Users"},
                                                         {kDeleteRight, "Delete"},
                                                         {kPatientDataRight, "Patient data"},
                                                         {kPreviousRunsRight, "Previous runs"},
                                                         {kBackupRight, "Backup"}};
    if ((word & kAllRightBits) == kAllRightBits)
        return "all rights";
    std::string out;
    for (const auto& [bit, name] : kNames)
        if (word & bit)
            out += (out.empty() ? "" : ", ") + std::string(name);
    return out.empty() ? "no rights" : out;
}

const char* const kAddUserError = "Add User Error";
const char* const kNameDiffersByCase =
    "A user with this username in other upper and lower case letters already exists";
const char* const kChangePasswordError = "Change Password Error";

// The first `chars` characters of UTF-8 text (the boxes count characters, not bytes).
std::string limitChars(const std::string& s, std::size_t chars) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A byte whose top two bits are 10 continues a UTF-8 character, so only lead bytes are
        // counted, and the text is cut before the lead byte of character chars+1. Example: "Ärzt"
        // with chars 2: Ä is bytes 0-1, r byte 2, and at byte 3 the count is already 2, giving
        // "Är".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == chars)
                return s.substr(0, i);
            ++count;
        }
    }
    return s;
}

// Every invalid result carries the "Add User Error" title, for EditUser too.
UserEditResult invalid(const char* text, bool clearPasswords = false) {
    UserEditResult r;
    r.outcome = UserEditOutcome::Invalid;
    r.message = {kAddUserError, text};
    r.clearPasswords = clearPasswords;
    return r;
}

// The name as the log shows it: at most what the box takes, without control characters.
std::string loggedName(const std::string& userName) {
    // Control bytes and DEL become '?', so a typed name cannot split or disturb a diagnostic line.
    std::string s = limitChars(userName, Users::kUserNameLength);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return s;
}

// The key of failures_: cut to the box length and upper-cased byte by byte, so "anna" and "ANNA"
// share one counter.
std::string failureKey(const std::string& userName) {
    std::string s = limitChars(userName, Users::kUserNameLength);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

const Clock& systemClock() {
    static const SystemClock c;
    return c;
}

// The column order ID, UserName, Name, Surname, AccessRight must match the SELECTs of ListUsers
// and FindUser.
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

Users::Users(store::Database& db, BuiltInAccounts accounts, bool demoBoard, const Clock* clock)
    : db_(db), accounts_(std::move(accounts)), demoBoard_(demoBoard),
      clock_(clock ? clock : &systemClock()) {}

// Rows are collected first, and their statement is closed by its scope before any UPDATE runs. A
// non-empty password that is not yet a hash is taken as enciphered; empty ones stay as they are.
// Each is deciphered with the database key, turned from code page to UTF-8, hashed, and its plain
// text zeroed.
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

// Refused on the simulated board and when the service name or key is not configured. The name must
// match exactly, case included, unlike stored accounts.
bool Users::serviceAccepted(const std::string& userName, const std::string& password) const {
    return !demoBoard_ && !accounts_.serviceUser.empty() && !accounts_.databaseKey.empty() &&
           userName == accounts_.serviceUser && SecretsEqual(password, accounts_.databaseKey);
}

bool Users::builtInAccepted(const std::string& userName, const std::string& password) const {
    if (serviceAccepted(userName, password))
        return true;
    // The demo account takes its own name as password, and only on a site made as a demo site.
    return accounts_.demoSite && !accounts_.demoUser.empty() && userName == accounts_.demoUser &&
           SecretsEqual(password, accounts_.demoUser);
}

LoginResult Users::refuse(const std::string& userName) {
    Failures& f = failures_[failureKey(userName)];
    ++f.count;
    // The delay doubles per failure: count 3 gives 1000 ms, 4 gives 2000, 5 gives 4000, 6 gives
    // 8000, 7 gives 16000. From 8 on, 32000 is held to kMaxLoginDelayMs, 30000. Limiting doublings
    // to 15 keeps the shift bounded however long the run grows.
    if (f.count >= kFreeLoginFailures) {
        const int doublings = std::min(f.count - kFreeLoginFailures, 15);
        f.nextAttemptMs =
            clock_->steadyMs() + std::min<std::int64_t>(1000LL << doublings, kMaxLoginDelayMs);
    }
    LogDiagnostic(LogLevel::Warning, "log-in refused for the user name \"" + loggedName(userName) +
                                         "\" (" + std::to_string(f.count) + " failures in a row)");
    if (loginFailureHook_)
        loginFailureHook_(userName, f.count);
    // The trail gets the name as typed; the diagnostic line gets the cleaned loggedName.
    store::AuditOrReport(db_, {"Failed log-in", "User name tried: " + userName, "", ""});
    LoginResult r;
    r.outcome = LoginOutcome::Refused;
    r.message = {"Login Error", "Invalid username or password. Please try again!"};
    return r;
}

LoginResult Users::Login(const std::string& userName, const std::string& password) {
    LoginResult r;
    // An empty password is reported before an empty name, so with both boxes empty the password
    // box gets focus. Neither case counts as a failure.
    if (password.empty()) {
        r.outcome = LoginOutcome::FocusPassword;
        return r;
    }
    if (userName.empty()) {
        r.outcome = LoginOutcome::FocusUserName;
        return r;
    }
    // After repeated failures the name waits; the attempt is not checked and not counted.
    if (auto it = failures_.find(failureKey(userName));
        it != failures_.end() && clock_->steadyMs() < it->second.nextAttemptMs) {
        // Remaining time rounded up to whole seconds: 1500 ms left gives (1500 + 999) / 1000 = 2
        // s.
        const std::int64_t waitS = (it->second.nextAttemptMs - clock_->steadyMs() + 999) / 1000;
        LogDiagnostic(LogLevel::Warning,
                      "log-in for the user name \"" + loggedName(userName) +
                          "\" refused unchecked: " + std::to_string(it->second.count) +
                          " failures in a row, " + std::to_string(waitS) + " s to wait");
        if (loginFailureHook_)
            loginFailureHook_(userName, it->second.count);
        store::AuditOrReport(db_, {"Failed log-in",
                                   "User name tried: " + userName + " (too soon after failures)",
                                   "", ""});
        r.outcome = LoginOutcome::TooSoon;
        // A fixed text: the dialog translates it through the dictionary.
        r.message = {"Login Error", kTooSoonText};
        return r;
    }
    // Stored accounts are tried before the built-in ones. A UserInfo row with a built-in name and
    // a matching password therefore logs in as that row.
    const std::optional<MatchedAccount> found = MatchStoredAccount(db_, userName, password);
    if (!found && !builtInAccepted(userName, password))
        return refuse(userName);
    // Success clears the name's record, so the next failure counts from one again.
    failures_.erase(failureKey(userName));
    restoredSession_ = false;
    serviceAccount_ = !found && serviceAccepted(userName, password);
    // Set before ApplyAccessRights, because every view receives the user ID along with the flags.
    currentUserId_ = found ? found->id : kBuiltInUserId;
    currentAccessRights_ = found ? found->accessRights : kBuiltInAccessRights;
    loggedIn_ = true;
    ownPasswordVerified_ = false;
    ApplyAccessRights(currentAccessRights_);
    store::SetAuditActor(db_, {userName, currentUserId_});
    // serviceAccount_ implies no row was found, so the detail reads "Built-in account" exactly
    // when no stored row matched.
    store::AuditOrReport(db_, {"Log-in", serviceAccount_ || !found ? "Built-in account" : "", "",
                               rightsText(currentAccessRights_)});
    r.outcome = LoginOutcome::Accepted;
    return r;
}

// Only a real log-in gets a "Log-out" entry; the audit actor is cleared either way. With loggedIn_
// false, the edit methods refuse and covers and mergedRights see nothing grantable.
void Users::LogOut() {
    if (loggedIn_)
        store::AuditOrReport(db_, {"Log-out", "", "", ""});
    store::SetAuditActor(db_, {});
    loggedIn_ = false;
    restoredSession_ = false;
    ownPasswordVerified_ = false;
}

void Users::RestoreLogin(std::int64_t userId) {
    currentUserId_ = userId;
    currentAccessRights_ = 0;
    loggedIn_ = false;
    restoredSession_ = true;
    ownPasswordVerified_ = false;
    // The restored session holds rights word 0, so every view is told there are no rights.
    ApplyAccessRights(0);
    // The run goes on whatever the database answers: the name is only for the trail.
    std::string name;
    // A SqlError while looking up the name is swallowed; the actor then gets an empty name with
    // the restored ID.
    try {
        if (const auto user = FindUser(userId))
            name = user->userName;
    } catch (const store::SqlError&) {
    }
    store::SetAuditActor(db_, {name, userId});
}

void Users::ApplyAccessRights(int word) {
    flags_ = AccessFlags::FromWord(word);
    for (AccessRightsView* v : views_)
        v->ShowAccessRights(flags_, currentUserId_);
}

void Users::AddView(AccessRightsView* view) {
    // Null and already registered views are ignored, so each view is told once per change.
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
    // Finds a row equal to the name without regard to case but not byte-equal, other than the
    // edited account. Example: a stored "ANNA" refuses "Anna", yet allows another "ANNA". For a
    // new user the ID compared is kBuiltInUserId.
    auto st = db_.prepare("SELECT UserName FROM UserInfo WHERE UserName = ? COLLATE NOCASE "
                          "AND UserName <> ? AND ID <> ?");
    st.bind(1, name).bind(2, name).bind(3, self.value_or(kBuiltInUserId));
    return st.step();
}

bool Users::covers(int storedRights) const {
    // True when the caller could grant every right bit the account holds. Without a log-in nothing
    // is grantable, so only an account with no rights is covered. Example: a caller granting only
    // Editor does not cover Editor plus Backup.
    const int grantable = loggedIn_ ? flags_.grantableBits() : 0;
    return (storedRights & kAllRightBits & ~grantable) == 0;
}

bool Users::MayManage(std::int64_t id) {
    if (!loggedIn_ || !flags_.UserRight)
        return false;
    auto stored = FindUser(id);
    return stored && covers(stored->accessRight);
}

int Users::mergedRights(int requested, int stored) const {
    const int grantable = loggedIn_ ? flags_.grantableBits() : 0;
    // Grantable bits come from the request and all others keep their stored value. An edit can
    // therefore neither add nor remove a right the caller cannot grant.
    int word = (requested & grantable) | (stored & ~grantable);
    // Calibration without Input/Output is dropped only when the caller could grant Calibration.
    // Example: requesting Calibration alone from a caller granting both gives no Calibration.
    // Otherwise a stored Calibration bit stays.
    if ((word & kCalibrationRight) && !(word & kIORight) && (grantable & kCalibrationRight))
        word &= ~kCalibrationRight;
    return word;
}

// Checks run in order: rights, name, password, retype, then case clash. Merging with 0 gives a new
// user only requested rights the caller can grant.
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
    // Names are cut to the box lengths in characters before storing, while the password is hashed
    // as typed.
    const std::string name = limitChars(entry.userName, kUserNameLength);
    store::Transaction tx(db_);
    db_.exec("INSERT INTO UserInfo (UserName, Password, Name, Surname, AccessRight) "
             "VALUES (?, ?, ?, ?, ?)",
             {name, HashPassword(entry.password), limitChars(entry.name, kNameLength),
              limitChars(entry.surname, kNameLength), word});
    const std::int64_t id = db_.lastInsertRowId();
    // The audit entry is written before the commit, inside the insert's transaction. The marker is
    // synced only after the commit.
    store::AuditOrRefuse(
        db_, {"User added", name + " (ID " + std::to_string(id) + ")", "", rightsText(word)});
    tx.commit();
    store::SyncAuditMarker(db_);
    return {UserEditOutcome::Saved, {}, false, id};
}

UserEditResult Users::EditUser(std::int64_t id, const UserEntry& entry) {
    if (!loggedIn_ || !flags_.UserRight)
        return {UserEditOutcome::NotPermitted, {}, false, id};
    // A missing row gives NotFound and an uncovered account gives NotPermitted with a message,
    // both before the entry is checked.
    auto stored = FindUser(id);
    if (!stored)
        return {UserEditOutcome::NotFound, {}, false, id};
    if (!covers(stored->accessRight))
        return {UserEditOutcome::NotPermitted, {kAddUserError, kNotPermittedText}, false, id};
    if (entry.userName.empty())
        return invalid("You must specify a username");
    // Both boxes empty keep the stored hash. One filled and one empty counts as a mismatch and
    // clears both boxes.
    const bool keepPassword = entry.password.empty() && entry.retypedPassword.empty();
    if (!keepPassword && entry.password != entry.retypedPassword)
        return invalid("Your password entries did not match", true);

    if (nameDiffersOnlyByCase(entry.userName, id))
        return invalid(kNameDiffersByCase);

    const int word = mergedRights(entry.accessRight, stored->accessRight);
    const std::string userName = limitChars(entry.userName, kUserNameLength);
    const std::string name = limitChars(entry.name, kNameLength);
    const std::string surname = limitChars(entry.surname, kNameLength);
    store::Transaction tx(db_);
    db_.exec("UPDATE UserInfo SET UserName = ?, Name = ?, Surname = ?, AccessRight = ? "
             "WHERE ID = ?",
             {userName, name, surname, word, id});
    if (!keepPassword)
        db_.exec("UPDATE UserInfo SET Password = ? WHERE ID = ?",
                 {HashPassword(entry.password), id});
    // Uses the stored user name, so the trail names the account as it was before a rename; each
    // field entry carries the old and new value.
    const std::string who = stored->userName + " (ID " + std::to_string(id) + ")";
    store::AuditFieldOrRefuse(db_, "User edited", who + ": user name", stored->userName, userName);
    store::AuditFieldOrRefuse(db_, "User edited", who + ": name", stored->name, name);
    store::AuditFieldOrRefuse(db_, "User edited", who + ": surname", stored->surname, surname);
    store::AuditFieldOrRefuse(db_, "User rights", who, rightsText(stored->accessRight),
                              rightsText(word));
    if (!keepPassword)
        store::AuditOrRefuse(db_, {"User edited", who + ": password", "", "changed"});
    tx.commit();
    store::SyncAuditMarker(db_);
    return {UserEditOutcome::Saved, {}, false, id};
}

bool Users::RemoveUser(std::int64_t id) {
    // Removing oneself is refused. MayManage also requires the caller to cover the account's
    // rights.
    if (!loggedIn_ || !flags_.UserRight || id == currentUserId_ || !MayManage(id))
        return false;
    // Read before the delete so the trail can name the removed account and its rights.
    const auto stored = FindUser(id);
    store::Transaction tx(db_);
    // A zero result from the DELETE returns false before any audit entry or commit.
    if (db_.exec("DELETE FROM UserInfo WHERE ID = ?", {id}) == 0)
        return false;
    store::AuditOrRefuse(
        db_, {"User removed",
              (stored ? stored->userName : std::string()) + " (ID " + std::to_string(id) + ")",
              stored ? rightsText(stored->accessRight) : "", ""});
    tx.commit();
    store::SyncAuditMarker(db_);
    return true;
}

PasswordCheckResult Users::VerifyOwnPassword(const std::string& typed) {
    // Cleared first, so a failed attempt also cancels an earlier success.
    ownPasswordVerified_ = false;
    // The built-in accounts have no UserInfo row and so no stored password.
    if (loggedIn_ && currentUserId_ == kBuiltInUserId)
        return {PasswordCheck::BuiltInAccount, {}};
    std::optional<store::SqlValue> v;
    if (loggedIn_)
        v = db_.scalar("SELECT Password FROM UserInfo WHERE ID = ?", {currentUserId_});
    // Without a log-in, with the row gone or with a NULL password, the result is the same as for a
    // wrong password.
    if (!v || v->isNull() || !VerifyPassword(v->asText(), typed))
        return {PasswordCheck::Invalid, {kChangePasswordError, "Password entered is not valid"}};
    ownPasswordVerified_ = true;
    return {PasswordCheck::Valid, {}};
}

NewPasswordResult Users::ChangeOwnPassword(const std::string& first, const std::string& second) {
    if (!loggedIn_ || currentUserId_ == kBuiltInUserId || !ownPasswordVerified_)
        return {NewPasswordOutcome::NotVerified, {}};
    // Checks run in order: an empty second box after a filled first moves focus, then mismatch,
    // then both empty. Example: first "" and second "x" is Mismatch, not Empty.
    if (second.empty() && !first.empty())
        return {NewPasswordOutcome::FocusSecond, {}};
    if (first != second)
        return {NewPasswordOutcome::Mismatch,
                {kChangePasswordError, "Your password entries did not match"}};
    if (first.empty())
        return {NewPasswordOutcome::Empty, {kChangePasswordError, "You must specify a password"}};
    store::Transaction tx(db_);
    db_.exec("UPDATE UserInfo SET Password = ? WHERE ID = ?",
             {HashPassword(first), currentUserId_});
    store::AuditOrRefuse(db_, {"Password changed", "Own password", "", "changed"});
    tx.commit();
    store::SyncAuditMarker(db_);
    // Cleared after success, so each further change needs the current password again.
    ownPasswordVerified_ = false;
    return {NewPasswordOutcome::Changed, {}};
}

} // namespace quorvel::people
