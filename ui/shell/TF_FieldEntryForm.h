// The entry window a touch on a field opens when the field's screen has no keyboard of its own:
// the field's caption, its text, the numeric keypad with the field's limits for a number, the
// on-screen keyboard for text. OK writes the value back; a value the field would not keep is
// refused with its limits.
#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;

namespace quorvel::ui {

class TF_FieldEntryForm : public QDialog {
    Q_OBJECT
public:
    explicit TF_FieldEntryForm(QWidget* field, QWidget* parent = nullptr);

    // Shows the window for `field` and waits for OK or Cancel; true when the value was written.
    static bool Edit(QWidget* field);
    // For tests: answers the window in place of the operator while it is up.
    static void setAutoAnswer(std::function<bool(TF_FieldEntryForm&)> answer);

    // True for fields that take a number (spin boxes, boxes whose validator refuses letters).
    static bool isNumeric(const QWidget* field);
    // The caption the window shows for `field`: its label on the screen.
    static QString captionOf(const QWidget* field);

    QLineEdit* editBox() const { return edit_; }
    QLabel* limitsLabel() const { return limits_; }
    // OK: writes the value into the field and closes, or shows why it cannot.
    bool tryAccept();

private:
    bool writeBack();

    QPointer<QWidget> field_;
    QLineEdit* edit_ = nullptr;
    QLabel* limits_ = nullptr;
    QLabel* refusal_ = nullptr;
};

} // namespace quorvel::ui
