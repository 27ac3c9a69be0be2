/*
 * Tests the add/edit user dialog and the two-step password change over a fresh database with the
 * schema. The on-screen keyboard is driven by clicking its key_ buttons, and TF_Keyboard's target
 * decides which field receives the keys. Each test logs a user in first, and the dialogs then
 * allow only what that user's rights permit. Modal dialogs are driven from QTimer::singleShot
 * callbacks, which run inside the event loop that exec starts. Message boxes are answered in
 * advance with setNextAnswer before the click that shows them.
 */
#include "UiTestSupport.h"
#include "people/PasswordHash.h"
#include "people/Users.h"
#include "store/Schema.h"
#include "support/TempDir.h"
#include "ui/session/TF_ChangePasswordForm.h"
#include "ui/session/TF_UserDialog.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_Keyboard.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace quorvel::ui {
namespace {

using namespace quorvel::people;

class UserDialogs : public ::testing::Test, public test::UiFixture {
protected:
    UserDialogs() {
        // The database is opened and given its schema in the constructor body, which runs after
        // all members, users included, have been constructed.
        db.open(dir.file("ostrel.mdb"), "4711", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
    }
    // Binds the values as parameters and returns the new row's id, which the tests pass to the
    // dialogs as the user to edit.
    std::int64_t insertUser(const std::string& name, const std::string& hash, int rights) {
        db.exec("INSERT INTO UserInfo (UserName, Password, Name, Surname, AccessRight) "
                "VALUES (?, ?, 'A', 'B', ?)",
                {name, hash, rights});
        return db.lastInsertRowId();
    }
    // Each character clicks the button named "key_" followed by that character, so only characters
    // that have a key can be typed.
    static void type(QWidget* keyboard, const QString& keys) {
        for (QChar c : keys)
            keyboard->findChild<QPushButton*>(QString("key_") + c)->click();
    }
    static void enter(QWidget* keyboard) {
        keyboard->findChild<QPushButton*>("key_Enter")->click();
    }
    void secondStep(TF_ChangePasswordForm& first, bool& driven);

    quorvel::test::TempDir dir;
    store::Database db;
    Users users{db, {"SERVICE", "4711", "DEMO"}, false};
};

TEST_F(UserDialogs, AddUserKeepsCalibrationWithInputOutputAndReportsMismatch) {
    ASSERT_EQ(users.Login("SERVICE", "4711").outcome, LoginOutcome::Accepted);
    TF_UserDialog dialog(users, std::nullopt);
    QPushButton* io = dialog.rightButton(kIORight);
    QPushButton* cal = dialog.rightButton(kCalibrationRight);
    // Calibration cannot be checked while Input/Output is off. After IO is on it can be, and
    // turning IO off clears it again.
    cal->click();
    EXPECT_FALSE(cal->isChecked()); // not while Input/Output is up
    io->click();
    cal->click();
    EXPECT_TRUE(cal->isChecked());
    io->click();
    EXPECT_FALSE(cal->isChecked()); // released with Input/Output
    io->click();
    cal->click();
    dialog.rightButton(kEditorRight)->click();

    // Typing goes to the field the keyboard currently targets; the user name field is filled
    // first, before setTarget moves the typing to the password fields.
    type(dialog.keyboard(), "BOB");
    TF_Keyboard::setTarget(dialog.findChild<QLineEdit*>("edt_Password"));
    type(dialog.keyboard(), "PW");
    TF_Keyboard::setTarget(dialog.findChild<QLineEdit*>("edt_RetypePassword"));
    type(dialog.keyboard(), "PX");
    // The answer is set before Enter because the mismatch message opens during that click.
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    enter(dialog.keyboard());
    EXPECT_EQ(TF_CommonDialog::instance().shownText(), "Your password entries did not match");
    EXPECT_TRUE(dialog.findChild<QLineEdit*>("edt_Password")->text().isEmpty());
    EXPECT_TRUE(dialog.findChild<QLineEdit*>("edt_RetypePassword")->text().isEmpty());
    EXPECT_TRUE(users.ListUsers().empty());

    // Fills both fields directly, bypassing the keyboard, then confirms with the on-screen Enter.
    dialog.findChild<QLineEdit*>("edt_Password")->setText("PW");
    dialog.findChild<QLineEdit*>("edt_RetypePassword")->setText("PW");
    enter(dialog.keyboard());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    auto u = users.FindUser(dialog.savedId());
    ASSERT_TRUE(u);
    EXPECT_EQ(u->userName, "BOB");
    // The stored rights are exactly the three buttons left checked, combined by bitwise or.
    EXPECT_EQ(u->accessRight, kIORight | kCalibrationRight | kEditorRight);
}

TEST_F(UserDialogs, EditUserShowsNoPasswordAndOnlyTheCallersRightsCanChange) {
    const std::string hash = HashPassword("PW");
    insertUser("ADMIN", hash, kUserRight | kEditorRight);
    const auto peer = insertUser("PEER", hash, kEditorRight);
    const auto rich = insertUser("RICH", hash, kAllRightBits);
    ASSERT_EQ(users.Login("ADMIN", "PW").outcome, LoginOutcome::Accepted);

    TF_UserDialog dialog(users, peer);
    EXPECT_EQ(dialog.windowTitle(), "Edit User");
    EXPECT_TRUE(dialog.findChild<QLineEdit*>("edt_Password")->text().isEmpty());
    EXPECT_TRUE(dialog.findChild<QLineEdit*>("edt_RetypePassword")->text().isEmpty());
    EXPECT_EQ(dialog.findChild<QLineEdit*>("edt_UserName")->text(), "PEER");
    EXPECT_EQ(dialog.rightsShown(), kEditorRight);
    EXPECT_TRUE(dialog.rightButton(kEditorRight)->isEnabled());
    // Buttons for rights that ADMIN, the logged-in user, does not hold are disabled, so ADMIN can
    // change only the rights ADMIN holds.
    EXPECT_FALSE(dialog.rightButton(kDeleteRight)->isEnabled());
    EXPECT_FALSE(dialog.rightButton(kCalibrationRight)->isEnabled());

    dialog.rightButton(kEditorRight)->click();
    dialog.rightButton(kUserRight)->click();
    enter(dialog.keyboard());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(users.FindUser(peer)->accessRight, kUserRight);
    // With both password fields left empty, saving keeps the stored hash unchanged.
    EXPECT_EQ(db.scalar("SELECT Password FROM UserInfo WHERE ID = ?", {peer})->asText(), hash);

    // An account with rights ADMIN lacks: whoever set its password would hold them. Refused,
    // with the reason, and nothing stored.
    TF_UserDialog richDialog(users, rich);
    richDialog.findChild<QLineEdit*>("edt_Password")->setText("MINE");
    richDialog.findChild<QLineEdit*>("edt_RetypePassword")->setText("MINE");
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    enter(richDialog.keyboard());
    EXPECT_EQ(richDialog.result(), QDialog::Rejected);
    EXPECT_EQ(TF_CommonDialog::instance().shownText(), Users::kNotPermittedText);
    EXPECT_EQ(users.FindUser(rich)->accessRight, kAllRightBits);
    EXPECT_EQ(db.scalar("SELECT Password FROM UserInfo WHERE ID = ?", {rich})->asText(), hash);
}

TEST_F(UserDialogs, ChangePasswordInTwoSteps) {
    insertUser("ANNA", HashPassword("OLD"), 0);
    ASSERT_EQ(users.Login("ANNA", "OLD").outcome, LoginOutcome::Accepted);
    // The first dialog runs modally as the main screen shows it; a wrong password keeps it up.
    TF_ChangePasswordForm first(users);
    bool driven = false;
    // A zero-delay shot runs only once first.exec() has started its modal loop, so the dialog is
    // already showing when the keys are clicked.
    QTimer::singleShot(0, [&] {
        type(first.keyboard(), "BAD");
        TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
        enter(first.keyboard());
        EXPECT_EQ(TF_CommonDialog::instance().shownTitle(), "Change Password Error");
        EXPECT_EQ(TF_CommonDialog::instance().shownText(), "Password entered is not valid");
        EXPECT_TRUE(first.passwordBox()->text().isEmpty());
        // The second step is scheduled for a later pass of the same modal loop, after the error
        // message has been answered.
        QTimer::singleShot(0, [&] { secondStep(first, driven); });
    });
    first.exec();
    EXPECT_TRUE(driven);
    EXPECT_EQ(first.result(), QDialog::Accepted);
    EXPECT_FALSE(first.isVisible());
    EXPECT_EQ(users.Login("ANNA", "NEW").outcome, LoginOutcome::Accepted);
}

void UserDialogs::secondStep(TF_ChangePasswordForm& first, bool& driven) {
    // ASSERT here returns only from secondStep. The failed check is still recorded, and driven
    // stays false.
    ASSERT_TRUE(first.isVisible()) << "the wrong password closed the dialog";
    type(first.keyboard(), "OLD");
    // The second dialog runs modally: drive it once it is up.
    QTimer::singleShot(0, [&] {
        auto* second = qobject_cast<TF_NewPasswordForm*>(QApplication::activeModalWidget());
        ASSERT_NE(second, nullptr);
        type(second->keyboard(), "NEW");
        enter(second->keyboard());
        // Enter in the first box moves the keyboard's target to the second box instead of
        // submitting.
        EXPECT_EQ(TF_Keyboard::target(), second->secondBox());
        type(second->keyboard(), "NEX");
        TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
        enter(second->keyboard());
        EXPECT_EQ(TF_CommonDialog::instance().shownText(), "Your password entries did not match");
        EXPECT_TRUE(second->firstBox()->text().isEmpty());
        type(second->keyboard(), "NEW");
        TF_Keyboard::setTarget(second->secondBox());
        type(second->keyboard(), "NEW");
        // The hardware keyboard's Enter works as the on-screen one, and the change is confirmed.
        TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
        // A hardware Return key press on the second box must confirm the change just as the
        // on-screen Enter does.
        QTest::keyClick(second->secondBox(), Qt::Key_Return);
        EXPECT_EQ(second->result(), QDialog::Accepted);
        EXPECT_EQ(TF_CommonDialog::instance().shownText(), "Your password has been changed.");
        driven = true;
    });
    // Enter with the right old password opens the new-password dialog modally. The click returns
    // after the shot scheduled above has driven that dialog to acceptance.
    enter(first.keyboard());
}

} // namespace
} // namespace quorvel::ui
