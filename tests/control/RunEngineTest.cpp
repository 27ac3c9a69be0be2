/*
 * Drives RunEngine through whole and partial runs over test chamber, screen, message, notice and
 * ticket ports, with the run files written to a temporary directory and read back. Some tests tick
 * the engine through a plan with the chamber's physics on. Others set its state directly through
 * testState and call one step, such as AutomaticTick or a button handler. Plans are built from
 * RunPointList segments. Events, samples and notes are checked as parsed records of PTGV.txt,
 * rundata.txt and Notes.txt.
 */
#include "control/RunEngine.h"
#include "common/Units.h"
#include "control/RunEngineTestAccess.h"
#include "control/RunImport.h"
#include "control/RunText.h"
#include "profiles/SegmentMath.h"
#include "support/FakeRunPorts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quorvel;
using namespace quorvel::control;

namespace {

// Plan point with a flow of 100 and the given pressure, print interval and gas, always a profile
// point.
RunPoint pt(double pressure, int printInterval = 0, bool oxygen = true) {
    RunPoint p;
    p.Pressure = pressure;
    p.FlowRate = 100;
    p.Oxygen = oxygen;
    p.IsProfilePoint = true;
    p.PrintInterval = printInterval;
    return p;
}

struct EngineFixture : ::testing::Test {
    test::TempDir dir;
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    test::FakeChamber chamber;
    test::RecordingScreen screen;
    test::StrictMessages messages;
    test::RecordingNotices notices;
    test::RecordingTickets tickets;
    EngineSettings settings;
    std::unique_ptr<RunEngine> engine;

    // Rebuilds the engine from the current settings; a test that changes settings calls make again
    // to apply them.
    void make() {
        engine =
            std::make_unique<RunEngine>(RunEngine::Ports{clock, chamber, screen, messages, notices,
                                                         tickets, realFileSystem(), dir.path()},
                                        settings);
    }
    // Up to 10 psi in 5 min, hold 10 min, down in 5 min (psi).
    void load(RunPointList points = {}) {
        // An engine is made only when none exists, so one built by make with other settings is
        // kept.
        if (!engine)
            make();
        // An empty list means the default plan: 0 to 10 psi in 300 s (2 psi/min), 600 s at 10 psi,
        // then back to 0 in 300 s.
        if (points.PointCount() == 0) {
            points.clear(0);
            points.appendSegment(300, pt(10));
            points.appendSegment(600, pt(10));
            points.appendSegment(300, pt(0));
        }
        engine->LoadPoints(points, "Test");
        // The surface reference is set half a psi above the chamber's present reading.
        engine->setAmbientReferencePsi(chamber.psi + 0.5);
        // The run files must open before Start, so a failure here stops the test.
        ASSERT_TRUE(engine->OpenRunFiles(false));
    }
    void start() {
        RunStart s;
        s.head.runNumber = 57;
        s.head.profileName = "Test";
        engine->Start(s);
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // Clock first, then the chamber, then the engine, so each RunTick sees one more second
            // and the pressure that second produced.
            clock.advanceMs(1000);
            chamber.step(1.0);
            engine->RunTick();
        }
    }
    std::vector<RunRecord> records(const char* file) { return ParseRunRecords(dir.read(file)); }
};

} // namespace

// What the run screen offers at the start and as each kind of segment begins, on the standard
// chamber (automatic/manual offered from the start) and the Orvik chamber (not).
TEST_F(EngineFixture, TheScreenOffersWhatTheStartAndEachSegmentAllow) {
    for (const ChamberModel model : {ChamberModel::Standard, ChamberModel::Orvik}) {
        SCOPED_TRACE(static_cast<int>(model));
        // The screen and chamber are reset for each model, and the engine is rebuilt with the
        // model in its settings.
        screen = {};
        chamber.psi = 0;
        chamber.physics = true;
        settings.SystemType = model;
        make();
        load();
        start();
        EXPECT_FALSE(screen.visible[RunButton::MainMenu]);
        for (RunButton b : {RunButton::Open, RunButton::Editor, RunButton::Run, RunButton::IncTime,
                            RunButton::DecTime, RunButton::IncPres, RunButton::DecPres})
            EXPECT_FALSE(screen.enabled[b]) << static_cast<int>(b);
        for (RunButton b :
             {RunButton::AddNote, RunButton::Hold, RunButton::EndRx, RunButton::FlowRate})
            EXPECT_TRUE(screen.enabled[b]) << static_cast<int>(b);
        EXPECT_EQ(screen.enabled[RunButton::AutoManual], model == ChamberModel::Standard);
        EXPECT_TRUE(screen.visible[RunButton::Hold]);
        EXPECT_FALSE(screen.visible[RunButton::Resume]);
        EXPECT_EQ(screen.captions[RunButton::Resume], "Resume");
        EXPECT_EQ(screen.segmentCaption, "Segment Time - 1");
        EXPECT_EQ(screen.elapsed, TimeText(engine->state().ElapsedMs / 1000));

        // Each wait stops after 900 ticks, more than any single segment lasts, so a stuck run
        // fails instead of looping.
        for (int guard = 0; engine->state().Kind != SegmentKind::Hold && guard < 900; ++guard)
            tick();
        ASSERT_EQ(engine->state().Kind, SegmentKind::Hold);
        // The caption carries the segment number, and a hold shows remaining time instead of
        // segment time.
        EXPECT_EQ(screen.segmentCaption, "Remaining Time - 2");
        for (RunButton b : {RunButton::IncTime, RunButton::DecTime, RunButton::IncPres,
                            RunButton::DecPres, RunButton::FlowRate})
            EXPECT_TRUE(screen.enabled[b]) << static_cast<int>(b);
        EXPECT_FALSE(screen.enabled[RunButton::Hold]);

        for (int guard = 0; engine->state().Kind == SegmentKind::Hold && guard < 900; ++guard)
            tick();
        ASSERT_EQ(engine->state().Kind, SegmentKind::Decompression);
        EXPECT_EQ(screen.segmentCaption, "Segment Time - 3");
        for (RunButton b : {RunButton::IncTime, RunButton::DecTime, RunButton::IncPres,
                            RunButton::DecPres, RunButton::FlowRate})
            EXPECT_FALSE(screen.enabled[b]) << static_cast<int>(b);
        EXPECT_TRUE(screen.enabled[RunButton::Hold]);

        for (int guard = 0; !engine->state().RunComplete && guard < 900; ++guard)
            tick();
        ASSERT_TRUE(engine->state().RunComplete);
        // After completion the caption loses its number and the setpoint shows the bottom of the
        // pressure scale.
        EXPECT_EQ(screen.segmentCaption, "Segment Time");
        EXPECT_EQ(screen.setpoint, FormatPressure(kPsi, engine->PressureScaleMin()));
        engine.reset();
    }
}

TEST_F(EngineFixture, FollowsAProfileToCompletionWithSamplesEveryFiveSeconds) {
    chamber.physics = true;
    load();
    start();
    EXPECT_EQ(engine->state().Kind, SegmentKind::Compression);
    EXPECT_EQ(engine->led(RunLed::Run), LedState::On);
    int guard = 0;
    // At most 3000 one-second ticks, well beyond the 1200 s plan.
    while (!engine->state().RunComplete && guard++ < 3000)
        tick();
    ASSERT_TRUE(engine->state().RunComplete);
    EXPECT_EQ(engine->led(RunLed::Complete), LedState::On);
    EXPECT_EQ(engine->led(RunLed::Run), LedState::Off);
    const auto events = records("PTGV.txt");
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].time, "00:00:00");
    EXPECT_EQ(events[0].text, "COMP");
    std::vector<std::string> codes;
    for (const auto& e : events)
        codes.push_back(e.text);
    // One event as each segment begins, then EOC at the end.
    EXPECT_EQ(codes, (std::vector<std::string>{"COMP", "HOLD", "DECMP", "EOC"}));
    EXPECT_EQ(events.back().value, "0.0      ");
    // Samples come every five seconds and add up to the run time.
    const auto samples = records("rundata.txt");
    ASSERT_GT(samples.size(), 100u);
    std::int64_t total = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Every sample but the last comes 5 s after the one before; the last may be shorter
        // because the run ends.
        if (i + 1 < samples.size()) {
            EXPECT_EQ(samples[i].text, "5");
        }
        total += std::stoll(samples[i].text);
        EXPECT_EQ(samples[i].time, "1");
    }
    // The sample intervals add up to the elapsed seconds, so no second is lost or counted twice.
    EXPECT_EQ(total, engine->state().ElapsedMs / 1000);
    EXPECT_EQ(chamber.comp, 0);
    // At the end the compression valve is shut and the vent is back at its default.
    EXPECT_EQ(chamber.vent, settings.DefaultVent);
    EXPECT_TRUE(tickets.contains("00:00:00 COMP"));
}

TEST_F(EngineFixture, DecompressionFloorAndDeadBand) {
    load();
    start();
    auto& st = testState(*engine);
    // The engine is put straight into the descent at point 3 without ticking, to read the
    // compression valve's floor at each pressure.
    st.Kind = SegmentKind::Decompression;
    st.CurrentPoint = 3;
    // Pressure in psi against the expected compression opening: 4 gives 8, 0.8 gives 0, 21 gives
    // 25 and 10 gives 15.
    for (auto [psi, floor] : {std::pair{4.0, 8.0}, {0.8, 0.0}, {21.0, 25.0}, {10.0, 15.0}}) {
        chamber.psi = psi;
        engine->ReadPressure();
        engine->AutomaticTick();
        EXPECT_EQ(chamber.comp, floor) << psi;
    }
    // Inside the dead band the controller keeps its last result.
    settings.PIDDeadBand = 2;
    engine->setSettings(settings);
    st.Kind = SegmentKind::Hold;
    st.CurrentPoint = 2;
    chamber.psi = 30 * 0.319; // 31.9 % vs setpoint 10 psi = 33.3 %
    // 77 is put on the valve to show that AutomaticTick overwrites it with the controller's
    // unchanged result.
    chamber.comp = 77;
    engine->ReadPressure();
    engine->AutomaticTick();
    EXPECT_EQ(chamber.comp, 0); // the controller was never asked: its result is still 0
}

TEST_F(EngineFixture, SmartValveSwitchesToVentControlAfterTheTimeRequirement) {
    settings.SmartValveEnabled = true;
    settings.CompValveLowLimit = 5;
    settings.TimeRequirement = 30;
    load();
    start();
    auto& st = testState(*engine);
    st.Kind = SegmentKind::Hold;
    st.CurrentPoint = 2;
    chamber.psi = 10.5; // above the hold: the compression controller asks for nothing
    // ReadPressure and AutomaticTick are called directly, with no RunTick, while only the clock
    // moves.
    for (int i = 0; i < 31; ++i) {
        clock.advanceMs(1000);
        engine->ReadPressure();
        engine->AutomaticTick();
    }
    // After 31 s above the hold, past the 30 s TimeRequirement, control switches to the vent and
    // the compression valve stays at its 5 % low limit.
    EXPECT_TRUE(engine->state().SVActive);
    EXPECT_EQ(chamber.comp, 5);
    EXPECT_EQ(screen.captions[RunButton::FlowRate], "SV Active");
    EXPECT_FALSE(screen.enabled[RunButton::FlowRate]);
}

TEST_F(EngineFixture, HoldTimeButtonsAndTheirRecords) {
    load();
    start();
    auto& st = testState(*engine);
    st.Kind = SegmentKind::Hold;
    st.CurrentPoint = 2;
    // Taking a minute off the 45 s left is refused. After +60 s there are 105 s left, and the same
    // decrease is allowed.
    st.SegmentElapsedMs = 555 * 1000; // 45 s left
    EXPECT_FALSE(engine->btn_DecTimeClick());
    EXPECT_TRUE(engine->btn_IncTimeClick());
    EXPECT_EQ(engine->points().duration(2), 660);
    EXPECT_TRUE(engine->btn_DecTimeClick());
    EXPECT_EQ(engine->points().duration(2), 600);
    const auto events = records("PTGV.txt");
    // COMP at the start, then one HOLDT event per accepted change, +1 and -1 minute.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].text, "HOLDT");
    EXPECT_EQ(events[1].value, "1");
    EXPECT_EQ(events[2].value, "-1");
    EXPECT_TRUE(tickets.contains("00:00:00 HOLDT          +1min"));
}

TEST_F(EngineFixture, NoteAfterTheRunCarriesTheImpossibleTime) {
    load();
    start();
    const std::string t = engine->NoteTimeText();
    engine->AddNote(t, "during");
    // After the pre-profile completes, a note's time reads 99:99:99, a time no run reaches.
    engine->ProcessPreProfileComplete();
    engine->AddNote(engine->NoteTimeText(), "after");
    const auto notes = records("Notes.txt");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].time, "00:00:00");
    EXPECT_EQ(notes[1].time, "99:99:99");
    EXPECT_EQ(notes[1].text, "after");
}

TEST_F(EngineFixture, StopAndResumeInsertTheStopIntoThePlan) {
    chamber.physics = true;
    load();
    start();
    tick(60);
    ASSERT_EQ(engine->state().Kind, SegmentKind::Compression);
    // The stop takes effect on the next tick, where the hold LED starts blinking.
    ASSERT_TRUE(engine->RequestStop());
    tick();
    EXPECT_EQ(engine->state().Request, ControlRequest::Stopped);
    EXPECT_EQ(engine->led(RunLed::Hold), LedState::Blinking);
    const double held = chamber.psi;
    tick(60);
    // While stopped, the chamber holds within 0.3 psi for a minute.
    EXPECT_NEAR(chamber.psi, held, 0.3);
    // A second stop is refused while the run is stopped.
    EXPECT_FALSE(engine->RequestStop());
    ASSERT_TRUE(engine->RequestResume());
    const std::int64_t before = engine->points().totalSeconds();
    tick();
    EXPECT_EQ(engine->state().Request, ControlRequest::Running);
    // Resuming puts the stop into the plan: three segments become five, the run goes on at point
    // 3, and point 2 is not a profile point.
    EXPECT_EQ(engine->points().PointCount(), 5);
    EXPECT_EQ(engine->state().CurrentPoint, 3);
    EXPECT_FALSE(engine->points().at(2).IsProfilePoint);
    // The plan grows by at least the 55 s or more spent stopped.
    EXPECT_GE(engine->points().totalSeconds(), before + 55);
    EXPECT_NEAR(engine->points().rate(3), 2.0, 0.05); // the rest keeps 2 psi/min
    std::vector<std::string> codes;
    for (const auto& e : records("PTGV.txt"))
        codes.push_back(e.text);
    EXPECT_EQ(codes, (std::vector<std::string>{"COMP", "STOP", "RSUME"}));
}

TEST_F(EngineFixture, EndRxDescendsAtTheLastSegmentsRate) {
    // ata: 1.0 -> 2.4 in 14 min, hold, 2.4 -> 2.0, 2.0 -> 1.0 in 10 min.
    settings.PressureScale = kAta;
    make();
    RunPointList l;
    l.clear(1.0);
    l.appendSegment(840, pt(2.4));
    l.appendSegment(1200, pt(2.4));
    l.appendSegment(300, pt(2.0));
    l.appendSegment(600, pt(1.0));
    load(l);
    start();
    auto& st = testState(*engine);
    st.Kind = SegmentKind::Hold;
    st.CurrentPoint = 2;
    chamber.psi = ConvertPressure(kAta, kPsi, 2.4);
    // END Rx is taken at 2.4 ata during the hold and takes effect on the next tick.
    ASSERT_TRUE(engine->TakeEndRx());
    tick();
    EXPECT_TRUE(engine->state().EndRxActive);
    EXPECT_EQ(engine->led(RunLed::Abort), LedState::Blinking);
    // The final descent offers nothing to change but a stop.
    EXPECT_EQ(screen.segmentCaption, "Segment Time");
    EXPECT_TRUE(screen.enabled[RunButton::Hold]);
    EXPECT_TRUE(screen.visible[RunButton::Hold]);
    EXPECT_FALSE(screen.visible[RunButton::Resume]);
    for (RunButton b : {RunButton::IncTime, RunButton::DecTime, RunButton::IncPres,
                        RunButton::DecPres, RunButton::FlowRate, RunButton::EndRx})
        EXPECT_FALSE(screen.enabled[b]) << static_cast<int>(b);
    // The final descent is appended as the plan's last point, from 2.4 ata at the last segment's
    // rate of 0.1 ata/min (1.0 ata in 600 s). Descending 1.4 ata therefore takes 840 s.
    const int k = engine->state().CurrentPoint;
    EXPECT_EQ(k, engine->points().PointCount());
    EXPECT_NEAR(engine->points().startPressure(k), 2.4, 1e-9);
    EXPECT_EQ(engine->points().duration(k), 840); // 14 minutes
    // END Rx can be taken only once.
    EXPECT_FALSE(engine->TakeEndRx());
}

TEST_F(EngineFixture, PressureButtonsMoveAHoldOrTheStoppedSetpoint) {
    load();
    start();
    auto& st = testState(*engine);
    st.Kind = SegmentKind::Hold;
    st.CurrentPoint = 2;
    st.SegmentElapsedMs = 100000;
    chamber.psi = 10;
    engine->ReadPressure();
    // 100 s into the 600 s hold at 10 psi, +0.5 psi splits the hold: the run moves to point 4 and
    // holds 10.5 psi for the 500 s left.
    ASSERT_TRUE(engine->btn_IncPresClick());
    EXPECT_EQ(engine->state().CurrentPoint, 4);
    EXPECT_DOUBLE_EQ(engine->state().Setpoint, 10.5);
    EXPECT_DOUBLE_EQ(engine->points().endPressure(4), 10.5);
    EXPECT_EQ(engine->points().duration(4), 500);

    // Stopped in a compression: increasing is refused with the system's message.
    st.Kind = SegmentKind::Compression;
    st.Request = ControlRequest::Stopped;
    messages.expect("Pressure Change|You are not allowed to increase pressure during a descend "
                    "segment!");
    EXPECT_FALSE(engine->btn_IncPresClick());
    EXPECT_TRUE(messages.expected.empty());

    // Stopped in a compression the setpoint may go down, but not below the last profile point;
    // stopped in a decompression it may go up, and decreasing is refused.
    const double floor = 10; // the hold's profile point
    // A step from 10.7 down to 10.2 is allowed; a further step to 9.7 would fall below the 10 psi
    // profile point and is refused.
    st.Setpoint = floor + 0.7;
    ASSERT_TRUE(engine->btn_DecPresClick());
    EXPECT_DOUBLE_EQ(engine->state().Setpoint, floor + 0.2);
    EXPECT_FALSE(engine->btn_DecPresClick()) << "below the last profile point";
    EXPECT_DOUBLE_EQ(engine->state().Setpoint, floor + 0.2);
    // In a stopped decompression the setpoint can rise again by the same 0.5 psi step.
    st.Kind = SegmentKind::Decompression;
    ASSERT_TRUE(engine->btn_IncPresClick());
    EXPECT_DOUBLE_EQ(engine->state().Setpoint, floor + 0.7);
    messages.expect("Pressure Change|You are not allowed to decrease pressure during an ascend "
                    "segment!");
    EXPECT_FALSE(engine->btn_DecPresClick());
    EXPECT_TRUE(messages.expected.empty());
}

TEST_F(EngineFixture, ARunPastADayKeepsCountingAndClockStepsMoveNoPlan) {
    settings.TimeScale = 1; // records show the time of day
    load();
    start();
    // 25 hours pass in a single step, and elapsed time is not wrapped at a day.
    clock.advanceMs(25LL * 3600 * 1000);
    engine->RunTick();
    EXPECT_EQ(engine->state().ElapsedMs, 25LL * 3600 * 1000);
    EXPECT_EQ(screen.elapsed, "25:00:00");
    // A daylight-saving change (forward) and a time server's correction (back) between ticks:
    // each tick counts the second that passed, and the records say what happened to the clock.
    const std::int64_t segmentBefore = engine->state().SegmentElapsedMs;
    clock.stepWallMs(3600 * 1000);
    tick();
    clock.stepWallMs(-10000);
    tick();
    // Each of the two ticks adds exactly 1000 ms, whatever the wall clock jumped by.
    EXPECT_EQ(engine->state().ElapsedMs, 25LL * 3600 * 1000 + 2000);
    EXPECT_EQ(engine->state().SegmentElapsedMs - segmentBefore, 2000);
    const auto notes = records("Notes.txt");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].text, "System clock set forward by 01:00:00");
    EXPECT_EQ(notes[0].time, "12:00:01"); // 10:00 + 25 h + 1 s, then the hour forward
    EXPECT_EQ(notes[1].text, "System clock set back by 00:00:10");
    // Time passing by itself is no clock step.
    tick(30);
    EXPECT_EQ(records("Notes.txt").size(), 2u);
}

TEST_F(EngineFixture, AtEventsFollowThePrintInterval) {
    RunPointList l;
    l.clear(0);
    l.appendSegment(60, pt(10, 20));
    l.appendSegment(600, pt(10));
    l.appendSegment(300, pt(0));
    load(l);
    start();
    tick(45);
    int at = 0;
    for (const auto& e : records("PTGV.txt"))
        at += e.text == "AT";
    EXPECT_EQ(at, 2); // at 20 and 40 s
}

namespace {

// A disk that refuses every append after the run files were opened.
class FullDisk final : public FileSystem {
public:
    // Opens any file but refuses each append, while sync still succeeds.
    struct Refusing final : AppendFile {
        bool append(std::string_view) override { return false; }
        bool sync() override { return true; }
        void close() override {}
    };
    std::unique_ptr<AppendFile> openAppend(const std::string&, bool) override {
        return std::make_unique<Refusing>();
    }
    bool replaceAtomically(const std::string&, std::string_view) override { return true; }
    std::optional<std::string> readAll(const std::string&) const override { return {}; }
    bool exists(const std::string&) const override { return true; }
    bool isDirectory(const std::string&) const override { return true; }
    bool createDirectories(const std::string&) override { return true; }
    bool removeFile(const std::string&) override { return true; }
    bool syncFolder(const std::string&) override { return true; }
    std::vector<std::string> list(const std::string&) const override { return {}; }
};

} // namespace

TEST_F(EngineFixture, AFailingDiskIsReportedOnceAndTheRunGoesOn) {
    FullDisk disk;
    // The engine is built over the refusing disk under /x, so nothing reaches the temporary
    // directory.
    engine = std::make_unique<RunEngine>(
        RunEngine::Ports{clock, chamber, screen, messages, notices, tickets, disk, "/x"}, settings);
    load();
    // One expected message per file. After 20 ticks both must have been shown and the run must
    // still be compressing.
    messages.expect("I/O Error|Unable to write to PTGV.txt");
    messages.expect("I/O Error|Unable to write to rundata.txt");
    start();
    tick(20);
    EXPECT_TRUE(messages.expected.empty());
    EXPECT_TRUE(engine->isRunning());
    EXPECT_GT(chamber.comp, 0);
}

TEST_F(EngineFixture, FlowFollowsTheHoldAndRateChangesSplitTheStoppedSegment) {
    RunPointList l;
    l.clear(0);
    l.appendSegment(300, pt(10));
    l.appendSegment(600, pt(10));
    l.appendSegment(300, pt(10)); // an air break at the same pressure and flow
    l.appendSegment(300, pt(0));
    load(l);
    start();
    auto& st = testState(*engine);
    st.Kind = SegmentKind::Hold;
    st.CurrentPoint = 2;
    // Flow steps stop at their limits: a step up from 400 or down from 90 returns the same value.
    EXPECT_EQ(engine->FlowUp(400), 400);
    EXPECT_EQ(engine->FlowDown(90), 90);
    // One step up from the current 100 gives 110. It reaches points 3 and 4, up to the air break
    // at the same pressure and flow, while the descent keeps its own flow.
    ASSERT_TRUE(engine->ApplyFlowRate(engine->FlowUp(engine->CurrentFlowRate())));
    EXPECT_EQ(engine->points().at(3).FlowRate, 110);
    EXPECT_EQ(engine->points().at(4).FlowRate, 110);
    EXPECT_EQ(engine->points().at(5).FlowRate, 100); // the descent keeps its own

    // Stopped 60 s into the compression (2 psi/min, profile at 2 psi): a slower rest.
    st.Kind = SegmentKind::Compression;
    st.CurrentPoint = 1;
    st.Request = ControlRequest::Stopped;
    st.SegmentElapsedMs = 60000;
    // Stopped 60 s into the compression at 2 psi/min, the chamber is at 2 psi.
    EXPECT_DOUBLE_EQ(engine->CurrentSegmentRate(), 2.0);
    EXPECT_DOUBLE_EQ(engine->RateDown(0.5), 0.5); // not below the lowest rate plus a step
    // The new rate splits the segment where it stopped, and the run goes on at point 2, starting
    // from 2 psi.
    ASSERT_TRUE(engine->ApplyRate(1.0));
    EXPECT_EQ(engine->state().CurrentPoint, 2);
    EXPECT_DOUBLE_EQ(engine->points().startPressure(2), 2.0);
    EXPECT_EQ(engine->points().duration(2), 480); // 8 psi at 1 psi/min
    const auto events = records("PTGV.txt");
    EXPECT_EQ(events.back().text, "CRATE");
    EXPECT_EQ(events.back().value, "1");
    EXPECT_TRUE(tickets.contains("00:00:00 CRATE          1.00"));
}

TEST_F(EngineFixture, OutputStatesDependOnTheBoard) {
    // A real board: idle outputs turn the electric valves and the watchdog off and set the
    // compression valve to 4 % and the vent to 50 %.
    chamber.kind = BoardKind::Real;
    make();
    engine->IdleOutputs();
    EXPECT_FALSE(chamber.signals[control::Signal::DO_Electric]);
    EXPECT_FALSE(chamber.watchdog);
    EXPECT_EQ(chamber.comp, 4);
    EXPECT_EQ(chamber.vent, 50);
    // The compression valve opens to 50 % on the display tick that ends the two minutes.
    for (int i = 0; i < 239; ++i)
        engine->ValveStartCountdownTick(500);
    // 240 ticks of 500 ms make the two minutes: after 239 the valve is unchanged, and the 240th
    // opens it.
    EXPECT_EQ(chamber.comp, 4);
    engine->ValveStartCountdownTick(500);
    EXPECT_EQ(chamber.comp, 50);

    const std::int64_t before = clock.nowMs();
    // PrepareRunOutputs waits 5 s on the clock before switching power on, and leaves the
    // compression valve shut.
    engine->PrepareRunOutputs();
    EXPECT_EQ(clock.nowMs() - before, 5000); // the valves settle before power comes on
    EXPECT_TRUE(chamber.signals[control::Signal::DO_Electric]);
    EXPECT_TRUE(chamber.watchdog);
    EXPECT_EQ(chamber.comp, 0);

    // A simulated board: the electric valves are on at idle, the vent is at DefaultVent and the
    // compression valve is shut.
    chamber.kind = BoardKind::Simulated;
    settings.DefaultVent = 25;
    make();
    engine->IdleOutputs();
    EXPECT_TRUE(chamber.signals[control::Signal::DO_Electric]);
    EXPECT_EQ(chamber.vent, 25);
    EXPECT_EQ(chamber.comp, 0);
}

TEST_F(EngineFixture, IdlePressureCheckOfTheOrvikChamber) {
    settings.SystemType = ChamberModel::Orvik;
    make();
    // On the Orvik chamber, 2.9 psi keeps the check running. At 3.0 psi the check ends with the
    // decompressing message, venting fully with compression shut.
    engine->startIdlePressureCheck();
    chamber.psi = 2.9;
    engine->tmr_CheckIdlePressureTimer();
    EXPECT_TRUE(engine->idlePressureCheckActive());
    chamber.psi = 3.0;
    messages.expect("Idle Pressure|Idle Pressure is not stable - chamber is decompressing!");
    engine->tmr_CheckIdlePressureTimer();
    EXPECT_FALSE(engine->idlePressureCheckActive());
    EXPECT_EQ(chamber.vent, 100);
    EXPECT_EQ(chamber.comp, 0);
}

TEST_F(EngineFixture, ManualControlIsInsertedIntoThePlanAndGivenBackOnlyInRange) {
    settings.DeviationEmergencyLimit = 1.5;
    chamber.physics = true;
    load();
    start();
    tick(30); // 30 s into the compression, about 1 psi
    // Manual control cuts the electric valves and blocks stop requests.
    ASSERT_TRUE(engine->ToManual());
    EXPECT_TRUE(engine->state().ManualMode);
    EXPECT_FALSE(chamber.signals[control::Signal::DO_Electric]);
    EXPECT_FALSE(engine->RequestStop());
    chamber.physics = false;
    chamber.psi = 6; // inside the segment's band (0..10 psi)
    tick(20);
    // Under manual control the compression valve is held at 50 %.
    EXPECT_EQ(chamber.comp, 50);
    chamber.psi = 14; // above the band by more than the emergency limit
    // 14 psi is 4 psi over the band's top of 10, beyond the 1.5 psi emergency limit, so the return
    // to automatic is refused with a CheckPressure notice.
    EXPECT_FALSE(engine->ToAutomatic());
    ASSERT_FALSE(notices.shown.empty());
    EXPECT_EQ(notices.shown.back().first, Notice::CheckPressure);
    EXPECT_TRUE(engine->state().ManualMode);
    chamber.psi = 6;
    ASSERT_TRUE(engine->ToAutomatic());
    EXPECT_FALSE(engine->state().ManualMode);
    EXPECT_TRUE(chamber.signals[control::Signal::DO_Electric]);
    // Manual period: from where manual control began to where the chamber is now.
    const int k = engine->state().CurrentPoint;
    // The 20 s of manual control became point 2, and automatic control resumes at point 3 from the
    // chamber's 6 psi.
    EXPECT_EQ(k, 3);
    EXPECT_EQ(engine->points().duration(2), 20);
    EXPECT_DOUBLE_EQ(engine->points().startPressure(k), 6.0);
    std::vector<std::string> codes;
    for (const auto& e : records("PTGV.txt"))
        codes.push_back(e.text);
    EXPECT_EQ(codes, (std::vector<std::string>{"COMP", "MANU", "AUTO"}));
}

namespace {

// Keeps what each restore-information write said and the run profile on disk at that moment.
struct CapturingInfoWriter final : RunInfoWriter {
    // Called by WriteRunInfo with each RunInfo, so it must be set before the engine writes.
    std::function<void(const RunInfo&)> onWrite;
    void WriteRunInfo(const RunInfo& info) override { onWrite(info); }
};

} // namespace

TEST_F(EngineFixture, ARunThatNeverPassedOpenFinishesAtASurfaceThatReadsHigh) {
    // A restored run is taken up without an Open, so nothing measured the surface; the
    // transducer reads 0.05 psi there.
    chamber.physics = true;
    // The transducer reads 0.05 psi at the surface.
    chamber.offsetPsi = 0.05;
    make();
    // Before any Open, the engine already has a surface reference of its own.
    EXPECT_DOUBLE_EQ(engine->ambientReferencePsi(), 0.293918);
    RunPointList l;
    l.clear(0);
    l.appendSegment(120, pt(5));
    l.appendSegment(120, pt(5));
    l.appendSegment(120, pt(0));
    engine->LoadPoints(l, "Test");
    ASSERT_TRUE(engine->OpenRunFiles(false));
    start();
    // The run must complete within 3000 ticks even though the surface reads above zero.
    for (int i = 0; i < 3000 && !engine->state().RunComplete; ++i)
        tick();
    EXPECT_TRUE(engine->state().RunComplete);
}

TEST_F(EngineFixture, AnIoFailureTakesControlAwayInTheSameTick) {
    chamber.physics = true;
    chamber.offsetPsi = 0.05;
    load();
    start();
    tick(400); // into the hold
    ASSERT_EQ(engine->state().Kind, SegmentKind::Hold);
    ASSERT_GT(chamber.comp + chamber.vent, 0);
    // The board fails, and control must go manual within this one tick.
    chamber.ok = false;
    tick();
    EXPECT_TRUE(engine->state().ManualMode);
    EXPECT_TRUE(screen.down[RunButton::AutoManual]);
    EXPECT_EQ(records("PTGV.txt").back().text, "MANU");
    // Safe state: both valves shut, the electric valves and the watchdog off; it stays so.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(chamber.comp, 0);
        EXPECT_EQ(chamber.vent, 0);
        EXPECT_FALSE(chamber.signals[control::Signal::DO_Electric]);
        EXPECT_FALSE(chamber.watchdog);
        tick();
    }
    EXPECT_FALSE(engine->ToAutomatic()) << "no automatic control on readings of a failed board";
    EXPECT_TRUE(engine->state().ManualMode);
    chamber.ok = true;
    tick();
    // With the board back, the manual outputs return on the next tick and automatic control is
    // allowed again.
    EXPECT_EQ(chamber.comp, 50); // the ordinary manual outputs again
    EXPECT_TRUE(engine->ToAutomatic());
}

TEST_F(EngineFixture, TheSavedPlanAndTheRestoreInformationAlwaysAgree) {
    chamber.physics = true;
    chamber.offsetPsi = 0.05;
    load();
    CapturingInfoWriter writer;
    int checked = 0;
    std::string profileAtEndRx;
    writer.onWrite = [&](const RunInfo& info) {
        if (info.RunNo == 0)
            return; // the run finished: nothing to restore
        ++checked;
        // The file is read at each write, so it must already match the plan whenever the restore
        // information names a segment.
        const std::string onDisk = dir.read("runprofile.txt");
        // Before END Rx, the saved plan must equal the engine's current plan. Once END Rx is
        // active, the file stays as it was saved before it and the segment number is EndRxMark.
        if (!engine->state().EndRxActive) {
            EXPECT_EQ(onDisk, engine->points().toRunProfileText()) << "segment " << info.SegmentNo;
            EXPECT_EQ(info.SegmentNo, engine->state().CurrentPoint);
        } else {
            EXPECT_EQ(onDisk, profileAtEndRx);
            EXPECT_EQ(info.SegmentNo, engine->state().EndRxMark);
        }
    };
    engine->setRunInfoWriter(&writer);
    start();
    tick(400); // into the hold
    ASSERT_EQ(engine->state().Kind, SegmentKind::Hold);
    // Each of the following steps changes the plan in its own way: pressure, time, flow, manual
    // and automatic, stop, rate, resume and END Rx.
    ASSERT_TRUE(engine->btn_IncPresClick()); // the hold moves
    ASSERT_TRUE(engine->btn_IncTimeClick());
    ASSERT_TRUE(engine->ApplyFlowRate(120));
    tick(3);
    ASSERT_TRUE(engine->ToManual());
    tick(7);
    ASSERT_TRUE(engine->ToAutomatic());
    tick(15);
    for (int i = 0; i < 1200 && engine->state().Kind != SegmentKind::Decompression; ++i)
        tick();
    ASSERT_EQ(engine->state().Kind, SegmentKind::Decompression);
    tick(10);
    ASSERT_TRUE(engine->RequestStop());
    tick(6);
    ASSERT_TRUE(engine->ApplyRate(engine->RateDown(engine->CurrentSegmentRate())));
    tick(6); // the stopped ticks keep writing the restore information
    ASSERT_TRUE(engine->RequestResume());
    tick(6);
    // Copied just before END Rx, to compare with the file during the final descent.
    profileAtEndRx = dir.read("runprofile.txt");
    ASSERT_TRUE(engine->TakeEndRx());
    tick(3);
    ASSERT_TRUE(engine->state().EndRxActive);
    // Stopped during the final descent: the restore information still counts in the plan
    // saved before END Rx.
    ASSERT_TRUE(engine->RequestStop());
    tick(6);
    ASSERT_TRUE(engine->RequestResume());
    tick(6);
    // More than 15 writes were checked, so the comparisons actually ran.
    EXPECT_GT(checked, 15);
}

TEST_F(EngineFixture, AFirstHoldStartsAtItsOwnPressureInEveryUnit) {
    struct SetpointLog final : RunMonitor {
        std::vector<double> psi;
        // Keeps each setpoint the engine passes to SafetyTick.
        void SafetyTick(double sp) override { psi.push_back(sp); }
    };
    for (const PressureScale unit : {kPsi, kAta, kBar, kKpa}) {
        settings.PressureScale = unit;
        make();
        SetpointLog log;
        engine->setMonitor(&log);
        // bottom is the unit's surface as the engine reports it; top is 10 psi expressed in the
        // unit.
        const double bottom = engine->PressureScaleMin();
        const double top = ConvertPressure(kPsi, unit, 10);
        RunPointList l;
        l.clear(bottom);
        l.appendSegment(120, pt(bottom)); // a minute's wait at the surface first
        l.appendSegment(300, pt(top));
        l.appendSegment(300, pt(bottom));
        load(l);
        start();
        tick(2);
        // Two ticks give two SafetyTick calls, and in every unit the first setpoint lies within
        // 0.1 of 0.
        ASSERT_EQ(log.psi.size(), 2u);
        // The surface of the unit as it is rounded (1.01 bar), not 0 of an absolute unit.
        EXPECT_NEAR(log.psi[0], 0, 0.1) << "unit " << unit;
        EXPECT_EQ(screen.setpoint, FormatPressure(unit, bottom)) << "unit " << unit;
        // Cleared so the engine holds no pointer to log once log goes out of scope at the end of
        // the pass.
        engine->setMonitor(nullptr);
    }
}

TEST_F(EngineFixture, EndRxFromALastSegmentAtTheBottomKeepsTheLargestRate) {
    // An older profile that ends with a wait at the surface: its last segment has no rate.
    RunPointList l;
    l.clear(0);
    l.appendSegment(300, pt(10));
    l.appendSegment(600, pt(10));
    l.appendSegment(300, pt(0));
    l.appendSegment(120, pt(0));
    load(l);
    start();
    auto& st = testState(*engine);
    st.Kind = SegmentKind::Hold;
    st.CurrentPoint = 2;
    chamber.psi = 10;
    ASSERT_TRUE(engine->TakeEndRx());
    tick();
    const int k = engine->state().CurrentPoint;
    ASSERT_EQ(k, engine->points().PointCount());
    // The last segment has no rate, so the descent from 10 psi uses the unit's largest rate,
    // rounded up to whole seconds.
    const double largest = profiles::profileUnitLimits(kPsi).largestRate;
    EXPECT_EQ(engine->points().duration(k), static_cast<int>(std::ceil(10 / largest * 60)));
    tick();
    EXPECT_LT(chamber.vent, 100) << "no venting at once";
}

TEST_F(EngineFixture, ARateChangeTakesTheRateAsTheDialogShowedIt) {
    // 10 psi in 30 min: the dialog shows 0.33 psi/min, one step up shows 0.53.
    RunPointList l;
    l.clear(0);
    l.appendSegment(1800, pt(10));
    l.appendSegment(600, pt(10));
    l.appendSegment(300, pt(0));
    load(l);
    start();
    auto& st = testState(*engine);
    st.Request = ControlRequest::Stopped;
    st.SegmentElapsedMs = 180000; // at 1 psi
    // One step up from 0.3333 psi/min gives 0.5333, which the dialog shows as 0.53.
    const double shown = engine->RateUp(engine->CurrentSegmentRate());
    ASSERT_NEAR(shown, 0.5333, 1e-3);
    ASSERT_TRUE(engine->ApplyRate(shown));
    EXPECT_EQ(records("PTGV.txt").back().value, "0.53");
    // The remaining 9 psi, from 1 psi up to 10, is planned at 0.53 psi/min: 9 / 0.53 x 60 =
    // 1018.9, so 1019 s.
    EXPECT_EQ(engine->points().duration(2), static_cast<int>(std::lround(9 / 0.53 * 60)));
    // Steps that only add up to the shown rate in binary are no change.
    EXPECT_FALSE(engine->ApplyRate(0.53 + 1e-12));
}
