// The chamber model in closed loop through the NI driver and the I/O system: a plain PI law of
// the test's own holds a treatment pressure, as the run engine's controllers will.
#include "IoTestSupport.h"

#include "common/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quorvel::io {
namespace {

// Each test starts from a freshly reset chamber model, with the I/O system built on top of it so
// that reads and writes pass through that model.
class ChamberLoop : public ::testing::Test {
protected:
    void SetUp() override {
        test::chamberModel().reset();
        set("clock", 2); // advanced by the test only
        IOSystemConfig c = test::fakeBoardConfig(kNIBoard);
        c.nidaqmxLibrary = QUORVEL_CHAMBER_MODEL_LIB;
        io = std::make_unique<T_IOSystem>(c, DefaultChannelTables(false), clock);
    }
    // Looks up `chamber_model_set` by its exact name on every call; the cast must match the
    // model's signature.
    void set(const char* key, double v) {
        reinterpret_cast<void (*)(const char*, double)>(
            test::chamberModel().symbol("chamber_model_set"))(key, v);
    }
    double get(const char* key) {
        return reinterpret_cast<double (*)(const char*)>(
            test::chamberModel().symbol("chamber_model_get"))(key);
    }
    void advance(long long ms) {
        reinterpret_cast<void (*)(long long)>(
            test::chamberModel().symbol("chamber_model_advance_ms"))(ms);
    }

    // Runs `seconds` one-second ticks towards `setpoint` psi; returns the pressures read.
    std::vector<double> hold(double setpoint, int seconds) {
        // Each tick advances the model by one second before `Refresh`, so every reading is one
        // simulated second after the last. The error is turned into one valve opening at a time.
        std::vector<double> seen;
        for (int t = 0; t < seconds; ++t) {
            advance(1000);
            io->Refresh();
            const double p = io->ChamberPressure();
            seen.push_back(p);
            const double error = setpoint - p;
            // `u0` uses the old integral and only decides whether to integrate. For example, at
            // 14.7 psi from 0 psi, `u0` = 20·14.7 = 294, which is at or above 100, so the integral
            // stays put.
            const double u0 = kp * error + integral;
            // Integrate only while the valves are not saturated (no wind-up).
            if (u0 > -90 && u0 < 100)
                integral += ki * error;
            // Recomputed with the updated integral. Positive `u` opens the compression valve
            // (0..100). Negative `u` adds up to 90 to the base vent, so the vent stays within
            // 10..100.
            const double u = kp * error + integral;
            io->SetCompValveOutput(std::clamp(u, 0.0, 100.0));
            io->SetVentValveOutput(kBaseVent + std::clamp(-u, 0.0, 100.0 - kBaseVent));
        }
        return seen;
    }

    // The wind-up bounds in `hold` (-90, 100) match the vent's 90-point span above `kBaseVent` and
    // the compression valve's 100-point span.
    static constexpr double kp = 20, ki = 0.4, kBaseVent = 10;
    // Persists across `hold` calls, so the step down starts from the integral reached at 14.7 psi.
    double integral = 0;
    ManualClock clock;
    std::unique_ptr<T_IOSystem> io;
};

TEST_F(ChamberLoop, SettlesWithinOnePsiOfTheSetpointAndFollowsAStepDown) {
    const std::vector<double> up = hold(14.7, 900);
    const auto firstInBand =
        std::find_if(up.begin(), up.end(), [](double p) { return std::abs(p - 14.7) <= 1.0; });
    ASSERT_NE(firstInBand, up.end());
    EXPECT_LT(firstInBand - up.begin(), 400) << "compresses at a chamber's pace";
    // From 500 s on, every reading must stay in the band, not just the first one to reach it.
    for (std::size_t t = 500; t < up.size(); ++t)
        ASSERT_NEAR(up[t], 14.7, 1.0) << "at " << t << " s";
    EXPECT_NEAR(get("pressure_psig"), 14.7, 1.0) << "what the I/O system reads is the chamber";

    // No reset happens between the steps: the chamber starts near 14.7 psi and the integral
    // carries over.
    const std::vector<double> down = hold(5.0, 900);
    for (std::size_t t = 600; t < down.size(); ++t)
        ASSERT_NEAR(down[t], 5.0, 1.0) << "at " << t << " s";
    EXPECT_TRUE(io->NIStatusOK());
}

TEST_F(ChamberLoop, AStuckCompressionValveKeepsTheChamberAtTheSurface) {
    test::chamberModel().setFailure("stuck-valve:comp");
    const std::vector<double> seen = hold(14.7, 120);
    EXPECT_LT(seen.back(), 0.1);
    // The error stays near 14.7, so `u0` stays at or above 100, the integral never moves and `u`
    // clamps to 100.
    EXPECT_DOUBLE_EQ(io->CompValveOutput(), 100) << "the loop asks for all it can";
    test::chamberModel().setFailure("sensor-dropout:ai1");
    // A single `Refresh` after the dropout is enough for the percent reading to be exactly 0.
    io->Refresh();
    EXPECT_DOUBLE_EQ(io->ChamberPressurePercent(), 0) << "a dead transducer reads below zero";
}

} // namespace
} // namespace quorvel::io
