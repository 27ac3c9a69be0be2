/*
 * Tests pressure conversion, display rounding and formatting, the stored numbers of pressure
 * scales, rounding of ties, snapping up to a step, temperature display and percent of range. A
 * shown value goes through ConvertPressure, then RoundToDecimals with the target unit's decimals,
 * then FormatPressure. As the cases show, 0 psi displays as 1.00 ata and 101 kPa. 14.6959 psi
 * displays as 2.00 ata.
 */
#include "common/Units.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(Units, ConvertsBetweenUnitsAsShown) {
    struct Case {
        PressureScale from, to;
        double value;
        std::string shown;
    } cases[] = {
        {kPsi, kAta, 14.6959, "2.00"}, {kPsi, kKpa, 14.6959, "203"}, {kPsi, kPsi, 0, "0.0"},
        {kPsi, kKpa, 0, "101"},        {kPsi, kAta, 0, "1.00"},      {kPsi, kBar, 0, "1.01"},
        {kFsw, kPsi, 33, "14.7"},      {kFsw, kAta, 33, "2.00"},     {kAta, kFsw, 3.0, "66.2"},
        {kMsw, kPsi, 10, "14.5"},
    };
    for (const auto& c : cases) {
        const double v =
            RoundToDecimals(pressureUnit(c.to).decimals, ConvertPressure(c.from, c.to, c.value));
        EXPECT_EQ(FormatPressure(c.to, v), c.shown)
            << pressureUnit(c.from).label << "->" << pressureUnit(c.to).label << " " << c.value;
    }
    // The unrounded conversions are checked as well, so a display that merely happens to round
    // right cannot hide a wrong factor.
    EXPECT_NEAR(ConvertPressure(kPsi, kKpa, 14.6959), 202.65, 0.01);
    EXPECT_NEAR(ConvertPressure(kFsw, kPsi, 33), 14.66, 0.005);
}

// The stored number is the only way into the type: every unit's number comes back as that unit,
// and a number outside the table is psi with a line in the diagnostic log naming it.
TEST(Units, StoredPressureScalesOutsideTheTableArePsiAndLogged) {
    // Every scale in kPressureScales survives the trip to its stored number and back.
    for (const PressureScale scale : kPressureScales)
        EXPECT_EQ(PressureScaleFromStored(StoredPressureScale(scale)), scale);
    // -1, 6 and a number beyond 32 bits match no scale. StoredPressureScaleOrPsi falls back to psi
    // and writes a line to standard error naming the context and the number.
    for (const long long stored : {-1LL, 6LL, 4294967300LL}) {
        EXPECT_FALSE(PressureScaleFromStored(stored).has_value()) << stored;
        testing::internal::CaptureStderr();
        EXPECT_EQ(StoredPressureScaleOrPsi(stored, "Configuration"), kPsi);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Configuration: pressure scale " + std::to_string(stored)),
                  std::string::npos)
            << log;
    }
    testing::internal::CaptureStderr();
    // A stored number inside the table logs nothing.
    EXPECT_EQ(StoredPressureScaleOrPsi(4, "Configuration"), kAta);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Units, RoundsTiesToEvenOnTheStoredDouble) {
    // 1.005 is stored slightly below 1.005, so it rounds down. Exact ties go to even: 2.5 to 2 and
    // 3.5 to 4. 0.25 goes to 0.2, and -0.35, stored slightly above, goes to -0.3.
    EXPECT_EQ(RoundToDecimals(2, 1.005), 1.0);
    EXPECT_EQ(RoundToDecimals(0, 2.5), 2.0);
    EXPECT_EQ(RoundToDecimals(0, 3.5), 4.0);
    EXPECT_EQ(RoundToDecimals(1, 0.25), 0.2);
    EXPECT_EQ(RoundToDecimals(1, -0.35), -0.3);
}

TEST(Units, SnapUpRaisesToTheNextStep) {
    // A value already on a step stays, e.g. 15.0 with step 0.5 and 2.0 with step 0.025. Any other
    // value goes up to the next multiple: 2.26 becomes 2.5, and 61.2 becomes 70.
    EXPECT_DOUBLE_EQ(SnapUp(14.7, 0.5, 1), 15.0);
    EXPECT_DOUBLE_EQ(SnapUp(15.0, 0.5, 1), 15.0);
    EXPECT_DOUBLE_EQ(SnapUp(2.26, 0.25, 2), 2.5);
    EXPECT_DOUBLE_EQ(SnapUp(2.0, 0.025, 2), 2.0);
    EXPECT_DOUBLE_EQ(SnapUp(61.2, 10, 1), 70);
}

TEST(Units, TemperatureAndPercent) {
    // The first argument selects conversion: with 1, 100 becomes 37.8, matching (100 - 32) * 5 /
    // 9, and with 0 the value stays 100. The result is padded to five characters with one decimal.
    EXPECT_EQ(FormatTemperatureOrOxygen(TemperatureForDisplay(1, 100)), " 37.8");
    EXPECT_EQ(FormatTemperatureOrOxygen(TemperatureForDisplay(0, 100)), "100.0");
    EXPECT_DOUBLE_EQ(PercentOfRange(0, 30, 15), 50);
    // A range whose ends are equal gives 0 rather than dividing by zero.
    EXPECT_DOUBLE_EQ(PercentOfRange(5, 5, 7), 0);
    EXPECT_NEAR(RateToPsi(kAta, 0.1), 1.4696, 1e-4);
}
