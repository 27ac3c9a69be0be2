/*
 * Makes the audit trail of a site's database and attaches it to that database. Each audit row is
 * stamped with the given clock's local time and the machine's UTC time. Opening the trail may fail
 * or throw; either way the trail is attached and the problem is returned as text.
 */
#include "app/SiteAudit.h"

#include "common/DiagnosticLog.h"
#include "store/DataModules.h"
#include "store/StoreFiles.h"

#include <chrono>
#include <ctime>

namespace quorvel {

store::AuditStamp AuditStampOf(const Clock& clock) {
    store::AuditStamp stamp;
    stamp.localTime = clock.now().toSqlText();
    // UTC comes from the system clock, not from `clock`, so a simulated or scaled clock moves only
    // the local time.
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    stamp.utcTime = text;
    return stamp;
}

std::string AuditMarkerPath(const std::string& folder) {
    return store::entryPath(folder, store::kAuditMarkerFileName);
}

std::string AttachSiteAuditTrail(const std::string& folder, store::Database& db,
                                 const Secrets& secrets, const std::string& station,
                                 const Clock& clock) {
    const std::optional<std::string> key = store::AuditKeyFromHex(secrets.auditKey);
    auto trail = std::make_shared<store::AuditTrail>(db, key.value_or(std::string()),
                                                     AuditMarkerPath(folder), station,
                                                     [&clock] { return AuditStampOf(clock); });
    trail->setFailureReport(
        [](const std::string& message) { LogDiagnostic(LogLevel::Error, message); });
    std::string problem;
    try {
        // A problem returned by open() and an exception thrown by it end the same way: as the
        // returned text, with the trail still attached below.
        problem = trail->open();
    } catch (const std::exception& e) {
        problem = e.what();
    }
    store::AttachAuditTrail(db, trail);
    return problem;
}

} // namespace quorvel
