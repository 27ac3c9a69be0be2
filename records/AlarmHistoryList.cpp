/*
 * Pages the alarm history in blocks of kBlockRows rows. load keeps the filter's ids, collects the
 * journal's acknowledgements and clearings as updates, and merges the journal entries whose ids
 * the database lacks into extra_. row reads and caches a block on first access and applies the
 * updates to it. Indices past the database ids come from extra_.
 */
#include "records/AlarmHistoryList.h"

#include <algorithm>

namespace quorvel::records {

void AlarmHistoryList::load(store::Database& db, const store::AlarmFilter& filter,
                            const std::vector<store::AlarmJournalRecord>& journal) {
    using Type = store::AlarmJournalRecord::Type;
    db_ = &db;
    filter_ = filter;
    // Cached blocks belong to the previous filter and database, so they are dropped.
    blocks_.clear();
    updates_.clear();
    extra_.clear();
    ids_ = store::AlarmHistoryIds(db, filter);
    for (const auto& r : journal)
        if (r.type == Type::Acknowledged || r.type == Type::Cleared)
            updates_.push_back(r);
    // The journal's entries that the database does not hold yet, with their later changes.
    std::vector<store::AlarmJournalRecord> fresh;
    for (const auto& r : journal)
        if (!std::binary_search(ids_.begin(), ids_.end(), r.id))
            fresh.push_back(r);
    store::MergeAlarmJournal(extra_, fresh, filter);
}

const store::AlarmHistoryRow& AlarmHistoryList::row(size_t index) {
    static const store::AlarmHistoryRow kNone;
    if (index >= size() || !db_)
        return kNone;
    if (index >= ids_.size())
        return extra_[index - ids_.size()];
    const size_t block = index / kBlockRows;
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        const size_t first = block * kBlockRows;
        // index < ids_.size() guarantees at least one id, so the subtraction cannot wrap.
        const size_t last = std::min(ids_.size(), first + kBlockRows) - 1;
        auto rows = store::ReadAlarmHistoryRange(*db_, filter_, ids_[first], ids_[last]);
        store::MergeAlarmJournal(rows, updates_, filter_);
        // The block holds exactly the listed entries unless the table changed under it.
        rows.resize(last - first + 1);
        it = blocks_.emplace(block, std::move(rows)).first;
    }
    return it->second[index % kBlockRows];
}

} // namespace quorvel::records
