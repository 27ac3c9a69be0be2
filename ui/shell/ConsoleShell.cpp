/*
 * Owns the log-in and main screens and switches between them on the signals each emits. A log-in
 * hides the log-in screen and shows the main one, log-out goes back to log-in, and the other
 * requests open modal dialogs over the main screen. Hooks in Options add the post-log-in step, the
 * running-profile check, the configuration screen and the end-of-program work. The program ends
 * through terminate(): it closes any open modal dialogs first and then both screens, and the
 * log-in screen's closing signal runs finish and quits the event loop.
 */
#include "ui/shell/ConsoleShell.h"

#include "common/Secrets.h"
#include "people/Users.h"
#include "ui/configuration/UsersTab.h"
#include "ui/run/TF_ShutDown.h"
#include "ui/session/TF_ChangePasswordForm.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_AboutForm.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_LoginForm.h"
#include "ui/shell/TF_MainControlForm.h"
#include "ui/shell/TouchStyle.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::ui {

namespace {

// In the middle at the size the window will show at: polishing grows it with a panel larger
// than 800 x 600, so the size before it would place it off-centre.
void centre(QWidget* w) {
    // Polishing can enlarge the window, so its size is read only afterwards and is never taken
    // below its minimum.
    w->ensurePolished();
    const QSize size = w->size().expandedTo(w->minimumSize());
    if (QScreen* s = QApplication::primaryScreen())
        w->move(s->availableGeometry().center() - QRect(QPoint(0, 0), size).center());
}

} // namespace

ConsoleShell::ConsoleShell(people::Users& users, Options options)
    : users_(users), options_(std::move(options)), login_(std::make_unique<TF_LoginForm>(users)),
      main_(std::make_unique<TF_MainControlForm>()) {
    // The view is registered here and removed in the destructor, so the registration lasts exactly
    // as long as the shell.
    users_.AddView(main_.get());
    // The log-in screen closes without a question once the main screen is shown or terminate() has
    // begun closing it.
    login_->setCloseWithoutQuestion([this] { return mainClosing_ || main_->isVisible(); });
    connect(login_.get(), &TF_LoginForm::loggedIn, this, &ConsoleShell::onLoggedIn);
    connect(login_.get(), &TF_LoginForm::closing, this, [this] {
        // Set first so that any later terminate() returns at once.
        finished_ = true;
        main_->hide();
        if (options_.finish)
            options_.finish(login_->shutdownRequested());
        QCoreApplication::quit();
    });
    connect(main_.get(), &TF_MainControlForm::logOutRequested, this, &ConsoleShell::onLogOut);
    connect(main_.get(), &TF_MainControlForm::exitRequested, this, &ConsoleShell::onExit);
    connect(main_.get(), &TF_MainControlForm::changePasswordRequested, this, [this] {
        TF_ChangePasswordForm dialog(users_, main_.get());
        dialog.exec();
    });
    connect(main_.get(), &TF_MainControlForm::configurationRequested, this, [this] {
        if (!users_.LoggedIn())
            return;
        if (options_.openConfiguration) {
            options_.openConfiguration();
            return;
        }
        QDialog dialog(main_.get());
        dialog.setObjectName("F_Users");
        dialog.setWindowTitle("Users");
        dialog.setMinimumSize(760, 480);
        DrawOwnFrame(&dialog);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new UsersTab(users_, &dialog), 1);
        auto* close = MakeTouchButton("Close", "btn_Close", &dialog);
        connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
        layout->addWidget(close, 0, Qt::AlignRight);
        TranslateNewWindow(&dialog);
        dialog.exec();
    });
    connect(main_.get(), &TF_MainControlForm::aboutRequested, this, [this] {
        TF_AboutForm about(main_.get());
        about.setDemoMode(options_.demoBoard);
        about.exec();
    });
    // Without a name function, each language is listed by its index number.
    auto name = options_.languageName ? options_.languageName
                                      : [](int index) { return QString::number(index); };
    // The menu object is created as a child of the main screen's language menu, which owns it.
    languageMenu_ = new LanguageMenu(main_->languageMenu(), options_.languageCount, name,
                                     options_.currentLanguage);
}

ConsoleShell::~ConsoleShell() {
    users_.RemoveView(main_.get());
}

void ConsoleShell::start() {
    languageMenu_->applyStartLanguage();
    centre(login_.get());
    login_->show();
}

void ConsoleShell::startOnRestoredRun() {
    languageMenu_->applyStartLanguage();
    main_->setRestoredSession(true);
    centre(main_.get());
    main_->show();
}

void ConsoleShell::endRestoredSession() {
    if (!users_.RestoredSession())
        return;
    main_->setRestoredSession(false);
    main_->hide();
    login_->ShowForLogin();
}

void ConsoleShell::shutdown() {
    login_->setShutdownRequested(true);
    terminate();
}

void ConsoleShell::turnOff() {
    if (!main_->isVisible() && !login_->isVisible())
        return;
    shutdown();
}

void ConsoleShell::raiseVisible() {
    QWidget* w = main_->isVisible() ? static_cast<QWidget*>(main_.get()) : login_.get();
    // Out of a minimised state, but a kiosk's full-screen window stays full-screen.
    w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    w->show();
    w->raise();
    w->activateWindow();
}

void ConsoleShell::onLoggedIn() {
    if (options_.postLoginStep)
        options_.postLoginStep();
    // The built-in account leaves the shown name untouched; other users show name and surname, and
    // a failed lookup changes nothing.
    if (users_.CurrentUserID() != people::kBuiltInUserId) {
        if (auto u = users_.FindUser(users_.CurrentUserID()))
            main_->setUserName(QString::fromStdString(u->name + " " + u->surname));
    }
    login_->hide();
    centre(main_.get());
    main_->show();
    if (options_.factoryDatabaseKey && users_.ServiceAccountLoggedIn())
        TF_CommonDialog::Info(
            "Factory Settings",
            "The service password and the database key are still the factory value, which is the "
            "same on every installation. Have them changed with \"quorvel-admin rekey\".");
}

void ConsoleShell::onLogOut() {
    if (options_.profileRunning && options_.profileRunning()) {
        TF_CommonDialog::Error("Log Out Error",
                               "You cannot logout when there is a profile running!");
        return;
    }
    main_->hide();
    login_->ShowForLogin();
}

void ConsoleShell::onExit() {
    if (options_.profileRunning && options_.profileRunning()) {
        TF_CommonDialog::Error("Exit Error", "You cannot exit when there is a profile running!");
        return;
    }
    // Users holding the Calibration right get the long form of the exit dialog.
    const bool longForm = users_.Rights().CalibrationRight;
    switch (TF_ShutDown::ShowExitProgramDialog(longForm, main_.get())) {
    case ExitChoice::Cancel:
        return;
    case ExitChoice::Shutdown:
        login_->setShutdownRequested(true);
        break;
    case ExitChoice::Exit:
        break;
    }
    // Closing the main screen closes the log-in screen, which ends the program.
    terminate();
}

void ConsoleShell::terminate() {
    if (finished_)
        return;
    // A modal screen that does not close (one busy with its hardware) is given two seconds; the
    // end goes on after that and its opener checks what is left once exec() returns.
    constexpr int kCloseAttempts = 40;
    constexpr int kCloseRetryMs = 50;
    // For example, a dialog that will not close is rejected once at once and then again every 50
    // ms; after 40 passes, about two seconds, the end goes on with it still open.
    if (QWidget* modal = QApplication::activeModalWidget();
        modal && modal != login_.get() && closeAttempts_ < kCloseAttempts) {
        ++closeAttempts_;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(closeAttempts_ == 1 ? 0 : kCloseRetryMs, this, &ConsoleShell::terminate);
        return;
    }
    // Set before the main screen closes, so the log-in screen's close predicate answers true and
    // closes without a question.
    mainClosing_ = true;
    main_->allowClose();
    main_->close();
    login_->close();
}

} // namespace quorvel::ui
