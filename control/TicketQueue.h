// Where the ticket lines go. The printer sender (ui or the simulator) takes them from here at its
// own pace, so a slow or missing printer never delays the run tick.
#pragma once

#include <string>

namespace quorvel::control {

class TicketQueue {
public:
    virtual ~TicketQueue() = default;
    // One printed line, already padded to the printer's width, without a line end.
    virtual void queueLine(const std::string& line) = 0;
    // Drops the jobs the printer still holds from an earlier run (called at Run).
    virtual void cancelPendingJobs() = 0;
};

} // namespace quorvel::control
