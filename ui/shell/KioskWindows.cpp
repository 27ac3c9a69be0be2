#include "ui/shell/KioskWindows.h"

#include <QEvent>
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
        if (w && w->isWindow() && w->windowType() == Qt::Window &&
            !(w->windowState() & Qt::WindowFullScreen)) {
            w->setWindowState(w->windowState() | Qt::WindowFullScreen);
        }
    }
    return false;
}

} // namespace quorvel::ui
