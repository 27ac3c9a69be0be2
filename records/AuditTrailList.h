// The rows of the audit trail a screen shows, read a block at a time: opening the list reads only
// the sequence numbers that match the filter, and a row's text is read when it is first shown,
// so a trail of years opens as fast as one of a day.
#pragma once

#include "store/AuditTrail.h"

#include <cstdint>
#include <map>
#include <vector>

namespace quorvel::records {

class AuditTrailList {
public:
    static constexpr size_t kBlockRows = 256;

    // Reads the matching sequence numbers; rows come later through row().
    void load(store::Database& db, const store::AuditFilter& filter);
    size_t size() const { return seqs_.size(); }
    // The row at `index` (0 is the oldest), read with its block when not read yet.
    const store::AuditRow& row(size_t index);

private:
    store::Database* db_ = nullptr;
    store::AuditFilter filter_;
    std::vector<std::int64_t> seqs_;
    std::map<size_t, std::vector<store::AuditRow>> blocks_; // by block number
};

} // namespace quorvel::records
