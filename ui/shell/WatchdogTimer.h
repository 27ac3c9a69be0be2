// Feeds the service manager's watchdog from the user-interface thread: a timer of that thread
// pings at the display tick's rate, so a frozen screen stops the pings and the service is
// restarted. The timer fires in every event loop of the thread, modal dialogs and the recovery
// screen included, so only a blocked thread goes silent.
//
// Its first tick tells the service manager that the console is up ("READY=1"; the kiosk
// unit is Type=notify), and the service manager's watchdog counts from there. Start-up runs
// without an event loop and can take longer than the watchdog's limit (a real board's two
// settling waits alone take 10 s); the first tick is the first screen: the log-in screen, the
// restored run, or a dialog that waits for the operator.
#pragma once

#include "common/ServiceNotifier.h"

#include <QObject>
#include <QTimer>

namespace quorvel::ui {

class WatchdogTimer : public QObject {
public:
    static constexpr int kDisplayTickMs = 500;

    explicit WatchdogTimer(ServiceNotifier notifier, QObject* parent = nullptr);

    // Starts when a service manager listens: false (and nothing happens) otherwise. Without a
    // watchdog only "READY=1" is sent, at the first tick.
    bool start();
    bool active() const { return timer_.isActive(); }
    int intervalMs() const { return timer_.interval(); }

private:
    void tick();

    ServiceNotifier notifier_;
    QTimer timer_;
    bool readySent_ = false;
};

} // namespace quorvel::ui
