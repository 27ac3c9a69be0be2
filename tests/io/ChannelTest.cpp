// Scaling between volts and engineering units, and the channel tables read from the database.
#include "common/Clock.h"
#include "io/ChannelScaling.h"
#include "io/IO_System.h"
#include "store/Schema.h"
#include "store/SqlDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel::io {
namespace {

// Sets only the name and the engineering and voltage limits. Every other field keeps its default,
// so gains and channel numbers play no part in the scaling tests.
T_AnalogChannel channel(const char* name, double minEU, double maxEU, double minV, double maxV) {
    T_AnalogChannel c;
    c.Signal_Name = name;
    c.Min_EU = minEU;
    c.Max_EU = maxEU;
    c.Min_Voltage = minV;
    c.Max_Voltage = maxV;
    return c;
}

// Each case gives volts and the expected percent and engineering value. For pressure, 3 V on 1 to
// 5 V is (3 - 1) / 4 = 50 %, and 50 % of 0 to 50 psi is 25.
TEST(Scaling, InputsFromVolts) {
    const T_AnalogChannel pressure = channel(kPressureName, 0, 50, 1, 5);
    const T_AnalogChannel temperature = channel(kTemperatureName, 32, 212, 1, 5);
    const T_AnalogChannel oxygen = channel(kOxygenName, 0, 100, 1, 5);
    const T_AnalogChannel broken = channel(kPressureName, 0, 50, 2, 2);
    const T_AnalogChannel brokenOxygen = channel(kOxygenName, 10, 100, 2, 2);
    // The channel is held by reference. The named channels above outlive the loop, so the
    // references stay valid.
    const struct {
        const T_AnalogChannel& ch;
        double volts, percent, eu;
    } cases[] = {
        {pressure, 3.0, 50, 25},    {pressure, 1.0, 0, 0},
        {pressure, 0.2, 0, 0},      // below the minimum voltage: 0 % and Min_EU
        {pressure, 6.0, 125, 62.5}, // no upper limit
        {temperature, 0.0, 0, 32},  {temperature, 5.0, 100, 212},
        {oxygen, 3.0, 50, 50},      {oxygen, 0.6, 0, -10}, // oxygen has no lower limit
        {broken, 2.0, 0, 0}, // an empty span gives 0 %, not a division by zero
        {brokenOxygen, 3.0, 0, 10},
    };
    for (const auto& c : cases) {
        // Labels each failure with the channel name and voltage, since every case runs in one
        // test.
        SCOPED_TRACE(c.ch.Signal_Name + " at " + std::to_string(c.volts) + " V");
        EXPECT_DOUBLE_EQ(InputPercent(c.ch, c.volts), c.percent);
        EXPECT_DOUBLE_EQ(InputEngineeringValue(c.ch, c.volts), c.eu);
        // ApplyInputVoltage must store the raw volts and the same value that InputEngineeringValue
        // returns.
        T_AnalogChannel applied = c.ch;
        ApplyInputVoltage(applied, c.volts);
        EXPECT_DOUBLE_EQ(applied.Voltage, c.volts);
        EXPECT_DOUBLE_EQ(applied.EUValue, c.eu);
    }
}

// Output volts come from Percent alone, applied to the voltage span. For example, 25 % of 1 to 5 V
// is 1 + 0.25 × 4 = 2 V. The engineering range of 17 to 99 plays no part.
TEST(Scaling, OutputVoltsIgnoreTheEngineeringLimits) {
    T_AnalogChannel valve = channel(kCompressionValveName, 17, 99, 1, 5);
    for (const auto& [percent, volts] : {std::pair{0.0, 1.0}, {25.0, 2.0}, {100.0, 5.0}}) {
        valve.Percent = percent;
        EXPECT_DOUBLE_EQ(OutputVolts(valve), volts);
    }
}

// Fixture: a new database with the schema and a set of channel rows. The analog rows are in
// shuffled channel order and include rows no slot matches by name.
class ChannelTablesDb : public ::testing::Test {
protected:
    void SetUp() override {
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        db.exec("INSERT INTO Digital_IO VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                {10, 11, 12, 13, 14, 0, 1, 2, 3, 4, 5, nullptr});
        db.exec("INSERT INTO Digital_IO VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
        // Pressure has a 60 psi top and gain 2, and temperature has gain -1. The Spare and
        // Something Else rows match no slot. Inserted in this order, pressure is row 3 and
        // temperature row 5, as the error texts below count them.
        for (const auto& row : std::vector<std::vector<store::SqlValue>>{
                 {5, "Spare", 0, 1, 0, 1, 0},
                 {2, "Oxygen Concentration", 0, 100, 0, 5, 1},
                 {1, "Chamber Pressure", 0, 60, 1, 5, 2},
                 {7, "Something Else", 0, 1, 0, 1, 0},
                 {0, "Chamber Temperature", 32, 212, 1, 5, -1}})
            db.exec("INSERT INTO AnalogInputChannels (Channel_No, Signal_Name, Min_EU, Max_EU, "
                    "Min_Voltage, Max_Voltage, Gain) VALUES (?,?,?,?,?,?,?)",
                    row);
        // The vent valve is on channel 1 with a 0 to 10 V span. The compression valve appears
        // twice, on channel 3 and then on channel 2, so the tests can check which row is kept.
        for (const auto& row :
             std::vector<std::vector<store::SqlValue>>{{0, "Spare", 0, 100, 0, 5},
                                                       {1, "Ventilation Valve", 0, 100, 0, 10},
                                                       {3, "Compression Valve", 0, 100, 0, 5},
                                                       {2, "Compression Valve", 0, 100, 0, 1}})
            db.exec("INSERT INTO AnalogOutputChannels (Channel_No, Signal_Name, Min_EU, Max_EU, "
                    "Min_Voltage, Max_Voltage) VALUES (?,?,?,?,?,?)",
                    row);
    }
    test::TempDir dir;
    store::Database db;
};

TEST_F(ChannelTablesDb, LoadsSlotsByNameAndSignalsFromTheFirstRow) {
    ChannelTables t = LoadChannelTables(db, false);
    EXPECT_EQ(t.signal(DigitalSignal::DI_DoorLocked).Channel, 10);
    EXPECT_EQ(t.signal(DigitalSignal::DI_TurnOff).Mask, 1u << 14);
    EXPECT_EQ(t.signal(DigitalSignal::DO_Electric).Channel, 4);
    EXPECT_EQ(t.signal(DigitalSignal::DO_SystemPower).Channel, 255) << "no channel is no line";
    // The oxygen row exists, but without the oxygen input only the pressure and temperature slots
    // are filled.
    ASSERT_EQ(t.analogInputs.size(), 2u) << "the oxygen row is ignored without the input";
    EXPECT_EQ(t.analogInputs[kPressureSlot].Channel_No, 1);
    EXPECT_EQ(t.analogInputs[kPressureSlot].Max_EU, 60);
    EXPECT_EQ(t.analogInputs[kPressureSlot].Gain, 2);
    EXPECT_EQ(t.analogInputs[kTemperatureSlot].Gain, -1);
    EXPECT_EQ(t.analogOutputs[0].Signal_Name, kVentilationValveName);
    EXPECT_EQ(t.ventValveSlot, 0);
    EXPECT_EQ(t.compValveSlot, 1);
    // The compression slot keeps channel 3, and the later compression row on channel 2 does not
    // replace it.
    EXPECT_EQ(t.analogOutputs[1].Channel_No, 3) << "rows after the first two are ignored";

    t = LoadChannelTables(db, true);
    ASSERT_EQ(t.analogInputs.size(), 3u);
    EXPECT_EQ(t.analogInputs[kOxygenSlot].Signal_Name, kOxygenName);
    EXPECT_EQ(t.analogInputs[kOxygenSlot].Channel_No, 2);
}

// A table is refused when it lacks a required row. Renaming the vent row leaves no ventilation
// valve, and an empty Digital_IO leaves no signals.
TEST_F(ChannelTablesDb, RefusesTablesThatCannotDriveAChamber) {
    db.exec("UPDATE AnalogOutputChannels SET Signal_Name = ? WHERE Channel_No = ?", {"Vent", 1});
    EXPECT_THROW(LoadChannelTables(db, false), ChannelTableError);
    db.exec("DELETE FROM Digital_IO");
    EXPECT_THROW(LoadChannelTables(db, false), ChannelTableError);

    ManualClock clock;
    IOSystemConfig c;
    c.boardType = kDemoBoard;
    // Create reports the failure as a result with error text, not as an exception.
    const IOSystemCreation created = T_IOSystem::Create(c, db, clock);
    EXPECT_FALSE(created.ok());
    EXPECT_EQ(created.error, "Table Digital_IO holds no channel row");
}

// Each case damages one value. Create must then refuse it with a message naming the table, the row
// (by position and name where it has one) and the column.
TEST_F(ChannelTablesDb, ARowThatCannotBeRightIsRefusedByTableRowAndColumn) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* sql;
        std::vector<store::SqlValue> args;
        std::string error;
    } cases[] = {
        {"UPDATE AnalogInputChannels SET Max_EU = ? WHERE Channel_No = 1",
         {inf},
         "Table AnalogInputChannels, row 3 (\"Chamber Pressure\"), column Max_EU: not a finite "
         "number"},
        // SQLite keeps a NaN as NULL.
        {"UPDATE AnalogOutputChannels SET Min_Voltage = ? WHERE Channel_No = 1",
         {std::nan("")},
         "Table AnalogOutputChannels, row 2 (\"Ventilation Valve\"), column Min_Voltage: no "
         "value"},
        {"UPDATE AnalogOutputChannels SET Max_Voltage = ? WHERE Channel_No = 3",
         {-inf},
         "Table AnalogOutputChannels, row 3 (\"Compression Valve\"), column Max_Voltage: not a "
         "finite number"},
        {"UPDATE AnalogInputChannels SET Max_Voltage = 1 WHERE Channel_No = 1",
         {},
         "Table AnalogInputChannels, row 3 (\"Chamber Pressure\"), column Max_Voltage: the "
         "voltage span is empty"},
        {"UPDATE AnalogInputChannels SET Min_EU = -1e308, Max_EU = 1e308 WHERE Channel_No = 1",
         {},
         "Table AnalogInputChannels, row 3 (\"Chamber Pressure\"), column Max_EU: the span is "
         "beyond any number"},
        {"UPDATE AnalogInputChannels SET Gain = 1000 WHERE Channel_No = 0",
         {},
         "Table AnalogInputChannels, row 5 (\"Chamber Temperature\"), column Gain: 1000 is not "
         "a gain code"},
        {"UPDATE AnalogInputChannels SET Channel_No = 1e30 WHERE Channel_No = 1",
         {},
         "Table AnalogInputChannels, column Channel_No: the value 1e+30 is not a whole number "
         "within range"},
        // Without its row the pressure reads a constant 0 psi.
        {"DELETE FROM AnalogInputChannels WHERE Signal_Name = 'Chamber Pressure'",
         {},
         "Table AnalogInputChannels has no \"Chamber Pressure\" row"},
        // Every line 255: no input can be read, so none may stand for a closed door.
        {"UPDATE Digital_IO SET DI_DoorLocked = 255, DI_EndTreatment = 255 WHERE rowid = 1",
         {},
         "Table Digital_IO, row 1, column DI_DoorLocked: 255 is not a board line"},
        {"UPDATE Digital_IO SET DI_EndTreatment = NULL WHERE rowid = 1",
         {},
         "Table Digital_IO, row 1, column DI_EndTreatment: no line"},
        {"UPDATE Digital_IO SET DO_Electric = -3 WHERE rowid = 1",
         {},
         "Table Digital_IO, row 1, column DO_Electric: -3 is not a board line"},
    };
    ManualClock clock;
    IOSystemConfig c;
    c.boardType = kDemoBoard;
    for (const auto& k : cases) {
        store::Transaction tx(db);
        db.exec(k.sql, k.args);
        const IOSystemCreation created = T_IOSystem::Create(c, db, clock);
        EXPECT_FALSE(created.ok()) << k.sql;
        EXPECT_EQ(created.error, k.error);
    }
    // The oxygen row is needed only when its input is used.
    db.exec("DELETE FROM AnalogInputChannels WHERE Signal_Name = 'Oxygen Concentration'");
    // With the oxygen row deleted, the tables still load without the oxygen input but are refused
    // with it.
    EXPECT_NO_THROW(LoadChannelTables(db, false));
    EXPECT_THROW(LoadChannelTables(db, true), ChannelTableError);
}

// A system created from the database takes its pressure range from it. The calibrations saved
// afterwards come back when the tables are loaded again.
TEST_F(ChannelTablesDb, CreatesTheSystemAndStoresCalibrations) {
    ManualClock clock;
    IOSystemConfig c;
    c.boardType = kDemoBoard;
    c.useOxygenAI = true;
    IOSystemCreation created = T_IOSystem::Create(c, db, clock);
    ASSERT_TRUE(created.ok()) << created.error;
    EXPECT_EQ(created.io->PressureMaxEU(), 60);

    T_AnalogChannel p = created.io->AnalogInput(kPressureSlot);
    p.Min_EU = -1.5;
    p.Max_Voltage = 4.75;
    p.Gain = 8;
    // Saves the input calibration for the pressure channel. Min_EU, Max_Voltage and Gain all come
    // back below.
    SaveInputCalibration(db, p);
    // The output save calls address rows by Channel_No: 3 is the first compression row, and 1 is
    // the vent row.
    SaveOutputMinVoltage(db, 3, 0.25);
    SaveOutputMaxVoltage(db, 1, 9.5);
    const ChannelTables t = LoadChannelTables(db, true);
    EXPECT_EQ(t.analogInputs[kPressureSlot].Min_EU, -1.5);
    EXPECT_EQ(t.analogInputs[kPressureSlot].Max_Voltage, 4.75);
    EXPECT_EQ(t.analogInputs[kPressureSlot].Gain, 8);
    EXPECT_EQ(t.analogOutputs[static_cast<size_t>(t.compValveSlot)].Min_Voltage, 0.25);
    EXPECT_EQ(t.analogOutputs[static_cast<size_t>(t.ventValveSlot)].Max_Voltage, 9.5);
}

} // namespace
} // namespace quorvel::io
