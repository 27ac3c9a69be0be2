/*
 * Buffers printer lines from the run tick and sends them to a TicketPrinter in batches, one raw
 * job per tick. queueLine and cancelPendingJobs only touch the pending list and a flag under
 * mutex_. tmr_ThermalPrinterTimer swaps that list out and hands it to sendBatch outside the lock.
 * Wherever mutex_ and countsMutex_ are both held, mutex_ is taken first. start runs the tick on a
 * worker thread; stop ends that thread and runs one last tick on the caller's thread.
 */
#include "control/TicketSender.h"

namespace quorvel::control {

TicketSender::TicketSender(TicketPrinter* printer, bool simulatedBoard, size_t maxPending)
    : printer_(printer), simulated_(simulatedBoard), maxPending_(maxPending ? maxPending : 1) {}

TicketSender::~TicketSender() {
    stop();
}

void TicketSender::queueLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_) {
        std::lock_guard<std::mutex> c(countsMutex_);
        ++counts_.linesDropped;
        return;
    }
    // When the list is full the oldest line gives way: with a limit of 3 holding a, b, c, queueing
    // d leaves b, c, d and counts one drop.
    if (pending_.size() >= maxPending_) {
        pending_.erase(pending_.begin());
        std::lock_guard<std::mutex> c(countsMutex_);
        ++counts_.linesDropped;
    }
    pending_.push_back(line);
}

void TicketSender::cancelPendingJobs() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelRequested_ = true;
}

size_t TicketSender::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
}

TicketSender::Counts TicketSender::counts() const {
    std::lock_guard<std::mutex> c(countsMutex_);
    return counts_;
}

void TicketSender::tmr_ThermalPrinterTimer() {
    std::vector<std::string> lines;
    bool cancel = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The cancel request is taken and cleared in the same step, so a cancel with no lines
        // still goes on to the send.
        cancel = cancelRequested_;
        cancelRequested_ = false;
        if (pending_.empty() && !cancel)
            return;
        // Swapping leaves pending_ empty for the lines queued while this batch is sent.
        lines.swap(pending_);
        if (simulated_ || !printer_) {
            // Nothing is printed on the simulated board, and without a printer there is nothing
            // to print on: the sender stops until the program restarts.
            enabled_ = false;
            std::lock_guard<std::mutex> c(countsMutex_);
            counts_.linesDropped += static_cast<std::int64_t>(lines.size());
            return;
        }
    }
    sendBatch(lines, cancel);
}

void TicketSender::sendBatch(const std::vector<std::string>& lines, bool cancel) {
    std::lock_guard<std::mutex> send(sendMutex_);
    if (cancel) {
        // A result of -1 (unreachable) or 0 leaves the count unchanged.
        const int n = printer_->cancelPendingJobs();
        std::lock_guard<std::mutex> c(countsMutex_);
        if (n > 0)
            counts_.cancelled += n;
    }
    if (lines.empty())
        return;
    std::string data;
    for (const auto& l : lines)
        data += l; // no line end: each line fills exactly one printed line
    const PrintResult r = printer_->printRaw(data);
    size_t dropped = 0;
    // Lines queued during the send are dropped along with the batch, and the cleared enabled_
    // makes queueLine drop any later ones.
    if (r == PrintResult::Missing) {
        // A printer that cannot be opened is not tried again until the program restarts.
        std::lock_guard<std::mutex> lock(mutex_);
        enabled_ = false;
        dropped = pending_.size();
        pending_.clear();
    }
    std::lock_guard<std::mutex> c(countsMutex_);
    counts_.linesDropped += static_cast<std::int64_t>(dropped);
    if (r == PrintResult::Printed) {
        ++counts_.jobs;
        counts_.linesPrinted += static_cast<std::int64_t>(lines.size());
    } else {
        // The batch is dropped; later lines go in later batches.
        ++counts_.failures;
        counts_.linesDropped += static_cast<std::int64_t>(lines.size());
    }
}

void TicketSender::start(std::chrono::milliseconds interval) {
    if (worker_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        stopping_ = false;
    }
    worker_ = std::thread([this, interval] {
        std::unique_lock<std::mutex> lock(wakeMutex_);
        while (!stopping_) {
            // wait_for returns true only when stop() has set stopping_; on a timeout the tick runs
            // with wakeMutex_ released, so stop() can take it meanwhile.
            if (wake_.wait_for(lock, interval, [this] { return stopping_; }))
                break;
            lock.unlock();
            tmr_ThermalPrinterTimer();
            lock.lock();
        }
    });
}

void TicketSender::stop() {
    if (worker_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(wakeMutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
        // This runs only when a worker was started, so without start() neither stop() nor the
        // destructor sends anything.
        tmr_ThermalPrinterTimer();
    }
}

} // namespace quorvel::control
