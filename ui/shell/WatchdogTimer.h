// Feeds the service manager's watchdog from the user-interface thread: a timer of that thread
// pings at the display tick's rate, so a frozen screen stops the pings and the service is
// restarted. The timer fires in every event loop of the thread, modal dialogs and the recovery
// screen included, so only a blocked thread goes silent.
#pragma once

#include "common/ServiceNotifier.h"

#include <QObject>
#include <QTimer>

namespace quorvel::ui {

class WatchdogTimer : public QObject {
public:
    static constexpr int kDisplayTickMs = 500;

    explicit WatchdogTimer(ServiceNotifier notifier, QObject* parent = nullptr);

    // Starts pinging when the service has a watchdog; false (and nothing happens) otherwise.
    bool start();
    bool active() const { return timer_.isActive(); }
    int intervalMs() const { return timer_.interval(); }

private:
    ServiceNotifier notifier_;
    QTimer timer_;
};

} // namespace quorvel::ui
