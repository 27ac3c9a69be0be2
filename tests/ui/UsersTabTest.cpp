/*
 * Tests the users tab over a fresh database that holds three inserted users, with BOB logged in as
 * the caller. Selecting a user fills the name label and one checkbox per right bit. Removal asks
 * for Yes or No through TF_CommonDialog. It never removes the caller, and it refuses a user who
 * holds rights the caller lacks, with a message. Editing such a user is refused with an error as
 * well.
 */
#include "ui/configuration/UsersTab.h"
#include "UiTestSupport.h"
#include "people/PasswordHash.h"
#include "people/Users.h"
#include "store/Schema.h"
#include "support/TempDir.h"
#include "ui/shell/TF_CommonDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

namespace quorvel::ui {
namespace {

using namespace quorvel::people;

class UsersTabTest : public ::testing::Test, public test::UiFixture {
protected:
    UsersTabTest() {
        db.open(dir.file("ostrel.mdb"), "4711", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
    }
    std::int64_t insertUser(const char* name, const char* first, int rights) {
        // A function-level static: the hash is computed once and shared by every insert in the
        // process.
        static const std::string hash = HashPassword("PW");
        db.exec("INSERT INTO UserInfo (UserName, Password, Name, Surname, AccessRight) "
                "VALUES (?, ?, ?, 'Doe', ?)",
                {name, hash, first, rights});
        return db.lastInsertRowId();
    }
    quorvel::test::TempDir dir;
    store::Database db;
    Users users{db, {"SERVICE", "4711", "DEMO"}, false};
};

TEST_F(UsersTabTest, ShowsTheSelectedUserAndRemovesOnlyOthersAfterYes) {
    // The ids returned here are the values selectUser takes.
    const auto anna = insertUser("ANNA", "Anna", kOpenRunRight | kCalibrationRight);
    const auto bob = insertUser("BOB", "Bob", kUserRight | kOpenRunRight | kCalibrationRight);
    const auto carol = insertUser("CAROL", "Carol", kAllRightBits);
    ASSERT_EQ(users.Login("BOB", "PW").outcome, LoginOutcome::Accepted); // he manages users
    UsersTab tab(users);
    auto* list = tab.findChild<QListWidget*>("sg_Users");
    ASSERT_EQ(list->count(), 3);

    tab.selectUser(anna);
    EXPECT_EQ(tab.findChild<QLabel*>("lbl_NameValue")->text(), "Anna");
    EXPECT_TRUE(tab.findChild<QCheckBox*>("cb_Right1")->isChecked());
    EXPECT_TRUE(tab.findChild<QCheckBox*>("cb_Right8")->isChecked());
    // The checkbox that the comment calls the stored bit stays clear for ANNA, while her two
    // granted rights are checked.
    EXPECT_FALSE(tab.findChild<QCheckBox*>("cb_Right4")->isChecked()); // the stored bit
    tab.selectUser(bob);
    EXPECT_TRUE(tab.findChild<QCheckBox*>("cb_Right32")->isChecked());
    EXPECT_FALSE(tab.findChild<QCheckBox*>("cb_Right2")->isChecked());

    auto* remove = tab.findChild<QPushButton*>("btn_RemoveUser");
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kYes);
    // Even with Yes answered, removing the logged-in user leaves all three users, though the
    // Remove User dialog was still shown.
    remove->click(); // oneself: nothing happens
    EXPECT_EQ(TF_CommonDialog::instance().shownTitle(), "Remove User");
    EXPECT_EQ(list->count(), 3);

    // Carol holds rights Bob lacks: neither removed nor opened for editing, and he is told why.
    tab.selectUser(carol);
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    remove->click();
    EXPECT_EQ(TF_CommonDialog::instance().shownText(), Users::kNotPermittedText);
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    // Opening CAROL for editing is refused too, with an Add User Error, and CAROL is kept.
    tab.findChild<QPushButton*>("btn_EditUser")->click();
    EXPECT_EQ(TF_CommonDialog::instance().shownTitle(), "Add User Error");
    EXPECT_EQ(list->count(), 3);
    EXPECT_TRUE(users.FindUser(carol));

    tab.selectUser(anna);
    // A No answer keeps ANNA. The following Yes removes her from both the list and the database.
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kNo);
    remove->click();
    EXPECT_EQ(list->count(), 3);
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kYes);
    remove->click();
    ASSERT_EQ(list->count(), 2);
    EXPECT_FALSE(users.FindUser(anna));
}

} // namespace
} // namespace quorvel::ui
