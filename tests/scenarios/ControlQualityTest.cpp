// The gains a new site starts with hold every model chamber to its profiles: within 0.3 psi in
// holds, below the 1.0 psi warning limit elsewhere, no deviation alarm. Several treatments per
// session with the transducer's offset and noise, so a run that happens to start still cannot
// pass for the controllers'. The whole table over every profile is bench_control_quality.
#include "app/NewSite.h"
#include "app/SiteStartup.h"
#include "control/ControllerTuning.h"
#include "sim/SimulationBoard.h"
#include "sim/Simulator.h"
#include "store/DataModules.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

using namespace quorvel;

namespace {

struct Case {
    const char* chamber;
    const char* profile;
    int runs;
    double holdLimitPsi = 0.3;
};

class NewSiteGains : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(NewSiteGains, FollowTheProfileOnTheChamberModel) {
    const Case c = GetParam();
#ifdef QUORVEL_CHAMBER_MODEL_LIB
    ::setenv("QUORVEL_NIDAQMX_LIB", QUORVEL_CHAMBER_MODEL_LIB, 1);
#endif
    ::setenv("QUORVEL_MODEL_CHAMBER", c.chamber, 1);
    test::TempDir dir;
    const std::string site = dir.file("site");
    CreateSite(site, NewSiteOptions{true});
    app::SimOptions o;
    o.site = site;
    o.profile = c.profile;
    o.board = "model";
    o.runs = c.runs;
    o.sensorSeed = 7;
    app::SimulationStats worst;
    std::ostringstream out, err;
    ManualClock clock(DateTime{2024, 3, 9, 10, 0, 0, 0});
    const int code = app::RunSimulator(o, clock, out, err, &worst);
    ::unsetenv("QUORVEL_MODEL_CHAMBER");
    ASSERT_EQ(code, app::kSimCompleted) << err.str();
    EXPECT_LE(worst.maxHoldDeviationPsi, c.holdLimitPsi) << err.str();
    EXPECT_LT(worst.maxOtherDeviationPsi, 1.0) << err.str();
    EXPECT_EQ(worst.deviationAlarms, 0) << err.str();
}

// The fast ramps of the demo profile and the two hold levels of the CO profile on each chamber,
// and the hold that follows the steepest descent (Table 6, 4.45 psi/min), where the integral
// term carries the ramp's flow into the hold.
INSTANTIATE_TEST_SUITE_P(
    ModelChambers, NewSiteGains,
    ::testing::Values(Case{"default", "Short Demo", 3}, Case{"default", "CO 3.0/2.0", 2},
                      Case{"default", "USN Table 6", 1}, Case{"small", "Short Demo", 3},
                      Case{"small", "CO 3.0/2.0", 2}, Case{"large", "Short Demo", 3},
                      Case{"large", "CO 3.0/2.0", 2}, Case{"large", "USN Table 6", 1}),
    [](const auto& info) {
        std::string n = std::string(info.param.chamber) + "_" + info.param.profile;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// The tuning procedure on each model chamber: the relay test through the I/O system, the measured
// gains written on confirmation, then a verification run of the short profile with them.
TEST(ControllerTuningOnTheModel, TunedGainsMeetTheBarOnEachChamber) {
#ifdef QUORVEL_CHAMBER_MODEL_LIB
    ::setenv("QUORVEL_NIDAQMX_LIB", QUORVEL_CHAMBER_MODEL_LIB, 1);
#endif
    for (const char* chamberName : {"default", "small", "large"}) {
        SCOPED_TRACE(chamberName);
        ::setenv("QUORVEL_MODEL_CHAMBER", chamberName, 1);
        test::TempDir dir;
        const std::string site = dir.file("site");
        CreateSite(site, NewSiteOptions{true});
        ManualClock clock(DateTime{2024, 3, 9, 10, 0, 0, 0});
        control::PidGains before, proposed;
        {
            store::TDataModules dm(site);
            const SiteStartupResult opened = OpenSite(site, dm, clock);
            ASSERT_TRUE(opened.ok()) << opened.message;
            ASSERT_TRUE(control::ReadPidGains(dm.db(), before));
            std::string error;
            auto board = app::MakeSimulationBoard("model", site, opened.settings, dm, clock, error);
            ASSERT_TRUE(board) << error;
            const auto wait = [&](long long ms) {
                clock.advanceMs(ms);
                board->advance(ms);
            };
            control::ChamberTuningPlant plant(board->io(), wait, 10, false);
            control::ControllerTuning tuning(plant);
            ASSERT_TRUE(tuning.start({}, before)) << tuning.error();
            double highest = 0;
            for (int s = 0; s < 3600 && tuning.phase() != control::ControllerTuning::Phase::Done &&
                            tuning.phase() != control::ControllerTuning::Phase::Aborted;
                 ++s) {
                wait(1000);
                tuning.tick();
                highest = std::max(highest, plant.pressurePsi());
            }
            ASSERT_EQ(tuning.phase(), control::ControllerTuning::Phase::Done) << tuning.error();
            EXPECT_LE(highest, 14.7 + 1.5);
            ASSERT_TRUE(tuning.confirm(dm.db()));
            proposed = tuning.proposed();
            board->shutdown();
        }
        app::SimOptions o;
        o.site = site;
        o.profile = "Short Demo";
        o.board = "model";
        o.runs = 2;
        app::SimulationStats worst;
        std::ostringstream out, err;
        ASSERT_EQ(app::RunSimulator(o, clock, out, err, &worst), app::kSimCompleted) << err.str();
        EXPECT_LE(worst.maxHoldDeviationPsi, 0.3) << "Comp_P " << proposed.compP;
        EXPECT_LT(worst.maxOtherDeviationPsi, 1.0);
        EXPECT_EQ(worst.deviationAlarms, 0);
    }
    ::unsetenv("QUORVEL_MODEL_CHAMBER");
}
