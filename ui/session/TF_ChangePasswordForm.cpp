/*
 * Two modal dialogs let a user change their own password in two steps. TF_ChangePasswordForm
 * passes the current password to Users::VerifyOwnPassword. On success it hides itself, runs
 * TF_NewPasswordForm modally, and then accepts. TF_NewPasswordForm passes both boxes to
 * Users::ChangeOwnPassword on every Enter and acts on the outcome it gets back. In both forms the
 * on-screen keyboard's Enter, a box's returnPressed and the keyboard's Esc lead to the same
 * handlers, and every change of focus also moves the TF_Keyboard target so the two stay on the
 * same box.
 */
#include "ui/session/TF_ChangePasswordForm.h"
#include "ui/shell/LanguageChange.h"

#include "people/Users.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TouchStyle.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quorvel::ui {

namespace {

// The length limit comes from Users::kPasswordLength, so a box can never hold more characters than
// that constant, and Password echo mode masks what is typed.
QLineEdit* makePasswordBox(QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(static_cast<int>(people::Users::kPasswordLength));
    e->setEchoMode(QLineEdit::Password);
    e->setMinimumSize(300, 44);
    SetPointSize(e, 15);
    return e;
}

QLabel* caption(QWidget* parent, const QString& text, const QString& name) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    SetPointSize(l, 14, true);
    return l;
}

// Moves Qt focus and the on-screen keyboard's target together, because setFocus alone leaves
// TF_Keyboard's target where it was.
void focus(QLineEdit* box) {
    box->setFocus(Qt::OtherFocusReason);
    TF_Keyboard::setTarget(box);
}

} // namespace

// The keyboard's Enter and a hardware Return both reach btn_EnterClick, and Esc rejects the
// dialog, which ends its exec().
TF_ChangePasswordForm::TF_ChangePasswordForm(people::Users& users, QWidget* parent)
    : QDialog(parent), users_(users) {
    setObjectName("F_ChangePassword");
    setWindowTitle("Change Password");
    setModal(true);
    DrawOwnFrame(this);
    edt_Password = makePasswordBox(this, "edt_Password");
    keyboard_ = new TF_Keyboard(this);
    connect(keyboard_, &TF_Keyboard::enterPressed, this, &TF_ChangePasswordForm::btn_EnterClick);
    connect(keyboard_, &TF_Keyboard::escPressed, this, &QDialog::reject);
    connect(edt_Password, &QLineEdit::returnPressed, this, &TF_ChangePasswordForm::btn_EnterClick);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption(this, "Enter your current password", "lbl_Current"), 0,
                      Qt::AlignHCenter);
    layout->addWidget(edt_Password, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(keyboard_);
    TranslateNewWindow(this);
}

// The box is cleared on every showing, so a password typed during an earlier showing of the same
// dialog is gone. Focus is placed before the base class handles the event.
void TF_ChangePasswordForm::showEvent(QShowEvent* event) {
    edt_Password->clear();
    focus(edt_Password);
    QDialog::showEvent(event);
}

// Users decides the result, and this handler only maps each PasswordCheck value to a UI reaction.
void TF_ChangePasswordForm::btn_EnterClick() {
    const auto r = users_.VerifyOwnPassword(edt_Password->text().toStdString());
    switch (r.check) {
    case people::PasswordCheck::BuiltInAccount:
        accept(); // the built-in accounts have no stored password
        return;
    case people::PasswordCheck::Invalid:
        // The error stands over the dialog, which stays up for the next try: hiding a dialog
        // would end its exec() and drop the operator back on the main screen.
        TF_CommonDialog::Error(QString::fromStdString(r.message.title),
                               QString::fromStdString(r.message.text));
        edt_Password->clear();
        focus(edt_Password);
        return;
    case people::PasswordCheck::Valid: {
        // This dialog is hidden before the nested exec() so that only the second form is visible.
        // The second form is parented to this dialog's parent, not to the hidden dialog. Step one
        // is accepted once the second form returns, whatever its exec() result was.
        hide();
        TF_NewPasswordForm second(users_, parentWidget());
        second.exec();
        accept();
        return;
    }
    }
}

// restart() at the end leaves both boxes empty, with focus and the keyboard target on the first
// box.
TF_NewPasswordForm::TF_NewPasswordForm(people::Users& users, QWidget* parent)
    : QDialog(parent), users_(users) {
    setObjectName("F_NewPassword");
    setWindowTitle("Change Password");
    setModal(true);
    DrawOwnFrame(this);
    edt_First = makePasswordBox(this, "edt_First");
    edt_Second = makePasswordBox(this, "edt_Second");
    // The filters catch FocusIn on a box that is touched directly, so the on-screen keyboard
    // follows it (see eventFilter).
    edt_First->installEventFilter(this);
    edt_Second->installEventFilter(this);
    keyboard_ = new TF_Keyboard(this);
    connect(keyboard_, &TF_Keyboard::enterPressed, this, &TF_NewPasswordForm::btn_EnterClick);
    connect(keyboard_, &TF_Keyboard::escPressed, this, &QDialog::reject);
    // A hardware keyboard's Enter in either box does what the on-screen Enter does.
    connect(edt_First, &QLineEdit::returnPressed, this, &TF_NewPasswordForm::btn_EnterClick);
    connect(edt_Second, &QLineEdit::returnPressed, this, &TF_NewPasswordForm::btn_EnterClick);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption(this, "Enter your new password", "lbl_First"), 0, Qt::AlignHCenter);
    layout->addWidget(edt_First, 0, Qt::AlignHCenter);
    layout->addWidget(caption(this, "Enter your new password again", "lbl_Second"), 0,
                      Qt::AlignHCenter);
    layout->addWidget(edt_Second, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(keyboard_);
    TranslateNewWindow(this);
    restart();
}

// Only FocusIn on the two boxes is acted on. The event is never consumed and always reaches the
// base class as well.
bool TF_NewPasswordForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && (watched == edt_First || watched == edt_Second))
        TF_Keyboard::setTarget(static_cast<QLineEdit*>(watched));
    return QDialog::eventFilter(watched, event);
}

void TF_NewPasswordForm::restart() {
    edt_First->clear();
    edt_Second->clear();
    focus(edt_First);
}

// Both texts are sent on every Enter, and the returned outcome alone decides the next step.
void TF_NewPasswordForm::btn_EnterClick() {
    const auto r =
        users_.ChangeOwnPassword(edt_First->text().toStdString(), edt_Second->text().toStdString());
    switch (r.outcome) {
    case people::NewPasswordOutcome::FocusSecond:
        focus(edt_Second);
        return;
    // A mismatch and an empty entry are handled alike: an error is shown over the dialog, both
    // boxes are wiped, and typing starts again in the first box.
    case people::NewPasswordOutcome::Mismatch:
    case people::NewPasswordOutcome::Empty:
        TF_CommonDialog::Error(QString::fromStdString(r.message.title),
                               QString::fromStdString(r.message.text));
        restart();
        return;
    case people::NewPasswordOutcome::Changed:
        // The dialog is accepted before the information message, so the message does not appear
        // over the password form.
        accept();
        TF_CommonDialog::Info("Change Password", "Your password has been changed.");
        return;
    // The password form is rejected without a message of its own.
    case people::NewPasswordOutcome::NotVerified:
        reject();
        return;
    }
}

} // namespace quorvel::ui
