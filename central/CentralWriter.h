// Writing one outbox entry into the central database: the whole of it in one transaction, keyed
// by the chamber's serial and the run's number (or the patient's number), so that delivering it
// again after a failure in between changes nothing.
#pragma once

#include "central/PgConnection.h"
#include "store/CentralOutbox.h"
#include "store/SqlDatabase.h"

#include <string>

namespace quorvel::central {

struct DeliveryResult {
    bool stored = false;         // this delivery wrote the rows
    bool alreadyThere = false;   // an earlier delivery had committed them
    bool conflict = false;       // another run holds its number centrally (noted in run_conflicts)
    int events = 0, samples = 0; // what a run brought
};

// Delivers `entry` of the chamber `serial`, reading the run's or the patient's rows from `local`
// (the console's own database). Throws PgError for the central side and store::SqlError for the
// local one; nothing is committed centrally then.
DeliveryResult Deliver(PgConnection& central, store::Database& local, const std::string& serial,
                       const store::OutboxEntry& entry);

} // namespace quorvel::central
