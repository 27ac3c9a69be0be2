// Changing one's own password in two steps: the current password first, then the new one twice.
#pragma once

#include <QDialog>

class QLineEdit;

namespace quorvel::people {
class Users;
}

namespace quorvel::ui {

class TF_Keyboard;

// Step one: "Enter your current password".
class TF_ChangePasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TF_ChangePasswordForm(people::Users& users, QWidget* parent = nullptr);
    void btn_EnterClick();
    QLineEdit* passwordBox() const { return edt_Password; }
    TF_Keyboard* keyboard() const { return keyboard_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    people::Users& users_;
    QLineEdit* edt_Password;
    TF_Keyboard* keyboard_;
};

// Step two: the new password and its repetition.
class TF_NewPasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TF_NewPasswordForm(people::Users& users, QWidget* parent = nullptr);
    void btn_EnterClick();
    QLineEdit* firstBox() const { return edt_First; }
    QLineEdit* secondBox() const { return edt_Second; }
    TF_Keyboard* keyboard() const { return keyboard_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restart();

    people::Users& users_;
    QLineEdit* edt_First;
    QLineEdit* edt_Second;
    TF_Keyboard* keyboard_;
};

} // namespace quorvel::ui
