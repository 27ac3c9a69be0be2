/*
 * Builds an on-screen numeric keypad. Digit and backspace keys type straight into TF_Keyboard's
 * current target through its static calls. ENTER and ESC only re-emit as this widget's signals.
 */
#include "ui/shell/TF_Keypad.h"

#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TouchStyle.h"

#include <QGridLayout>
#include <QPushButton>

namespace quorvel::ui {

TF_Keypad::TF_Keypad(QWidget* parent) : QWidget(parent) {
    setObjectName("F_Keypad");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(4);
    auto key = [&](const QString& caption, const QString& name, int row, int col) {
        auto* b = MakeTouchButton(caption, name, this, 72);
        grid->addWidget(b, row, col);
        return b;
    };
    // Digits 1 to 9 fill rows 0 to 2 from left to right. For d = 7, (7-1)/3 = 2 and (7-1)%3 = 0,
    // so 7 sits at row 2, column 0.
    for (int d = 1; d <= 9; ++d) {
        const QString c = QString::number(d);
        auto* b = key(c, "key_" + c, (d - 1) / 3, (d - 1) % 3);
        // The digit is captured by value, so each key keeps its own text after the loop moves on.
        connect(b, &QPushButton::clicked, this, [c] { TF_Keyboard::typeText(c); });
    }
    auto* zero = key("0", "key_0", 3, 1);
    connect(zero, &QPushButton::clicked, this, [] { TF_Keyboard::typeText("0"); });
    auto* back = key("<----", "key_Backspace", 3, 0);
    connect(back, &QPushButton::clicked, this, [] { TF_Keyboard::typeBackspace(); });
    auto* enter = key("ENTER", "key_Enter", 3, 2);
    connect(enter, &QPushButton::clicked, this, &TF_Keypad::enterPressed);
    auto* esc = key("ESC", "key_Esc", 4, 0);
    grid->addWidget(esc, 4, 0, 1, 3);
    connect(esc, &QPushButton::clicked, this, &TF_Keypad::escPressed);
}

} // namespace quorvel::ui
