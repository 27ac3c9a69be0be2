// The ticket printer as a raw CUPS queue, named by the `Printer` setting. Thermal ticket printers
// are reached by USB or socket://host:9100; the queue passes the bytes through unchanged.
#pragma once

#include "control/TicketPrinter.h"

#include <string>

namespace quorvel::control {

class CupsTicketPrinter final : public TicketPrinter {
public:
    // `queue` is the CUPS destination name. The spooler is the one CUPS is configured for
    // (CUPS_SERVER, client.conf, else the local one); every call gives up after `timeoutMs`.
    explicit CupsTicketPrinter(std::string queue, int timeoutMs = 5000);

    PrintResult printRaw(const std::string& data) override;
    int cancelPendingJobs() override;

    // A name CUPS could take as one destination (printable, no "/", "#" or blank, at most 127
    // bytes); anything else is treated as no printer.
    static bool validQueueName(const std::string& name);

private:
    PrintResult send(const std::string& data);
    void noteResult(PrintResult result);

    std::string queue_;
    int timeoutMs_;
    PrintResult lastResult_ = PrintResult::Printed;
};

} // namespace quorvel::control
