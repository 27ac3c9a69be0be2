/*
 * Reads and writes the site's link to the central database, reports the outbox's state, and runs
 * CentralPusher's delivery thread. start runs loop on that thread. loop opens its own connection
 * to the site database, reopening it when a different file stands at the path, and calls drain.
 * drain takes outbox entries oldest first and removes each one after Deliver returns. A failed
 * round makes loop pause with a doubling backoff, while a clean round resets the backoff and waits
 * idlePoll. stop_, woken_ and counters_ are shared with the caller's thread under m_, and cv_ lets
 * stop and wake cut a pause short.
 */
#include "central/CentralPusher.h"

#include "central/CentralWriter.h"
#include "central/PgConnection.h"
#include "common/DiagnosticLog.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "store/CentralOutbox.h"
#include "store/SqlDatabase.h"

#include <sys/stat.h>

namespace quorvel::central {

// Returns nullopt when Central.ini is absent or when either Conninfo or Chamber is empty. The
// password comes back empty when Secrets.ini has none.
std::optional<CentralLink> LoadCentralLink(const std::string& siteFolder, FileSystem& fs) {
    const std::string path = joinPath(siteFolder, kCentralFileName);
    if (!fs.exists(path))
        return std::nullopt;
    IniFile ini(path, fs);
    CentralLink link;
    link.conninfo = ini.ReadString(kCentralSection, "Conninfo", "");
    link.chamber = ini.ReadString(kCentralSection, "Chamber", "");
    if (link.conninfo.empty() || link.chamber.empty())
        return std::nullopt;
    // LoadSecrets keeps the file owner-only before anything is read from it.
    (void)LoadSecrets(siteFolder, fs);
    link.password = IniFile(joinPath(siteFolder, kSecretsFileName), fs)
                        .ReadString(kSecretsSection, kCentralPasswordKey, "");
    return link;
}

// An empty password leaves any stored one untouched, so a save that changes only the connection
// string or chamber keeps it. The outbox is created after both files are written.
void SaveCentralLink(const std::string& siteFolder, const CentralLink& link, store::Database& db,
                     FileSystem& fs) {
    (void)CheckConninfo(link.conninfo); // no password in it, TLS to a host
    (void)LoadSecrets(siteFolder, fs);
    if (!link.password.empty())
        IniFile(joinPath(siteFolder, kSecretsFileName), fs)
            .WriteString(kSecretsSection, kCentralPasswordKey, link.password);
    IniFile ini(joinPath(siteFolder, kCentralFileName), fs);
    ini.WriteString(kCentralSection, "Conninfo", link.conninfo);
    ini.WriteString(kCentralSection, "Chamber", link.chamber);
    store::CreateCentralOutbox(db);
}

// When the outbox table does not exist, joined is false and the other fields keep their defaults.
// Otherwise attempts and lastError come from the lowest Seq, with a NULL LastError read as "".
CentralLinkState ReadCentralLinkState(store::Database& db) {
    CentralLinkState s;
    s.joined = store::HasCentralOutbox(db);
    if (!s.joined)
        return s;
    s.waiting = store::OutboxSize(db);
    auto st = db.prepare("SELECT Attempts, LastError FROM CentralOutbox ORDER BY Seq LIMIT 1");
    if (st.step()) {
        s.attempts = static_cast<int>(st.getInt(0));
        s.lastError = st.isNull(1) ? std::string() : st.getText(1);
    }
    return s;
}

CentralPusher::CentralPusher(std::string databasePath, std::string databaseKey, CentralLink link,
                             PusherTiming timing)
    : dbPath_(std::move(databasePath)), dbKey_(std::move(databaseKey)), link_(std::move(link)),
      timing_(timing) {}

CentralPusher::~CentralPusher() {
    stop();
}

// Does nothing while the thread runs; otherwise it clears stop_, so a stopped pusher can be
// started again.
void CentralPusher::start() {
    if (thread_.joinable())
        return;
    {
        std::lock_guard lock(m_);
        stop_ = false;
    }
    thread_ = std::thread([this] { loop(); });
}

// The flag is set under m_ before notifying, so a waiting pause sees it in its predicate. Once the
// thread is joined, a later call (the destructor's, say) only sets the flag.
void CentralPusher::stop() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// A wake while no pause is waiting is not lost: the next pause checks woken_ first and returns at
// once.
void CentralPusher::wake() {
    {
        std::lock_guard lock(m_);
        woken_ = true;
    }
    cv_.notify_all();
}

CentralPusher::Counters CentralPusher::counters() const {
    std::lock_guard lock(m_);
    return counters_;
}

// Returns when d elapses, stop is asked or wake is called. Clearing woken_ means one wake shortens
// only one pause.
void CentralPusher::pause(std::chrono::milliseconds d) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, d, [this] { return stop_ || woken_; });
    woken_ = false;
}

namespace {

// Reuses an open connection. Otherwise it drops the old one and constructs a new one, whose errors
// propagate to drain's handlers.
PgConnection* ensureConnected(std::optional<PgConnection>& pg, const CentralLink& link,
                              int timeoutSeconds) {
    if (pg && pg->isOpen())
        return &*pg;
    pg.reset();
    pg.emplace(link.conninfo, link.password, timeoutSeconds);
    return &*pg;
}

} // namespace

// Returns true when the outbox is empty or a stop was asked, and false on the first failure. stop_
// is checked before each entry, so a stop waits for at most one delivery.
bool CentralPusher::drain(store::Database& local, std::optional<PgConnection>& pg) {
    for (;;) {
        {
            std::lock_guard lock(m_);
            if (stop_)
                return true;
        }
        std::optional<store::OutboxEntry> entry;
        try {
            // An unreadable outbox ends the round without touching the counters or any entry.
            entry = store::OldestOutboxEntry(local);
        } catch (const store::SqlError& e) {
            LogDiagnostic(LogLevel::Warning,
                          std::string("central records: the outbox could not be read: ") +
                              e.what());
            return false;
        }
        if (!entry)
            return true;
        std::string why;
        try {
            PgConnection* c = ensureConnected(pg, link_, timing_.connectTimeoutSeconds);
            // A conflict is only logged; the entry still counts as delivered and is removed.
            if (Deliver(*c, local, link_.chamber, *entry).conflict)
                LogDiagnostic(LogLevel::Warning,
                              "central records: run " + std::to_string(entry->number) +
                                  " has another start than the run the central database holds "
                                  "under that number (a database put back from a backup?); "
                                  "noted in quorvel.run_conflicts, kept here");
            // If this removal throws, the SqlError handler below counts a failure and the entry
            // stays for the next round.
            store::RemoveOutboxEntry(local, entry->seq);
            std::lock_guard lock(m_);
            ++counters_.delivered;
            counters_.connected = true;
            continue;
        } catch (const PgError& e) {
            why = e.what();
            // Only a lost connection is discarded, making the next ensureConnected log in anew;
            // other PostgreSQL errors keep it.
            if (e.connectionLost())
                pg.reset();
        } catch (const store::SqlError& e) {
            why = std::string("local database: ") + e.what();
        } catch (const std::exception& e) {
            why = e.what();
        }
        {
            std::lock_guard lock(m_);
            ++counters_.failures;
            // Reports whether a connection survived this failure.
            counters_.connected = pg.has_value() && pg->isOpen();
        }
        LogDiagnostic(LogLevel::Warning,
                      "central records: entry " + std::to_string(entry->seq) + " (" + entry->kind +
                          " " + std::to_string(entry->number) + ") not delivered: " + why);
        try {
            // Raises the entry's attempt count and last error, which ReadCentralLinkState shows.
            store::NoteOutboxFailure(local, entry->seq, why);
        } catch (const store::SqlError&) {
            // Busy: the count is only shown, the entry itself stays either way.
        }
        return false;
    }
}

namespace {

// Which file stands at `path` now (0, 0 when none).
std::pair<dev_t, ino_t> fileAt(const std::string& path) {
    // A failed stat yields {0, 0}, which differs from any recorded open file and so forces a
    // reopen.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {0, 0};
    return {st.st_dev, st.st_ino};
}

} // namespace

void CentralPusher::loop() {
    store::Database local;
    std::pair<dev_t, ino_t> opened{0, 0};
    std::optional<PgConnection> pg; // kept between rounds: a push needs no new log-in
    std::chrono::milliseconds backoff = timing_.firstBackoff;
    for (;;) {
        {
            std::lock_guard lock(m_);
            if (stop_)
                return;
        }
        bool ok = false;
        try {
            // Compact & Repair and a restore put a new file in the database's place: the
            // connection follows it, or the outbox it reads would no longer grow.
            if (local.isOpen() && fileAt(dbPath_) != opened)
                local.close();
            if (!local.isOpen()) {
                // OpenExisting is used, and the file's identity is recorded right after opening
                // for the next round's comparison.
                local.open(dbPath_, dbKey_, store::Database::Mode::OpenExisting);
                opened = fileAt(dbPath_);
            }
            ok = drain(local, pg);
        } catch (const store::SqlError& e) {
            LogDiagnostic(LogLevel::Warning,
                          std::string("central records: the site's database: ") + e.what());
            local.close();
        }
        // With the default timing, failures pause 1, 2, 4, 8, 16, 32 s, then 60 s (64 s capped)
        // and 60 s on. A clean round resets the backoff to 1 s.
        if (ok) {
            backoff = timing_.firstBackoff;
            pause(timing_.idlePoll);
        } else {
            pause(backoff);
            backoff = std::min(backoff * 2, timing_.maxBackoff);
        }
    }
}

} // namespace quorvel::central
