/*
 * Builds one modal form that adds a user when no id is given and edits one when an id is given. It
 * has text boxes, one toggle button per access right and an on-screen keyboard. The constructor
 * lays everything out, loads a stored user's names and rights, and translates the finished window
 * once. The event filter points the keyboard at whichever box gets focus. ENTER or OK gathers the
 * boxes and the checked rights into one entry for the users core, and the outcome it returns
 * decides whether the dialog accepts, stays open or rejects.
 */
#include "ui/session/TF_UserDialog.h"
#include "ui/shell/LanguageChange.h"

#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TouchStyle.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::ui {

using namespace quorvel::people;

TF_UserDialog::TF_UserDialog(Users& users, std::optional<std::int64_t> userId, QWidget* parent)
    : QDialog(parent), users_(users), userId_(userId) {
    // The object name and the title depend on the id alone, so an id whose user is not found still
    // opens in edit mode with empty boxes.
    setObjectName(userId ? "F_EditUser" : "F_AddUser");
    setWindowTitle(userId ? "Edit User" : "Add User");
    setModal(true);
    setMinimumWidth(780);
    // A right that is granted must be plain at a glance, not only by a sunken edge.
    setStyleSheet("QPushButton:checkable { background: #e4e4e4; border: 2px solid #9a9a9a; "
                  "border-radius: 4px; }"
                  "QPushButton:checked { background: #2e7d32; color: white; "
                  "border-color: #1b5e20; }"
                  "QPushButton:disabled { color: #8a8a8a; }"
                  "QPushButton:checked:disabled { background: #7fa982; color: #eeeeee; }");
    DrawOwnFrame(this);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(10);
    // Puts a caption in column c and its box in column c + 1, so the two field columns occupy grid
    // columns 0-1 and 2-3.
    auto row = [&](const QString& caption, QLineEdit* box, int r, int c) {
        auto* l = new QLabel(caption, this);
        SetPointSize(l, 12, true);
        fields->addWidget(l, r, c);
        fields->addWidget(box, r, c + 1);
    };
    edt_UserName = addBox("edt_UserName", int(Users::kUserNameLength), false);
    edt_Name = addBox("edt_Name", int(Users::kNameLength), false);
    edt_Surname = addBox("edt_Surname", int(Users::kNameLength), false);
    edt_Password = addBox("edt_Password", int(Users::kPasswordLength), true);
    edt_RetypePassword = addBox("edt_RetypePassword", int(Users::kPasswordLength), true);
    row("Username", edt_UserName, 0, 0);
    row("Name", edt_Name, 1, 0);
    row("Surname", edt_Surname, 2, 0);
    row("Password", edt_Password, 0, 2);
    row("Re-type Password", edt_RetypePassword, 1, 2);

    // A user grants only the rights he holds; the others are shown but cannot change.
    const int grantable = users.Rights().grantableBits();
    // Builds one titled group of checkable right buttons in `columns` columns and records each
    // button in rights_ under its bit, which is how rightsShown() and rightToggled() find it.
    auto group = [&](const QString& title, std::initializer_list<std::pair<int, QString>> items,
                     int columns) {
        auto* g = new QGroupBox(title, this);
        SetPointSize(g, 11, true);
        auto* grid = new QGridLayout(g);
        grid->setSpacing(4);
        int i = 0;
        for (const auto& [bit, caption] : items) {
            auto* b = MakeTouchButton(caption, QString("btn_Right%1").arg(bit), g, 96);
            b->setMinimumHeight(40);
            SetPointSize(b, 11, true);
            b->setCheckable(true);
            // A disabled button still shows its checked state, so a stored right the current user
            // cannot grant stays visible as set.
            b->setEnabled((grantable & bit) != 0);
            connect(b, &QPushButton::toggled, this,
                    [this, bit = bit](bool down) { rightToggled(bit, down); });
            rights_[bit] = b;
            // A last button alone on its row takes the whole row: a long caption there does
            // not widen the column above it.
            const bool alone = i == static_cast<int>(items.size()) - 1 && i % columns == 0;
            // With the five configuration rights in two columns, the last index is 4 and 4 % 2 ==
            // 0, so Database Backup sits alone on row 2 and spans both columns; in a one-column
            // group the span is 1 either way.
            grid->addWidget(b, i / columns, i % columns, 1, alone ? columns : 1);
            ++i;
        }
        return g;
    };
    auto* groups = new QHBoxLayout;
    groups->addWidget(group(
        "Profile Access Rights",
        {{kOpenRunRight, "Open && Run"}, {kEditorRight, "Editor"}, {kDeleteRight, "Delete"}}, 1));
    groups->addWidget(
        group("History Rights",
              {{kPatientDataRight, "Patient Data"}, {kPreviousRunsRight, "Previous Runs"}}, 1));
    // The trailing 2 is the layout stretch, which gives this group twice the spare width of the
    // other two.
    groups->addWidget(group("Configuration Access Rights",
                            {{kIORight, "Input/Output"},
                             {kCalibrationRight, "Calibration"},
                             {kPIDAlarmRight, "PID && Alarm Config"},
                             {kUserRight, "Add/Edit/Remove User"},
                             {kBackupRight, "Database Backup"}},
                            2),
                      2);

    // ENTER on the keyboard saves exactly as OK does, and ESC cancels exactly as Cancel does.
    keyboard_ = new TF_Keyboard(this);
    connect(keyboard_, &TF_Keyboard::enterPressed, this, &TF_UserDialog::btn_EnterClick);
    connect(keyboard_, &TF_Keyboard::escPressed, this, &QDialog::reject);

    // OK and Cancel of its own, beside Surname: the screen beneath keeps its buttons, but they
    // are not this dialog's.
    auto* foot = new QHBoxLayout;
    foot->addStretch();
    auto* ok = MakeTouchButton("OK", "btn_OK", this);
    auto* cancel = MakeTouchButton("Cancel", "btn_Cancel", this);
    connect(ok, &QPushButton::clicked, this, &TF_UserDialog::btn_EnterClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    foot->addWidget(ok);
    foot->addWidget(cancel);
    fields->addLayout(foot, 2, 2, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(fields);
    layout->addLayout(groups);
    layout->addWidget(keyboard_);

    if (userId) {
        if (auto u = users.FindUser(*userId)) {
            edt_UserName->setText(QString::fromStdString(u->userName));
            edt_Name->setText(QString::fromStdString(u->name));
            edt_Surname->setText(QString::fromStdString(u->surname));
            // Shown as stored, before the Calibration rule can interfere.
            for (auto& [bit, b] : rights_) {
                // Signals are blocked so that loading cannot run rightToggled, which would
                // otherwise clear a stored Calibration that lacks Input/Output.
                const QSignalBlocker block(b);
                b->setChecked((u->accessRight & bit) != 0);
            }
        }
    }
    edt_UserName->setFocus();
    TF_Keyboard::setTarget(edt_UserName);
    // Every caption above is written in English; this translates the built window into the current
    // language in one pass.
    TranslateNewWindow(this);
}

QLineEdit* TF_UserDialog::addBox(const QString& name, int maxLength, bool masked) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    e->setMinimumHeight(38);
    SetPointSize(e, 13);
    if (masked)
        e->setEchoMode(QLineEdit::Password);
    e->installEventFilter(this);
    return e;
}

bool TF_UserDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only focus arriving on a line edit moves the keyboard target; the event is passed on and
    // never consumed.
    if (event->type() == QEvent::FocusIn)
        if (auto* box = qobject_cast<QLineEdit*>(watched))
            TF_Keyboard::setTarget(box);
    return QDialog::eventFilter(watched, event);
}

// Unchecking Input/Output also unchecks Calibration, and checking Calibration while Input/Output
// is off undoes itself. That undo emits toggled again with down false, which matches neither
// branch, so there is no loop.
void TF_UserDialog::rightToggled(int bit, bool down) {
    // Calibration goes only together with Input/Output.
    if (bit == kIORight && !down)
        rights_[kCalibrationRight]->setChecked(false);
    if (bit == kCalibrationRight && down && !rights_[kIORight]->isChecked())
        rights_[kCalibrationRight]->setChecked(false);
}

int TF_UserDialog::rightsShown() const {
    // ORs the bit of every checked button, enabled or not; with only Editor and Delete checked,
    // the result is kEditorRight | kDeleteRight.
    int word = 0;
    for (const auto& [bit, b] : rights_)
        if (b->isChecked())
            word |= bit;
    return word;
}

void TF_UserDialog::btn_EnterClick() {
    UserEntry entry{edt_UserName->text().toStdString(),       edt_Name->text().toStdString(),
                    edt_Surname->text().toStdString(),        edt_Password->text().toStdString(),
                    edt_RetypePassword->text().toStdString(), rightsShown()};
    // The id held since construction chooses EditUser over AddUser; the core decides what is
    // stored.
    const UserEditResult r = userId_ ? users_.EditUser(*userId_, entry) : users_.AddUser(entry);
    switch (r.outcome) {
    case UserEditOutcome::Saved:
        // savedId_ is set only here, so it stays 0 after Cancel or a refused save.
        savedId_ = r.id;
        accept();
        return;
    case UserEditOutcome::Invalid:
        TF_CommonDialog::Error(QString::fromStdString(r.message.title),
                               QString::fromStdString(r.message.text));
        // The dialog stays open for correction, and the password boxes are emptied only when the
        // core asks for it.
        if (r.clearPasswords) {
            edt_Password->clear();
            edt_RetypePassword->clear();
        }
        return;
    case UserEditOutcome::NotPermitted:
    case UserEditOutcome::NotFound:
        // Both outcomes close the dialog as cancelled, showing an error only when the core
        // supplied a message.
        if (!r.message.empty())
            TF_CommonDialog::Error(QString::fromStdString(r.message.title),
                                   QString::fromStdString(r.message.text));
        reject();
        return;
    }
}

} // namespace quorvel::ui
