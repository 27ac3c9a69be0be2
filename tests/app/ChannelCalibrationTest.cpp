/*
 * Tests the service-screen calibration helpers against a demo site's simulated board and its
 * database. One case checks which rights and run states allow input and output calibration, and
 * one checks number parsing. The fixture tests go through the board object and the
 * AnalogInputChannels and AnalogOutputChannels tables. They show that refused edits change neither
 * side and that accepted edits reach both. They also show that kPa and Celsius entries are stored
 * in psi and Fahrenheit, and that service outputs and digital toggles obey the run flag.
 */
#include "app/ChannelCalibration.h"
#include "app/NewSite.h"
#include "app/RunSettings.h"
#include "app/SiteStartup.h"
#include "common/Units.h"
#include "io/ChannelScaling.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace quorvel;
using namespace quorvel::app;
using quorvel::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The demo site's board and database, as the service screens reach them.
class ChannelCalibrationTest : public ::testing::Test {
protected:
    // Builds the demo site once for the whole suite; each test then copies it instead of creating
    // a site again.
    static void SetUpTestSuite() {
        templateDir_ = new TempDir;
        CreateSite(templateDir_->file("site"), NewSiteOptions{true});
    }
    // Runs after the last test, so no copy in SetUp can still need the template folder.
    static void TearDownTestSuite() {
        delete templateDir_;
        templateDir_ = nullptr;
    }
    // Each test gets a private copy of the site, so triggers and edits from one test never reach
    // another.
    void SetUp() override {
        fs::copy(templateDir_->file("site"), dir.file("site"), fs::copy_options::recursive);
        SiteStartupResult r = OpenSite(dir.file("site"), dm, clock);
        ASSERT_TRUE(r.ok()) << r.message;
        // The board configuration is taken from the opened site's settings, then the oxygen input
        // is forced on whatever the site file says.
        io::IOSystemConfig config = IoSystemConfigFrom(r.settings);
        config.useOxygenAI = true;
        auto made = io::T_IOSystem::Create(config, dm.db(), clock);
        ASSERT_TRUE(made.ok()) << made.error;
        io = std::move(made.io);
    }
    // Reads one column of an input channel's stored row. The column name is pasted into the SQL
    // because only values can be bound, so callers pass fixed column names.
    double stored(const char* column, int channel) {
        return dm.db()
            .scalar(std::string("SELECT ") + column +
                        " FROM AnalogInputChannels WHERE Channel_No = ?",
                    {channel})
            ->asReal();
    }

    static TempDir* templateDir_;
    TempDir dir;
    // The manual clock starts at a fixed time, so anything time-stamped by the board or database
    // is the same on every run.
    ManualClock clock{DateTime{2026, 12, 13, 18, 0, 0, 0}};
    // Declared after dir, so the directory exists before the data modules are built with its path.
    store::TDataModules dm{dir.file("site")};
    // Declared last, so the board is destroyed before the database it was created with.
    std::unique_ptr<io::T_IOSystem> io;
};
TempDir* ChannelCalibrationTest::templateDir_ = nullptr;

// Calibration right with no run allows pressure and temperature inputs. During a run only the
// oxygen input is allowed. The IO right alone allows nothing, and outputs need the calibration
// right with no run.
TEST(ChannelCalibrationRules, OnlyTheOxygenInputDuringARunAndNoOutput) {
    const auto cal = people::AccessFlags::FromWord(people::kCalibrationRight);
    const auto ioOnly = people::AccessFlags::FromWord(people::kIORight);
    struct Case {
        people::AccessFlags rights;
        bool run;
        int slot;
        bool input;
    } cases[] = {
        {cal, false, io::kPressureSlot, true},  {cal, false, io::kTemperatureSlot, true},
        {cal, true, io::kPressureSlot, false},  {cal, true, io::kTemperatureSlot, false},
        {cal, true, io::kOxygenSlot, true},     {ioOnly, false, io::kPressureSlot, false},
        {ioOnly, true, io::kOxygenSlot, false},
    };
    // The run flag and slot are streamed so that a failing row of the table can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(InputCalibrationAllowed(c.rights, c.run, c.slot), c.input)
            << c.run << " " << c.slot;
    EXPECT_TRUE(OutputCalibrationAllowed(cal, false));
    EXPECT_FALSE(OutputCalibrationAllowed(cal, true));
    EXPECT_FALSE(OutputCalibrationAllowed(ioOnly, false));
}

// Surrounding spaces are accepted. Empty text, a comma as decimal separator, an overflowing
// exponent, nan, inf and a second point are all refused.
TEST(ChannelCalibrationRules, NumbersAreTypedWithAPointAndNothingElse) {
    EXPECT_EQ(ParseNumber("12.5"), 12.5);
    EXPECT_EQ(ParseNumber(" -3 "), -3);
    for (const char* bad : {"", "  ", "12,5", "abc", "1e999", "nan", "inf", "1.2.3"})
        EXPECT_FALSE(ParseNumber(bad)) << bad;
}

// Every refusal must carry the input-calibration title and its own message. Afterwards the
// pressure channel must match the snapshot taken before, on the board and in the database.
TEST_F(ChannelCalibrationTest, RefusalsChangeNeitherTheBoardNorTheDatabase) {
    const io::T_AnalogChannel before = io->AnalogInput(io::kPressureSlot);
    struct Case {
        const char* name;
        InputCalibration c;
        PressureScale scale;
        const char* text;
    } cases[] = {
        {"equal voltages", {io::kPressureSlot, 2, 2, "0", "30", 0}, kPsi, kMinVoltsNotBelowMax},
        {"min EU above max", {io::kPressureSlot, 0, 10, "30", "0", 0}, kPsi, kMinEuNotBelowMax},
        {"letters", {io::kPressureSlot, 0, 10, "abc", "30", 0}, kPsi, kNotANumber},
        {"empty box", {io::kPressureSlot, 0, 10, "0", "", 0}, kPsi, kNotANumber},
        {"voltage not a number",
         {io::kPressureSlot, std::nan(""), 10, "0", "30", 0},
         kPsi,
         kNotANumber},
        // 0 to 0.004 ata rounds to one value with the unit's two decimals.
        {"empty pressure scale",
         {io::kPressureSlot, 0, 10, "0", "0.004", 0},
         kAta,
         kEmptyPressureScale},
    };
    // The final argument 0 is the temperature choice, which does not matter for a pressure slot.
    for (const Case& c : cases) {
        const CalibrationResult r = CalibrateInput(*io, dm.db(), c.c, c.scale, 0);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.title, kInputCalibrationError) << c.name;
        EXPECT_EQ(r.text, c.text) << c.name;
    }
    const io::T_AnalogChannel after = io->AnalogInput(io::kPressureSlot);
    EXPECT_EQ(after.Max_EU, before.Max_EU);
    EXPECT_EQ(after.Min_Voltage, before.Min_Voltage);
    // Reads the database value back, so a refused case cannot have written the row while leaving
    // the board alone.
    EXPECT_DOUBLE_EQ(stored("Max_EU", before.Channel_No), before.Max_EU);
}

// Calibrates the pressure input at 0.5 to 9.5 V for 101 to 310 kPa with a gain field of 1. The
// stored limits must be the psi conversion, and formatting them back in kPa must give the typed
// text again.
TEST_F(ChannelCalibrationTest, AKpaCalibrationIsStoredInPsiAndShownBackInKpa) {
    const int ch = io->AnalogInput(io::kPressureSlot).Channel_No;
    const CalibrationResult r =
        CalibrateInput(*io, dm.db(), {io::kPressureSlot, 0.5, 9.5, "101", "310", 1}, kKpa, 0);
    ASSERT_TRUE(r.ok) << r.text;
    const io::T_AnalogChannel now = io->AnalogInput(io::kPressureSlot);
    EXPECT_DOUBLE_EQ(now.Max_EU, ConvertPressure(kKpa, kPsi, 310));
    // 310 / 6.8 is about 45.6. The stored value must fall below this bound.
    EXPECT_LT(now.Max_EU, 310 / 6.8) << "the unit's offset is taken off";
    EXPECT_DOUBLE_EQ(stored("Max_EU", ch), now.Max_EU);
    EXPECT_DOUBLE_EQ(stored("Min_Voltage", ch), 0.5);
    EXPECT_DOUBLE_EQ(stored("Max_Voltage", ch), 9.5);
    EXPECT_EQ(now.Gain, 1);
    // InputEuText converts the stored psi back into the chosen unit, so "310" and "101" show the
    // round trip loses nothing at the displayed precision.
    EXPECT_EQ(InputEuText(now, io::kPressureSlot, now.Max_EU, kKpa, 0), "310");
    EXPECT_EQ(InputEuText(now, io::kPressureSlot, now.Min_EU, kKpa, 0), "101");

    // A temperature typed in Celsius is kept in Fahrenheit.
    ASSERT_TRUE(
        CalibrateInput(*io, dm.db(), {io::kTemperatureSlot, 0, 10, "0", "100", 0}, kPsi, 1).ok);
    // 0 and 100 typed with the final argument 1 become 32 and 212 on the board.
    EXPECT_DOUBLE_EQ(io->AnalogInput(io::kTemperatureSlot).Min_EU, 32);
    EXPECT_DOUBLE_EQ(io->AnalogInput(io::kTemperatureSlot).Max_EU, 212);
}

// Triggers abort every update on both channel tables, so the database write is the only step that
// can fail. The board must keep its earlier values.
TEST_F(ChannelCalibrationTest, ARefusedDatabaseWriteLeavesTheChannelAsItWas) {
    dm.db().exec("CREATE TRIGGER refuse BEFORE UPDATE ON AnalogInputChannels BEGIN SELECT "
                 "RAISE(ABORT, 'refused'); END");
    dm.db().exec("CREATE TRIGGER refuseOut BEFORE UPDATE ON AnalogOutputChannels BEGIN SELECT "
                 "RAISE(ABORT, 'refused'); END");
    const io::T_AnalogChannel before = io->AnalogInput(io::kPressureSlot);
    EXPECT_FALSE(CalibrateInput(*io, dm.db(), {io::kPressureSlot, 1, 9, "0", "40", 0}, kPsi, 0).ok);
    EXPECT_EQ(io->AnalogInput(io::kPressureSlot).Max_EU, before.Max_EU);
    const io::T_AnalogChannel out = io->AnalogOutput(0);
    // Makes sure the new minimum still lies below the maximum, so the refusal comes from the
    // trigger and not from the order check.
    ASSERT_LT(out.Min_Voltage + 0.5, out.Max_Voltage);
    EXPECT_FALSE(SetOutputMinVoltage(*io, dm.db(), 0, out.Min_Voltage + 0.5).ok);
    EXPECT_EQ(io->AnalogOutput(0).Min_Voltage, out.Min_Voltage);
}

// A minimum equal to the stored maximum is refused, and so is a maximum equal to the stored
// minimum. 25 V is out of range. Accepted limits drive the output to that end: 0 % after a new
// minimum, 100 % after a new maximum.
TEST_F(ChannelCalibrationTest, OutputSetsCheckTheOrderAndDriveTheEnds) {
    const io::T_AnalogChannel out = io->AnalogOutput(io->VentValveSlot());
    const int slot = io->VentValveSlot();
    CalibrationResult r = SetOutputMinVoltage(*io, dm.db(), slot, out.Max_Voltage);
    EXPECT_EQ(r.text, kMinVoltsNotBelowMax);
    r = SetOutputMaxVoltage(*io, dm.db(), slot, out.Min_Voltage);
    EXPECT_EQ(r.text, kMaxVoltsNotAboveMin);
    EXPECT_FALSE(SetOutputMaxVoltage(*io, dm.db(), slot, 25).ok) << "beyond the editor";

    ASSERT_TRUE(SetOutputMinVoltage(*io, dm.db(), slot, 0.25).ok);
    EXPECT_EQ(io->AnalogOutput(slot).Min_Voltage, 0.25);
    EXPECT_EQ(io->AnalogOutput(slot).Percent, 0);
    ASSERT_TRUE(SetOutputMaxVoltage(*io, dm.db(), slot, 9.75).ok);
    EXPECT_EQ(io->AnalogOutput(slot).Percent, 100);
    EXPECT_DOUBLE_EQ(dm.db()
                         .scalar("SELECT Max_Voltage FROM AnalogOutputChannels WHERE "
                                 "Channel_No = ?",
                                 {static_cast<int>(out.Channel_No)})
                         ->asReal(),
                     9.75);

    // A test voltage is applied only when no run is active. A refused request leaves the previous
    // 5 V in place.
    EXPECT_TRUE(TestOutputVoltage(*io, slot, 5, false));
    EXPECT_NEAR(io->AnalogOutput(slot).Voltage, 5, 1e-9);
    EXPECT_FALSE(TestOutputVoltage(*io, slot, 4, true)) << "no test voltage during a run";
    EXPECT_NEAR(io->AnalogOutput(slot).Voltage, 5, 1e-9);
}

// Each limit is checked against the other one as stored, whatever the other editor shows: a Max
// typed but never Set does not make room for a Min above the stored Max.
TEST_F(ChannelCalibrationTest, OutputLimitsAreCheckedAgainstTheStoredOtherLimit) {
    // Sets 1 V and 5 V first, so every case below is measured against known stored limits.
    const int slot = io->CompValveSlot();
    ASSERT_TRUE(SetOutputMinVoltage(*io, dm.db(), slot, 1).ok);
    ASSERT_TRUE(SetOutputMaxVoltage(*io, dm.db(), slot, 5).ok);
    struct Case {
        const char* what;
        bool setMin;
        double volts;
        const char* text;
    } const cases[] = {
        {"Min above the stored Max", true, 6, kMinVoltsNotBelowMax},
        {"Min equal to the stored Max", true, 5, kMinVoltsNotBelowMax},
        {"Max below the stored Min", false, 0.5, kMaxVoltsNotAboveMin},
        {"Max equal to the stored Min", false, 1, kMaxVoltsNotAboveMin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CalibrationResult r = c.setMin ? SetOutputMinVoltage(*io, dm.db(), slot, c.volts)
                                             : SetOutputMaxVoltage(*io, dm.db(), slot, c.volts);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.title, kOutputCalibrationError);
        EXPECT_EQ(r.text, c.text);
        // After each refusal both limits must still be 1 and 5 on the board, and the database
        // minimum must still be 1.
        EXPECT_EQ(io->AnalogOutput(slot).Min_Voltage, 1);
        EXPECT_EQ(io->AnalogOutput(slot).Max_Voltage, 5);
        EXPECT_DOUBLE_EQ(dm.db()
                             .scalar("SELECT Min_Voltage FROM AnalogOutputChannels WHERE "
                                     "Channel_No = ?",
                                     {static_cast<int>(io->AnalogOutput(slot).Channel_No)})
                             ->asReal(),
                         1);
    }
}

// Rest values apply only outside a run: the compression valve goes to 0 and the vent valve to the
// given 25.
TEST_F(ChannelCalibrationTest, ServiceOutputsRestAndTheWatchdogToggles) {
    io->SetCompValveOutput(55);
    io->SetVentValveOutput(80);
    RestServiceOutputs(*io, 25, true);
    EXPECT_EQ(io->CompValveOutput(), 55) << "a run keeps its valves";
    RestServiceOutputs(*io, 25, false);
    EXPECT_EQ(io->CompValveOutput(), 0);
    EXPECT_EQ(io->VentValveOutput(), 25);

    // Toggling the watchdog flips its pulse flag and leaves the signal level as it was. The buzzer
    // toggles only outside a run, and a digital input is refused.
    io->SetWatchdogPulse(true);
    const auto watchdog = io->SignalState(io::DigitalSignal::DO_WatchDog);
    EXPECT_TRUE(ToggleDigitalOutput(*io, io::DigitalSignal::DO_WatchDog, false));
    EXPECT_FALSE(io->WatchdogPulse());
    EXPECT_EQ(io->SignalState(io::DigitalSignal::DO_WatchDog), watchdog) << "pulse, not level";
    EXPECT_TRUE(ToggleDigitalOutput(*io, io::DigitalSignal::DO_AlarmBuzzer, false));
    EXPECT_EQ(io->SignalState(io::DigitalSignal::DO_AlarmBuzzer), 1);
    EXPECT_FALSE(ToggleDigitalOutput(*io, io::DigitalSignal::DO_AlarmBuzzer, true));
    EXPECT_EQ(io->SignalState(io::DigitalSignal::DO_AlarmBuzzer), 1);
    EXPECT_FALSE(ToggleDigitalOutput(*io, io::DigitalSignal::DI_DoorLocked, false));
    // Closing outside a run sets the pulse flag back on after the toggle cleared it.
    CloseDigitalIO(*io, false);
    EXPECT_TRUE(io->WatchdogPulse());
}

} // namespace
