#include "ui/shell/ConsoleShell.h"
#include "UiTestSupport.h"
#include "people/PasswordHash.h"
#include "people/Users.h"
#include "store/Schema.h"
#include "support/TempDir.h"
#include "ui/run/TF_ShutDown.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_LoginForm.h"
#include "ui/shell/TF_MainControlForm.h"
#include "ui/shell/TerminationSignals.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace quorvel::ui {
namespace {

class ConsoleShellTest : public ::testing::Test, public test::UiFixture {
protected:
    ConsoleShellTest() {
        db.open(dir.file("ostrel.mdb"), "4711", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
    }
    void logIn(ConsoleShell& shell, const char* user, const char* password) {
        shell.loginForm().userNameBox()->setText(user);
        shell.loginForm().passwordBox()->setText(password);
        shell.loginForm().btn_LogInClick();
    }
    void press(ConsoleShell& shell, const char* name) {
        shell.mainWindow().findChild<QPushButton*>(name)->click();
    }

    quorvel::test::TempDir dir;
    store::Database db;
    people::Users users{db, {"SERVICE", "4711", "DEMO", true}, true};
};

TEST_F(ConsoleShellTest, LogInLogOutAndExitWithTheFormTheRightsAllow) {
    db.exec("INSERT INTO UserInfo (UserName, Password, AccessRight) VALUES ('ANNA', ?, 1)",
            {people::HashPassword("PW")});
    int postLogin = 0;
    std::optional<bool> finished;
    bool running = false;
    ConsoleShell::Options options;
    options.demoBoard = true;
    options.postLoginStep = [&] { ++postLogin; };
    options.profileRunning = [&] { return running; };
    options.finish = [&](bool shutdown) { finished = shutdown; };
    ConsoleShell shell(users, options);
    shell.start();
    ASSERT_TRUE(shell.loginForm().isVisible());

    logIn(shell, "DEMO", "DEMO");
    EXPECT_EQ(postLogin, 1);
    EXPECT_FALSE(shell.loginForm().isVisible());
    EXPECT_TRUE(shell.mainWindow().isVisible());

    // While a profile runs neither log-out nor exit.
    running = true;
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    press(shell, "btn_LogOut");
    EXPECT_EQ(TF_CommonDialog::instance().shownTitle(), "Log Out Error");
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    press(shell, "btn_Exit");
    EXPECT_EQ(TF_CommonDialog::instance().shownText(),
              "You cannot exit when there is a profile running!");
    EXPECT_TRUE(shell.mainWindow().isVisible());
    running = false;

    press(shell, "btn_LogOut");
    EXPECT_TRUE(shell.loginForm().isVisible());
    EXPECT_FALSE(shell.mainWindow().isVisible());
    EXPECT_TRUE(shell.loginForm().userNameBox()->text().isEmpty());

    // Without Calibration the exit dialog has no "Exit": an Exit answer counts as Cancel.
    logIn(shell, "ANNA", "PW");
    ASSERT_TRUE(shell.mainWindow().isVisible());
    TF_ShutDown::setNextChoice(ExitChoice::Exit);
    press(shell, "btn_Exit");
    EXPECT_TRUE(shell.mainWindow().isVisible());
    EXPECT_FALSE(finished);

    TF_ShutDown::setNextChoice(ExitChoice::Shutdown);
    press(shell, "btn_Exit");
    EXPECT_TRUE(shell.finished());
    ASSERT_TRUE(finished);
    EXPECT_TRUE(*finished);
    EXPECT_FALSE(shell.mainWindow().isVisible());
    EXPECT_FALSE(shell.loginForm().isVisible());
}

} // namespace
} // namespace quorvel::ui

namespace quorvel::ui {
namespace {

// While the site's key is the factory value the service account is told at its log-in (and
// nobody else is); the demo account is not the service account.
TEST_F(ConsoleShellTest, TheServiceAccountIsToldOfTheFactoryKey) {
    people::Users real{db, {"SERVICE", "4711", "DEMO"}, false};
    db.exec("INSERT INTO UserInfo (UserName, Password, AccessRight) VALUES ('ANNA', ?, 1023)",
            {people::HashPassword("PW")});
    ConsoleShell::Options options;
    options.factoryDatabaseKey = true;
    ConsoleShell shell(real, options);
    shell.start();
    std::vector<QString> told;
    TF_CommonDialog::setUnansweredHandler([&told](const QString& title, const QString&) {
        told.push_back(title);
        return int(TF_CommonDialog::kOk);
    });
    logIn(shell, "ANNA", "PW");
    EXPECT_TRUE(told.empty());
    shell.mainWindow().hide();
    shell.loginForm().ShowForLogin();
    logIn(shell, "SERVICE", "4711");
    ASSERT_TRUE(shell.mainWindow().isVisible());
    EXPECT_EQ(told, std::vector<QString>{"Factory Settings"});
}

// A run taken up after a power loss opens on the main screen without a log-in. Whoever stands
// there has the run and its notes, not the session of the run's user: no configuration screen
// (by button or key), no password change, none of the user's actions; "Main Menu" ends it.
TEST_F(ConsoleShellTest, ARestoredRunsSessionHoldsOnlyTheRunAndEndsWithIt) {
    db.exec("INSERT INTO UserInfo (UserName, Password, AccessRight) VALUES ('ADMIN', ?, ?)",
            {people::HashPassword("PW"), people::kAllRightBits});
    const std::int64_t admin = db.lastInsertRowId();
    int configurationOpened = 0;
    ConsoleShell::Options options;
    options.openConfiguration = [&] { ++configurationOpened; };
    ConsoleShell shell(users, options);
    users.RestoreLogin(admin); // as the restore does for the run's user
    shell.startOnRestoredRun();
    ASSERT_TRUE(shell.mainWindow().isVisible());
    for (const char* name : {"btn_Configuration", "btn_ChangePassword", "btn_Editor",
                             "btn_Patients", "btn_PreviousRuns"})
        EXPECT_FALSE(shell.mainWindow().findChild<QPushButton*>(name)->isEnabled()) << name;
    emit shell.mainWindow().configurationRequested(); // the hidden key's way in
    EXPECT_EQ(configurationOpened, 0);

    shell.endRestoredSession(); // the run was left through "Main Menu"
    EXPECT_FALSE(shell.mainWindow().isVisible());
    EXPECT_TRUE(shell.loginForm().isVisible());
    EXPECT_FALSE(users.LoggedIn());

    logIn(shell, "ADMIN", "PW");
    ASSERT_TRUE(shell.mainWindow().isVisible());
    press(shell, "btn_Configuration");
    EXPECT_EQ(configurationOpened, 1);
    shell.endRestoredSession(); // a session someone logged in to goes on
    EXPECT_TRUE(shell.mainWindow().isVisible());
}

// A close request from outside (a window manager's close button) is the Exit action: refused
// while a profile runs, and otherwise only the exit dialog's answer ends the program.
TEST_F(ConsoleShellTest, ClosingTheMainScreenIsRefusedAsExitWouldBe) {
    std::optional<bool> finished;
    bool running = true;
    ConsoleShell::Options options;
    options.profileRunning = [&] { return running; };
    options.finish = [&](bool shutdown) { finished = shutdown; };
    ConsoleShell shell(users, options);
    shell.start();
    logIn(shell, "DEMO", "DEMO");
    ASSERT_TRUE(shell.mainWindow().isVisible());

    std::vector<QString> told;
    TF_CommonDialog::setUnansweredHandler([&told](const QString&, const QString& text) {
        told.push_back(text);
        return int(TF_CommonDialog::kOk);
    });
    EXPECT_FALSE(shell.mainWindow().close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(shell.mainWindow().isVisible());
    EXPECT_FALSE(finished);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "You cannot exit when there is a profile running!");

    running = false;
    TF_ShutDown::setNextChoice(ExitChoice::Cancel);
    EXPECT_FALSE(shell.mainWindow().close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(shell.mainWindow().isVisible());
    EXPECT_FALSE(finished);

    TF_ShutDown::setNextChoice(ExitChoice::Exit);
    shell.mainWindow().close();
    QCoreApplication::processEvents();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(*finished);
    EXPECT_FALSE(shell.mainWindow().isVisible());
}

TEST_F(ConsoleShellTest, ATerminationSignalEndsTheProgramWithoutAQuestion) {
    std::optional<bool> finished;
    ConsoleShell::Options options;
    options.finish = [&](bool shutdown) { finished = shutdown; };
    ConsoleShell shell(users, options);
    shell.start();
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &shell,
                     &ConsoleShell::terminate);
    QSignalSpy spy(&termination, &TerminationSignals::terminationRequested);
    ::raise(SIGHUP);
    ASSERT_TRUE(spy.wait(2000)); // no Exit question is queued: one would fail the test
    EXPECT_EQ(spy.at(0).at(0).toInt(), SIGHUP);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(*finished);
    EXPECT_FALSE(shell.loginForm().isVisible());
}

// A termination request while modal screens run their exec(): each closes as its Cancel would and
// its opener goes on with everything in place; the program ends only after that, once.
TEST_F(ConsoleShellTest, ATerminationRequestInsideModalScreensEndsThemBeforeTheProgram) {
    bool stationEnded = false;
    int finishes = 0;
    std::vector<std::string> afterExec;
    ConsoleShell::Options options;
    options.demoBoard = true;
    options.finish = [&](bool) {
        ++finishes;
        stationEnded = true;
    };
    std::unique_ptr<QDialog> configuration;
    options.openConfiguration = [&] {
        // As the console keeps its configuration screen: made once, shown with exec().
        configuration = std::make_unique<QDialog>();
        configuration->setModal(true);
        QDialog* screen = configuration.get();
        QTimer::singleShot(0, screen, [&, screen] {
            QDialog tuning(screen); // a service screen opened from it
            QTimer::singleShot(0, [] { ::raise(SIGTERM); });
            tuning.exec();
            afterExec.push_back(stationEnded ? "tuning: station gone" : "tuning: station there");
        });
        screen->exec();
        afterExec.push_back(stationEnded ? "configuration: station gone"
                                         : "configuration: station there");
    };
    ConsoleShell shell(users, options);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &shell,
                     &ConsoleShell::terminate);
    shell.start();
    logIn(shell, "DEMO", "DEMO");
    // Screens left open by the request would keep their exec() loops, and this test, running for
    // ever: after a bound the guard rejects whatever is still open and the test fails instead.
    bool guardFired = false;
    QTimer guard;
    guard.setInterval(5000);
    QObject::connect(&guard, &QTimer::timeout, [&guardFired] {
        guardFired = true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                d->reject();
    });
    guard.start();
    emit shell.mainWindow().configurationRequested();
    guard.stop();
    EXPECT_FALSE(guardFired) << "the modal screens outlived the termination request";
    EXPECT_EQ(afterExec,
              (std::vector<std::string>{"tuning: station there", "configuration: station there"}));
    for (int i = 0; i < 60 && finishes == 0; ++i)
        QTest::qWait(50);
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(shell.finished());
}

// A second start asks the running console to the front: a minimised window comes back, and a
// kiosk's full-screen window stays full-screen instead of shrinking to its own size.
TEST_F(ConsoleShellTest, ComingToTheFrontKeepsFullScreenAndUndoesMinimised) {
    ConsoleShell::Options options;
    options.finish = [](bool) {};
    ConsoleShell shell(users, options);
    shell.start();
    QWidget& login = shell.loginForm();
    login.setWindowState(Qt::WindowFullScreen);
    shell.raiseVisible();
    EXPECT_TRUE(login.windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(login.isVisible());
    login.setWindowState(Qt::WindowMinimized);
    shell.raiseVisible();
    EXPECT_FALSE(login.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(login.isVisible());
}

} // namespace
} // namespace quorvel::ui
