/*
 * Shows the accounts of a people::Users store as a list beside the selected account's name,
 * surname and read-only access-right checkboxes, with buttons that add, edit or remove an account.
 * Each list item carries its user id in Qt::UserRole. refresh rebuilds the list from ListUsers,
 * and showSelected reads the current item's id back and fetches the record again through FindUser.
 * refresh runs at construction, on each show, and after an accepted dialog or a successful
 * removal.
 */
#include "ui/configuration/UsersTab.h"

#include "people/Users.h"
#include "ui/session/TF_UserDialog.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TouchStyle.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quorvel::ui {

using namespace quorvel::people;

UsersTab::UsersTab(Users& users, QWidget* parent) : QWidget(parent), users_(users) {
    setObjectName("tab_Users");
    setStyleSheet("QLabel, QGroupBox, QCheckBox, QTabBar { font-size: 12pt; }"
                  "QTabBar::tab { min-height: 40px; min-width: 130px; }");
    sg_Users = new QListWidget(this);
    sg_Users->setObjectName("sg_Users");
    sg_Users->setMinimumWidth(200);
    SetPointSize(sg_Users, kTouchFontPoint);
    KeepUntranslated(sg_Users);
    connect(sg_Users, &QListWidget::currentRowChanged, this, [this] { showSelected(); });

    auto* info = new QGroupBox("User Information", this);
    auto* infoGrid = new QGridLayout(info);
    auto value = [&](const QString& name) {
        auto* l = new QLabel(info);
        l->setObjectName(name);
        KeepUntranslated(l);
        SetPointSize(l, kTouchFontPoint, true);
        return l;
    };
    lbl_Name = value("lbl_NameValue");
    lbl_Surname = value("lbl_SurnameValue");
    infoGrid->addWidget(new QLabel("Name", info), 0, 0);
    infoGrid->addWidget(lbl_Name, 0, 1);
    infoGrid->addWidget(new QLabel("Surname", info), 1, 0);
    infoGrid->addWidget(lbl_Surname, 1, 1);

    auto* pages = new QTabWidget(this);
    pages->setObjectName("pc_AccessRights");
    // Each checkbox is stored in rights_ under its access-right bit, so showSelected can tick it
    // by masking the user's accessRight with that bit.
    auto page = [&](const QString& title, std::initializer_list<std::pair<int, QString>> items) {
        auto* w = new QWidget;
        auto* l = new QVBoxLayout(w);
        for (const auto& [bit, caption] : items) {
            auto* c = new QCheckBox(caption, w);
            c->setObjectName(QString("cb_Right%1").arg(bit));
            // Read-only: the rights are changed through Edit User.
            c->setAttribute(Qt::WA_TransparentForMouseEvents);
            c->setFocusPolicy(Qt::NoFocus);
            SetPointSize(c, 12);
            rights_[bit] = c;
            l->addWidget(c);
        }
        l->addStretch();
        pages->addTab(w, title);
    };
    page("Profile",
         {{kOpenRunRight, "Open && Run"}, {kEditorRight, "Editor"}, {kDeleteRight, "Delete"}});
    page("Configuration", {{kIORight, "Input/Output"},
                           {kCalibrationRight, "Calibration"},
                           {kPIDAlarmRight, "PID && Alarm Configuration"},
                           {kUserRight, "Add/Edit/Remove User"},
                           {kBackupRight, "Database Backup"}});
    page("History",
         {{kPatientDataRight, "Patient Data"}, {kPreviousRunsRight, "Previous Run Information"}});
    auto* rightsBox = new QGroupBox("Access Rights", this);
    auto* rightsLayout = new QVBoxLayout(rightsBox);
    rightsLayout->addWidget(pages);

    auto* add = MakeTouchButton("Add User", "btn_AddUser", this, 150);
    auto* edit = MakeTouchButton("Edit User", "btn_EditUser", this, 150);
    auto* remove = MakeTouchButton("Remove User", "btn_RemoveUser", this, 150);
    connect(add, &QPushButton::clicked, this, &UsersTab::btn_AddUserClick);
    connect(edit, &QPushButton::clicked, this, &UsersTab::btn_EditUserClick);
    connect(remove, &QPushButton::clicked, this, &UsersTab::btn_RemoveUserClick);

    auto* right = new QVBoxLayout;
    right->addWidget(info);
    right->addWidget(rightsBox, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(sg_Users);
    layout->addLayout(right, 1);
    refresh();
}

void UsersTab::showEvent(QShowEvent* event) {
    refresh();
    QWidget::showEvent(event);
}

void UsersTab::refresh() {
    // The id is read before clear, because clearing drops the current item. The blocker keeps
    // currentRowChanged from calling showSelected for every intermediate row; it is called once at
    // the end instead.
    const auto keep = selectedUserId();
    const QSignalBlocker block(sg_Users);
    sg_Users->clear();
    for (const UserRecord& u : users_.ListUsers()) {
        auto* item = new QListWidgetItem(QString::fromStdString(u.userName), sg_Users);
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(u.id));
        item->setSizeHint(QSize(0, 40));
    }
    // Row 0 is selected first so that a non-empty list still has a selection when the earlier id
    // is gone or there was none; selectUser then moves to the kept id if it is still listed.
    if (sg_Users->count() > 0)
        sg_Users->setCurrentRow(0);
    if (keep)
        selectUser(*keep);
    showSelected();
}

std::optional<std::int64_t> UsersTab::selectedUserId() const {
    if (QListWidgetItem* item = sg_Users->currentItem())
        return item->data(Qt::UserRole).toLongLong();
    return std::nullopt;
}

void UsersTab::selectUser(std::int64_t id) {
    // A linear scan over the items; with no match the current row stays as it is.
    for (int i = 0; i < sg_Users->count(); ++i)
        if (sg_Users->item(i)->data(Qt::UserRole).toLongLong() == id)
            sg_Users->setCurrentRow(i);
}

void UsersTab::showSelected() {
    std::optional<UserRecord> u;
    if (auto id = selectedUserId())
        u = users_.FindUser(*id);
    lbl_Name->setText(u ? QString::fromStdString(u->name) : QString());
    lbl_Surname->setText(u ? QString::fromStdString(u->surname) : QString());
    // With no selection, or an id FindUser no longer finds, the labels are blanked and every box
    // unticked. For example, accessRight 5 ticks the box for bit 4, because 5 & 4 is 4, and leaves
    // the box for bit 2 clear.
    for (auto& [bit, box] : rights_)
        box->setChecked(u && (u->accessRight & bit) != 0);
}

void UsersTab::btn_AddUserClick() {
    TF_UserDialog dialog(users_, std::nullopt, window());
    if (dialog.exec() == QDialog::Accepted) {
        refresh();
        // After the rebuild the new account is selected by the id the dialog saved.
        selectUser(dialog.savedId());
    }
}

void UsersTab::btn_EditUserClick() {
    const auto id = selectedUserId();
    if (!id)
        return;
    // An account with a right the user lacks is not opened: its password would give that right.
    if (!users_.MayManage(*id)) {
        TF_CommonDialog::Error("Add User Error", people::Users::kNotPermittedText);
        return;
    }
    TF_UserDialog dialog(users_, *id, window());
    if (dialog.exec() == QDialog::Accepted)
        refresh();
}

void UsersTab::btn_RemoveUserClick() {
    const auto id = selectedUserId();
    if (!id)
        return;
    // The logged-in user may remove their own account without the MayManage check; any other
    // account needs it.
    if (*id != users_.CurrentUserID() && !users_.MayManage(*id)) {
        TF_CommonDialog::Error("Remove User", people::Users::kNotPermittedText);
        return;
    }
    if (!TF_CommonDialog::Confirm("Remove User", "Do you really want to remove the selected user?"))
        return;
    // The list reloads only when RemoveUser reports success, so the selection is unchanged on
    // failure.
    if (users_.RemoveUser(*id))
        refresh();
}

} // namespace quorvel::ui
