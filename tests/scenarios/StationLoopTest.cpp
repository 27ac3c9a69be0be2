// The control's own timing: a whole treatment driven only by the station's loop on the steady
// clock, as the control process drives it, with a stall that must show as missed ticks.
#include "app/StationLoop.h"
#include "ConsoleRig.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

namespace cmd = app::command;

TEST(StationLoop, DrivesATreatmentToItsEndAndCountsATickThatCameTooLate) {
    test::ConsoleSite site;
    test::ConsoleStart c(site);
    ASSERT_TRUE(c.login(c.started.secrets.serviceUser, c.started.secrets.databaseKey));
    c.prepare("Short Demo", "DOE JANE");
    app::TreatmentStation& station = *c.station;
    const std::int64_t user = station.currentUserId();
    app::StationLoop loop(station, site.clock);
    std::vector<std::int64_t> lateness;
    loop.setTickLog([&](std::int64_t, std::int64_t late) { lateness.push_back(late); });
    ASSERT_TRUE(station.execute({user, cmd::Open{}}).accepted());
    ASSERT_TRUE(station.execute({user, cmd::Run{}}).accepted());
    // The loop sleeps until its next deadline; the board and the chamber go on meanwhile. Once,
    // mid-run, the process is held up for 2.5 s.
    bool stalled = false;
    std::int64_t spent = 0;
    while (!c.engine->state().RunComplete && spent < 4 * 3600 * 1000) {
        std::int64_t wait = loop.runDue();
        if (!stalled && c.engine->state().ElapsedMs > 200 * 1000) {
            stalled = true;
            wait += 2500;
        }
        wait = std::max<std::int64_t>(wait, 1);
        c.board->advance(wait);
        site.clock.advanceMs(wait);
        spent += wait;
    }
    ASSERT_TRUE(c.engine->state().RunComplete) << c.log.str();
    const app::StationLoop::Stats& s = loop.stats();
    EXPECT_EQ(s.missedProfileTicks, 2) << "the stall, and nothing else";
    EXPECT_GE(s.maxProfileLatenessMs, 2000);
    EXPECT_EQ(static_cast<std::int64_t>(lateness.size()), s.profileTicks);
    // Apart from the stall every tick ran at its deadline.
    EXPECT_EQ(std::count_if(lateness.begin(), lateness.end(), [](auto l) { return l > 0; }), 1);
    // The run's data file has its samples all the way: the treatment really ran.
    EXPECT_GT(site.records("rundata.txt").size(), 20u);
    ASSERT_TRUE(station.execute({user, cmd::MainMenu{}}).accepted());
    EXPECT_EQ(site.runInfoRunNo(), 0) << "saved, no longer restorable";
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Runs WHERE RunNumber = 1"), 1);
}

} // namespace
} // namespace quorvel
