// The "Add User" and "Edit User" dialogs (one layout, two modes). The stored password is never
// shown: in the edit mode two empty password boxes keep it. What is saved, and which rights the
// logged-in user may set, is decided by the users core.
#pragma once

#include "people/Users.h"

#include <QDialog>

#include <map>

class QLineEdit;
class QPushButton;

namespace quorvel::ui {

class TF_Keyboard;

class TF_UserDialog : public QDialog {
    Q_OBJECT
public:
    // Add mode when `userId` is empty.
    TF_UserDialog(people::Users& users, std::optional<std::int64_t> userId,
                  QWidget* parent = nullptr);

    // The keyboard's ENTER: check, save, close with OK.
    void btn_EnterClick();
    // The right word the buttons show.
    int rightsShown() const;
    QPushButton* rightButton(int bit) const { return rights_.at(bit); }
    TF_Keyboard* keyboard() const { return keyboard_; }
    std::int64_t savedId() const { return savedId_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* addBox(const QString& name, int maxLength, bool masked);
    void rightToggled(int bit, bool down);

    people::Users& users_;
    std::optional<std::int64_t> userId_;
    std::int64_t savedId_ = 0;
    QLineEdit* edt_UserName;
    QLineEdit* edt_Name;
    QLineEdit* edt_Surname;
    QLineEdit* edt_Password;
    QLineEdit* edt_RetypePassword;
    std::map<int, QPushButton*> rights_;
    TF_Keyboard* keyboard_;
};

} // namespace quorvel::ui
