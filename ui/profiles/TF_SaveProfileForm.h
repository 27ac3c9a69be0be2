// "Save Profile": the name and description the editor saves under, with the existing profiles
// listed (a touch copies one into the boxes to overwrite it) and the on-screen keyboard.
#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;
class QListWidget;

namespace quorvel::store {
class Database;
}

namespace quorvel::ui {

class TF_SaveProfileForm : public QDialog {
    Q_OBJECT
public:
    TF_SaveProfileForm(store::Database& db, QWidget* parent = nullptr);

    static constexpr int kNameLength = 20;
    static constexpr int kDescriptionLength = 50;

    // The boxes keep what the next save uses; the editor fills them after an Open and empties
    // them for a new profile.
    void setBoxes(const QString& name, const QString& description);
    QString name() const;
    QString description() const;

    // Shows the dialog with the current profile names; true for OK.
    bool ask();
    // OK (and the keyboard's ENTER): refuses an empty name, asks before overwriting.
    void tryAccept();

    QListWidget* profileList() const { return lb_Names; }
    QLineEdit* nameBox() const { return saveProfileNameEB; }
    QLineEdit* descriptionBox() const { return saveDescriptionEB; }

    // Test seam: the next ask() hands the prepared dialog to this instead of showing it; its
    // answer is taken as the dialog's result.
    static void setAutoAnswer(std::function<bool(TF_SaveProfileForm&)> answer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fillNames();

    store::Database& db_;
    QListWidget* lb_Names;
    QLineEdit* saveProfileNameEB;
    QLineEdit* saveDescriptionEB;
};

} // namespace quorvel::ui
