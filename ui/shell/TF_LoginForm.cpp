/*
 * Shows the log-in window: two line edits that the shared on-screen keyboard types into, submitted
 * to Users::Login by the keyboard's ENTER or a physical Enter. The login outcome chooses the next
 * step: refocus a box, show an error and clear both boxes, or emit loggedIn. Closing is decided
 * once. Either the installed check lets the screen hide quietly, or the exit dialog is asked.
 * After that, closed_ latches and closing is emitted.
 */
#include "ui/shell/TF_LoginForm.h"

#include "people/Users.h"
#include "ui/run/TF_ShutDown.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TouchStyle.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quorvel::ui {

TF_LoginForm::TF_LoginForm(people::Users& users, QWidget* parent) : QWidget(parent), users_(users) {
    setObjectName("F_LoginForm");
    setWindowTitle("Login");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setMinimumSize(800, 600);

    auto* title = new QLabel("Quorvel Hyperbaric Control", this);
    title->setObjectName("lbl_Title");
    title->setAlignment(Qt::AlignCenter);
    SetPointSize(title, 18, true);

    auto box = [&](const QString& name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setMaxLength(static_cast<int>(people::Users::kUserNameLength));
        e->setMinimumSize(320, 48);
        e->setMaximumWidth(420);
        SetPointSize(e, 16);
        // Each box's events pass through this form's eventFilter, so a focus change retargets the
        // on-screen keyboard.
        e->installEventFilter(this);
        return e;
    };
    edt_UserName = box("edt_UserName");
    edt_Password = box("edt_Password");
    // This is set after box(), so the password box replaces the user-name limit with its own.
    edt_Password->setMaxLength(static_cast<int>(people::Users::kPasswordLength));
    edt_Password->setEchoMode(QLineEdit::Password);

    auto label = [&](const QString& caption, const QString& name) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(name);
        SetPointSize(l, 15, true);
        return l;
    };
    auto* form = new QFormLayout;
    form->setFormAlignment(Qt::AlignHCenter);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(12);
    form->addRow(label("Username", "lbl_UserName"), edt_UserName);
    form->addRow(label("Password", "lbl_Password"), edt_Password);

    keyboard_ = new TF_Keyboard(this);
    connect(keyboard_, &TF_Keyboard::enterPressed, this, &TF_LoginForm::btn_LogInClick);
    // ESC goes through close(), and therefore through closeEvent's question, instead of ending the
    // screen directly.
    connect(keyboard_, &TF_Keyboard::escPressed, this, &QWidget::close);
    // A physical keyboard's Enter works too.
    connect(edt_UserName, &QLineEdit::returnPressed, this, &TF_LoginForm::btn_LogInClick);
    connect(edt_Password, &QLineEdit::returnPressed, this, &TF_LoginForm::btn_LogInClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 16, 10, 10);
    layout->addWidget(title);
    layout->addStretch(1);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(keyboard_);
    focusBox(edt_UserName);
}

// Focus alone is not enough, because TF_Keyboard types into a single static target; the target is
// pointed at the box as well.
void TF_LoginForm::focusBox(QLineEdit* box) {
    box->setFocus(Qt::OtherFocusReason);
    TF_Keyboard::setTarget(box);
}

bool TF_LoginForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && (watched == edt_UserName || watched == edt_Password))
        TF_Keyboard::setTarget(static_cast<QLineEdit*>(watched));
    // The event is passed on, so the box still gets its focus.
    return QWidget::eventFilter(watched, event);
}

void TF_LoginForm::btn_LogInClick() {
    const auto r =
        users_.Login(edt_UserName->text().toStdString(), edt_Password->text().toStdString());
    switch (r.outcome) {
    case people::LoginOutcome::FocusPassword:
        focusBox(edt_Password);
        return;
    case people::LoginOutcome::FocusUserName:
        focusBox(edt_UserName);
        return;
    // Refused and TooSoon share one path: the users' message is shown, both boxes are emptied, and
    // typing starts again at the user name.
    case people::LoginOutcome::Refused:
    case people::LoginOutcome::TooSoon:
        TF_CommonDialog::Error(QString::fromStdString(r.message.title),
                               QString::fromStdString(r.message.text));
        edt_UserName->clear();
        edt_Password->clear();
        focusBox(edt_UserName);
        return;
    case people::LoginOutcome::Accepted:
        emit loggedIn();
        return;
    }
}

void TF_LoginForm::ShowForLogin() {
    // The current user is logged out first, so showing this screen also ends the session.
    users_.LogOut();
    edt_UserName->clear();
    edt_Password->clear();
    show();
    raise();
    activateWindow();
    focusBox(edt_UserName);
}

void TF_LoginForm::setCloseWithoutQuestion(std::function<bool()> check) {
    closeWithoutQuestion_ = std::move(check);
}

void TF_LoginForm::closeEvent(QCloseEvent* event) {
    // Once a close has been accepted, later close events pass without asking again.
    if (closed_) {
        event->accept();
        return;
    }
    if (closeWithoutQuestion_ && closeWithoutQuestion_()) {
        hide();
    } else {
        switch (TF_ShutDown::ShowExitProgramDialog(false, this)) {
        case ExitChoice::Shutdown:
            shutdownRequested_ = true;
            break;
        case ExitChoice::Exit:
            break;
        case ExitChoice::Cancel:
            // Cancel leaves closed_ false and the window open, so the next close asks again.
            event->ignore();
            return;
        }
    }
    closed_ = true;
    event->accept();
    emit closing();
}

} // namespace quorvel::ui
