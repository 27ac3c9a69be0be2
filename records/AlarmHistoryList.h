// The entries of the alarm history a screen shows, read a block at a time: opening the list reads
// only the ids that match the filter, and an entry is read when it is first shown, so a history
// of years opens as fast as one of a day. What the console's journal holds and the database not
// yet (the alarms since the last "Main Menu") is shown with it.
#pragma once

#include "store/AlarmHistory.h"

#include <cstdint>
#include <map>
#include <vector>

namespace quorvel::records {

class AlarmHistoryList {
public:
    static constexpr size_t kBlockRows = 256;

    void load(store::Database& db, const store::AlarmFilter& filter,
              const std::vector<store::AlarmJournalRecord>& journal = {});
    size_t size() const { return ids_.size() + extra_.size(); }
    // The entry at `index` (0 is the oldest).
    const store::AlarmHistoryRow& row(size_t index);

private:
    store::Database* db_ = nullptr;
    store::AlarmFilter filter_;
    std::vector<std::int64_t> ids_;
    std::vector<store::AlarmJournalRecord> updates_; // acknowledgements and clearings
    std::vector<store::AlarmHistoryRow> extra_;      // entries only the journal holds
    std::map<size_t, std::vector<store::AlarmHistoryRow>> blocks_;
};

} // namespace quorvel::records
