/*
 * Turns SIGTERM, SIGINT and SIGHUP into the terminationRequested signal on the Qt event loop
 * through a socket pair. The handler writes the signal number as one byte into one end, and a
 * QSocketNotifier on the other end reads it and emits it.
 */
#include "ui/shell/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::ui {

namespace {

// Written by the handler, read on the event loop: a signal handler may do nothing more.
int gSignalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signalNumber) {
    // Signal numbers fit in one byte, and write may be called from a handler where Qt calls may
    // not.
    const unsigned char n = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] ssize_t written = ::write(gSignalPipe[0], &n, 1);
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // A second instance, or a failed socketpair, leaves notifier_ null, installs no handlers and
    // makes its destructor do nothing.
    if (gSignalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0)
        return;
    notifier_ = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char n = 0;
        if (::read(gSignalPipe[1], &n, 1) == 1)
            emit terminationRequested(n);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupts resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    // The handlers go back to the default before the sockets close, so a later signal ends the
    // process directly.
    for (int s : kSignals)
        ::signal(s, SIG_DFL);
    delete notifier_;
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    // Resetting to -1 lets a later instance create the pair again.
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

} // namespace quorvel::ui
