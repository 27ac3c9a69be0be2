/*
 * Checks the vent lookup table that maps a flow rate and a chamber pressure to a vent-valve
 * opening. It covers the table in memory, its load from and save to the Lookup_Table rows, and the
 * MeasureFlowTable procedure that fills it by pressurising the chamber column by column. The
 * database fixture stores the sample rows out of order, so loading has to sort them by Flow_Rate.
 * MeasureTest builds on that fixture with a plant and a view that keep every call in plain fields.
 * The tests drive the procedure through start, answerStart, tick, adjustVent, confirmFlow and
 * abort, reading its state, target, column and row between calls.
 */
#include "control/FlowTable.h"
#include "control/MeasureFlowTable.h"
#include "control/Pid.h"
#include "store/Schema.h"
#include "store/SqlDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::control;

namespace {

// Column pressures 5, 7, ..., 29 psi; measured row r holds 10 r + c + r^2/100 in column c, so
// neighbouring rows differ unevenly and a wrong row or column shows.
std::array<FlowTable::Row, FlowTable::kStoredRows> sampleRows() {
    // Value-initialised, so row 0's Flow_Rate cell stays 0; in the database that pressure row then
    // sorts ahead of 90 in Flow_Rate order.
    std::array<FlowTable::Row, FlowTable::kStoredRows> rows{};
    for (int c = 1; c <= FlowTable::kColumns; ++c)
        rows[0][c] = 3 + 2 * c;
    for (int r = 1; r < FlowTable::kStoredRows; ++r) {
        // Measured flows step by 20 from 90: row 1 is 90, row 3 is 130 and row 16 is 390 l/min, as
        // the lookups below expect.
        rows[r][0] = FlowTable::kFirstFlow + (r - 1) * FlowTable::kFlowStep;
        for (int c = 1; c <= FlowTable::kColumns; ++c)
            rows[r][c] = 10 * r + c + r * r / 100.0;
    }
    return rows;
}

// Expected stored value at row r, column c, by the same formula as sampleRows; for example v(5, 4)
// = 50 + 4 + 0.25 = 54.25.
double v(int r, int c) {
    return 10 * r + c + r * r / 100.0;
}

class FlowTableDb : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a new database file in its own temporary directory, so the inserts below
        // never meet an earlier test's rows.
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        // Stored out of order: the pressure row is found by its place in Flow_Rate order.
        const auto rows = sampleRows();
        // All 17 stored rows, the pressure row 0 among them, in scrambled order; the 14
        // placeholders are Flow_Rate followed by the 13 column values.
        for (int r : {5, 0, 16, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
            // Flow_Rate is bound as an integer, the vent openings as doubles.
            std::vector<store::SqlValue> values{static_cast<int>(rows[r][0])};
            for (int c = 1; c <= FlowTable::kColumns; ++c)
                values.emplace_back(rows[r][c]);
            db.exec("INSERT INTO Lookup_Table VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    values);
        }
    }
    test::TempDir dir;
    store::Database db;
};

} // namespace

TEST(FlowTable, LooksUpMeasuredMidpointAndExtrapolatedRows) {
    const FlowTable table(sampleRows());
    const double present = 42.5;
    // 90 l/min at 5 psi is measured row 1, column 1. A flow of 100 lies halfway between rows 1 and
    // 2 and gives their mean. 10 psi falls to column 3 (9 psi), the highest column not above it,
    // and 29.5 psi, past the last column, uses column 13. A flow of 400 lies half a step past row
    // 16 and continues the slope of rows 15 and 16. A flow off the 10 l/min grid (95) or outside
    // 90 to 400 (80, 410) gives 0. A pressure below the first column returns the present opening
    // unchanged.
    struct Case {
        int flow;
        double psi;
        double expected;
    } cases[] = {
        {90, 5.0, v(1, 1)},
        {100, 10.0, (v(1, 3) + v(2, 3)) / 2}, // P_9 <= 10 < P_11
        {380, 11.0, (v(15, 4) + v(16, 4)) / 2},
        {390, 29.5, v(16, 13)},
        {400, 10.0, v(16, 3) + (v(16, 3) - v(15, 3)) / 2},
        {95, 10.0, 0},
        {80, 10.0, 0},
        {410, 10.0, 0},
        {130, 4.9, present}, // below 5 psi the vent stays
    };
    // The flow goes into the failure message, so a failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(table.VentForFlow(c.flow, present, c.psi), c.expected) << c.flow;
    EXPECT_EQ(FlowTable().VentForFlow(130, present, 10), present); // nothing loaded
}

TEST_F(FlowTableDb, LoadsAndWritesBackOnlyTheVentOpenings) {
    FlowTable table;
    ASSERT_TRUE(LoadFlowTable(db, table));
    // 170 l/min is row 5 (90 + 4 x 20), and 12 psi falls to column 4 (11 psi).
    EXPECT_DOUBLE_EQ(table.VentForFlow(170, 0, 12), v(5, 4));
    table.setStored(5, 4, 77.5);
    // 160 lies between rows 4 and 5, so the midpoint row already reflects the edited cell without
    // any separate update.
    EXPECT_DOUBLE_EQ(table.VentForFlow(160, 0, 12), (v(4, 4) + 77.5) / 2); // derived rows follow
    SaveFlowTable(db, table);

    FlowTable again;
    ASSERT_TRUE(LoadFlowTable(db, again));
    // A save followed by a load gives back every stored cell exactly.
    EXPECT_EQ(again.storedRows(), table.storedRows());
    // The flows are left as they were: 0 for the pressure row plus 90 to 390 in steps of 20 sums
    // to 16 x 90 + 20 x (0 + 1 + ... + 15) = 3840.
    EXPECT_EQ(db.scalar("SELECT sum(Flow_Rate) FROM Lookup_Table")->asInt(), 16 * 90 + 20 * 120);

    db.exec("DELETE FROM Lookup_Table WHERE Flow_Rate = 390");
    // Without the 390 row the table is incomplete, so the load fails and again keeps what it held
    // before.
    EXPECT_FALSE(LoadFlowTable(db, again));
    EXPECT_TRUE(again.isLoaded()); // left as it was
    // Saving only updates rows that are already there: with the 390 row gone it throws
    // store::SqlError instead of adding the row back.
    EXPECT_THROW(SaveFlowTable(db, FlowTable(sampleRows())), store::SqlError);
}

TEST_F(FlowTableDb, RefusesAValueThatIsNoFiniteNumberAndSaysWhere) {
    FlowTable table;
    ASSERT_TRUE(LoadFlowTable(db, table));
    // The rowid is read before the updates so that the expected message can quote it.
    const std::int64_t rowid =
        db.scalar("SELECT rowid FROM Lookup_Table WHERE Flow_Rate = 130")->asInt();
    // Literals too large for a double, one positive and one negative; the loader must report both
    // as not finite.
    for (const char* value : {"9e999", "-9e999"}) {
        db.exec(std::string("UPDATE Lookup_Table SET P_9 = ") + value + " WHERE Flow_Rate = 130");
        // A fresh table for each literal, to show that a refused load leaves it unloaded.
        FlowTable refused;
        std::string problem;
        EXPECT_FALSE(LoadFlowTable(db, refused, &problem)) << value;
        EXPECT_FALSE(refused.isLoaded());
        // Flow_Rate order: the pressure row, 90, 110, 130.
        EXPECT_EQ(problem, "Lookup_Table row 4 (rowid " + std::to_string(rowid) +
                               "), column P_9: not a finite number.");
    }
}

namespace {

// Keeps the plant's readings and valve positions as plain fields for the tests to set and read.
// The vent starts at 10, so any move the procedure makes is visible.
struct FakePlant : FlowMeasurePlant {
    void prepareRunOutputs() override { prepared = true; }
    bool doorOpen() const override { return door; }
    double chamberPressurePercent() const override { return percent; }
    double ventValve() const override { return vent; }
    void setVentValve(double p) override { vent = p; }
    void setCompValve(double p) override { comp = p; }
    bool boardOk() const override { return board; }
    std::string alarm() const override { return alarmText; }
    bool prepared = false, door = false, board = true;
    std::string alarmText;
    double percent = 0, vent = 10, comp = 0;
};

// Records each call as a short string in log, in call order, and keeps only the text of the last
// error, so a test can compare the whole sequence of prompts.
struct FakeView : FlowMeasureView {
    void askToStart() override { log.push_back("ask"); }
    void showError(const std::string& t, const std::string& x) override {
        log.push_back("error " + t);
        lastError = x;
    }
    void showInfo(const std::string& t, const std::string&) override { log.push_back("info " + t); }
    void showWait(const std::string& t, const std::string&, bool) override {
        log.push_back("wait " + t);
    }
    void closeWait() override { log.push_back("close"); }
    void showAdjustment(int flow) override { log.push_back("adjust " + std::to_string(flow)); }
    void hideAdjustment() override { log.push_back("hide"); }
    std::vector<std::string> log;
    std::string lastError;
};

class MeasureTest : public FlowTableDb {
protected:
    void SetUp() override {
        FlowTableDb::SetUp();
        // The loaded table is copied to original, so tests can show which cells a measurement
        // changed.
        ASSERT_TRUE(LoadFlowTable(db, table));
        original = table;
        pid.setGains(1000, 0, 0);
    }
    // Brings the chamber to the present target and lets the tick open the adjustment.
    void reachTarget() {
        // The tick sees the chamber at its target and moves the procedure into Adjusting.
        plant.percent = measure.targetPercent();
        measure.tick();
    }
    FlowTable table, original;
    TPid pid{true};
    FakePlant plant;
    FakeView view;
    // Declared after table, pid, plant and view, and the base fixture's db is built before all of
    // them, so every one exists before measure is built from them.
    MeasureFlowTable measure{table, pid, plant, view, db};
    // A 1-bar transducer: columns 5 to 13 psi are in range.
    MeasureFlowTable::Settings settings{ChamberModel::Standard, 130, 15, 0.0, 14.5};
};

} // namespace

TEST_F(MeasureTest, MeasuresEveryColumnInRangeFromVentlowUpAndWritesTheTable) {
    measure.start(settings);
    EXPECT_TRUE(plant.prepared);
    plant.door = true;
    // With the door open, the start is refused with the door error and the question is asked
    // again.
    measure.answerStart(true);
    EXPECT_EQ(view.log, (std::vector<std::string>{"ask", "error Check Door", "ask"}));
    plant.door = false;
    measure.answerStart(true);
    EXPECT_EQ(measure.state(), MeasureFlowTable::State::Pressurizing);
    // Pressurising begins with the vent closed.
    EXPECT_EQ(plant.vent, 0);

    // The compression controller raises the pressure towards the first column's pressure.
    plant.percent = measure.targetPercent() - 1;
    measure.tick();
    // One percent short of target at gain 1000 gives 100/3 % on the compression valve.
    EXPECT_NEAR(plant.comp, 100.0 / 3, 1e-9);
    EXPECT_EQ(measure.state(), MeasureFlowTable::State::Pressurizing);

    for (int c = 1; c <= 5; ++c) {
        ASSERT_EQ(measure.column(), c);
        // Column c's pressure of 3 + 2c psi as a share of the 14.5 psi range; for column 1 that is
        // 5 / 14.5 = 34.48 %.
        EXPECT_NEAR(measure.targetPercent(), (3 + 2 * c) / 14.5 * 100, 1e-9);
        reachTarget();
        ASSERT_EQ(measure.state(), MeasureFlowTable::State::Adjusting);
        EXPECT_EQ(measure.row(), 3); // 130 l/min
        // Each column starts at row 3, the row for the 130 l/min Ventlow setting, with the vent at
        // 20 %.
        EXPECT_EQ(plant.vent, 20);
        for (int r = 3; r <= 16; ++r) {
            // Coarse up then fine down nets +0.4 % per row, and the vent is not reset between
            // rows. Row r therefore stores 20 + 0.4 (r - 2): 20.4 at row 3 and 25.6 at row 16.
            measure.adjustVent(MeasureFlowTable::kCoarseStep);
            measure.adjustVent(-MeasureFlowTable::kFineStep);
            measure.confirmFlow();
            EXPECT_NEAR(table.stored(r, c), 20 + 0.4 * (r - 2), 1e-9);
        }
    }
    // After 14 rows in each of columns 1 to 5 the procedure vents, with the vent fully open and
    // the compression valve shut.
    EXPECT_EQ(measure.state(), MeasureFlowTable::State::Depressurizing);
    EXPECT_EQ(plant.vent, 100);
    EXPECT_EQ(plant.comp, 0);
    // Rows below Ventlow and columns out of range keep their values.
    EXPECT_EQ(table.stored(2, 1), original.stored(2, 1));
    EXPECT_EQ(table.stored(3, 6), original.stored(3, 6));
    FlowTable reloaded;
    // The finished table was written to the database when the measurement ended.
    ASSERT_TRUE(LoadFlowTable(db, reloaded));
    EXPECT_EQ(reloaded.storedRows(), table.storedRows());

    // 0.5 % is still too high to leave Depressurizing. At 0.1 % the procedure goes Idle and the
    // vent returns to the 15 in the settings.
    plant.percent = 0.5;
    measure.tick();
    EXPECT_EQ(measure.state(), MeasureFlowTable::State::Depressurizing);
    plant.percent = 0.1;
    measure.tick();
    EXPECT_EQ(measure.state(), MeasureFlowTable::State::Idle);
    EXPECT_EQ(plant.vent, 15);
    EXPECT_EQ(view.log.back(), "info Lookup Table Calibration Complete");
}

TEST_F(MeasureTest, StepsTheVentWithinItsRangeAndAbortsWithoutKeepingAnything) {
    measure.start(settings);
    measure.answerStart(true);
    reachTarget();
    // 99.6 plus a coarse step would pass 100 %, so that step is refused outright and the vent
    // stays where it was; a fine step still fits.
    plant.vent = 99.6;
    measure.adjustVent(MeasureFlowTable::kCoarseStep);
    EXPECT_EQ(plant.vent, 99.6);
    measure.adjustVent(MeasureFlowTable::kFineStep);
    EXPECT_NEAR(plant.vent, 99.7, 1e-9);
    // In the same way, a coarse step down from 0.4 would go below 0 and is refused.
    plant.vent = 0.4;
    measure.adjustVent(-MeasureFlowTable::kCoarseStep);
    EXPECT_EQ(plant.vent, 0.4);

    // One confirmed row changes the table in memory, and abort must undo it.
    measure.confirmFlow();
    EXPECT_NE(table.storedRows(), original.storedRows());
    measure.abort();
    EXPECT_EQ(table.storedRows(), original.storedRows());
    EXPECT_EQ(plant.vent, 100);
    EXPECT_EQ(plant.comp, 0);
    plant.percent = 0;
    measure.tick();
    EXPECT_EQ(measure.state(), MeasureFlowTable::State::Idle);
    // No completion message after an abort: the last log entry does not start with info.
    EXPECT_NE(view.log.back().rfind("info", 0), 0u);
    FlowTable reloaded;
    ASSERT_TRUE(LoadFlowTable(db, reloaded));
    EXPECT_EQ(reloaded.storedRows(), original.storedRows());
}

// Nothing else watches the chamber while the measurement holds it under pressure: an open door,
// a failing board, an alarm input or a pressure above the column's ends it at once, venting.
TEST_F(MeasureTest, TheChamberEndsAMeasurementUnderPressureAsItEndsATuning) {
    struct Case {
        const char* what;
        std::function<void(FakePlant&, double target)> fault;
        std::string text;
    };
    // Over-pressure is set 11 % above the target percentage; each of the other faults is a single
    // plant field.
    const Case cases[] = {
        {"door", [](FakePlant& p, double) { p.door = true; }, MeasureFlowTable::kDoorText},
        {"board", [](FakePlant& p, double) { p.board = false; }, MeasureFlowTable::kBoardText},
        {"END Rx", [](FakePlant& p, double) { p.alarmText = "END Rx"; }, "END Rx"},
        {"over-pressure", [](FakePlant& p, double target) { p.percent = target + 11; },
         MeasureFlowTable::kOverPressureText},
    };
    for (const Case& c : cases) {
        for (const bool adjusting : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (adjusting ? " while adjusting" : " while rising"));
            // Each pass starts from a new plant and an empty log, aborts any earlier measurement,
            // ticks at 0 % until Idle and restores the table, so no pass sees another's state.
            plant = FakePlant{};
            view.log.clear();
            measure.abort();
            while (measure.state() != MeasureFlowTable::State::Idle) {
                plant.percent = 0;
                measure.tick();
            }
            table = original;
            measure.start(settings);
            measure.answerStart(true);
            if (adjusting)
                reachTarget();
            ASSERT_EQ(measure.state(), adjusting ? MeasureFlowTable::State::Adjusting
                                                 : MeasureFlowTable::State::Pressurizing);
            // The fault is applied once, and a single tick must end the measurement.
            c.fault(plant, measure.targetPercent());
            measure.tick();
            EXPECT_EQ(measure.state(), MeasureFlowTable::State::Depressurizing);
            EXPECT_EQ(plant.comp, 0);
            EXPECT_EQ(plant.vent, 100);
            EXPECT_EQ(view.lastError, c.text);
        }
    }
    // No fault left a measured value behind in row 3, column 1.
    EXPECT_EQ(table.stored(3, 1), original.stored(3, 1));
}

TEST(FlowTable, FirstRowOfAMeasurementIsAlwaysAMeasuredRow) {
    // A Ventlow below the first row (60) gives row 1, and so does 100, which lies halfway between
    // rows 1 and 2. A Ventlow above the last row (500) gives row 16. The start row is never a
    // derived midpoint.
    for (auto [ventLow, row] :
         {std::pair{60, 1}, {90, 1}, {100, 1}, {130, 3}, {390, 16}, {500, 16}})
        EXPECT_EQ(FlowTable::rowForFlow(ventLow), row) << ventLow;
}
