#include "records/AuditTrailList.h"

namespace quorvel::records {

namespace {

// The filter of ReadAuditRows, with a range of sequence numbers.
const char* const kWhere = " WHERE (? = '' OR EntryTime >= ?) AND (? = '' OR EntryTime < ? || 'z') "
                           "AND (? = '' OR UserName = ?) AND (? = '' OR Kind = ?)";

std::vector<store::SqlValue> filterValues(const store::AuditFilter& f) {
    return {f.fromDate, f.fromDate, f.toDate, f.toDate, f.userName, f.userName, f.kind, f.kind};
}

} // namespace

void AuditTrailList::load(store::Database& db, const store::AuditFilter& filter) {
    db_ = &db;
    filter_ = filter;
    seqs_.clear();
    blocks_.clear();
    if (!db.tableExists("AuditTrail"))
        return;
    store::Statement s =
        db.prepare(std::string("SELECT Seq FROM AuditTrail") + kWhere + " ORDER BY Seq");
    s.bindAll(filterValues(filter));
    while (s.step())
        seqs_.push_back(s.getInt(0));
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
        store::Statement s = db_->prepare(
            std::string("SELECT Seq, EntryTime, UtcTime, UserName, UserID, Station, Kind, What, "
                        "FromValue, ToValue, Hash FROM AuditTrail") +
            kWhere + " AND Seq BETWEEN ? AND ? ORDER BY Seq");
        std::vector<store::SqlValue> values = filterValues(filter_);
        values.emplace_back(seqs_[first]);
        values.emplace_back(seqs_[last]);
        s.bindAll(values);
        std::vector<store::AuditRow> rows;
        rows.reserve(last - first + 1);
        while (s.step()) {
            store::AuditRow r;
            r.seq = s.getInt(0);
            r.localTime = s.getText(1);
            r.utcTime = s.getText(2);
            r.userName = s.getText(3);
            r.userId = s.getInt(4);
            r.station = s.getText(5);
            r.kind = s.getText(6);
            r.what = s.getText(7);
            r.from = s.getText(8);
            r.to = s.getText(9);
            r.hash = s.getText(10);
            rows.push_back(std::move(r));
        }
        // Rows written since the list was loaded are not in seqs_; the block holds exactly the
        // listed ones unless the table changed under it, and then an empty row is shown.
        rows.resize(last - first + 1);
        it = blocks_.emplace(block, std::move(rows)).first;
    }
    return it->second[index % kBlockRows];
}

} // namespace quorvel::records
