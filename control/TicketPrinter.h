// The ticket printer itself: one raw job of text, and the cancelling of jobs left waiting in its
// queue. The console reaches it through CUPS (CupsTicketPrinter); tests use a fake.
#pragma once

#include <string>

namespace quorvel::control {

enum class PrintResult {
    Printed,
    Missing, // no such printer, or its spooler cannot be reached
    Failed,  // the printer is there but the job did not go through
};

class TicketPrinter {
public:
    virtual ~TicketPrinter() = default;
    // Sends `data` as one raw job.
    virtual PrintResult printRaw(const std::string& data) = 0;
    // Cancels every job still waiting in the printer's queue; the number cancelled, or -1 when
    // the printer cannot be reached.
    virtual int cancelPendingJobs() = 0;
};

} // namespace quorvel::control
