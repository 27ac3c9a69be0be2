// A stand-in for the main screen until the run engine's screens exist: the session actions
// that need no run (log out, exit, change password, about, language) and the rights shown.
#pragma once

#include "people/AccessRights.h"

#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;

namespace quorvel::ui {

class PlaceholderMainWindow : public QWidget, public people::AccessRightsView {
    Q_OBJECT
public:
    explicit PlaceholderMainWindow(QWidget* parent = nullptr);

    void ShowAccessRights(const people::AccessFlags& flags, std::int64_t currentUserId) override;
    void setUserName(const QString& name);
    QMenu* languageMenu() const { return languageMenu_; }

signals:
    void logOutRequested();
    void exitRequested();
    void changePasswordRequested();
    void aboutRequested();
    void usersRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* btn_Open;
    QPushButton* btn_Editor;
    QPushButton* btn_Runs;
    QPushButton* btn_Patients;
    QPushButton* btn_Users;
    QLabel* lbl_User;
    QMenu* languageMenu_;
};

} // namespace quorvel::ui
