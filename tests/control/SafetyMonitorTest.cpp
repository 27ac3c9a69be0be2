/*
 * Drives a SafetyMonitor second by second against a real RunEngine, a fake chamber and recording
 * notice, screen and ticket ports, then checks the alarms, notices, chamber outputs and run-log
 * codes it leaves. MonitorFixture wires the engine and monitor to each other, loads a profile and
 * starts run 7. tick() advances the manual clock one second before each RunTick, so every tick
 * count below is a count of seconds. Log codes are read back by parsing Alarms.txt and PTGV.txt in
 * a temporary folder. A second fixture swaps the engine for FakeRun, which records each request
 * the monitor makes, so end-hold, late air-break and door-answer rules can be checked call by
 * call.
 */
#include "control/SafetyMonitor.h"
#include "control/RunEngineTestAccess.h"
#include "control/RunImport.h"
#include "control/TreatmentOptionsChoice.h"
#include "support/FakeRunPorts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvel;
using namespace quorvel::control;

namespace {

// Builds a point at the given pressure with a fixed flow of 100, always marked as a profile point;
// that lets a later test spot a point the engine inserted itself, because such a point has
// IsProfilePoint false.
RunPoint pt(double pressure, bool oxygen = true) {
    RunPoint p;
    p.Pressure = pressure;
    p.FlowRate = 100;
    p.Oxygen = oxygen;
    p.IsProfilePoint = true;
    return p;
}

// Stands in for the monitor's safety screen and keeps only the last oxygen text and alarm volume;
// a stopped alarm reads as volume 0.
struct RecordingSafetyScreen final : SafetyScreen {
    std::string oxygen;
    int volume = 0;
    void setOxygenText(const std::string& t) override { oxygen = t; }
    void playAlarmSound(int v) override { volume = v; }
    void stopAlarmSound() override { volume = 0; }
};

// Owns every port the engine and monitor are built on, as fixture members, so they outlive the
// engine and monitor created in start().
struct MonitorFixture : ::testing::Test {
    test::TempDir dir;
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    test::FakeChamber chamber;
    test::RecordingScreen screen;
    test::StrictMessages messages;
    test::RecordingNotices notices;
    test::RecordingTickets tickets;
    RecordingSafetyScreen safetyScreen;
    EngineSettings settings;
    SafetySettings safety;
    std::unique_ptr<RunEngine> engine;
    std::unique_ptr<SafetyMonitor> monitor;
    // Counts calls of the shutdown callback handed to the monitor; the IO-failure test expects
    // exactly one after a ComputerShutdown answer.
    int shutdowns = 0;

    // Holds at 10 psi: oxygen, air, oxygen (a minute each), then down to the surface.
    RunPointList airBreakProfile(int hold = 60) {
        // Starting the list at 10 psi means the run begins at hold pressure: point 1 ends the
        // first oxygen minute at 60 s, point 2 the air minute at 120 s, point 3 the second oxygen
        // minute at 180 s, and point 4 is the 300 s descent.
        RunPointList l;
        l.clear(10);
        l.appendSegment(hold, pt(10, true));
        l.appendSegment(hold, pt(10, false));
        l.appendSegment(hold, pt(10, true));
        l.appendSegment(300, pt(0, false));
        return l;
    }
    RunPointList upHoldDown() {
        RunPointList l;
        // From the surface: 300 s up to 10 psi (point 1), a 600 s hold (point 2), 300 s down
        // (point 3); the deviation tests put the run straight into points 2 and 3.
        l.clear(0);
        l.appendSegment(300, pt(10));
        l.appendSegment(600, pt(10));
        l.appendSegment(300, pt(0));
        return l;
    }
    void start(const RunPointList& points, double psi = 0) {
        // The engine's emergency deviation limit is copied from the table entry the monitor
        // checks, so both agree on when a deviation is an emergency; tests must set
        // safety.limits[0] before calling start().
        settings.DeviationEmergencyLimit = safety.limits[0].emergency;
        engine =
            std::make_unique<RunEngine>(RunEngine::Ports{clock, chamber, screen, messages, notices,
                                                         tickets, realFileSystem(), dir.path()},
                                        settings);
        monitor = std::make_unique<SafetyMonitor>(
            SafetyMonitor::Ports{clock, *engine, chamber, screen, notices, safetyScreen,
                                 [this] { ++shutdowns; }},
            safety);
        // Links the engine to the monitor; the tests only see the monitor's effects through
        // engine->RunTick, so this link must exist before the first tick.
        engine->setMonitor(monitor.get());
        engine->LoadPoints(points, "Test");
        engine->setAmbientReferencePsi(0.5);
        // An ASSERT in a void helper only returns from start(); the test is marked failed, but its
        // caller carries on after it.
        ASSERT_TRUE(engine->OpenRunFiles(false));
        // The chamber reading is set after the files open and before Start, so the run begins at
        // this pressure; airBreakProfile runs pass 10 so they start at hold pressure.
        chamber.psi = psi;
        RunStart s;
        s.head.runNumber = 7;
        engine->Start(s);
    }
    void tick(int n = 1) {
        // Each pass advances the clock by exactly 1000 ms before the tick, so n ticks are n
        // seconds of run time.
        for (int i = 0; i < n; ++i) {
            clock.advanceMs(1000);
            engine->RunTick();
        }
    }
    std::vector<std::string> codes(const char* file) {
        // Collects the text of every record in the named run-log file, in file order; countCode
        // then counts exact matches, so a code logged twice counts 2 and a mere prefix of a code
        // counts 0.
        std::vector<std::string> out;
        for (const auto& r : ParseRunRecords(dir.read(file)))
            out.push_back(r.text);
        return out;
    }
    int countCode(const char* file, const std::string& code) {
        const auto c = codes(file);
        return static_cast<int>(std::count(c.begin(), c.end(), code));
    }
};

} // namespace

TEST_F(MonitorFixture, DeviationAtTheLimitIsNoAlarmAboveItGoesManualAndComesBackAfterTenSeconds) {
    // Entry 0 is the pressure deviation; the first value of the pair acts as the warning limit and
    // the second as the emergency limit, as the 1.5 psi boundary below shows.
    safety.limits[0] = {1.0, 1.5};
    start(upHoldDown(), 0);
    auto& st = testState(*engine);
    // Into the hold at 10 psi.
    st.CurrentPoint = 2;
    st.Kind = SegmentKind::Hold;
    st.Setpoint = 10;
    chamber.psi = 8.5; // exactly the emergency limit below the setpoint
    tick();
    // 10 - 8.5 = 1.5 meets the emergency limit without going past it, so the alarm stays a
    // Warning: LOWP is logged, no manual mode is taken and no notice appears.
    EXPECT_EQ(monitor->alarmState(SafetyAlarm::PressureDeviation), AlarmState::Warning);
    EXPECT_EQ(countCode("Alarms.txt", "LOWP"), 1);
    EXPECT_FALSE(engine->state().ManualMode);
    EXPECT_EQ(notices.count(Notice::Deviation), 0);

    // 10 - 8.49 = 1.51 is past 1.5, so this tick raises the Emergency, takes control away into
    // ManualMode and switches DO_Apc on, logging DEVTN once.
    chamber.psi = 8.49;
    tick();
    EXPECT_EQ(monitor->alarmState(SafetyAlarm::PressureDeviation), AlarmState::Emergency);
    EXPECT_TRUE(engine->state().ManualMode);
    EXPECT_TRUE(chamber.signals[control::Signal::DO_Apc]);
    EXPECT_EQ(countCode("Alarms.txt", "DEVTN"), 1);
    // Three seconds later the Deviation notice has been shown once.
    tick(3);
    EXPECT_EQ(notices.count(Notice::Deviation), 1);

    // Answering acknowledges the emergency without clearing it: DO_Apc goes off, and for nine more
    // seconds no new notice appears.
    monitor->Answer(Notice::Deviation);
    EXPECT_EQ(monitor->alarmState(SafetyAlarm::PressureDeviation), AlarmState::EmergencyAck);
    tick(9);
    EXPECT_EQ(notices.count(Notice::Deviation), 1);
    EXPECT_FALSE(chamber.signals[control::Signal::DO_Apc]);
    // On the tenth second after the answer the deviation is still there, so the notice returns and
    // DO_Apc comes on again; DEVTN stays at one record, because the re-raise is not logged as a
    // new emergency.
    tick();
    EXPECT_EQ(notices.count(Notice::Deviation), 2);
    EXPECT_TRUE(chamber.signals[control::Signal::DO_Apc]);
    EXPECT_EQ(countCode("Alarms.txt", "DEVTN"), 1);
}

TEST_F(MonitorFixture, NearTheSurfaceOnTheWayDownARaisedDeviationIsCleared) {
    safety.limits[0] = {1.0, 1.5};
    start(upHoldDown(), 0);
    auto& st = testState(*engine);
    st.CurrentPoint = 3;
    st.Kind = SegmentKind::Decompression;
    st.SegmentElapsedMs = 280 * 1000; // setpoint about 0.7 psi
    // Point 3 falls from 10 psi to 0 over 300 s, so at 280 s the setpoint is 10 x 20/300 ≈ 0.67
    // psi. A 2 psi chamber sits about 1.33 psi above that, past the 1.0 warning limit, yet on this
    // descent near the surface the preset warning is cleared to Normal and POK is logged.
    monitor->setAlarmState(SafetyAlarm::PressureDeviation, AlarmState::Warning);
    chamber.psi = 2;
    tick();
    EXPECT_EQ(monitor->alarmState(SafetyAlarm::PressureDeviation), AlarmState::Normal);
    EXPECT_EQ(countCode("PTGV.txt", "POK"), 1);
    EXPECT_EQ(countCode("Alarms.txt", "DEVTN"), 0);
}

TEST_F(MonitorFixture, DoorOpenedNearTheSurfaceEndsTheTreatmentWithOneAlarm) {
    start(upHoldDown(), 0);
    chamber.psi = 0.1;
    tick(2);
    // Raising DI_DoorLocked is what trips the door alarm in these tests; at 0.1 psi it is handled
    // as a door opened without pressure.
    chamber.signals[control::Signal::DI_DoorLocked] = true;
    tick(5);
    // Five seconds with the door open log DRULD once, show the unpressurized notice and start END
    // Rx, which is logged as ENDRx once.
    EXPECT_EQ(countCode("Alarms.txt", "DRULD"), 1);
    EXPECT_TRUE(notices.isVisible(Notice::DoorOpenUnpressurized));
    EXPECT_TRUE(engine->state().EndRxActive);
    EXPECT_EQ(countCode("PTGV.txt", "ENDRx"), 1);
    monitor->Answer(Notice::DoorOpenUnpressurized);
    // After the answer the door alarm counts as handled, and five more seconds with the door open
    // add no second DRULD.
    tick(5);
    EXPECT_EQ(countCode("Alarms.txt", "DRULD"), 1);
    EXPECT_TRUE(monitor->doorAlarmHandled());
}

TEST_F(MonitorFixture, DoorOpenedWhileStoppedStillEndsTheTreatment) {
    start(upHoldDown(), 0);
    chamber.psi = 0.2;
    tick(2);
    ASSERT_TRUE(engine->RequestStop());
    tick();
    chamber.signals[control::Signal::DI_DoorLocked] = true;
    tick(2);
    // Even after a stop request, the open door starts END Rx and sets the request back to Running.
    EXPECT_TRUE(engine->state().EndRxActive);
    EXPECT_EQ(engine->state().Request, ControlRequest::Running);
    EXPECT_EQ(countCode("Alarms.txt", "DRULD"), 1);
}

TEST_F(MonitorFixture, DoorOpenedUnderPressureAsksAndContinues) {
    start(upHoldDown(), 0);
    chamber.psi = 5;
    chamber.signals[control::Signal::DI_DoorLocked] = true;
    // At 5 psi the same input shows the pressurized notice instead and waits for the operator's
    // choice; Continue keeps the treatment going with DRULD logged once and no END Rx.
    tick();
    EXPECT_TRUE(notices.isVisible(Notice::DoorOpenPressurized));
    EXPECT_TRUE(monitor->doorAlarmPending());
    monitor->Answer(Notice::DoorOpenPressurized, NoticeAnswer::Continue);
    tick(3);
    EXPECT_FALSE(engine->state().EndRxActive);
    EXPECT_EQ(countCode("Alarms.txt", "DRULD"), 1);
}

TEST_F(MonitorFixture, WithoutAStartWarningTheAirBreakBeginsAtTheBoundary) {
    // With both countdowns at 0, nothing is shown ahead of either boundary.
    safety.StartAirBreakWarning = 0;
    safety.EndAirBreakWarning = 0;
    start(airBreakProfile(), 10);
    chamber.psi = 10;
    const std::int64_t total = engine->points().totalSeconds();
    // At 59 s, point 1 (the first oxygen minute) is still running, so there is no ONAB yet.
    tick(59);
    EXPECT_EQ(countCode("PTGV.txt", "ONAB"), 0);
    // At 60 s the run moves to point 2 and the air break starts right at the boundary: ONAB is
    // written, the gas leaves oxygen, and no countdown notice is shown.
    tick();
    EXPECT_EQ(engine->state().CurrentPoint, 2);
    EXPECT_EQ(countCode("PTGV.txt", "ONAB"), 1);
    EXPECT_FALSE(engine->state().GasOxygen);
    EXPECT_EQ(notices.count(Notice::AirBreakStartCountdown), 0);
    // At 120 s the air minute ends, OFFAB is written and oxygen is back, and the plan keeps its
    // total length.
    tick(60);
    EXPECT_EQ(countCode("PTGV.txt", "OFFAB"), 1);
    EXPECT_TRUE(engine->state().GasOxygen);
    EXPECT_EQ(engine->points().totalSeconds(), total);
}

TEST_F(MonitorFixture, AnEarlyAnswerStartsTheAirBreakEarlyAndKeepsItsLength) {
    start(airBreakProfile(), 10);
    chamber.psi = 10;
    tick(30); // 30 s left: the countdown shows
    ASSERT_TRUE(notices.isVisible(Notice::AirBreakStartCountdown));
    EXPECT_TRUE(monitor->airBreakStartPending());
    tick(2);
    // Two seconds on, the countdown text reads 28, the seconds left until the boundary at 60 s.
    EXPECT_EQ(notices.texts[Notice::AirBreakStartCountdown], "28");
    monitor->Answer(Notice::AirBreakStartCountdown);
    tick();
    EXPECT_EQ(countCode("PTGV.txt", "ONAB"), 1);
    // 28 s of the oxygen hold are left and now breathed on air: the air hold gives them up and
    // the oxygen hold after it gets them back.
    EXPECT_EQ(engine->points().duration(2), 32);
    // 32 + 88 = 120, so the two holds keep their combined length.
    EXPECT_EQ(engine->points().duration(3), 88);
    // The start countdown was shown once in all.
    EXPECT_EQ(notices.count(Notice::AirBreakStartCountdown), 1);
}

TEST_F(MonitorFixture, AnAcknowledgedBreakEndedLateGivesTheOxygenPeriodInFull) {
    safety.EndAirBreakWarning = 30;
    safety.StartAirBreakWarning = 0;
    start(airBreakProfile(), 10);
    chamber.psi = 10;
    // 60 s of oxygen plus 30 s of the air minute leave 30 s of air, which matches
    // EndAirBreakWarning = 30, so the end countdown is up.
    tick(60 + 30);
    ASSERT_TRUE(notices.isVisible(Notice::AirBreakEndCountdown));
    tick(40); // nobody answers: the oxygen hold begins, the countdown blinks "0"
    // At 130 s the run is already on point 3, the second oxygen minute, but the break has not
    // ended: the unanswered end toggles the buzzer every second and writes no OFFAB.
    EXPECT_EQ(engine->state().CurrentPoint, 3);
    const bool buzzer = chamber.signals[control::Signal::DO_AlarmBuzzer];
    tick();
    EXPECT_NE(chamber.signals[control::Signal::DO_AlarmBuzzer], buzzer); // the pending end sounds
    EXPECT_EQ(countCode("PTGV.txt", "OFFAB"), 0);
    monitor->Answer(Notice::AirBreakEndCountdown);
    tick();
    // Only the answer ends the break and writes OFFAB.
    EXPECT_EQ(countCode("PTGV.txt", "OFFAB"), 1);
    // The hold was cut where the break ended; the oxygen period starts in full from there.
    const int k = engine->state().CurrentPoint;
    // Point 3 is cut to the 11 s already run past its start. A new point 4 that is not from the
    // profile carries the full 60 s oxygen period.
    EXPECT_EQ(k, 4);
    EXPECT_FALSE(engine->points().at(4).IsProfilePoint);
    EXPECT_EQ(engine->points().duration(4), 60);
    EXPECT_EQ(engine->points().duration(3), 11);
}

TEST_F(MonitorFixture, DecompressionCountdownAndItsLamp) {
    safety.StartAirBreakWarning = safety.EndAirBreakWarning = 0;
    safety.DecompressionWarning = 20;
    start(airBreakProfile(), 10);
    chamber.psi = 10;
    // 120 s of holds plus 40 s of the last oxygen minute leave 20 s until the descent at 180 s,
    // which matches DecompressionWarning = 20.
    tick(120 + 40);
    EXPECT_TRUE(notices.isVisible(Notice::DecompressionCountdown));
    EXPECT_TRUE(monitor->decompressionWarningActive());
    const bool eoc = chamber.signals[control::Signal::DO_EOC];
    tick();
    EXPECT_NE(chamber.signals[control::Signal::DO_EOC], eoc); // the end-of-cycle lamp blinks
    // The answer ends the warning; the notice was shown once.
    monitor->Answer(Notice::DecompressionCountdown);
    tick();
    EXPECT_FALSE(monitor->decompressionWarningActive());
    EXPECT_EQ(notices.count(Notice::DecompressionCountdown), 1);
}

TEST_F(MonitorFixture, StopForFiveMinutesWarnsOnce) {
    start(upHoldDown(), 0);
    tick(5);
    ASSERT_TRUE(engine->RequestStop());
    // 300 s in stop mode is not yet too long. The notice comes on the 301st second and is not
    // repeated over the following 30 s.
    tick(300);
    EXPECT_EQ(notices.count(Notice::StopModeTooLong), 0);
    tick(1);
    EXPECT_EQ(notices.count(Notice::StopModeTooLong), 1);
    tick(30);
    EXPECT_EQ(notices.count(Notice::StopModeTooLong), 1);
}

TEST_F(MonitorFixture, PatientRequestDcFaultAndIoFailure) {
    safety.UseDCOKInput = true;
    start(upHoldDown(), 0);
    // Pulling DI_PatReq low is a patient request. Within three seconds it shows one notice and
    // logs PTREQ, and the buzzer then toggles every second.
    chamber.signals[control::Signal::DI_PatReq] = false;
    tick(3);
    EXPECT_EQ(notices.count(Notice::PatientRequest), 1);
    EXPECT_EQ(countCode("PTGV.txt", "PTREQ"), 1);
    const bool buzzer = chamber.signals[control::Signal::DO_AlarmBuzzer];
    tick();
    EXPECT_NE(chamber.signals[control::Signal::DO_AlarmBuzzer], buzzer);
    // The input is raised again before the answer, which re-arms the request for the next press.
    chamber.signals[control::Signal::DI_PatReq] = true;
    monitor->Answer(Notice::PatientRequest);
    EXPECT_TRUE(monitor->patientRequestArmed());

    // With UseDCOKInput on, DI_DCOK low gives a DCWarning. DCFLT is logged once by three seconds
    // after the answer, and a recovery followed by a fresh drop logs it again.
    chamber.signals[control::Signal::DI_DCOK] = false;
    tick(3);
    EXPECT_EQ(notices.count(Notice::DCWarning), 1);
    monitor->Answer(Notice::DCWarning);
    tick(3);
    EXPECT_EQ(countCode("PTGV.txt", "DCFLT"), 1);
    chamber.signals[control::Signal::DI_DCOK] = true;
    tick();
    chamber.signals[control::Signal::DI_DCOK] = false;
    tick();
    EXPECT_EQ(countCode("PTGV.txt", "DCFLT"), 2);
    monitor->Answer(Notice::DCWarning);

    // A request during a board failure brings up the failure instead.
    chamber.ok = false;
    chamber.signals[control::Signal::DI_PatReq] = false;
    tick();
    EXPECT_TRUE(notices.isVisible(Notice::IOFailure));
    EXPECT_FALSE(notices.isVisible(Notice::PatientRequest));
    EXPECT_EQ(safetyScreen.volume, 65535);
    // The same tick took control away: no controller acts on the failed board's readings.
    EXPECT_TRUE(engine->state().ManualMode);
    EXPECT_EQ(chamber.comp, 0);
    EXPECT_EQ(chamber.vent, 0);
    // DO_Electric is switched on by hand just before the shutdown answer, so the loop below shows
    // the shutdown itself turning it off.
    chamber.signals[control::Signal::DO_Electric] = true;
    monitor->Answer(Notice::IOFailure, NoticeAnswer::ComputerShutdown);
    EXPECT_EQ(shutdowns, 1);
    using control::Signal;
    // The ComputerShutdown answer called the shutdown callback once; every listed output must now
    // be off, with the compressor at 0 and the watchdog stopped.
    for (const Signal out : {Signal::DO_Apc, Signal::DO_EOC, Signal::DO_AlarmBuzzer,
                             Signal::DO_WatchDog, Signal::DO_Electric, Signal::DO_ShutDown})
        EXPECT_FALSE(chamber.signals[out]) << control::signalName(out);
    EXPECT_EQ(chamber.comp, 0);
    EXPECT_FALSE(chamber.watchdog);
}

TEST_F(MonitorFixture, OxygenChecksAndDisplay) {
    safety.UseOxygenAI = true;
    // Only the emergency side of each oxygen limit is set; kUnsetAlarmLimit leaves the warning
    // side unset.
    safety.limits[static_cast<int>(SafetyAlarm::SafeOxygenLowLevel)] = {kUnsetAlarmLimit, 19};
    safety.limits[static_cast<int>(SafetyAlarm::SafeOxygenHighLevel)] = {kUnsetAlarmLimit, 23.5};
    safety.limits[static_cast<int>(SafetyAlarm::SafeOxygenTreatmentLevel)] = {kUnsetAlarmLimit, 90};
    start(airBreakProfile(), 10);
    monitor->setTreatmentOptions(false, true); // air as primary gas: both safe levels count
    chamber.psi = 10;
    // 25 is above the 23.5 high safe level, so within two seconds the oxygen notice is shown and
    // HSO2L is logged once.
    chamber.oxygen = 25;
    tick(2);
    EXPECT_EQ(notices.shown.back().second, oxygenMessage(0));
    EXPECT_EQ(countCode("Alarms.txt", "HSO2L"), 1);
    monitor->Answer(Notice::OxygenLevel);
    tick();
    EXPECT_EQ(monitor->alarmState(SafetyAlarm::SafeOxygenHighLevel), AlarmState::EmergencyAck);
    // With the reading back inside 19 to 23.5, the acknowledged alarm returns to Normal.
    chamber.oxygen = 21;
    tick();
    EXPECT_EQ(monitor->alarmState(SafetyAlarm::SafeOxygenHighLevel), AlarmState::Normal);

    // The display clamps 101 to 100.0 and pads 7.25 to five characters with one decimal.
    chamber.oxygen = 101;
    monitor->tmr_OxygenDisplayTimer();
    EXPECT_EQ(safetyScreen.oxygen, "100.0");
    chamber.oxygen = 7.25;
    monitor->tmr_OxygenDisplayTimer();
    EXPECT_EQ(safetyScreen.oxygen, "  7.2");
}

TEST_F(MonitorFixture, EndRxButtonByMode) {
    start(upHoldDown(), 0);
    tick(2);
    ASSERT_TRUE(engine->RequestStop());
    tick();
    // DI_EndTreatment low is a press. In stop mode a press only offers AbortStopMode and does not
    // start END Rx.
    chamber.signals[control::Signal::DI_EndTreatment] = false;
    monitor->EndRxInputCheck();
    EXPECT_TRUE(notices.isVisible(Notice::AbortStopMode));
    EXPECT_FALSE(engine->state().EndRxActive);
    chamber.signals[control::Signal::DI_EndTreatment] = true;
    ASSERT_TRUE(engine->RequestResume());
    tick();
    // Once the run is going again, a fresh press starts END Rx and logs ENDRx once. The button
    // staying low afterwards does nothing more, so only a change from released to pressed counts.
    chamber.signals[control::Signal::DI_EndTreatment] = false;
    monitor->EndRxInputCheck();
    tick();
    EXPECT_TRUE(engine->state().EndRxActive);
    EXPECT_EQ(countCode("PTGV.txt", "ENDRx"), 1);
    monitor->EndRxInputCheck(); // the button still held: nothing more
    tick();
    EXPECT_EQ(countCode("PTGV.txt", "ENDRx"), 1);
}

TEST(TreatmentOptionsChoice, ClosesOnceTheChoiceIsComplete) {
    using B = TreatmentOptionsChoice::Button;
    TreatmentOptionsChoice d;
    // Flood alone does not complete the choice: press returns nothing and Flood stays down.
    EXPECT_FALSE(d.press(B::Flood));
    EXPECT_TRUE(d.isDown(B::Flood));
    // O2 with Flood down completes it: oxygen is the primary gas, maskMethod is false, and O2 pops
    // back up.
    const auto oxygen = d.press(B::O2);
    ASSERT_TRUE(oxygen);
    EXPECT_TRUE(oxygen->primaryGasOxygen);
    EXPECT_FALSE(oxygen->maskMethod);
    EXPECT_FALSE(d.isDown(B::O2));    // released for the next run
    const auto air = d.press(B::Air); // air needs no method
    ASSERT_TRUE(air);
    EXPECT_FALSE(air->primaryGasOxygen);
}

TEST_F(MonitorFixture, EndRxOnOxygenBeforeAnAirDescentChangesTheGas) {
    safety.StartAirBreakWarning = safety.EndAirBreakWarning = 0;
    start(airBreakProfile(), 10);
    chamber.psi = 10;
    // Five seconds into the first oxygen minute, with the descent planned on air, END Rx first
    // shows the gas-change notice and switches oxygen off.
    tick(5);
    ASSERT_TRUE(engine->state().GasOxygen);
    ASSERT_TRUE(engine->TakeEndRx());
    tick();
    EXPECT_EQ(notices.count(Notice::GasChangeStart), 1);
    EXPECT_FALSE(engine->state().GasOxygen);
}

TEST_F(MonitorFixture, TheTreatmentEventNoticeCountsDownAndClosesItself) {
    // With DisplayTreatmentPressureReached on, reaching the hold shows a notice that closes
    // itself.
    settings.DisplayTreatmentPressureReached = true;
    start(upHoldDown(), 0);
    chamber.psi = 10; // the compression reaches its pressure: the hold begins
    tick();
    ASSERT_TRUE(notices.isVisible(Notice::TreatmentEvent));
    EXPECT_EQ(notices.shown.back().second, kTreatmentPressureReached);
    std::vector<bool> buzzer;
    // Over the next nine seconds the notice stays up, and the buzzer is on at least once.
    for (int i = 0; i < 9; ++i) {
        tick();
        buzzer.push_back(chamber.signals[control::Signal::DO_AlarmBuzzer]);
    }
    EXPECT_TRUE(notices.isVisible(Notice::TreatmentEvent));
    EXPECT_NE(std::count(buzzer.begin(), buzzer.end(), true), 0); // it sounds while shown
    // The tenth second after showing closes it, after it counted from 10 down to 1, one value per
    // second.
    tick();
    EXPECT_FALSE(notices.isVisible(Notice::TreatmentEvent));
    EXPECT_EQ(notices.countdowns[Notice::TreatmentEvent],
              (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // Two seconds after closing, the buzzer is off.
    tick(2);
    EXPECT_FALSE(chamber.signals[control::Signal::DO_AlarmBuzzer]);
    // Shown again, it counts from 10 again; OK before the end closes it as well.
    notices.countdowns.clear();
    // Shown straight through the notices port, the same notice is still counted down by the
    // monitor, starting from 10.
    notices.show(Notice::TreatmentEvent, kAirbreakStarted);
    tick(3);
    EXPECT_EQ(notices.countdowns[Notice::TreatmentEvent], (std::vector<int>{10, 9, 8}));
    // An answer after three counts closes the notice at once and stops the count.
    monitor->Answer(Notice::TreatmentEvent);
    tick();
    EXPECT_FALSE(notices.isVisible(Notice::TreatmentEvent));
    EXPECT_EQ(notices.countdowns[Notice::TreatmentEvent].size(), 3u);
}

TEST(NoticeTexts, LinesCarryTheChangingTextTheCountdownAndTheWholeNotice) {
    struct Case {
        Notice notice;
        std::string text;
        int seconds;
        std::vector<std::string> lines;
    } cases[] = {
        {Notice::TreatmentEvent,
         kTreatmentPressureReached,
         7,
         {kTreatmentPressureReached, "7", "SECONDS"}},
        {Notice::TreatmentEvent, kAirbreakEnded, -1, {kAirbreakEnded, "10", "SECONDS"}},
        // The Orvik chamber's instruction after a deviation is the whole notice.
        {Notice::CheckPressure, kOrvikCheckPressureText, -1, {kOrvikCheckPressureText}},
        {Notice::CheckPressure,
         "",
         -1,
         {"Pressure must be in current segment's pressure range!",
          "Restore pressure to correct range with manual control system before reverting to "
          "automatic mode"}},
        {Notice::ValveChanged,
         "",
         -1,
         {"Smart Valve Control is activated.", "Check gas flow from:", "- Air Break Mask",
          "- Cooling Nozzle", "- Manual Pressurization Valve", "- Other possible source of gas.",
          "You will not see this notification again."}},
        {Notice::AirBreakStartCountdown, "25", -1, {"START AIR BREAK IN", "25", "SECONDS"}},
    };
    // Each case compares the whole line list. A TreatmentEvent gives its text, the seconds left
    // (10 when seconds is -1) and SECONDS. CheckPressure with empty text falls back to two fixed
    // lines, and with its chamber-specific text gives only that text. AirBreakStartCountdown puts
    // the given text between fixed lines.
    for (const Case& c : cases)
        EXPECT_EQ(noticeLines(c.notice, c.text, c.seconds), c.lines) << c.text;
}

namespace {

// The run as the monitor sees it, without an engine: what the monitor asks of it is recorded.
struct FakeRun final : MonitoredRun {
    // Plain fields that the tests set directly; the monitor reads them through the overrides
    // below.
    RunState runState;
    EngineSettings engineSettings;
    RunPointList plan;
    bool running = true;
    // Each request the monitor makes is appended here in order, so tests can compare the exact
    // sequence.
    std::vector<std::string> calls;

    const RunState& state() const override { return runState; }
    const EngineSettings& settings() const override { return engineSettings; }
    const RunPointList& points() const override { return plan; }
    bool isRunning() const override { return running; }
    LedState led(RunLed) const override { return LedState::Off; }
    double ambientReferencePsi() const override { return 0.3; }
    void LogEvent(const std::string& code) override { calls.push_back("event " + code); }
    void LogAlarm(const std::string& code) override { calls.push_back("alarm " + code); }
    // The comma operator records the call and then yields true, so every request made of the run
    // succeeds.
    bool TakeEndRx() override { return calls.emplace_back("END Rx"), true; }
    bool TakeEndRxFromDoor() override { return calls.emplace_back("END Rx from door"), true; }
    bool ToManual() override { return calls.emplace_back("manual"), true; }
    void AirBreakStarted(bool early) override {
        calls.push_back(early ? "air break early" : "air break");
    }
    void AirBreakEnded(bool late) override { calls.push_back(late ? "oxygen late" : "oxygen"); }
    void HoldAtProfileEnd(double) override { calls.push_back("end hold"); }
    void EndHoldAcknowledged() override { calls.push_back("end hold acknowledged"); }
};

struct FakeRunFixture : ::testing::Test {
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    test::FakeChamber chamber;
    test::RecordingScreen screen;
    test::RecordingNotices notices;
    RecordingSafetyScreen safetyScreen;
    SafetySettings safety;
    FakeRun run;

    FakeRunFixture() {
        // Oxygen hold, air hold, then down to the surface.
        run.plan.clear(0);
        // Points: 300 s up to 10 psi on oxygen (1), a 60 s oxygen hold (2), a 60 s air hold (3),
        // 300 s down on air (4).
        run.plan.appendSegment(300, pt(10, true));
        run.plan.appendSegment(60, pt(10, true));
        run.plan.appendSegment(60, pt(10, false));
        run.plan.appendSegment(300, pt(0, false));
        run.runState.GasOxygen = true;
    }
    // Each call builds a fresh monitor with no shutdown callback, so every case starts from a new
    // monitor state.
    SafetyMonitor monitor() {
        return SafetyMonitor({clock, run, chamber, screen, notices, safetyScreen, {}}, safety);
    }
};

} // namespace

TEST_F(FakeRunFixture, TheOrvikEndHoldHoldsOnceAndGoesIntoThePlanWhenAcknowledged) {
    run.engineSettings.SystemType = ChamberModel::Orvik;
    SafetyMonitor m = monitor();
    // CurrentPoint equal to PointCount() places the run past its last point.
    run.runState.CurrentPoint = run.plan.PointCount();
    run.runState.ChamberPressurePsi = 2;
    m.endHoldStep(); // not yet near the surface
    EXPECT_TRUE(run.calls.empty());
    // At 1.5 psi the run is near enough to the surface: the first step asks it to hold, and a
    // second step while waiting adds nothing.
    run.runState.ChamberPressurePsi = 1.5;
    m.endHoldStep();
    m.endHoldStep(); // waits for the operator
    EXPECT_EQ(run.calls, std::vector<std::string>{"end hold"});
    EXPECT_TRUE(m.endHoldActive());
    // DO_EOC is set so the check below shows the acknowledgement turning it off.
    chamber.signals[control::Signal::DO_EOC] = true;
    m.Answer(Notice::OrvikProfileEnd);
    m.endHoldStep();
    m.endHoldStep(); // once per run
    // After the answer the next step reports the acknowledgement, a further step adds no call, and
    // the end hold counts as done.
    EXPECT_EQ(run.calls, (std::vector<std::string>{"end hold", "end hold acknowledged"}));
    EXPECT_FALSE(chamber.signals[control::Signal::DO_EOC]);
    EXPECT_TRUE(m.endHoldDone());
}

TEST_F(FakeRunFixture, AnAcknowledgedAirBreakIsWrittenOnceOnTheAnswer) {
    safety.AirBreakAcknowledgementRequired = true;
    SafetyMonitor m = monitor();
    // The oxygen hold ends unanswered: the countdown stays at "0" and nothing is written.
    run.runState.CurrentPoint = 2;
    // Reports that the oxygen hold (point 2) has ended into the air hold (point 3) with no answer
    // given.
    m.segmentAdvanced(2, 3);
    run.runState.CurrentPoint = 3;
    m.airBreakStep();
    EXPECT_TRUE(run.calls.empty());
    EXPECT_TRUE(notices.isVisible(Notice::AirBreakStartCountdown));
    // After the answer the first step writes ONAB and reports the break as started but not early,
    // since the run is already on the air hold; the second step adds nothing.
    m.Answer(Notice::AirBreakStartCountdown);
    m.airBreakStep();
    m.airBreakStep();
    // The run is on the air hold already: the break started late.
    EXPECT_EQ(run.calls, (std::vector<std::string>{"event ONAB", "air break"}));
}

TEST_F(FakeRunFixture, OnlyTheDoorAnswersThatEndTheTreatmentTakeEndRx) {
    struct Case {
        Notice notice;
        NoticeAnswer answer;
        bool endRx;
    };
    // Continue on the pressurized notice does not end the treatment, while EndTreatment and the
    // unpressurized Ok each make exactly one request; every answer marks the door alarm handled.
    for (const Case& c : {Case{Notice::DoorOpenPressurized, NoticeAnswer::Continue, false},
                          Case{Notice::DoorOpenPressurized, NoticeAnswer::EndTreatment, true},
                          Case{Notice::DoorOpenUnpressurized, NoticeAnswer::Ok, true}}) {
        // The calls are cleared and a new monitor is built for each case, so no requests carry
        // over from one case to the next.
        run.calls.clear();
        SafetyMonitor m = monitor();
        m.Answer(c.notice, c.answer);
        EXPECT_EQ(run.calls.size(), c.endRx ? 1u : 0u);
        EXPECT_TRUE(m.doorAlarmHandled());
    }
}
