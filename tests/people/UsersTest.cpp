/*
 * Checks Users, which handles log-in and accounts. It covers log-in against stored hashes or the
 * built-in accounts, migration of older enciphered passwords, and adding, editing and removing
 * accounts within the rights of whoever is logged in. It also covers a growing pause after refused
 * log-ins, a session restored for a run, and changing one's own password. Users reads and writes
 * the UserInfo table of the database it is given, shows each view added with AddView the rights of
 * a new log-in, and can take a clock for its pauses. The fixture opens a fresh database with the
 * built-in accounts' key and inserts users whose stored password is one fixed hash.
 */
#include "people/Users.h"
#include "people/PasswordCipher.h"
#include "people/PasswordHash.h"
#include "store/Schema.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace quorvel::people {
namespace {

// databaseKey both opens the test database and is the key the older password below is enciphered
// with.
const BuiltInAccounts kAccounts{"SERVICE", "4711", "DEMO"};

// One hash for the whole binary: each costs about 50 ms.
const std::string& secretHash() {
    // A function-local static is built on first use and then kept, so every insertUser shares one
    // hash of SECRET.
    static const std::string h = HashPassword("SECRET");
    return h;
}

struct RecordingView : AccessRightsView {
    // Keeps the last flags and user ID shown and counts the calls, so a test can tell whether a
    // log-in reached the views.
    void ShowAccessRights(const AccessFlags& f, std::int64_t id) override {
        flags = f;
        userId = id;
        ++calls;
    }
    AccessFlags flags;
    std::int64_t userId = 0;
    int calls = 0;
};

class UsersTest : public ::testing::Test {
protected:
    UsersTest() {
        db.open(dir.file("ostrel.mdb"), kAccounts.databaseKey,
                store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
    }

    // Unless a stored value is given, the user gets the hash of SECRET; the new row's ID is
    // returned.
    std::int64_t insertUser(const std::string& name, int rights,
                            const std::string& stored = secretHash()) {
        db.exec("INSERT INTO UserInfo (UserName, Password, Name, Surname, AccessRight) "
                "VALUES (?, ?, 'First', 'Last', ?)",
                {name, stored, rights});
        return db.lastInsertRowId();
    }
    std::string storedPassword(std::int64_t id) {
        return db.scalar("SELECT Password FROM UserInfo WHERE ID = ?", {id})->asText();
    }
    int storedRights(std::int64_t id) {
        return static_cast<int>(
            db.scalar("SELECT AccessRight FROM UserInfo WHERE ID = ?", {id})->asInt());
    }

    test::TempDir dir;
    store::Database db;
};

TEST_F(UsersTest, LoginChecksTheHashAndReportsFailures) {
    Users users(db, kAccounts, false);
    RecordingView view;
    users.AddView(&view);
    insertUser("OTHER", kEditorRight);
    const auto id = insertUser("ANNA", kOpenRunRight | kCalibrationRight);

    // A missing password or name is not a refusal: the outcome only says which box to focus.
    EXPECT_EQ(users.Login("ANNA", "").outcome, LoginOutcome::FocusPassword);
    EXPECT_EQ(users.Login("", "SECRET").outcome, LoginOutcome::FocusUserName);
    // Passwords match only with the same case: lowercase "secret" is refused, and the view is
    // never called.
    auto bad = users.Login("ANNA", "secret");
    EXPECT_EQ(bad.outcome, LoginOutcome::Refused);
    EXPECT_EQ(bad.message.title, "Login Error");
    EXPECT_EQ(bad.message.text, "Invalid username or password. Please try again!");
    EXPECT_FALSE(users.LoggedIn());
    EXPECT_EQ(view.calls, 0);

    ASSERT_EQ(users.Login("ANNA", "SECRET").outcome, LoginOutcome::Accepted);
    EXPECT_EQ(users.CurrentUserID(), id);
    EXPECT_EQ(users.CurrentAccessRights(), kOpenRunRight | kCalibrationRight);
    EXPECT_EQ(view.userId, id);
    EXPECT_TRUE(view.flags.OpenRunRight);
    // The Input/Output flag shown to the view is set even though only the Calibration right is
    // held.
    EXPECT_TRUE(view.flags.IORight); // through Calibration alone
    EXPECT_FALSE(view.flags.EditorRight);
}

TEST_F(UsersTest, BuiltInAccountsOnlyWithTheirBoardAndTheDemoOnlyOnADemoSite) {
    struct Case {
        bool demoSite;
        bool demoBoard;
        const char* user;
        const char* password;
        bool accepted;
    } cases[] = {
        {false, false, "SERVICE", "4711", true},
        {false, false, "DEMO", "DEMO", false},
        {true, true, "DEMO", "DEMO", true},
        {true, true, "SERVICE", "4711", false},
        {false, false, "service", "4711", false},
        {false, false, "SERVICE", "47111", false},
        {true, true, "DEMO", "demo", false},
        // A real site whose board a technician switched to the simulated one: no demo account.
        {false, true, "DEMO", "DEMO", false},
        // A demo site keeps its demo account whatever board it names later.
        {true, false, "DEMO", "DEMO", true},
    };
    for (const Case& c : cases) {
        // Each case builds its own Users over the same database, with the site and board flags of
        // that case.
        BuiltInAccounts accounts = kAccounts;
        accounts.demoSite = c.demoSite;
        Users users(db, accounts, c.demoBoard);
        RecordingView view;
        users.AddView(&view);
        auto r = users.Login(c.user, c.password);
        SCOPED_TRACE(std::string(c.user) + (c.demoSite ? " on a demo site" : " on a real site") +
                     (c.demoBoard ? ", simulated board" : ", real board"));
        // In these cases DEMO is accepted exactly on a demo site, whatever the board, and SERVICE
        // only on a real site. Built-in names and passwords must match in case.
        EXPECT_EQ(r.outcome == LoginOutcome::Accepted, c.accepted);
        EXPECT_EQ(users.ServiceAccountLoggedIn(), c.accepted && std::string(c.user) == "SERVICE");
        if (c.accepted) {
            // Any accepted built-in log-in gets the fixed built-in ID and rights, and the view is
            // shown every right.
            EXPECT_EQ(users.CurrentUserID(), kBuiltInUserId);
            EXPECT_EQ(users.CurrentAccessRights(), kBuiltInAccessRights);
            EXPECT_EQ(view.flags, AccessFlags::FromWord(kAllRightBits));
            EXPECT_EQ(view.userId, kBuiltInUserId);
        }
    }
}

TEST_F(UsersTest, OlderEncipheredPasswordsBecomeHashes) {
    // An older database kept the enciphered bytes as text through the Western code page.
    const auto id = insertUser("OLD", kEditorRight,
                               CodePageToUtf8(EncipherPassword("P\xE9"
                                                               "ss",
                                                               kAccounts.databaseKey)));
    // An empty stored password is left alone by the migration.
    const auto empty = insertUser("NOPASS", 0, "");
    Users users(db, kAccounts, false);
    // Only the one enciphered password is rewritten as a hash, so a second run finds nothing left
    // to convert.
    EXPECT_EQ(users.MigratePasswords(), 1);
    EXPECT_TRUE(IsPasswordHash(storedPassword(id)));
    EXPECT_EQ(storedPassword(empty), ""); // never usable, stays so
    EXPECT_EQ(users.MigratePasswords(), 0);
    EXPECT_EQ(users.Login("OLD", "P\xC3\xA9ss").outcome, LoginOutcome::Accepted);
}

TEST_F(UsersTest, AddUserChecksEntriesAndStoresOnlyAHash) {
    Users users(db, kAccounts, false);
    // Adding users needs a logged-in user allowed to manage them, and the service account is
    // allowed here.
    ASSERT_EQ(users.Login("SERVICE", "4711").outcome, LoginOutcome::Accepted);

    struct Case {
        UserEntry entry;
        const char* text;
        bool clear;
    } cases[] = {
        {{"", "A", "B", "PW", "PW", 0}, "You must specify a username", false},
        {{"BOB", "A", "B", "", "", 0}, "You must specify a password", false},
        {{"BOB", "A", "B", "PW", "PX", 0}, "Your password entries did not match", true},
    };
    for (const Case& c : cases) {
        auto r = users.AddUser(c.entry);
        EXPECT_EQ(r.outcome, UserEditOutcome::Invalid);
        EXPECT_EQ(r.message.title, "Add User Error");
        EXPECT_EQ(r.message.text, c.text);
        // Only mismatched entries tell the screen to clear both password boxes.
        EXPECT_EQ(r.clearPasswords, c.clear);
    }
    // None of the invalid entries created a row.
    EXPECT_TRUE(users.ListUsers().empty());

    // Calibration without Input/Output is not kept; over-long names are cut to the box sizes.
    auto r = users.AddUser(
        {"BOBBOBBOBBOB", "Robert", "Smith", "PW1", "PW1", kCalibrationRight | kEditorRight});
    ASSERT_EQ(r.outcome, UserEditOutcome::Saved);
    const std::string stored = storedPassword(r.id);
    // The row holds a hash, and the typed text does not appear in it.
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_EQ(stored.find("PW1"), std::string::npos);
    auto u = users.FindUser(r.id);
    ASSERT_TRUE(u);
    // The twelve-character name is cut to ten characters.
    EXPECT_EQ(u->userName, "BOBBOBBOBB");
    // Calibration was dropped because Input/Output was not also set, and Editor stays.
    EXPECT_EQ(u->accessRight, kEditorRight);
}

// The touch keyboard types capitals only: a user stored in mixed case logs in from it, and a
// second user whose name differs only in case is refused (an identical name stays allowed).
TEST_F(UsersTest, UserNamesMatchWithoutRegardToCase) {
    const auto anna = insertUser("Anna", kEditorRight);
    Users users(db, kAccounts, false);
    // All three spellings reach the same stored user.
    for (const char* typed : {"ANNA", "anna", "Anna"}) {
        ASSERT_EQ(users.Login(typed, "SECRET").outcome, LoginOutcome::Accepted) << typed;
        EXPECT_EQ(users.CurrentUserID(), anna);
    }
    EXPECT_EQ(users.Login("ANNB", "SECRET").outcome, LoginOutcome::Refused);

    ASSERT_EQ(users.Login("SERVICE", "4711").outcome, LoginOutcome::Accepted);
    auto upper = users.AddUser({"ANNA", "A", "B", "PW", "PW", 0});
    EXPECT_EQ(upper.outcome, UserEditOutcome::Invalid);
    EXPECT_EQ(upper.message.title, "Add User Error");
    EXPECT_EQ(users.AddUser({"Anna", "A", "B", "PW", "PW", 0}).outcome, UserEditOutcome::Saved);
    const auto bob = users.AddUser({"BOB", "A", "B", "PW", "PW", 0});
    ASSERT_EQ(bob.outcome, UserEditOutcome::Saved);
    // BOB may not take a name that differs from Anna's only in case, but renaming himself to a
    // case variant of his own name is allowed.
    EXPECT_EQ(users.EditUser(bob.id, {"aNNA", "A", "B", "", "", 0}).outcome,
              UserEditOutcome::Invalid);
    EXPECT_EQ(users.EditUser(bob.id, {"Bob", "A", "B", "", "", 0}).outcome, UserEditOutcome::Saved);
}

TEST_F(UsersTest, RightsAreCheckedInTheCore) {
    const auto plain = insertUser("PLAIN", kOpenRunRight);
    const auto admin = insertUser("ADMIN", kUserRight | kEditorRight | kIORight);
    const auto rich = insertUser("RICH", kAllRightBits);
    Users users(db, kAccounts, false);

    // Nobody logged in, and a user without UserRight: nothing changes.
    EXPECT_EQ(users.AddUser({"X", "", "", "P", "P", 0}).outcome, UserEditOutcome::NotPermitted);
    // PLAIN lacks the user right, so adding, editing and removing are all refused, and three users
    // remain.
    ASSERT_EQ(users.Login("PLAIN", "SECRET").outcome, LoginOutcome::Accepted);
    EXPECT_EQ(users.AddUser({"X", "", "", "P", "P", 0}).outcome, UserEditOutcome::NotPermitted);
    EXPECT_EQ(users.EditUser(rich, {"X", "", "", "", "", 0}).outcome,
              UserEditOutcome::NotPermitted);
    EXPECT_FALSE(users.RemoveUser(admin));
    EXPECT_EQ(users.ListUsers().size(), 3u);

    // A user adds only rights he holds, and edits only accounts whose rights he holds all of.
    ASSERT_EQ(users.Login("ADMIN", "SECRET").outcome, LoginOutcome::Accepted);
    auto added = users.AddUser({"NEW", "", "", "P", "P", kAllRightBits});
    ASSERT_EQ(added.outcome, UserEditOutcome::Saved);
    // Every right bit was asked for, but only the three ADMIN holds are stored.
    EXPECT_EQ(storedRights(added.id), kUserRight | kEditorRight | kIORight);
    // ADMIN does not hold PLAIN's right, so he may not edit PLAIN at all, and the stored rights
    // stay.
    ASSERT_EQ(users.EditUser(plain, {"PLAIN", "P", "L", "", "", kEditorRight}).outcome,
              UserEditOutcome::NotPermitted); // Open && Run is not his to take away either
    EXPECT_EQ(storedRights(plain), kOpenRunRight);
    EXPECT_TRUE(users.RemoveUser(added.id));

    // Removing oneself is refused silently.
    EXPECT_FALSE(users.RemoveUser(admin));
    // The refused removal left ADMIN's row in place.
    EXPECT_TRUE(users.FindUser(admin));
}

// Whoever may set an account's password may log in with its rights: the user-management right
// reaches only accounts whose rights the user holds all of, and grants only those.
TEST_F(UsersTest, TheUserRightAloneReachesNoMoreThanItsHolderHolds) {
    const auto admin = insertUser("ADMIN", kAllRightBits);
    const auto tech = insertUser("TECH", kOpenRunRight | kCalibrationRight | kIORight);
    const auto peer = insertUser("PEER", kUserRight);
    const auto clerk = insertUser("CLERK", 0);
    insertUser("KEEPER", kUserRight);
    Users users(db, kAccounts, false);
    // KEEPER holds only the user right; the cases show which accounts that reaches.
    ASSERT_EQ(users.Login("KEEPER", "SECRET").outcome, LoginOutcome::Accepted);
    const std::string adminHash = storedPassword(admin);

    struct Case {
        const char* what;
        std::int64_t id;
        bool allowed;
    } cases[] = {{"ADMIN (every right)", admin, false},
                 {"TECH (calibration)", tech, false},
                 {"PEER (the same right)", peer, true},
                 {"CLERK (no right)", clerk, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // MayManage is true for PEER and CLERK, whose rights KEEPER holds all of, and false for
        // ADMIN and TECH, who hold rights KEEPER lacks.
        EXPECT_EQ(users.MayManage(c.id), c.allowed);
        const int before = storedRights(c.id);
        const std::string hash = storedPassword(c.id);
        // Setting the password and granting everything in one edit.
        const auto r = users.EditUser(
            c.id, {"X" + std::to_string(c.id), "", "", "NEWPW", "NEWPW", kAllRightBits});
        EXPECT_EQ(r.outcome == UserEditOutcome::Saved, c.allowed);
        if (c.allowed) {
            // Every right was asked for, but only KEEPER's user right is added to what the account
            // had, and the new password's hash replaces the old one.
            EXPECT_EQ(storedRights(c.id), before | kUserRight); // only what he holds
            EXPECT_NE(storedPassword(c.id), hash);
        } else {
            EXPECT_EQ(r.outcome, UserEditOutcome::NotPermitted);
            EXPECT_EQ(r.message.text, Users::kNotPermittedText);
            EXPECT_EQ(storedRights(c.id), before);
            EXPECT_EQ(storedPassword(c.id), hash);
            // An account out of reach can be neither edited nor removed.
            EXPECT_FALSE(users.RemoveUser(c.id));
            EXPECT_TRUE(users.FindUser(c.id));
        }
    }
    // The escalation of the report: ADMIN's password was not set, so the log-in fails.
    EXPECT_EQ(storedPassword(admin), adminHash);
    // ADMIN's hash is unchanged, so the password typed in the edit does not open his account.
    EXPECT_NE(users.Login("ADMIN", "NEWPW").outcome, LoginOutcome::Accepted);
    // A new account gets no more than its maker holds.
    ASSERT_EQ(users.Login("KEEPER", "SECRET").outcome, LoginOutcome::Accepted);
    const auto added = users.AddUser({"NEW", "", "", "P", "P", kAllRightBits});
    ASSERT_EQ(added.outcome, UserEditOutcome::Saved);
    // Asking for every right gives the new account only KEEPER's.
    EXPECT_EQ(storedRights(added.id), kUserRight);
    // PEER holds only the user right, which KEEPER also holds, so KEEPER may remove PEER.
    EXPECT_TRUE(users.RemoveUser(peer));
}

TEST_F(UsersTest, RefusedLogInsAreLoggedAndSlowTheNameDownWithoutLockingItOut) {
    insertUser("ANNA", kOpenRunRight);
    ManualClock clock;
    // The ManualClock drives the pause, so the test steps time forward without waiting.
    Users users(db, kAccounts, false, &clock);
    std::vector<std::pair<std::string, int>> seen;
    // The hook receives the name and how many refusals it has had in a row.
    users.setLoginFailureHook(
        [&](const std::string& name, int failures) { seen.emplace_back(name, failures); });

    testing::internal::CaptureStderr();
    // The pause before each further attempt, measured by trying every quarter second.
    EXPECT_EQ(users.Login("ANNA", "WRONG").outcome, LoginOutcome::Refused);
    std::vector<std::int64_t> pauses;
    // Each pass measures, to the quarter second, how long the name must wait before its next
    // attempt is checked; until then the answer is TooSoon.
    for (int n = 2; n <= 12; ++n) {
        std::int64_t pause = 0;
        LoginResult r;
        while ((r = users.Login("ANNA", "WRONG")).outcome == LoginOutcome::TooSoon) {
            clock.advanceMs(250);
            pause += 250;
        }
        EXPECT_EQ(r.outcome, LoginOutcome::Refused);
        pauses.push_back(pause);
    }
    // The second and third attempts are checked at once. From the fourth, the wait starts at one
    // second, doubles each time and stops at thirty seconds.
    EXPECT_EQ(pauses, (std::vector<std::int64_t>{0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000,
                                                 30000, 30000}));
    // During the pause even the right password is not checked, in any case of the name ...
    EXPECT_EQ(users.Login("anna", "SECRET").outcome, LoginOutcome::TooSoon);
    // ... another name is not slowed down ...
    EXPECT_EQ(users.Login("SERVICE", "4711").outcome, LoginOutcome::Accepted);
    users.LogOut();
    // ... and after it the operator gets in, which starts the count anew.
    clock.advanceMs(Users::kMaxLoginDelayMs);
    EXPECT_EQ(users.Login("ANNA", "SECRET").outcome, LoginOutcome::Accepted);
    users.LogOut();
    EXPECT_EQ(users.Login("ANNA", "WRONG").outcome, LoginOutcome::Refused);
    EXPECT_EQ(users.Login("ANNA", "WRONG").outcome, LoginOutcome::Refused);

    const std::string log = testing::internal::GetCapturedStderr();
    // The log names the user and the length of the run of failures, and never contains a typed
    // password.
    EXPECT_NE(log.find("\"ANNA\" (12 failures in a row)"), std::string::npos) << log;
    EXPECT_EQ(log.find("WRONG"), std::string::npos); // never the password
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (std::pair<std::string, int>{"ANNA", 1}));
    // The last hook call reports 2, so the successful log-in reset the count.
    EXPECT_EQ(seen.back(), (std::pair<std::string, int>{"ANNA", 2}));
}

TEST_F(UsersTest, ARefusalTakesAsLongForANameThatDoesNotExist) {
    insertUser("ANNA", kOpenRunRight);
    Users users(db, kAccounts, false);
    // Each call uses a new name with a suffix from 0 to 2, so no earlier refusal puts it under a
    // pause; taking the median of three timings damps noise.
    const auto timeOf = [&](const std::string& name) {
        std::vector<double> ms;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            users.Login(name + std::to_string(i), "WRONG");
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        std::sort(ms.begin(), ms.end());
        return ms[1];
    };
    // ANNA0 to ANNA2 exist with the SECRET hash, so refusing them costs a hash check; NOBODY0 to
    // NOBODY2 do not exist.
    insertUser("ANNA0", 0);
    insertUser("ANNA1", 0);
    insertUser("ANNA2", 0);
    const double known = timeOf("ANNA");
    const double unknown = timeOf("NOBODY");
    // A hash check takes tens of milliseconds; a refusal without one well under one.
    EXPECT_GT(unknown, known * 0.4) << "known " << known << " ms, unknown " << unknown << " ms";
}

// A run taken up after a power loss continues under its user's ID, but nobody logged in: the
// session holds no right until someone does.
TEST_F(UsersTest, ARestoredRunGivesNoRightAndNoLogIn) {
    const auto admin = insertUser("ADMIN", kAllRightBits);
    Users users(db, kAccounts, false);
    RecordingView view;
    users.AddView(&view);
    for (std::int64_t runUser : {admin, kBuiltInUserId}) {
        SCOPED_TRACE(runUser);
        // RestoreLogin sets the current user ID for the run's records without logging anyone in.
        users.RestoreLogin(runUser);
        EXPECT_EQ(users.CurrentUserID(), runUser); // the run's records keep their operator
        EXPECT_TRUE(users.RestoredSession());
        EXPECT_FALSE(users.LoggedIn());
        EXPECT_EQ(view.flags, AccessFlags{});
        EXPECT_EQ(users.AddUser({"X", "", "", "P", "P", kAllRightBits}).outcome,
                  UserEditOutcome::NotPermitted);
        EXPECT_FALSE(users.MayManage(admin));
        // With nobody logged in, no own password can be verified.
        EXPECT_EQ(users.VerifyOwnPassword("SECRET").check, PasswordCheck::Invalid);
        // A real log-in ends the restored state and gives the account's own rights.
        ASSERT_EQ(users.Login("ADMIN", "SECRET").outcome, LoginOutcome::Accepted);
        EXPECT_FALSE(users.RestoredSession());
        EXPECT_TRUE(view.flags.UserRight);
        users.LogOut();
    }
}

TEST_F(UsersTest, ChangeOwnPasswordNeedsTheCurrentOneFirst) {
    insertUser("ANNA", 0);
    Users users(db, kAccounts, false);
    ASSERT_EQ(users.Login("ANNA", "SECRET").outcome, LoginOutcome::Accepted);

    // Changing the password needs a successful VerifyOwnPassword first.
    EXPECT_EQ(users.ChangeOwnPassword("NEW", "NEW").outcome, NewPasswordOutcome::NotVerified);
    auto wrong = users.VerifyOwnPassword("WRONG");
    EXPECT_EQ(wrong.check, PasswordCheck::Invalid);
    EXPECT_EQ(wrong.message.text, "Password entered is not valid");
    ASSERT_EQ(users.VerifyOwnPassword("SECRET").check, PasswordCheck::Valid);

    // A filled first box with an empty second one only asks for focus on the second. These
    // refusals do not use up the verification, as the change that succeeds below shows.
    EXPECT_EQ(users.ChangeOwnPassword("NEW", "").outcome, NewPasswordOutcome::FocusSecond);
    EXPECT_EQ(users.ChangeOwnPassword("NEW", "NEX").message.text,
              "Your password entries did not match");
    EXPECT_EQ(users.ChangeOwnPassword("", "").message.text, "You must specify a password");
    EXPECT_EQ(users.ChangeOwnPassword("NEW", "NEW").outcome, NewPasswordOutcome::Changed);
    // A successful change uses up the verification, so a further change must verify again.
    EXPECT_EQ(users.ChangeOwnPassword("NEW", "NEW").outcome, NewPasswordOutcome::NotVerified);
    EXPECT_EQ(users.Login("ANNA", "SECRET").outcome, LoginOutcome::Refused);
    EXPECT_EQ(users.Login("ANNA", "NEW").outcome, LoginOutcome::Accepted);

    ASSERT_EQ(users.Login("SERVICE", "4711").outcome, LoginOutcome::Accepted);
    // The service account's own password is not checked; the result says it is a built-in account.
    EXPECT_EQ(users.VerifyOwnPassword("anything").check, PasswordCheck::BuiltInAccount);
}

} // namespace
} // namespace quorvel::people
