// The background delivery of the outbox to the central database: a thread of its own with its
// own connections (the console's database and PostgreSQL), so no treatment, screen or Main Menu
// ever waits for the network. Entries go oldest first, one at a time, each removed only after
// the central database committed it; a failure keeps the entry, says why in the diagnostic log
// and tries again after a pause that doubles up to a minute. Delivered at least once, written
// once (see Deliver).
#pragma once

#include "central/PgConnection.h"
#include "common/FileSystem.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorvel::store {
class Database;
}

namespace quorvel::central {

inline constexpr const char* kCentralFileName = "Central.ini";
inline constexpr const char* kCentralSection = "Central";
inline constexpr const char* kCentralPasswordKey = "CentralPassword"; // in Secrets.ini

// The site's link to the central database: Central.ini in the site folder (connection string
// without a password, the chamber's serial) and the role's password in Secrets.ini.
struct CentralLink {
    std::string conninfo;
    std::string chamber;
    std::string password; // never logged
};

// The site's link, or nothing when the site has not joined.
std::optional<CentralLink> LoadCentralLink(const std::string& siteFolder,
                                           FileSystem& fs = realFileSystem());

// Joins the site: writes Central.ini, the password into Secrets.ini (owner-only) and makes the
// outbox in `db`.
void SaveCentralLink(const std::string& siteFolder, const CentralLink& link, store::Database& db,
                     FileSystem& fs = realFileSystem());

// What the Configuration screen shows of the link, read from the console's own database (the
// outbox is shared by whichever process delivers).
struct CentralLinkState {
    bool joined = false;
    std::int64_t waiting = 0;
    int attempts = 0;      // failed deliveries of the oldest entry
    std::string lastError; // why the oldest entry's last delivery failed ("" when none)
};
CentralLinkState ReadCentralLinkState(store::Database& db);

struct PusherTiming {
    std::chrono::milliseconds idlePoll{2000};     // looks at the outbox this often when idle
    std::chrono::milliseconds firstBackoff{1000}; // after a failure, doubling...
    std::chrono::milliseconds maxBackoff{60000};  // ...up to this
    int connectTimeoutSeconds = 5;
};

class CentralPusher {
public:
    CentralPusher(std::string databasePath, std::string databaseKey, CentralLink link,
                  PusherTiming timing = {});
    ~CentralPusher();
    CentralPusher(const CentralPusher&) = delete;
    CentralPusher& operator=(const CentralPusher&) = delete;

    void start();
    // Ends the thread at its next pause (a delivery under way is finished or abandoned first).
    void stop();
    // Looks at the outbox now (after a save) instead of at the next poll.
    void wake();

    struct Counters {
        std::int64_t delivered = 0; // entries removed from the outbox
        std::int64_t failures = 0;
        bool connected = false;
    };
    Counters counters() const;

private:
    void loop();
    // Delivers what waits; false after a failure.
    bool drain(store::Database& local, std::optional<PgConnection>& pg);
    void pause(std::chrono::milliseconds d);

    std::string dbPath_, dbKey_;
    CentralLink link_;
    PusherTiming timing_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false, woken_ = false;
    Counters counters_;
    std::thread thread_;
};

} // namespace quorvel::central
