/*
 * Builds touch-sized buttons and fonts, scaled by the panel size, and appends a drawn border to a
 * dialog's style sheet.
 */
#include "ui/shell/TouchStyle.h"

#include "ui/shell/TouchFirst.h"

#include <QPushButton>

namespace quorvel::ui {

QPushButton* MakeTouchButton(const QString& caption, const QString& objectName, QWidget* parent,
                             int minWidth) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(objectName);
    b->setMinimumSize(minWidth, kTouchButtonHeight);
    // No focus and no auto-default, so a tap neither pulls the caret from the field being typed
    // into nor makes this button the one Enter presses.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    SetPointSize(b, kTouchFontPoint, true);
    return b;
}

void SetPointSize(QWidget* widget, int points, bool bold) {
    QFont f = widget->font();
    // Text grows with a panel larger than the console's 800 x 600.
    f.setPointSizeF(points * PanelScale());
    f.setBold(bold);
    widget->setFont(f);
}

void DrawOwnFrame(QWidget* dialog) {
    dialog->setStyleSheet(
        dialog->styleSheet() +
        QString("QDialog#%1 { border: 3px solid #30507a; }").arg(dialog->objectName()));
}

} // namespace quorvel::ui
