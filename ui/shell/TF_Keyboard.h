// The on-screen keyboard: a panel inside the screens that take text. It types into the one
// keyboard target of the program, always at the end of its text and in capitals; ENTER and ESC
// are connected by the hosting screen.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quorvel::ui {

class TF_Keyboard : public QWidget {
    Q_OBJECT
public:
    explicit TF_Keyboard(QWidget* parent = nullptr);

    // The text box the keyboard and the keypad type into (shared by the whole program).
    static void setTarget(QLineEdit* target);
    static QLineEdit* target();

    // What a key does to the target.
    static void typeText(const QString& text);
    static void typeBackspace();

    // Greys the keys whose character the target would not keep.
    void refreshKeys();

signals:
    void enterPressed();
    void escPressed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* latinNote_ = nullptr;
};

// The foot of a dialog that takes text: the keyboard and an OK/Cancel row under it, added to
// `layout`. OK and ENTER call `accept` (the dialog's own check); Cancel and ESC reject.
struct KeyboardFoot {
    TF_Keyboard* keyboard;
    QPushButton* ok;
    QPushButton* cancel;
};
KeyboardFoot AddKeyboardFoot(QDialog* dialog, QVBoxLayout* layout,
                             const std::function<void()>& accept);

} // namespace quorvel::ui
