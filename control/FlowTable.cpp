/*
 * Holds the measured vent table in memory and derives its midpoint and extrapolated rows. The
 * constructor and setStored rebuild those rows, so VentForFlow reads rows matching stored_.
 * LoadFlowTable reads the 17 records into a new table and keeps their row ids. SaveFlowTable
 * writes the 16 measured rows back by those ids, passing each row's old and new openings to the
 * audit trail in the same transaction.
 */
#include "control/FlowTable.h"
#include "common/IniFile.h"
#include "store/AuditTrail.h"

#include "store/SqlDatabase.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace quorvel::control {

namespace {

// In stored order, matching row elements 1..13.
constexpr const char* kColumnList =
    "P_5, P_7, P_9, P_11, P_13, P_15, P_17, P_19, P_21, P_23, P_25, P_27, P_29";

// Element c of a row: Flow_Rate, then P_5 .. P_29.
std::string columnName(int c) {
    // c = 1 gives P_5 and c = 13 gives P_29.
    return c == 0 ? std::string("Flow_Rate") : "P_" + std::to_string(3 + 2 * c);
}

} // namespace

FlowTable::FlowTable(const std::array<Row, kStoredRows>& stored) : loaded_(true), stored_(stored) {
    buildDerivedRows();
}

void FlowTable::buildDerivedRows() {
    // k = 0 averages rows 1 and 2 (90 and 110 l/min) into 100; k = 14 averages rows 15 and 16 into
    // 380. Column 0 is averaged as well, giving the midpoint flow.
    for (int k = 0; k < kMeasuredRows - 1; ++k)
        for (int c = 0; c <= kColumns; ++c)
            midpoints_[k][c] = (stored_[k + 1][c] + stored_[k + 2][c]) / 2;
    const Row& last = stored_[kMeasuredRows];
    const Row& before = stored_[kMeasuredRows - 1];
    for (int c = 1; c <= kColumns; ++c)
        extrapolated_[c] = last[c] + (last[c] - before[c]) / 2;
    extrapolated_[0] = kTopFlow;
}

double FlowTable::stored(int r, int c) const {
    // at() throws std::out_of_range for a row outside 0..16 or a column outside 0..13.
    return stored_.at(static_cast<std::size_t>(r)).at(static_cast<std::size_t>(c));
}

void FlowTable::setStored(int r, int c, double value) {
    // Row 0 may be written, changing a column's pressure; each write rebuilds the derived rows.
    if (c < 1)
        throw std::out_of_range("the flow column is not a vent opening");
    stored_.at(static_cast<std::size_t>(r)).at(static_cast<std::size_t>(c)) = value;
    buildDerivedRows();
}

int FlowTable::rowForFlow(int flowRate) {
    // Examples: 90 gives 1, 110 gives 2, 100 floors 1.5 to 1, 400 gives 16, and 50 gives 0,
    // clamped to 1.
    const int r = static_cast<int>(std::floor((flowRate - kFirstFlow) / double(kFlowStep) + 1));
    return std::clamp(r, 1, kMeasuredRows);
}

double FlowTable::VentForFlow(int flowRate, double presentVent, double chamberPressurePsi) const {
    // The negated comparison also keeps the present vent for a NaN pressure.
    if (!loaded_ || !(chamberPressurePsi >= kLowestPressurePsi))
        return presentVent;
    int c = 1;
    // Assumes rising pressures in row 0: if it holds 5, 7, ..., 29, a chamber at 12 psi stops at
    // the 11 psi column. A pressure below the first column still uses column 1.
    while (c < kColumns && stored_[0][c + 1] <= chamberPressurePsi)
        ++c;
    // Example: 130 l/min reads row 40 / 20 + 1 = 3.
    if (flowRate >= kFirstFlow && flowRate <= kLastFlow && (flowRate - kFirstFlow) % kFlowStep == 0)
        return stored_[(flowRate - kFirstFlow) / kFlowStep + 1][c];
    const int firstMid = kFirstFlow + kFlowStep / 2;
    // Example: 140 l/min reads midpoint 2, the mean of the 130 and 150 rows; 150 matches the
    // measured check above and never gets here.
    if (flowRate >= firstMid && flowRate < kLastFlow && (flowRate - firstMid) % kFlowStep == 0)
        return midpoints_[(flowRate - firstMid) / kFlowStep][c];
    if (flowRate == kTopFlow)
        return extrapolated_[c];
    return 0;
}

bool LoadFlowTable(store::Database& db, FlowTable& table, std::string* problem) {
    // rowid breaks ties among equal Flow_Rate, so the order is the same on every load.
    auto st = db.prepare(std::string("SELECT rowid, Flow_Rate, ") + kColumnList +
                         " FROM Lookup_Table ORDER BY Flow_Rate, rowid");
    std::array<FlowTable::Row, FlowTable::kStoredRows> rows{};
    std::array<std::int64_t, FlowTable::kStoredRows> ids{};
    int n = 0;
    while (st.step()) {
        // An 18th record refuses the table as soon as it appears.
        if (n == FlowTable::kStoredRows)
            return false;
        ids[n] = st.getInt(0);
        for (int c = 0; c <= FlowTable::kColumns; ++c) {
            // A NULL reads as 0.
            rows[n][c] = st.isNull(c + 1) ? 0.0 : st.getReal(c + 1);
            // A vent opening of NaN would shut the vent, one of infinity open it fully, for
            // whole holds: such a table is refused, not used.
            if (!std::isfinite(rows[n][c])) {
                if (problem)
                    *problem = "Lookup_Table row " + std::to_string(n + 1) + " (rowid " +
                               std::to_string(ids[n]) + "), column " + columnName(c) +
                               ": not a finite number.";
                return false;
            }
        }
        ++n;
    }
    // A short table is refused before the assignment below, leaving `table` untouched.
    if (n != FlowTable::kStoredRows)
        return false;
    table = FlowTable(rows);
    // Set after the assignment, because the constructor leaves the ids at zero.
    table.rowIds = ids;
    return true;
}

namespace {

// One trail row per table row whose values change, the values before and after side by side.
void auditFlowRow(store::Database& db, const FlowTable& table, int r) {
    const std::int64_t rowId = table.rowIds[static_cast<std::size_t>(r)];
    // Reads the row as it is in the database, before the update that follows this call overwrites
    // it.
    store::Statement old = db.prepare("SELECT Flow_Rate, P_5, P_7, P_9, P_11, P_13, P_15, P_17, "
                                      "P_19, P_21, P_23, P_25, P_27, P_29 FROM Lookup_Table "
                                      "WHERE rowid = ?");
    old.bind(1, rowId);
    // A row deleted since loading gets no audit entry, and its update then changes nothing.
    if (!old.step())
        return;
    std::string from;
    std::string to;
    for (int c = 1; c <= FlowTable::kColumns; ++c) {
        const std::string sep = c > 1 ? " " : "";
        from += sep + IniFile::formatFloat(old.getReal(c));
        to += sep + IniFile::formatFloat(table.stored(r, c));
    }
    store::AuditFieldOrRefuse(db, "Flow table", "Flow rate " + old.getText(0), from, to);
}

} // namespace

void SaveFlowTable(store::Database& db, const FlowTable& table) {
    // A table built from an array rather than loaded has zero row ids and is refused here too.
    if (!table.isLoaded() || table.rowIds[0] == 0)
        throw store::SqlError("The flow table was not loaded from the database");
    store::Transaction tx(db);
    auto st = db.prepare("UPDATE Lookup_Table SET P_5 = ?, P_7 = ?, P_9 = ?, P_11 = ?, P_13 = ?, "
                         "P_15 = ?, P_17 = ?, P_19 = ?, P_21 = ?, P_23 = ?, P_25 = ?, P_27 = ?, "
                         "P_29 = ? WHERE rowid = ?");
    // r starts at 1, so the pressure row is never written.
    for (int r = 1; r < FlowTable::kStoredRows; ++r) {
        auditFlowRow(db, table, r);
        // The one prepared statement is reused for each row.
        st.reset();
        for (int c = 1; c <= FlowTable::kColumns; ++c)
            st.bind(c, table.stored(r, c));
        st.bind(FlowTable::kColumns + 1, table.rowIds[static_cast<std::size_t>(r)]);
        st.run();
    }
    tx.commit();
    store::SyncAuditMarker(db);
}

} // namespace quorvel::control
