#include "records/AuditTrailList.h"

#include <algorithm>

namespace quorvel::records {

void AuditTrailList::load(store::Database& db, const store::AuditFilter& filter) {
    db_ = &db;
    filter_ = filter;
    seqs_.clear();
    blocks_.clear();
    if (!db.tableExists("AuditTrail"))
        return;
    // Read from an index in its own order and sorted here: sorting the numbers costs less than
    // making the database walk the table by Seq.
    std::vector<store::SqlValue> values;
    store::Statement s =
        db.prepare("SELECT Seq FROM AuditTrail" + store::AuditWhereClause(filter, values));
    s.bindAll(values);
    while (s.step())
        seqs_.push_back(s.getInt(0));
    std::sort(seqs_.begin(), seqs_.end());
}

const store::AuditRow& AuditTrailList::row(size_t index) {
    static const store::AuditRow kNone;
    if (index >= seqs_.size() || !db_)
        return kNone;
    const size_t block = index / kBlockRows;
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        const size_t first = block * kBlockRows;
        const size_t last = std::min(seqs_.size(), first + kBlockRows) - 1;
        // The block's rows by Seq range (the table's own order), the filter's rows kept. The
        // filter's columns are written "+Column" so that the range, not an index of the filter,
        // leads the search.
        std::vector<store::SqlValue> values;
        std::string where = store::AuditWhereClause(filter_, values, false);
        where += where.empty() ? " WHERE " : " AND ";
        values.emplace_back(seqs_[first]);
        values.emplace_back(seqs_[last]);
        store::Statement s =
            db_->prepare(std::string("SELECT ") + store::kAuditRowColumns + " FROM AuditTrail" +
                         where + "Seq BETWEEN ? AND ? ORDER BY Seq");
        s.bindAll(values);
        std::vector<store::AuditRow> rows;
        rows.reserve(last - first + 1);
        while (s.step())
            rows.push_back(store::ReadAuditRow(s));
        // Rows written since the list was loaded are not in seqs_; the block holds exactly the
        // listed ones unless the table changed under it, and then an empty row is shown.
        rows.resize(last - first + 1);
        it = blocks_.emplace(block, std::move(rows)).first;
    }
    return it->second[index % kBlockRows];
}

} // namespace quorvel::records
