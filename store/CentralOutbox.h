// The outbox of the central records: what this console still has to send to the hospital's
// central database, oldest first. The table exists only on a site that joined the central
// records (`quorvel-admin central join`); a site without it queues nothing. A row is added in
// the same transaction as the change it stands for, so a change committed here is never missing
// from the outbox, and removed only once the central database holds it.
#pragma once

#include "store/SqlDatabase.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::store {

inline constexpr const char* kOutboxRun = "run";         // a completed run: Number = run number
inline constexpr const char* kOutboxPatient = "patient"; // a patient's row: Number = TraineeNumber
inline constexpr const char* kOutboxAlarm = "alarm";     // an alarm's row: Number = its ID
inline constexpr const char* kOutboxAudit = "audit";     // an audit trail row: Number = its Seq

struct OutboxEntry {
    std::int64_t seq = 0;
    std::string kind;
    std::int64_t number = 0;
    std::string payload; // a run's samples (see RunSamplesPayload in control/RunImport.h)
    int attempts = 0;
};

// Creates the outbox (joining the central records). Nothing changes when it exists.
void CreateCentralOutbox(Database& db);

// True when the site sends its records to a central database.
bool HasCentralOutbox(Database& db);

// Adds an entry when the site has an outbox; false (nothing written) when it has none. Call it
// inside the transaction of the change.
bool EnqueueOutbox(Database& db, const std::string& kind, std::int64_t number,
                   const std::string& payload = {});

// The oldest entry, or nothing when the outbox is empty (or missing).
std::optional<OutboxEntry> OldestOutboxEntry(Database& db);

// Removes a delivered entry.
void RemoveOutboxEntry(Database& db, std::int64_t seq);

// Counts a failed delivery of an entry and keeps why (shown with the link's state).
void NoteOutboxFailure(Database& db, std::int64_t seq, const std::string& why);

// How many entries wait (0 without an outbox).
std::int64_t OutboxSize(Database& db);

} // namespace quorvel::store
