// "Enter Note": a typed note or a predefined one, with the on-screen keyboard. The active source
// is the box or list the operator touched last.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QLabel;
class QPushButton;

namespace quorvel::ui {

class TF_NoteDialog : public QDialog {
    Q_OBJECT
public:
    TF_NoteDialog(const std::vector<std::string>& predefined, QWidget* parent = nullptr);

    // The note on OK; nullopt on Cancel.
    std::optional<std::string> ask();
    // The note from the active source.
    std::string note() const;
    bool predefinedActive() const { return listActive_; }
    void setPredefinedActive(bool active);
    QLineEdit* noteBox() const { return eb_NewNote; }
    QListWidget* predefinedList() const { return cb_PredefinedNote; }

    // Test seam: the next ask() hands the prepared dialog to this instead of showing it; the
    // result is what ask() returns (true: OK).
    static void setAutoAnswer(std::function<bool(TF_NoteDialog&)> answer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* eb_NewNote;
    QListWidget* cb_PredefinedNote;
    bool listActive_ = false;
};

// The pre-treatment check list: OK appears once every item is ticked.
class TF_CheckList : public QDialog {
    Q_OBJECT
public:
    explicit TF_CheckList(QWidget* parent = nullptr);
    bool ask();
    void toggle(int item);
    int remaining() const;

    static void setAutoAnswer(std::function<bool(TF_CheckList&)> answer);

private:
    void showState();
    std::vector<QPushButton*> ticks_;
    std::vector<bool> ticked_;
    QLabel* lbl_Remaining;
    QPushButton* btn_OK;
    QPushButton* btn_Cancel;
};

} // namespace quorvel::ui
