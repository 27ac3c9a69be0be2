#include "ui/shell/WatchdogTimer.h"

#include <algorithm>

namespace quorvel::ui {

WatchdogTimer::WatchdogTimer(ServiceNotifier notifier, QObject* parent)
    : QObject(parent), notifier_(std::move(notifier)) {
    connect(&timer_, &QTimer::timeout, this, [this] { notifier_.watchdogPing(); });
}

bool WatchdogTimer::start() {
    if (!notifier_.watchdogEnabled())
        return false;
    // At least four pings within the service manager's limit, never slower than the display tick.
    const auto quarter = notifier_.watchdogInterval().count() / 4000;
    timer_.setInterval(static_cast<int>(std::clamp<long long>(quarter, 10, kDisplayTickMs)));
    timer_.start();
    notifier_.watchdogPing();
    return true;
}

} // namespace quorvel::ui
