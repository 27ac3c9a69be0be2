// The log-in screen: the first window of the program and the last to close. Closing it ends the
// program (after the host's backup and clean-up), possibly shutting the computer down.
#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QLabel;

namespace quorvel::people {
class Users;
}

namespace quorvel::ui {

class TF_Keyboard;

class TF_LoginForm : public QWidget {
    Q_OBJECT
public:
    explicit TF_LoginForm(people::Users& users, QWidget* parent = nullptr);

    // The keyboard's ENTER.
    void btn_LogInClick();
    // Log-out: both boxes emptied, the screen shown, the user name box focused.
    void ShowForLogin();

    // Decides whether closing needs no question (the main screen is visible, or the turn-off
    // input asks for it). Without it the question is always asked.
    void setCloseWithoutQuestion(std::function<bool()> check);
    // "Shutdown" was chosen when closing.
    bool shutdownRequested() const { return shutdownRequested_; }
    void setShutdownRequested(bool on) { shutdownRequested_ = on; }

    QLineEdit* userNameBox() const { return edt_UserName; }
    QLineEdit* passwordBox() const { return edt_Password; }
    TF_Keyboard* keyboard() const { return keyboard_; }

signals:
    // A user was accepted; the host runs its post-log-in step, hides this screen and shows
    // the main screen.
    void loggedIn();
    // The screen is closing for good; the host makes the exit backup and cleans up.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusBox(QLineEdit* box);

    people::Users& users_;
    QLineEdit* edt_UserName;
    QLineEdit* edt_Password;
    TF_Keyboard* keyboard_;
    std::function<bool()> closeWithoutQuestion_;
    bool shutdownRequested_ = false;
    bool closed_ = false;
};

} // namespace quorvel::ui
