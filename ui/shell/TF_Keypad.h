// The numeric keypad: digits and backspace typed into the keyboard target; ENTER and ESC are
// connected by the hosting dialog (OK and Cancel).
#pragma once

#include <QWidget>

namespace quorvel::ui {

class TF_Keypad : public QWidget {
    Q_OBJECT
public:
    explicit TF_Keypad(QWidget* parent = nullptr);

signals:
    void enterPressed();
    void escPressed();
};

} // namespace quorvel::ui
