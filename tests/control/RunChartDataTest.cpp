/*
 * Checks RunChartData, which turns a run engine's plan and samples into chart series: the profile
 * line, profile marks, power-outage bars, measured samples, gas bands and the two axes. The chart
 * is attached to a RunEngine built over test ports. The series fill as points are loaded, as the
 * engine ticks, or through addReplayed. Times are plotted in days.
 */
#include "control/RunChartData.h"
#include "control/RunEngineTestAccess.h"
#include "support/FakeRunPorts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::control;

TEST(RunChartData, TimeWindows) {
    struct Case {
        TimeWindow w;
        double m, min, max;
    };
    // Times are in days. Complete runs from 0 to the time plus a fifteenth. A Current window is
    // centred on the time: 6 h is 0.25 d, so around 0.3 it gives 0.175 to 0.425. While the time is
    // under half the window, it falls back to 0 up to the time plus a fifteenth. A Past window
    // ends a fifteenth of its width past the time: 1 h is 0.0417 d, so before 0.1 it starts at
    // 0.0583. While the time is shorter than the window, it uses the Complete range (0.75 < 1 d
    // gives 0 to 0.8).
    const Case cases[] = {
        {TimeWindow::Complete, 0.3, 0, 0.32},
        {TimeWindow::Current6Hours, 0.3, 0.175, 0.425},
        {TimeWindow::Current6Hours, 0.1, 0, 0.1 + 0.1 / 15},
        {TimeWindow::Current12Hours, 0.3, 0.05, 0.55},
        {TimeWindow::Current24Hours, 0.6, 0.1, 1.1},
        {TimeWindow::Current24Hours, 0.4, 0, 0.4 + 0.4 / 15},
        {TimeWindow::PastOneHour, 0.1, 0.0583, 0.1 + 0.0417 / 15},
        {TimeWindow::PastOneHour, 0.03, 0, 0.032},
        {TimeWindow::Past12Hours, 0.75, 0.25, 0.75 + 0.5 / 15},
        {TimeWindow::Past24Hours, 0.75, 0, 0.8},
    };
    for (const Case& c : cases) {
        const AxisRange r = TimeWindowRange(c.w, c.m);
        EXPECT_NEAR(r.min, c.min, 1e-9) << static_cast<int>(c.w) << " " << c.m;
        EXPECT_NEAR(r.max, c.max, 1e-9) << static_cast<int>(c.w) << " " << c.m;
    }
}

namespace {

struct ChartFixture : ::testing::Test {
    test::TempDir dir;
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    test::FakeChamber chamber;
    test::RecordingScreen screen;
    test::StrictMessages messages;
    test::RecordingNotices notices;
    test::RecordingTickets tickets;
    RunEngine engine{RunEngine::Ports{clock, chamber, screen, messages, notices, tickets,
                                      realFileSystem(), dir.path()},
                     EngineSettings{}};
    RunChartData chart{engine};

    void SetUp() override { engine.setChart(&chart); }
    // Builds a plan point from a pressure, whether its segment is drawn curved, its gas, and
    // whether it is a profile point that gets a mark.
    static RunPoint pt(double p, bool curve = false, bool oxygen = true, bool profile = true) {
        RunPoint r;
        r.Pressure = p;
        r.Curve = curve;
        r.Oxygen = oxygen;
        r.IsProfilePoint = profile;
        return r;
    }
};

double sec(double s) {
    // Converts seconds to days, the chart's time unit.
    return s / 86400.0;
}

} // namespace

TEST_F(ChartFixture, CurvesAreSampledEveryTenSecondsAndOutagesDrawBars) {
    RunPointList l;
    l.clear(0);
    l.appendSegment(35, pt(10, true));               // curved: samples at 10, 20, 30 s
    l.appendSegment(60, pt(10, false, true, false)); // not a profile point: no mark
    l.appendSegment(0, pt(0, true, true, false));    // a drop of no duration: an outage bar
    l.appendSegment(120, pt(0));
    engine.LoadPoints(l, "Chart");
    const auto& p = chart.profile();
    // The start, three samples of the curve and the ends of the four segments.
    ASSERT_EQ(p.size(), 1u + 3 + 1 + 1 + 1 + 1);
    EXPECT_EQ(p[0], (ChartXY{0, 0}));
    EXPECT_DOUBLE_EQ(p[1].days, sec(10));
    EXPECT_GT(p[1].pressure, 0);
    EXPECT_LT(p[3].pressure, 10);
    EXPECT_DOUBLE_EQ(p[4].days, sec(35));
    EXPECT_EQ(chart.marks().size(), 3u); // start, 35 s and the end
    ASSERT_EQ(chart.powerBars().size(), 3u);
    // The zero-length drop at 35 + 60 = 95 s draws a bar up to the top of the pressure scale.
    EXPECT_DOUBLE_EQ(chart.powerBars()[1].days, sec(95));
    EXPECT_DOUBLE_EQ(chart.powerBars()[1].pressure, engine.PressureScaleMax());
    // Time axis to the total plus a fifteenth; pressure axis at least the unit's chart range.
    EXPECT_DOUBLE_EQ(chart.timeAxis().max, sec(215) + sec(215) / 15);
    EXPECT_GE(chart.pressureAxis().max, 10);
}

TEST_F(ChartFixture, SamplesAtTheIntervalAndColoursByGas) {
    RunPointList l;
    l.clear(0);
    l.appendSegment(3000, pt(10, false, false));
    l.appendSegment(3000, pt(0));
    engine.LoadPoints(l, "Chart");
    ASSERT_TRUE(engine.OpenRunFiles(false));
    engine.Start(RunStart{});
    EXPECT_EQ(chart.sampleIntervalSeconds(), 10); // 6000 s / 600
    for (int i = 0; i < 30; ++i) {
        clock.advanceMs(1000);
        engine.RunTick();
    }
    EXPECT_EQ(chart.measured().size(), 4u); // the start and three samples
    // Switching the engine's gas to oxygen mid-run starts a new band at the point where the air
    // band ends, so the line stays joined.
    testState(engine).GasOxygen = true;
    clock.advanceMs(1000);
    engine.RunTick();
    ASSERT_EQ(chart.gasBands().size(), 2u);
    EXPECT_FALSE(chart.gasBands()[0].oxygen);
    EXPECT_EQ(chart.gasBands()[0].points.back(), chart.gasBands()[1].points.front());
}

TEST_F(ChartFixture, ReplayedSamplesKeepTheirGasAndOutagesDropToTheBottom) {
    RunPointList l;
    l.clear(0);
    l.appendSegment(600, pt(10));
    engine.LoadPoints(l, "Chart");
    // The third sample, whose last argument is 0, is drawn at the bottom of the pressure scale.
    chart.addReplayed(5, 1, 1);
    chart.addReplayed(10, 2, 2);
    chart.addReplayed(190, 9, 0);
    ASSERT_EQ(chart.measured().size(), 3u);
    EXPECT_DOUBLE_EQ(chart.measured()[2].pressure, engine.PressureScaleMin());
    ASSERT_EQ(chart.gasBands().size(), 2u);
    EXPECT_TRUE(chart.gasBands()[0].oxygen);
    EXPECT_FALSE(chart.gasBands()[1].oxygen);
}
