#include "ui/shell/WatchdogTimer.h"

#include <algorithm>

namespace quorvel::ui {

WatchdogTimer::WatchdogTimer(ServiceNotifier notifier, QObject* parent)
    : QObject(parent), notifier_(std::move(notifier)) {
    connect(&timer_, &QTimer::timeout, this, &WatchdogTimer::tick);
}

bool WatchdogTimer::start() {
    if (!notifier_.hasSocket())
        return false;
    // At least four pings within the service manager's limit, never slower than the display tick.
    const auto quarter = notifier_.watchdogInterval().count() / 4000;
    timer_.setInterval(notifier_.watchdogEnabled()
                           ? static_cast<int>(std::clamp<long long>(quarter, 10, kDisplayTickMs))
                           : kDisplayTickMs);
    // No ping before "ready": a ping would start the service manager's watchdog during start-up.
    timer_.start();
    return true;
}

void WatchdogTimer::tick() {
    if (!readySent_) {
        readySent_ = notifier_.notify("READY=1"); // tried again at the next tick if it failed
        if (!notifier_.watchdogEnabled()) {
            if (readySent_)
                timer_.stop();
            return;
        }
    }
    notifier_.watchdogPing();
}

} // namespace quorvel::ui
