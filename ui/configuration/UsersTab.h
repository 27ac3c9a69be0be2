// The "Users" page of the configuration screen: the user list, the selected user's name and
// rights, and the Add / Edit / Remove buttons.
#pragma once

#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>

class QCheckBox;
class QLabel;
class QListWidget;

namespace quorvel::people {
class Users;
}

namespace quorvel::ui {

class UsersTab : public QWidget {
    Q_OBJECT
public:
    explicit UsersTab(people::Users& users, QWidget* parent = nullptr);

    // Reloads the list, keeping the selected user where possible.
    void refresh();
    std::optional<std::int64_t> selectedUserId() const;
    void selectUser(std::int64_t id);

    void btn_AddUserClick();
    void btn_EditUserClick();
    void btn_RemoveUserClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showSelected();

    people::Users& users_;
    QListWidget* sg_Users;
    QLabel* lbl_Name;
    QLabel* lbl_Surname;
    std::map<int, QCheckBox*> rights_;
};

} // namespace quorvel::ui
