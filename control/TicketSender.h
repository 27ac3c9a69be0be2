// The ticket's pending lines and the one-second sender that takes them to the printer.
//
// The run tick only appends to the pending list (a short critical section); the sender takes the
// whole list out under the same lock and talks to the printer outside it, on its own thread when
// started, so a slow, stopped or missing printer never holds up the tick.
#pragma once

#include "control/TicketPrinter.h"
#include "control/TicketQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::control {

class TicketSender final : public TicketQueue {
public:
    // `printer` may be null (no printer configured). On the simulated board nothing is printed.
    // At most `maxPending` lines wait; beyond that the oldest are dropped (a printer that is
    // never reached must not grow memory through a long run).
    TicketSender(TicketPrinter* printer, bool simulatedBoard, size_t maxPending = 10000);
    ~TicketSender() override;
    TicketSender(const TicketSender&) = delete;
    TicketSender& operator=(const TicketSender&) = delete;

    // QueuePrinterLine's list: appended under the lock. Dropped once the sender has stopped.
    void queueLine(const std::string& line) override;
    // Cancels the jobs an earlier run left in the printer's queue, before the next batch.
    void cancelPendingJobs() override;

    // One step of the one-second sender: all pending lines as one raw job, without line ends.
    void tmr_ThermalPrinterTimer();
    // Runs the sender on its own thread every `interval` until stop(); stop() sends what is
    // still pending once more (the summary queued just before leaving is not lost).
    void start(std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
    void stop();

    // False once the printer was found missing or the board is simulated: the lines are
    // dropped until the program restarts.
    bool timerEnabled() const { return enabled_; }
    size_t pending() const;
    struct Counts {
        std::int64_t jobs = 0, linesPrinted = 0, linesDropped = 0, cancelled = 0, failures = 0;
    };
    Counts counts() const;

private:
    void sendBatch(const std::vector<std::string>& lines, bool cancel);

    TicketPrinter* printer_;
    bool simulated_;
    size_t maxPending_;
    mutable std::mutex mutex_; // the run's critical section over the pending list
    std::vector<std::string> pending_;
    bool cancelRequested_ = false;
    std::atomic<bool> enabled_{true};
    std::mutex sendMutex_; // one send at a time (timer thread and stop())
    mutable std::mutex countsMutex_;
    Counts counts_;
    std::thread worker_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

} // namespace quorvel::control
