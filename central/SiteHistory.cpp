/*
 * Queues a site's earlier patients, saved runs, alarm history and audit trail rows into its local
 * outbox and counts them. Rows are read in ascending key order, and all enqueues share one local
 * transaction. Each run's samples are read from its archived data file just before that run is
 * queued.
 */
#include "central/SiteHistory.h"

#include "common/FileSystem.h"
#include "records/RunRecords.h"
#include "store/CentralOutbox.h"
#include "store/SqlDatabase.h"

#include <utility>
#include <vector>

namespace quorvel::central {

namespace {

// Collects the first column of each row as an integer, in the order the query returns them.
std::vector<std::int64_t> numbers(store::Database& db, const std::string& sql) {
    std::vector<std::int64_t> out;
    auto st = db.prepare(sql);
    while (st.step())
        out.push_back(st.getInt(0));
    return out;
}

} // namespace

QueuedHistory QueueSiteHistory(const std::string& siteFolder, store::Database& db) {
    QueuedHistory q;
    std::vector<std::pair<std::int64_t, std::string>> runs;
    {
        // Saved runs only: an Open left through Main Menu has no records to send.
        auto st = db.prepare("SELECT RunNumber, ExecutionTime FROM Runs R WHERE EXISTS "
                             "(SELECT 1 FROM PTGV P WHERE P.RunNumber = R.RunNumber) "
                             "ORDER BY RunNumber");
        while (st.step())
            runs.emplace_back(st.getInt(0), st.isNull(1) ? std::string() : st.getText(1));
    }
    // Every enqueue below joins this one transaction, committed only after all four kinds are
    // queued; the runs' statement has already been finished by its closing brace.
    store::Transaction tx(db);
    for (std::int64_t n : numbers(db, "SELECT TraineeNumber FROM Trainees ORDER BY TraineeNumber"))
        q.patients += store::EnqueueOutbox(db, store::kOutboxPatient, n) ? 1 : 0;
    for (const auto& [run, executionTime] : runs) {
        // A missing or unreadable data file gives empty samples rather than stopping the queueing.
        // A run with a NULL execution time reaches RunDataPath with an empty string.
        const std::string samples =
            realFileSystem()
                .readAll(records::RunDataPath(siteFolder, static_cast<int>(run), executionTime))
                .value_or("");
        q.runs += store::EnqueueOutbox(db, store::kOutboxRun, run, samples) ? 1 : 0;
    }
    // The alarm and audit tables may be absent from a site's database; their counts then stay 0.
    if (db.tableExists("AlarmHistory"))
        for (std::int64_t id : numbers(db, "SELECT ID FROM AlarmHistory ORDER BY ID"))
            q.alarms += store::EnqueueOutbox(db, store::kOutboxAlarm, id) ? 1 : 0;
    if (db.tableExists("AuditTrail"))
        for (std::int64_t seq : numbers(db, "SELECT Seq FROM AuditTrail ORDER BY Seq"))
            q.auditRows += store::EnqueueOutbox(db, store::kOutboxAudit, seq) ? 1 : 0;
    tx.commit();
    return q;
}

} // namespace quorvel::central
