// The ventilation table measured on site: for a set of chamber pressures and flows, the vent
// opening that gives that flow through the chamber. The run engine turns a segment's flow into a
// vent opening with VentForFlow during compression and holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::store {
class Database;
}

namespace quorvel::control {

class FlowTable {
public:
    static constexpr int kColumns = 13;                   // pressure columns P_5 .. P_29
    static constexpr int kMeasuredRows = 16;              // 90, 110, ..., 390 l/min
    static constexpr int kStoredRows = kMeasuredRows + 1; // the pressure row first
    static constexpr int kFirstFlow = 90;
    static constexpr int kFlowStep = 20;
    static constexpr int kLastFlow = kFirstFlow + (kMeasuredRows - 1) * kFlowStep; // 390
    static constexpr int kTopFlow = 400;                                           // extrapolated
    // Below this chamber pressure (psi) the vent opening is left as it is.
    static constexpr double kLowestPressurePsi = 5;

    // Element 0 is `Flow_Rate`, elements 1..13 the columns.
    using Row = std::array<double, kColumns + 1>;

    FlowTable() = default;
    // Row 0 holds the column pressures (psi), rows 1..16 the vent openings (percent) of the
    // measured flows; the derived rows are built at once.
    explicit FlowTable(const std::array<Row, kStoredRows>& stored);

    bool isLoaded() const { return loaded_; }

    // Vent opening for `flowRate` l/min at `chamberPressurePsi`: the present opening below 5 psi or
    // while no table is loaded; 0 % for a flow that is not 90, 100, ..., 400. Pressures are not
    // interpolated: the column is the last one whose pressure is not above the chamber's.
    double VentForFlow(int flowRate, double presentVent, double chamberPressurePsi) const;

    // Record r (0 the pressure row, 1..16 the measured rows), column c (1..13) of the stored table.
    double stored(int r, int c) const;
    void setStored(int r, int c, double value);
    // The pressure of column c (psi).
    double columnPressure(int c) const { return stored(0, c); }
    // The measured row of a flow that the table holds; clamped to 1..16.
    static int rowForFlow(int flowRate);
    const std::array<Row, kStoredRows>& storedRows() const { return stored_; }

    // Row ids of the stored records, kept from loading so that saving writes back the same rows.
    std::array<std::int64_t, kStoredRows> rowIds{};

private:
    void buildDerivedRows();

    bool loaded_ = false;
    std::array<Row, kStoredRows> stored_{};
    std::array<Row, kMeasuredRows - 1> midpoints_{}; // 100, 120, ..., 380
    Row extrapolated_{};                             // 400
};

// Reads `Lookup_Table` in `Flow_Rate` order (the pressure row first). False, and the table is left
// as it was, when it does not hold the 17 records, or when a value is not a finite number (then
// `problem` names the row and column).
bool LoadFlowTable(store::Database& db, FlowTable& table, std::string* problem = nullptr);

// Writes the vent openings of every record back to the rows they were loaded from, in one
// transaction. `Flow_Rate` and the pressure row are never changed. Throws store::SqlError when
// the table was not loaded from a database.
void SaveFlowTable(store::Database& db, const FlowTable& table);

} // namespace quorvel::control
