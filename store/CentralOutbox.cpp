/*
 * Keeps the CentralOutbox table of rows waiting to be sent. Each reading or adding function first
 * looks the table up in sqlite_master, so a database without it gives false, nothing or 0 instead
 * of an SQL error. Entries are read oldest first by Seq. A sender then either removes a delivered
 * entry or counts its failure, which leaves the entry first in line to be tried again.
 */
#include "store/CentralOutbox.h"

namespace quorvel::store {

void CreateCentralOutbox(Database& db) {
    // AUTOINCREMENT stops Seq from reusing the number of a removed row, so ordering by Seq stays
    // the order of enqueueing even after the newest entries have been delivered.
    db.exec("CREATE TABLE IF NOT EXISTS CentralOutbox (Seq INTEGER PRIMARY KEY AUTOINCREMENT, "
            "Kind TEXT NOT NULL, Number INTEGER NOT NULL, Payload TEXT, "
            "Attempts INTEGER NOT NULL DEFAULT 0, LastError TEXT)");
}

bool HasCentralOutbox(Database& db) {
    return db.scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'CentralOutbox'")
        .has_value();
}

bool EnqueueOutbox(Database& db, const std::string& kind, std::int64_t number,
                   const std::string& payload) {
    if (!HasCentralOutbox(db))
        return false;
    db.exec("INSERT INTO CentralOutbox (Kind, Number, Payload) VALUES (?, ?, ?)",
            {kind, number, payload});
    return true;
}

std::optional<OutboxEntry> OldestOutboxEntry(Database& db) {
    if (!HasCentralOutbox(db))
        return std::nullopt;
    Statement st = db.prepare("SELECT Seq, Kind, Number, Payload, Attempts FROM CentralOutbox "
                              "ORDER BY Seq LIMIT 1");
    if (!st.step())
        return std::nullopt;
    OutboxEntry e;
    e.seq = st.getInt(0);
    e.kind = st.getText(1);
    e.number = st.getInt(2);
    // A NULL Payload reads as an empty string, so callers never see a difference between NULL and
    // ''.
    e.payload = st.isNull(3) ? std::string() : st.getText(3);
    e.attempts = static_cast<int>(st.getInt(4));
    return e;
}

void RemoveOutboxEntry(Database& db, std::int64_t seq) {
    db.exec("DELETE FROM CentralOutbox WHERE Seq = ?", {seq});
}

void NoteOutboxFailure(Database& db, std::int64_t seq, const std::string& why) {
    // The row stays where it is and only Attempts grows, so OldestOutboxEntry returns the same
    // entry on the next call.
    db.exec("UPDATE CentralOutbox SET Attempts = Attempts + 1, LastError = ? WHERE Seq = ?",
            {why, seq});
}

std::int64_t OutboxSize(Database& db) {
    if (!HasCentralOutbox(db))
        return 0;
    const auto n = db.scalar("SELECT COUNT(*) FROM CentralOutbox");
    return n ? n->asInt() : 0;
}

} // namespace quorvel::store
