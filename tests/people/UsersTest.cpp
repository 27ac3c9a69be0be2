#include "people/Users.h"
#include "people/PasswordCipher.h"
#include "people/PasswordHash.h"
#include "store/Schema.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace quorvel::people {
namespace {

const BuiltInAccounts kAccounts{"SERVICE", "4711", "DEMO"};

// One hash for the whole binary: each costs about 50 ms.
const std::string& secretHash() {
    static const std::string h = HashPassword("SECRET");
    return h;
}

struct RecordingView : AccessRightsView {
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

    EXPECT_EQ(users.Login("ANNA", "").outcome, LoginOutcome::FocusPassword);
    EXPECT_EQ(users.Login("", "SECRET").outcome, LoginOutcome::FocusUserName);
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
    EXPECT_TRUE(view.flags.IORight); // through Calibration alone
    EXPECT_FALSE(view.flags.EditorRight);
}

TEST_F(UsersTest, BuiltInAccountsOnlyWithTheirBoard) {
    struct Case {
        bool demoBoard;
        const char* user;
        const char* password;
        bool accepted;
    } cases[] = {
        {false, "SERVICE", "4711", true},  {false, "DEMO", "DEMO", false},
        {true, "DEMO", "DEMO", true},      {true, "SERVICE", "4711", false},
        {false, "service", "4711", false}, {false, "SERVICE", "47111", false},
        {true, "DEMO", "demo", false},
    };
    for (const Case& c : cases) {
        Users users(db, kAccounts, c.demoBoard);
        RecordingView view;
        users.AddView(&view);
        auto r = users.Login(c.user, c.password);
        SCOPED_TRACE(std::string(c.user) + (c.demoBoard ? " on demo" : " on board"));
        EXPECT_EQ(r.outcome == LoginOutcome::Accepted, c.accepted);
        if (c.accepted) {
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
    const auto empty = insertUser("NOPASS", 0, "");
    Users users(db, kAccounts, false);
    EXPECT_EQ(users.MigratePasswords(), 1);
    EXPECT_TRUE(IsPasswordHash(storedPassword(id)));
    EXPECT_EQ(storedPassword(empty), ""); // never usable, stays so
    EXPECT_EQ(users.MigratePasswords(), 0);
    EXPECT_EQ(users.Login("OLD", "P\xC3\xA9ss").outcome, LoginOutcome::Accepted);
}

TEST_F(UsersTest, AddUserChecksEntriesAndStoresOnlyAHash) {
    Users users(db, kAccounts, false);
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
        EXPECT_EQ(r.clearPasswords, c.clear);
    }
    EXPECT_TRUE(users.ListUsers().empty());

    // Calibration without Input/Output is not kept; over-long names are cut to the box sizes.
    auto r = users.AddUser(
        {"BOBBOBBOBBOB", "Robert", "Smith", "PW1", "PW1", kCalibrationRight | kEditorRight});
    ASSERT_EQ(r.outcome, UserEditOutcome::Saved);
    const std::string stored = storedPassword(r.id);
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_EQ(stored.find("PW1"), std::string::npos);
    auto u = users.FindUser(r.id);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->userName, "BOBBOBBOBB");
    EXPECT_EQ(u->accessRight, kEditorRight);
}

// The touch keyboard types capitals only: a user stored in mixed case logs in from it, and a
// second user whose name differs only in case is refused (an identical name stays allowed).
TEST_F(UsersTest, UserNamesMatchWithoutRegardToCase) {
    const auto anna = insertUser("Anna", kEditorRight);
    Users users(db, kAccounts, false);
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
    ASSERT_EQ(users.Login("PLAIN", "SECRET").outcome, LoginOutcome::Accepted);
    EXPECT_EQ(users.AddUser({"X", "", "", "P", "P", 0}).outcome, UserEditOutcome::NotPermitted);
    EXPECT_EQ(users.EditUser(rich, {"X", "", "", "", "", 0}).outcome,
              UserEditOutcome::NotPermitted);
    EXPECT_FALSE(users.RemoveUser(admin));
    EXPECT_EQ(users.ListUsers().size(), 3u);

    // A user adds only rights he holds, and editing keeps the rights he lacks as stored.
    ASSERT_EQ(users.Login("ADMIN", "SECRET").outcome, LoginOutcome::Accepted);
    auto added = users.AddUser({"NEW", "", "", "P", "P", kAllRightBits});
    ASSERT_EQ(added.outcome, UserEditOutcome::Saved);
    EXPECT_EQ(storedRights(added.id), kUserRight | kEditorRight | kIORight);
    const std::string richHash = storedPassword(rich);
    ASSERT_EQ(users.EditUser(rich, {"RICH", "R", "S", "", "", kIORight}).outcome,
              UserEditOutcome::Saved);
    EXPECT_EQ(storedRights(rich), kAllRightBits & ~kUserRight & ~kEditorRight);
    EXPECT_EQ(storedPassword(rich), richHash); // empty boxes: password unchanged

    // Removing oneself is refused silently; another user goes.
    EXPECT_FALSE(users.RemoveUser(admin));
    EXPECT_TRUE(users.RemoveUser(plain));
    EXPECT_FALSE(users.FindUser(plain));
    EXPECT_TRUE(users.FindUser(admin));
}

TEST_F(UsersTest, ChangeOwnPasswordNeedsTheCurrentOneFirst) {
    insertUser("ANNA", 0);
    Users users(db, kAccounts, false);
    ASSERT_EQ(users.Login("ANNA", "SECRET").outcome, LoginOutcome::Accepted);

    EXPECT_EQ(users.ChangeOwnPassword("NEW", "NEW").outcome, NewPasswordOutcome::NotVerified);
    auto wrong = users.VerifyOwnPassword("WRONG");
    EXPECT_EQ(wrong.check, PasswordCheck::Invalid);
    EXPECT_EQ(wrong.message.text, "Password entered is not valid");
    ASSERT_EQ(users.VerifyOwnPassword("SECRET").check, PasswordCheck::Valid);

    EXPECT_EQ(users.ChangeOwnPassword("NEW", "").outcome, NewPasswordOutcome::FocusSecond);
    EXPECT_EQ(users.ChangeOwnPassword("NEW", "NEX").message.text,
              "Your password entries did not match");
    EXPECT_EQ(users.ChangeOwnPassword("", "").message.text, "You must specify a password");
    EXPECT_EQ(users.ChangeOwnPassword("NEW", "NEW").outcome, NewPasswordOutcome::Changed);
    EXPECT_EQ(users.ChangeOwnPassword("NEW", "NEW").outcome, NewPasswordOutcome::NotVerified);
    EXPECT_EQ(users.Login("ANNA", "SECRET").outcome, LoginOutcome::Refused);
    EXPECT_EQ(users.Login("ANNA", "NEW").outcome, LoginOutcome::Accepted);

    ASSERT_EQ(users.Login("SERVICE", "4711").outcome, LoginOutcome::Accepted);
    EXPECT_EQ(users.VerifyOwnPassword("anything").check, PasswordCheck::BuiltInAccount);
}

} // namespace
} // namespace quorvel::people
