// User accounts, log-in and the log-in state of the console. Passwords are kept as Argon2id
// hashes; every change of an account checks the rights of the logged-in user here, whatever the
// screens enable.
#pragma once

#include "common/Clock.h"
#include "people/AccessRights.h"
#include "store/SqlDatabase.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::people {

// The two accounts without a UserInfo row. The service account's password is the database key.
// The demo account works only on a site made as a demo site, whatever board it uses later: its
// word is known to everyone who has seen a demonstration.
struct BuiltInAccounts {
    std::string serviceUser;
    std::string databaseKey;
    std::string demoUser;
    bool demoSite = false;
};

// A message for the shared message dialog (English; the dialog translates it). Empty when
// nothing is to be said.
struct UserMessage {
    std::string title;
    std::string text;
    bool empty() const { return title.empty() && text.empty(); }
};

struct UserRecord {
    std::int64_t id = 0;
    std::string userName;
    std::string name;
    std::string surname;
    int accessRight = 0;
};

// What the Add User and Edit User dialogs hand over. For an edit, two empty password boxes
// mean "keep the stored password".
struct UserEntry {
    std::string userName;
    std::string name;
    std::string surname;
    std::string password;
    std::string retypedPassword;
    int accessRight = 0;
};

enum class LoginOutcome { Accepted, FocusPassword, FocusUserName, Refused, TooSoon };
struct LoginResult {
    LoginOutcome outcome = LoginOutcome::Refused;
    UserMessage message;
};

enum class UserEditOutcome { Saved, Invalid, NotPermitted, NotFound };
struct UserEditResult {
    UserEditOutcome outcome = UserEditOutcome::Invalid;
    UserMessage message;
    bool clearPasswords = false; // the dialog empties both password boxes
    std::int64_t id = 0;         // the saved user's ID
};

enum class PasswordCheck { BuiltInAccount, Valid, Invalid };
struct PasswordCheckResult {
    PasswordCheck check = PasswordCheck::Invalid;
    UserMessage message;
};
enum class NewPasswordOutcome { FocusSecond, Mismatch, Empty, Changed, NotVerified };
struct NewPasswordResult {
    NewPasswordOutcome outcome = NewPasswordOutcome::NotVerified;
    UserMessage message;
};

class Users {
public:
    static constexpr std::size_t kUserNameLength = 10;
    static constexpr std::size_t kPasswordLength = 10;
    static constexpr std::size_t kNameLength = 20;

    // `demoBoard`: the configured I/O system is the simulated board (the service account is
    // refused on it). `clock` times the pauses after failed log-ins (the system clock without it).
    Users(store::Database& db, BuiltInAccounts accounts, bool demoBoard,
          const Clock* clock = nullptr);

    // After this many failures in a row for one name each further failure makes the next attempt
    // for that name wait longer: 1 s, 2 s, 4 s ... at most kMaxLoginDelayMs. Never a lock-out: an
    // operator who knows his password gets in after the pause.
    static constexpr int kFreeLoginFailures = 3;
    static constexpr std::int64_t kMaxLoginDelayMs = 30000;
    static constexpr const char* kTooSoonText =
        "Too many failed log-ins with this username. Please wait a moment and try again.";
    // Told of every refused log-in: the name as typed (never the password) and the failures in a
    // row for it. The diagnostic log gets a line either way.
    void setLoginFailureHook(std::function<void(const std::string& userName, int failures)> hook) {
        loginFailureHook_ = std::move(hook);
    }

    // Replaces every enciphered password of an older database by its hash, in one transaction.
    // Returns the number of rows converted. Runs at start-up, before the first log-in.
    int MigratePasswords();

    // The log-in screen's ENTER. Accepted: the state below is set and the rights are applied.
    LoginResult Login(const std::string& userName, const std::string& password);
    // Log-out keeps the ID and rights (a restore reads them) but forgets a verified password.
    void LogOut();
    // A run restored after a power loss continues under the user who started it: his ID goes
    // into the run's records, but nobody has logged in, so the session holds no right at all
    // (the run's controls and notes need none) and is not logged in. It ends with the run.
    void RestoreLogin(std::int64_t userId);
    bool RestoredSession() const { return restoredSession_; }

    std::int64_t CurrentUserID() const { return currentUserId_; }
    int CurrentAccessRights() const { return currentAccessRights_; }
    const AccessFlags& Rights() const { return flags_; }
    bool LoggedIn() const { return loggedIn_; }
    // The service account is logged in (not the demo account, not a user).
    bool ServiceAccountLoggedIn() const { return loggedIn_ && serviceAccount_; }

    // Sets the ten flags from `word` and tells every view.
    void ApplyAccessRights(int word);
    void AddView(AccessRightsView* view);
    void RemoveView(AccessRightsView* view);

    std::vector<UserRecord> ListUsers();
    std::optional<UserRecord> FindUser(std::int64_t id);

    // Both need the logged-in user's UserRight. Only rights the caller holds can be granted
    // (none else for a new user). Calibration is kept only together with Input/Output.
    UserEditResult AddUser(const UserEntry& entry);
    // Refused (NotPermitted) for an account holding a right the caller lacks: whoever could set
    // its password could log in with its rights.
    UserEditResult EditUser(std::int64_t id, const UserEntry& entry);
    // False (and nothing removed) without UserRight, for an unknown ID, for oneself and for an
    // account holding a right the caller lacks.
    bool RemoveUser(std::int64_t id);
    // Whether the logged-in user may edit, set the password of or remove that account: he holds
    // UserRight and every right the account holds.
    bool MayManage(std::int64_t id);
    static constexpr const char* kNotPermittedText =
        "You can only change users whose rights you hold yourself";

    // The two steps of changing one's own password; the second is refused unless the first
    // succeeded since the last log-in.
    PasswordCheckResult VerifyOwnPassword(const std::string& typed);
    NewPasswordResult ChangeOwnPassword(const std::string& first, const std::string& second);

private:
    bool builtInAccepted(const std::string& userName, const std::string& password) const;
    bool serviceAccepted(const std::string& userName, const std::string& password) const;
    int mergedRights(int requested, int stored) const;
    bool covers(int storedRights) const;
    LoginResult refuse(const std::string& userName);
    bool nameDiffersOnlyByCase(const std::string& userName, std::optional<std::int64_t> self);

    store::Database& db_;
    BuiltInAccounts accounts_;
    bool demoBoard_;
    const Clock* clock_;
    bool loggedIn_ = false;
    bool restoredSession_ = false;
    bool serviceAccount_ = false;
    std::int64_t currentUserId_ = 0;
    int currentAccessRights_ = 0;
    AccessFlags flags_;
    bool ownPasswordVerified_ = false;
    std::vector<AccessRightsView*> views_;
    struct Failures {
        int count = 0;
        std::int64_t nextAttemptMs = 0;
    };
    std::map<std::string, Failures> failures_; // by name in capitals
    std::function<void(const std::string&, int)> loginFailureHook_;
};

} // namespace quorvel::people
