#include "control/RunPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvel::control;

namespace {

RunPoint pt(double pressure, bool oxygen) {
    RunPoint p;
    p.Pressure = pressure;
    p.Oxygen = oxygen;
    p.IsProfilePoint = true;
    p.FlowRate = 100;
    return p;
}

// Records what reaches the disk and the chart, in order.
struct RecordingKeeper final : RunPlan::Keeper {
    bool kept = true;
    bool frozen = false;
    std::vector<std::string> calls;
    void planRedraw() override { calls.push_back("redraw"); }
    bool planKept() const override { return kept; }
    bool savedProfileFrozen() const override { return frozen; }
    void writeRunProfile(const RunPointList&) override { calls.push_back("profile"); }
    void writeRunInfo() override { calls.push_back("info"); }
};

// At 10 psi: oxygen, air, oxygen (a minute each), then down to the surface.
RunPointList airBreaks() {
    RunPointList l;
    l.clear(10);
    l.appendSegment(60, pt(10, true));
    l.appendSegment(60, pt(10, false));
    l.appendSegment(60, pt(10, true));
    l.appendSegment(300, pt(0, false));
    return l;
}

} // namespace

TEST(RunPlan, SavingWritesTheProfileBeforeTheRestoreInformationAndOnlyDuringARun) {
    struct Case {
        bool kept, frozen;
        std::vector<std::string> writes;
    };
    for (const Case& c : {Case{true, false, {"profile", "info"}}, Case{true, true, {"info"}},
                          Case{false, false, {}}}) {
        RecordingKeeper keeper;
        keeper.kept = c.kept;
        keeper.frozen = c.frozen;
        RunPlan plan(keeper);
        plan.replace(airBreaks(), 0);
        plan.changeDuration(2, 60);
        EXPECT_TRUE(plan.changed());
        keeper.calls.clear();
        plan.saveIfChanged();
        EXPECT_EQ(keeper.calls, c.writes) << c.kept << c.frozen;
        EXPECT_FALSE(plan.changed());
        plan.saveIfChanged(); // nothing new: nothing written twice
        EXPECT_EQ(keeper.calls, c.writes);
    }
}

TEST(RunPlan, ARefusedInsertLeavesThePlanAsItWas) {
    RecordingKeeper keeper;
    RunPlan plan(keeper);
    RunPointList full; // a profile of the most segments: no room for inserted points
    full.clear(0);
    while (full.appendSegment(10, pt(5, true))) {
    }
    plan.replace(full, 0);
    plan.markSaved();
    keeper.calls.clear();
    EXPECT_FALSE(plan.insertStop(2, 1, 5, 5, 5));
    EXPECT_FALSE(plan.moveHold(2, 1, 0.5));
    EXPECT_EQ(plan.points().PointCount(), RunPointList::kMaxProfileSegments);
    EXPECT_EQ(plan.points().duration(2), 10);
    EXPECT_FALSE(plan.changed());
    EXPECT_TRUE(keeper.calls.empty());
}

// A break started off its planned moment keeps its length and the treatment its total; one ended
// late gives the oxygen period after it in full.
TEST(RunPlan, AirBreaksShiftTheDurationsAroundThem) {
    struct Case {
        const char* name;
        bool start;
        int current, elapsed;
        bool offPlan; // early start / late end
        std::vector<int> durations;
        bool keepsTotal;
    };
    const std::vector<Case> cases = {
        // 20 s before the oxygen segment ends: the break starts 20 s early.
        {"early start", true, 1, 40, true, {60, 40, 80, 300}, true},
        // 15 s into the air segment, still on oxygen: the break starts its full length now.
        {"late start", true, 2, 15, false, {60, 75, 45, 300}, true},
        // 20 s before the break's end: the oxygen after it is 20 s shorter.
        {"early end", false, 2, 40, false, {60, 60, 40, 300}, false},
        // 10 s into the oxygen segment, still on air: a point is inserted for a full period.
        {"late end", false, 3, 10, true, {60, 60, 10, 60, 300}, false},
    };
    for (const Case& c : cases) {
        RecordingKeeper keeper;
        RunPlan plan(keeper);
        plan.replace(airBreaks(), 0);
        plan.markSaved();
        const std::int64_t total = plan.points().totalSeconds();
        if (c.start) {
            plan.airBreakStarted(c.current, c.elapsed, c.offPlan);
        } else {
            EXPECT_EQ(plan.airBreakEnded(c.current, c.elapsed, c.offPlan, 10.0), c.offPlan)
                << c.name;
        }
        std::vector<int> durations;
        for (int i = 1; i <= plan.points().PointCount(); ++i)
            durations.push_back(plan.points().duration(i));
        EXPECT_EQ(durations, c.durations) << c.name;
        EXPECT_TRUE(plan.changed()) << c.name;
        if (c.keepsTotal) {
            EXPECT_EQ(plan.points().totalSeconds(), total) << c.name;
        }
    }
}
