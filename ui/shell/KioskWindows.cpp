#include "ui/shell/KioskWindows.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <cstring>

namespace quorvel::ui {

bool KioskWindows::requested() {
    const char* kiosk = std::getenv("QUORVEL_KIOSK");
    return kiosk && std::strcmp(kiosk, "1") == 0;
}

bool KioskWindows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Screens built as dialogs (Patients, Previous Runs, Configuration) take the whole
        // panel too; the console's screens are 800 x 600 at least.
        const bool screen =
            w && (w->windowType() == Qt::Window ||
                  (w->windowType() == Qt::Dialog && w->width() >= 800 && w->height() >= 600));
        if (w && w->isWindow() && screen && !(w->windowState() & Qt::WindowFullScreen)) {
            w->setWindowState(w->windowState() | Qt::WindowFullScreen);
            // Without a window manager (an X panel) the state alone leaves the window where
            // it was centred for 800 x 600: it is placed over the whole screen as well.
            if (const QScreen* s = w->screen())
                w->setGeometry(s->geometry());
        }
    }
    return false;
}

} // namespace quorvel::ui
