// Walks a shown window as a finger would meet it: every visible control large enough to hit,
// every field with a way to a keyboard, the dialog's caption inside it, nothing outside the
// screen, no text cut by its widget, no list scrolling sideways. Each finding names the screen
// and the widget.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace quorvel::ui::test {

// `screenRect`: the panel the window is shown on.
QStringList AuditScreen(const QWidget* window, const QString& screen, const QRect& screenRect);

} // namespace quorvel::ui::test
