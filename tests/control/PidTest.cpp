/*
 * Checks TPid, the controller for the compression and vent valves, and LoadPidGains, which reads
 * both controllers' gains from PID_Configuration. A controller is built with true for compression
 * or false for venting and given gains through setGains. It is started with Initialize and then
 * fed a setpoint and a measured value through Calculate. The result and the three terms are read
 * after each call.
 */
#include "control/Pid.h"
#include "store/Schema.h"
#include "store/SqlDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;
using quorvel::control::TPid;

TEST(TPid, ProportionalResultIsAThirdOfTheErrorPerThousandLimitedToTheValveRange) {
    // With P 1000, each unit of error gives 33.33: an error of 1 gives 33.33, of 2 gives 66.67,
    // and of 4 would give 133.3, which is limited to 100. The compression controller acts on
    // setpoint minus measured and the vent controller on measured minus setpoint. A negative
    // result is floored at 0.
    struct Case {
        bool compression;
        long double setpoint, measured, expected;
    } cases[] = {
        {true, 50, 49, 33.3333}, {true, 50, 48, 66.6667},  {true, 50, 46, 100},
        {true, 50, 51, 0},       {false, 50, 51, 33.3333}, {false, 50, 49, 0},
    };
    for (const Case& c : cases) {
        TPid pid(c.compression);
        ASSERT_TRUE(pid.setGains(1000, 0, 0));
        pid.Initialize(c.measured);
        pid.Calculate(c.setpoint, c.measured);
        EXPECT_NEAR(static_cast<double>(pid.result()), static_cast<double>(c.expected), 1e-4)
            << c.compression << " " << static_cast<double>(c.measured);
    }
}

TEST(TPid, IntegralWindsOnlyWhileTheProportionalTermIsNotSaturated) {
    TPid pid(true);
    pid.setGains(1000, 0.1, 0);
    pid.Initialize(49);
    pid.Calculate(50, 49); // P 33.33, I 3.33
    EXPECT_NEAR(pid.integralTerm(), 3.3333, 1e-4);
    EXPECT_NEAR(static_cast<double>(pid.result()), 36.6667, 1e-4);
    pid.Calculate(50, 60); // P -333: saturated, I kept, result floored
    EXPECT_NEAR(pid.proportionalTerm(), -333.333, 1e-3);
    EXPECT_NEAR(pid.integralTerm(), 3.3333, 1e-4);
    EXPECT_EQ(pid.result(), 0);
    // Each call adds 3.33 to the integral. After 100 calls it would reach about 336, but it is
    // held at 100.
    for (int k = 0; k < 100; ++k)
        pid.Calculate(50, 49);
    EXPECT_EQ(pid.integralTerm(), 100); // clamped
    pid.Initialize(49);
    EXPECT_EQ(pid.integralTerm(), 0);
    EXPECT_EQ(pid.result(), 100); // Initialize leaves the output alone
}

TEST(TPid, DerivativeActsOnTheMeasuredValueFromThePreviousOne) {
    TPid pid(true);
    pid.setGains(1000, 0, 0.5);
    pid.Initialize(40);
    pid.Calculate(40, 40);
    EXPECT_EQ(pid.derivativeTerm(), 0);
    // The derivative uses the change of the measured value from this previous value, here a rise
    // of 0.5.
    pid.SetPreviousValue(39.5);
    pid.Calculate(42, 40); // P 66.67, D -0.5 x 0.5 x 33.33
    EXPECT_NEAR(pid.derivativeTerm(), -8.3333, 1e-4);
    EXPECT_NEAR(static_cast<double>(pid.result()), 58.3333, 1e-4);
    // A rise of 10 would give -10 x 0.5 x 33.33 = -166.7, which is held at -100.
    pid.Calculate(40, 50); // D limited to -100
    EXPECT_EQ(pid.derivativeTerm(), -100);
}

TEST(TPid, RefusesAZeroProportionalSettingAndInputsThatAreNoNumber) {
    TPid pid(true);
    ASSERT_TRUE(pid.setGains(500, 0.25, 0.5));
    EXPECT_FALSE(pid.setPValue(0));
    EXPECT_FALSE(pid.setGains(0, 1, 1));
    EXPECT_FALSE(pid.setGains(NAN, 1, 1));
    EXPECT_FALSE(pid.setGains(-500, 0.25, 0.5)) << "the valve would act backwards";
    EXPECT_FALSE(pid.setPValue(-1));
    // Every refused call left the gains from the last accepted setGains.
    EXPECT_EQ(pid.pValue(), 500);
    EXPECT_EQ(pid.iValue(), 0.25L);
    EXPECT_EQ(pid.dValue(), 0.5L);

    pid.Initialize(10);
    pid.Calculate(11, 10);
    const long double before = pid.result();
    const double integral = pid.integralTerm();
    // Inputs that are no number are ignored: the result and the integral stay as they were after
    // the last valid call.
    pid.Calculate(11, NAN);
    pid.Calculate(INFINITY, 10);
    EXPECT_EQ(pid.result(), before);
    EXPECT_EQ(pid.integralTerm(), integral);
    EXPECT_TRUE(std::isfinite(static_cast<double>(pid.result())));
}

TEST(TPid, LoadsBothControllersGainsFromTheDatabase) {
    test::TempDir dir;
    store::Database db;
    db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
    store::CreateSchema(db);
    TPid vent(false), comp(true);
    EXPECT_FALSE(control::LoadPidGains(db, vent, comp)); // no row yet

    // The columns are Vent_P, Vent_I, Vent_D, Comp_P, Comp_I, Comp_D, as the checks below show.
    db.exec("INSERT INTO PID_Configuration VALUES (800, 0.1, 0.2, 1200, 0.05, 0)");
    EXPECT_TRUE(control::LoadPidGains(db, vent, comp));
    EXPECT_EQ(vent.pValue(), 800);
    EXPECT_NEAR(static_cast<double>(vent.dValue()), 0.2, 1e-12);
    EXPECT_EQ(comp.pValue(), 1200);
    EXPECT_NEAR(static_cast<double>(comp.iValue()), 0.05, 1e-12);

    db.exec("UPDATE PID_Configuration SET Vent_P = 600, Comp_P = 0, Comp_I = 9");
    // Comp_P 0 is refused, yet the vent controller still takes its new gains, so each controller
    // is accepted or refused on its own.
    EXPECT_FALSE(control::LoadPidGains(db, vent, comp));
    EXPECT_EQ(vent.pValue(), 600);
    EXPECT_EQ(comp.pValue(), 1200); // the refused controller keeps its last good gains
    EXPECT_NEAR(static_cast<double>(comp.iValue()), 0.05, 1e-12);

    // Every refusal says which value it was.
    struct Case {
        const char* update;
        const char* problem;
    } cases[] = {
        {"DELETE FROM PID_Configuration",
         "PID_Configuration holds no row: the valve controllers have no gains."},
        {"INSERT INTO PID_Configuration VALUES (800, 0.1, 0.2, -1200, 0.05, 0)",
         "PID_Configuration row 1, column Comp_P: the proportional setting must be a number "
         "above 0."},
        {"UPDATE PID_Configuration SET Comp_P = 1200, Vent_D = NULL",
         "PID_Configuration row 1, column Vent_D: not a number."},
        {"UPDATE PID_Configuration SET Vent_D = 0, Vent_I = 9e999",
         "PID_Configuration row 1, column Vent_I: not a number."},
    };
    // The cases run in order on the same table, each starting from the state the one before left.
    for (const Case& c : cases) {
        db.exec(c.update);
        std::string problem;
        EXPECT_FALSE(control::LoadPidGains(db, vent, comp, &problem)) << c.update;
        EXPECT_EQ(problem, c.problem);
    }
    // With Vent_I a number again every value is valid, and the problem text is left empty.
    db.exec("UPDATE PID_Configuration SET Vent_I = 0");
    std::string problem;
    EXPECT_TRUE(control::LoadPidGains(db, vent, comp, &problem));
    EXPECT_TRUE(problem.empty());
}
