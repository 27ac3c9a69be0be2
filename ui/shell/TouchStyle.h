// Sizes for a touch screen: buttons a finger hits without trying, text read at arm's length.
#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace quorvel::ui {

constexpr int kTouchButtonHeight = 56;
constexpr int kTouchButtonWidth = 120;
constexpr int kTouchFontPoint = 13;

// A button that does not take the focus away from the text box being typed into.
QPushButton* MakeTouchButton(const QString& caption, const QString& objectName, QWidget* parent,
                             int minWidth = kTouchButtonWidth);
void SetPointSize(QWidget* widget, int points, bool bold = false);
// A frame drawn by a dialog itself: touch consoles often run without window decorations, where
// a dialog would otherwise melt into the screen behind it. Appended to the dialog's style sheet.
void DrawOwnFrame(QWidget* dialog);

} // namespace quorvel::ui
