// What a site kept before it joined the central records: queued in its outbox when it joins, so
// the central database holds the chamber's whole history and not only what came after.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::store {
class Database;
}

namespace quorvel::central {

struct QueuedHistory {
    std::int64_t patients = 0;
    std::int64_t runs = 0;
    std::int64_t alarms = 0;
    std::int64_t auditRows = 0;
};

// Queues every patient, every saved run (with its samples from the run's archived data file, in
// ata as the archive keeps them), every alarm history entry and every audit trail row of the
// site, in one transaction: patients first, so a run's people are known when it arrives. The
// outbox must exist. Entries already queued are delivered once more at worst, which writes
// nothing new centrally.
QueuedHistory QueueSiteHistory(const std::string& siteFolder, store::Database& db);

} // namespace quorvel::central
