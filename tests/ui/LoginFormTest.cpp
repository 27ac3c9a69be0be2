/*
 * Tests the log-in form through its on-screen keyboard: typed keys go to the keyboard's target
 * box, and Enter either moves the focus or tries the log-in. Closing the form asks the short exit
 * question unless the host says not to. The fixture stores ANNA with the hashed password "PW" and
 * access right 1, and builds the form over those users. Answers to the common and exit dialogs are
 * queued before the step that asks.
 */
#include "UiTestSupport.h"
#include "people/PasswordHash.h"
#include "people/Users.h"
#include "store/Schema.h"
#include "support/TempDir.h"
#include "ui/run/TF_ShutDown.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TF_LoginForm.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace quorvel::ui {
namespace {

class LoginForm : public ::testing::Test, public test::UiFixture {
protected:
    LoginForm() {
        db.open(dir.file("ostrel.mdb"), "4711", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        db.exec("INSERT INTO UserInfo (UserName, Password, AccessRight) VALUES ('ANNA', ?, 1)",
                {people::HashPassword("PW")});
    }
    // Each character clicks the key button named key_<char>, so only characters with such a button
    // can be typed.
    void type(const QString& keys) {
        for (QChar c : keys)
            form.keyboard()->findChild<QPushButton*>(QString("key_") + c)->click();
    }
    void pressEnter() { form.keyboard()->findChild<QPushButton*>("key_Enter")->click(); }

    quorvel::test::TempDir dir;
    store::Database db;
    people::Users users{db, {"SERVICE", "4711", "DEMO"}, false};
    TF_LoginForm form{users};
};

TEST_F(LoginForm, EmptyBoxesMoveTheFocusAndAWrongPasswordIsTold) {
    form.show();
    QSignalSpy loggedIn(&form, &TF_LoginForm::loggedIn);
    TF_Keyboard::setTarget(form.userNameBox());
    type("ANNA");
    pressEnter();
    // With the password box empty, Enter moves the keyboard's target there instead of trying to
    // log in.
    EXPECT_EQ(TF_Keyboard::target(), form.passwordBox()); // password empty: focus moves there
    type("PX");
    EXPECT_EQ(form.passwordBox()->text(), "PX");

    // The error dialog's answer is queued before the Enter that raises it.
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    pressEnter();
    EXPECT_EQ(TF_CommonDialog::instance().shownTitle(), "Login Error");
    EXPECT_EQ(TF_CommonDialog::instance().shownText(),
              "Invalid username or password. Please try again!");
    // A failed log-in clears both boxes and sends the typing back to the user name.
    EXPECT_TRUE(form.userNameBox()->text().isEmpty());
    EXPECT_TRUE(form.passwordBox()->text().isEmpty());
    EXPECT_EQ(TF_Keyboard::target(), form.userNameBox());
    EXPECT_EQ(loggedIn.count(), 0);

    type("ANNA");
    // After the failure the target is the user-name box, so it is moved to the password box by
    // hand.
    TF_Keyboard::setTarget(form.passwordBox());
    type("PW");
    pressEnter();
    EXPECT_EQ(loggedIn.count(), 1);
    EXPECT_EQ(users.CurrentAccessRights(), 1);
    // ShowForLogin, called just after, is what clears the boxes.
    EXPECT_EQ(form.passwordBox()->text(), "PW"); // kept until the next log-out

    form.ShowForLogin();
    EXPECT_TRUE(form.userNameBox()->text().isEmpty());
    EXPECT_TRUE(form.passwordBox()->text().isEmpty());
}

TEST_F(LoginForm, ClosingAsksWithTheShortExitDialog) {
    form.show();
    QSignalSpy closing(&form, &TF_LoginForm::closing);
    // With Cancel queued, Esc leaves the form open and `closing` is not emitted.
    TF_ShutDown::setNextChoice(ExitChoice::Cancel);
    form.keyboard()->findChild<QPushButton*>("key_Esc")->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(closing.count(), 0);

    TF_ShutDown::setNextChoice(ExitChoice::Shutdown);
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.shutdownRequested());
    EXPECT_EQ(closing.count(), 1);
}

TEST_F(LoginForm, ClosingWithoutQuestionWhenTheHostSaysSo) {
    // The host's callback returns true, so no exit question is shown and no shutdown is requested.
    form.setCloseWithoutQuestion([] { return true; });
    form.show();
    QSignalSpy closing(&form, &TF_LoginForm::closing);
    form.close(); // no choice queued: a question would block or fail
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.shutdownRequested());
    EXPECT_EQ(closing.count(), 1);
}

} // namespace
} // namespace quorvel::ui
