// On a chamber PC the console owns the whole screen: in kiosk mode (QUORVEL_KIOSK=1, set by the
// kiosk service) every main window (log-in, main screen, editor, ...) is shown full-screen as
// it appears, and so is a screen built as a dialog. Other dialogs keep their size and sit over it.
#pragma once

#include <QObject>

namespace quorvel::ui {

class KioskWindows : public QObject {
public:
    // True when the environment asks for kiosk mode.
    static bool requested();

    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quorvel::ui
