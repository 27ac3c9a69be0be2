/*
 * Runs a chamber treatment: RunEngine holds the plan, the run state, the LED states and the two
 * valve controllers. It reaches hardware, clock, files, tickets and messages through ports_, and
 * screen-side hooks through the monitor, info writer, chart and state-log pointers. Start prepares
 * the state and the outputs, and RunTick, called once per tick, measures time and handles pending
 * stop, resume and END Rx requests. It then drives the valves by segment kind, advances segments
 * and finishes the profile. Operator actions change the plan through RunPlan edits followed by
 * SavePlan. TakeUpRestoredRun and then ContinueRestoredRun resume a run from saved state.
 */
#include "control/RunEngine.h"

#include "common/Units.h"
#include "control/ChamberOutputs.h"
#include "control/FlowTable.h"
#include "control/RunControllers.h"
#include "control/RunText.h"
#include "profiles/ProfileStore.h"
#include "profiles/SegmentMath.h"
#include "store/SqlDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel::control {

namespace {

// A DeviationEmergencyLimit with exactly this value counts as unset: DeviationAllows then allows
// every change, and ToAutomatic skips its deviation refusal.
constexpr double kUnsetLimit = -9999999;
// A difference between wall-clock and steady time this large within one tick is a clock step,
// not drift.
constexpr std::int64_t kWallClockStepMs = 2000;
// 0.7054032 psi above the ambient reference: the chamber counted as pressurized when manual
// control began.
constexpr double kManualPressurizedMargin = 0.7054032;

// Rate steps and limits of the "Pressure Change Rate" dialog, by pressure unit.
struct RateLimits {
    double step, highest, lowest;
};
// Indexed by StoredPressureScale(); rateLimits falls back to entry 0 for an index outside the
// table.
constexpr RateLimits kRateLimits[kPressureUnitCount] = {
    {0.2, 4.997, 0.4}, {1, 34.45, 2.736},   {0.3, 11.25, 0.9},
    {0.1, 3.4, 0.28},  {0.01, 0.34, 0.027}, {0.01, 0.34, 0.027},
};

const RateLimits& rateLimits(PressureScale scale) {
    const int i = StoredPressureScale(scale);
    return kRateLimits[i >= 0 && i < kPressureUnitCount ? i : 0];
}

// Used for the printer copy of a rate change, while the record file gets FloatText of the same
// rate.
std::string fmt2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

} // namespace

// Each hook pointer starts at the engine's own default object, and the setters below restore that
// default when given null, so the hooks are called without null checks. The plan is cleared to
// PressureScaleMin, which reads the board's range, so ports_.io must already answer here.
RunEngine::RunEngine(Ports ports, EngineSettings settings)
    : ports_(std::move(ports)), settings_(std::move(settings)), files_(ports_.fs, ports_.folder),
      ticket_(ports_.tickets, settings_.ticket),
      pids_(std::make_unique<RunControllers>(settings_.CompP, settings_.CompI, settings_.CompD,
                                             settings_.VentP, settings_.VentI, settings_.VentD)),
      monitor_(&defaultMonitor_), infoWriter_(&defaultWriter_), chart_(&defaultChart_),
      log_(&defaultLog_) {
    plan_.clear(PressureScaleMin());
}

RunEngine::~RunEngine() = default;

void RunEngine::setMonitor(RunMonitor* m) {
    monitor_ = m ? m : &defaultMonitor_;
}
void RunEngine::setRunInfoWriter(RunInfoWriter* w) {
    infoWriter_ = w ? w : &defaultWriter_;
}
void RunEngine::setChart(RunChart* c) {
    chart_ = c ? c : &defaultChart_;
}
void RunEngine::setStateLog(RunStateLog* l) {
    log_ = l ? l : &defaultLog_;
}

// The lambda keeps a reference to `table`, so the table has to outlive the engine or be replaced
// by a later call. The lambda's (psi, flow, present) arguments are passed to VentForFlow as (flow,
// present, psi).
void RunEngine::setFlowTable(const FlowTable& table) {
    ventLookup_ = [&table](double psi, int flow, double present) {
        return table.VentForFlow(flow, present, psi);
    };
}

// The ticket and the controller gains take the new settings at once; every other setting is read
// from settings_ where it is used.
void RunEngine::setSettings(const EngineSettings& settings) {
    settings_ = settings;
    ticket_.setSettings(settings_.ticket);
    pids_->setGains(settings_.CompP, settings_.CompI, settings_.CompD, settings_.VentP,
                    settings_.VentI, settings_.VentD);
}

// ---------------------------------------------------------------------------------------------
// Units and small helpers

double RunEngine::PressureScaleMin() const {
    // The board's range in psi, converted to the display unit and rounded to that unit's decimals.
    // This is the same rounding LoadProfile applies to the points, so plan pressures and the scale
    // ends compare exactly.
    const PressureScale s = settings_.PressureScale;
    return RoundToDecimals(pressureUnit(s).decimals,
                           ConvertPressure(kPsi, s, ports_.io.rangeMinPsi()));
}

double RunEngine::PressureScaleMax() const {
    const PressureScale s = settings_.PressureScale;
    return RoundToDecimals(pressureUnit(s).decimals,
                           ConvertPressure(kPsi, s, ports_.io.rangeMaxPsi()));
}

// The controllers work in percent of this range, so every setpoint passes through here before
// Calculate.
double RunEngine::SetpointPercent(double setpoint) const {
    return PercentOfRange(PressureScaleMin(), PressureScaleMax(), setpoint);
}

// Both copies are kept: the psi value feeds the fixed thresholds (the decompression floor, the
// ambient checks, deviation), and the display value is compared with plan pressures.
void RunEngine::ReadPressure() {
    state_.ChamberPressurePsi = ports_.io.chamberPressurePsi();
    state_.ChamberPressure =
        ConvertPressure(kPsi, settings_.PressureScale, state_.ChamberPressurePsi);
}

std::string RunEngine::PressureText() {
    return FormatPressure(settings_.PressureScale, state_.ChamberPressure);
}

// A nonzero TimeScale stamps records with the time of day; otherwise they carry the run's elapsed
// whole seconds.
std::string RunEngine::TimeText() {
    if (settings_.TimeScale != 0)
        return control::TimeText(ports_.clock.now().secondOfDay());
    return control::TimeText(RunState::whole(state_.ElapsedMs));
}

// The states are kept as well as shown, because CurrentRunInfo, AddNote, planKept, ToManual and
// the completion steps decide by them.
void RunEngine::setLed(RunLed which, LedState s) {
    leds_[static_cast<int>(which)] = s;
    presenter_.lamp(which, s);
}

void RunEngine::showSetpoint() {
    presenter_.setpoint(FormatPressure(settings_.PressureScale, state_.Setpoint));
}

// Searches back from `point` down to 2 for the nearest point flagged IsProfilePoint and falls back
// to 1. ChangePressure uses it as the floor of a decrease, and ToAutomatic as one side of its
// pressure band.
int RunEngine::lastProfilePointBefore(int point) const {
    for (int j = point; j > 1; --j)
        if (plan_.points().at(j).IsProfilePoint)
            return j;
    return 1;
}

// The count is zeroed by Start, ReturnToIdle and ContinueRestoredRun, so it covers one run
// session.
void RunEngine::reportRefusedEdit() {
    ++refusedEdits_;
    ports_.messages.ShowError("Run Profile",
                              "The run profile is full: this change cannot be added to it.");
}

// ---------------------------------------------------------------------------------------------
// Loading and files

bool RunEngine::LoadProfile(store::Database& db, int profileNo, const std::string& profileName,
                            std::string* problem) {
    const PressureScale scale = settings_.PressureScale;
    const int decimals = pressureUnit(scale).decimals;
    // The plan is cleared before any check, so a refused profile leaves an empty plan at the scale
    // bottom, and the chart is redrawn on each failure path.
    plan_.clear(PressureScaleMin());
    profileName_ = profileName;
    // The rows are read as the profile store reads them (one reading of booleans and numbers),
    // and checked before any of them reaches the point list: a run never starts on a value
    // that cannot be right.
    const auto rows = profiles::LoadStoredSegments(db, profileNo);
    // Rows of profileType 0 make up the profile itself; without any the profile is refused before
    // the checks run.
    const bool none =
        std::none_of(rows.begin(), rows.end(), [](const auto& r) { return r.profileType == 0; });
    if (none) {
        if (problem)
            *problem = "The profile \"" + profileName + "\" has no segments and cannot be run!";
        chart_->profileChanged();
        return false;
    }
    if (auto bad = profiles::CheckStoredSegmentsForRun(rows, profileName, scale, PressureScaleMin(),
                                                       PressureScaleMax())) {
        if (problem)
            *problem = bad->message;
        chart_->profileChanged();
        return false;
    }
    for (const profiles::StoredSegment& row : rows) {
        RunPoint p;
        // The stored depth is in ata; it is converted to the display unit and rounded as the scale
        // ends are.
        p.Pressure = RoundToDecimals(decimals, ConvertPressure(kAta, scale, row.endDepthAta));
        p.Curve = row.curve;
        p.PauseAtEnd = row.pauseAtTheEnd;
        p.FlowRate = static_cast<std::int16_t>(row.flowRate);
        p.PrintInterval = static_cast<std::int32_t>(row.printIntervalSeconds);
        p.Oxygen = row.oxygen;
        p.IsProfilePoint = true;
        // The R/D list is checked by the editor, not here; rows it cannot hold are left out.
        if (row.profileType == 0 || row.durationValid)
            plan_.appendLoadedSegment(
                row.profileType != 0,
                static_cast<std::int32_t>(std::clamp<std::int64_t>(row.duration, 0, INT32_MAX)), p);
    }
    plan_.finishLoading();
    return true;
}

void RunEngine::LoadPoints(const RunPointList& main, const std::string& profileName) {
    plan_.replace(main, PressureScaleMin());
    profileName_ = profileName;
}

bool RunEngine::OpenRunFiles(bool append) {
    // A new file session reports each file's first write failure again.
    for (bool& r : writeFailureReported_)
        r = false;
    return files_.open(append, settings_.RemoteMonitorConfigured);
}

void RunEngine::CloseRunFiles() {
    files_.close();
}

void RunEngine::ReturnToIdle() {
    running_ = false;
    // Resetting state_ also drops EndRxActive, Request and the clocks; LEDs go off through setLed
    // so the screen follows.
    state_ = RunState{};
    for (RunLed l : {RunLed::Run, RunLed::Hold, RunLed::Abort, RunLed::Complete})
        setLed(l, LedState::Off);
    doorOverride_ = false;
    idleCheckActive_ = false;
    valveChangedShown_ = false;
    manualCompleteShown_ = false;
    stopWarningShown_ = false;
    resumeBlink_ = false;
    lastAtSecond_ = -1;
    refusedEdits_ = 0;
}

void RunEngine::record(RunFile file, const std::string& l1, const std::string& l2,
                       const std::string& l3) {
    // A record that cannot be written does not stop the run. Only the first failure per file is
    // shown, until OpenRunFiles resets the flags.
    if (files_.appendRecord(file, l1, l2, l3))
        return;
    // The run goes on controlling the chamber; the operator learns once per file that its
    // records are not being kept.
    bool& reported = writeFailureReported_[static_cast<int>(file)];
    if (!reported) {
        reported = true;
        ports_.messages.ShowError("I/O Error",
                                  std::string("Unable to write to ") + RunFiles::fileName(file));
    }
}

void RunEngine::LogEvent(const std::string& code) {
    // The time and pressure texts are taken once, so the ticket line and the events file carry the
    // same values.
    const std::string t = TimeText();
    const std::string p = PressureText();
    ticket_.queueRecordLine(t, code, p);
    record(RunFile::Events, t, code, p);
}

void RunEngine::LogAlarm(const std::string& code) {
    const std::string t = TimeText();
    const std::string p = PressureText();
    ticket_.queueRecordLine(t, code, p);
    record(RunFile::Alarms, t, code, p);
}

void RunEngine::recordSpecial(RunFile file, const std::string& code, const std::string& recordValue,
                              const std::string& printerValue) {
    // The record file and the printer may hold different forms of the same value, as the rate
    // change's FloatText and two-decimal copies show.
    const std::string t = TimeText();
    ticket_.queueRecordLine(t, code, printerValue);
    record(file, t, code, recordValue);
}

std::string RunEngine::NoteTimeText() {
    return TimeText();
}

void RunEngine::AddNote(const std::string& timeText, const std::string& note) {
    const std::string p = PressureText();
    ticket_.QueuePrinterLine(timeText + PadRight(" NOTE", 15) + PadRight(p, 9));
    // Once the Complete LED is on, the notes file gets the time 99:99:99 in place of the note's
    // time; the printer line keeps the real time.
    const bool afterRun = leds_[static_cast<int>(RunLed::Complete)] != LedState::Off;
    record(RunFile::Notes, afterRun ? "99:99:99" : timeText, note, p);
}

void RunEngine::RunDataSample(bool forced) {
    // An unforced sample is written only when more than 4 whole seconds have gathered. For
    // example, 5300 ms writes 5 and keeps 300 ms for the next sample. A forced sample writes
    // whatever whole seconds there are, possibly 0, and drops the remainder.
    const std::int64_t seconds = RunState::whole(state_.SampleTimeMs);
    if (!forced && seconds <= 4)
        return;
    record(RunFile::RunData, state_.GasOxygen ? "1" : "2", std::to_string(seconds), PressureText());
    // Only the whole seconds written leave the sample clock, so the samples keep adding up to
    // the run time however the ticks fall.
    state_.SampleTimeMs -= seconds * 1000;
    if (forced || state_.SampleTimeMs < 0)
        state_.SampleTimeMs = 0;
    // Runs after every written sample, so the saved plan or run info is brought up to date at the
    // sampling rate.
    RestoreUpkeep();
}

RunInfo RunEngine::CurrentRunInfo() const {
    RunInfo info;
    info.RunNo = state_.RunNumber;
    // During END Rx the segment named is the one where END Rx was taken, not the final-descent
    // point the run is on.
    info.SegmentNo = state_.EndRxActive ? state_.EndRxMark : state_.CurrentPoint;
    info.Abort = leds_[static_cast<int>(RunLed::Abort)] == LedState::Blinking;
    info.Hold = leds_[static_cast<int>(RunLed::Hold)] == LedState::Blinking;
    info.HoldTime = RunState::whole(state_.StopTimeMs);
    info.ProfileHoldPressure = state_.StopProfileValue;
    info.SegmentType = static_cast<int>(state_.Kind);
    return info;
}

void RunEngine::DisplayOnlyTick() {
    // Keeps the reading, the elapsed clock and the chart moving without touching the valves, the
    // plan or the requests.
    ReadPressure();
    const std::int64_t delta = TickDelta();
    presenter_.elapsed(RunState::whole(state_.ElapsedMs));
    chart_->update(delta, state_.Setpoint);
}

void RunEngine::PlanChanged() {
    SavePlan();
}

// The air-break events keep the break at its planned length and the profile at its planned
// total (RunPlan shifts the durations).
void RunEngine::AirBreakStarted(bool early) {
    // The gas flag changes before the plan edit, so the next chart update sees the new gas and
    // opens a band there.
    state_.GasOxygen = false;
    plan_.airBreakStarted(state_.CurrentPoint,
                          static_cast<std::int32_t>(RunState::whole(state_.SegmentElapsedMs)),
                          early);
    SavePlan();
}

void RunEngine::AirBreakEnded(bool late) {
    state_.GasOxygen = true;
    const int k = state_.CurrentPoint;
    // A true result means the plan was split at the current point, so the run moves to the
    // following point with its segment clock at 0. On false the run stays where it was.
    if (plan_.airBreakEnded(k, static_cast<std::int32_t>(RunState::whole(state_.SegmentElapsedMs)),
                            late, state_.ChamberPressure)) {
        state_.SegmentElapsedMs = 0;
        state_.CurrentPoint = k + 1;
    }
    SavePlan();
}

void RunEngine::HoldAtProfileEnd(double chamberPercent) {
    state_.StopPressurePercent = chamberPercent;
    state_.Setpoint = state_.ChamberPressure;
    // The profile value at the moment of holding is kept for the stop that EndHoldAcknowledged
    // later inserts into the plan.
    state_.StopProfileValue = ProfileValueAt(RunState::whole(state_.SegmentElapsedMs));
    showSetpoint();
    state_.StopTimeMs = 0;
}

void RunEngine::EndHoldAcknowledged() {
    // The last segment carries on from the pressure reached.
    const int k = state_.CurrentPoint;
    state_.Setpoint = state_.ChamberPressure;
    // Adding the elapsed and stop time to the offset keeps the segment clock on screen counting on
    // across the split. On success the run continues two points on, after the pieces insertStop
    // adds.
    state_.SegmentOffsetMs += state_.SegmentElapsedMs + state_.StopTimeMs;
    if (plan_.insertStop(k, RunState::whole(state_.SegmentElapsedMs),
                         RunState::whole(state_.StopTimeMs), state_.Setpoint,
                         state_.StopProfileValue)) {
        state_.CurrentPoint = k + 2;
        state_.SegmentElapsedMs = 0;
    }
    state_.StopTimeMs = 0;
    SavePlan();
}

void RunEngine::WriteRunInfo(const RunInfo& info) {
    RunInfo withUnits = info;
    // The writer always receives the units in force, whatever the caller filled in.
    withUnits.pressureScale = StoredPressureScale(settings_.PressureScale);
    withUnits.timeScale = settings_.TimeScale;
    infoWriter_->WriteRunInfo(withUnits);
}

void RunEngine::planRedraw() {
    chart_->profileChanged();
}

bool RunEngine::planKept() const {
    // The plan is kept only while a run is on and has not reached completion.
    return running_ && leds_[static_cast<int>(RunLed::Complete)] == LedState::Off;
}

void RunEngine::writeRunProfile(const RunPointList& points) {
    if (!files_.writeRunProfile(points) &&
        !writeFailureReported_[static_cast<int>(RunFile::RunProfile)]) {
        writeFailureReported_[static_cast<int>(RunFile::RunProfile)] = true;
        ports_.messages.ShowError("I/O Error", "Unable to write to runprofile.txt");
    }
}

void RunEngine::RestoreUpkeep() {
    // A changed plan is saved. Otherwise, while stopped or in manual mode, the run info is
    // rewritten, so its hold time keeps pace with the samples.
    if (plan_.changed())
        SavePlan();
    else if (state_.Request == ControlRequest::Stopped || state_.ManualMode)
        WriteRunInfo(CurrentRunInfo());
}

void RunEngine::TakeUpRestoredRun(const RestoredRun& run) {
    // markSaved makes the restored plan count as unchanged. running_ is not set here;
    // ContinueRestoredRun does that afterwards.
    plan_.replace(run.points, PressureScaleMin());
    plan_.markSaved();
    profileName_ = run.profileName;
    state_ = run.state;
    if (run.stopped)
        setLed(RunLed::Hold, LedState::Blinking);
    if (run.endRx)
        setLed(RunLed::Abort, LedState::Blinking);
    InitializeControllers(run.chamberPercent);
    RunInfo now = CurrentRunInfo();
    // The abort and hold flags come from the restored run itself rather than from LED states,
    // since only the blinking LEDs were set above.
    now.Abort = run.endRx;
    now.Hold = run.stopped;
    WriteRunInfo(now);
    setLed(RunLed::Run, LedState::On);
}

void RunEngine::InitializeControllers(double chamberPercent) {
    pids_->Initialize(true, chamberPercent);
    pids_->Initialize(false, chamberPercent);
}

void RunEngine::LogAlarmAt(const std::string& timeText, const std::string& code) {
    const std::string p = PressureText();
    ticket_.queueRecordLine(timeText, code, p);
    record(RunFile::Alarms, timeText, code, p);
}

void RunEngine::ContinueRestoredRun() {
    valveChangedShown_ = false;
    manualCompleteShown_ = false;
    stopWarningShown_ = false;
    lastAtSecond_ = -1;
    refusedEdits_ = 0;
    // Both tick clocks restart now, so the first TickDelta after the restore does not count the
    // time the run was down.
    state_.LastTickMs = ports_.clock.steadyMs();
    state_.LastWallMs = ports_.clock.nowMs();
    running_ = true;
}

// ---------------------------------------------------------------------------------------------
// Outputs

void RunEngine::IdleOutputs() {
    // When SetIdleOutputs reports true, a 120000 ms countdown is armed; ValveStartCountdownTick
    // later opens the compression valve from it.
    if (SetIdleOutputs(ports_.io, settings_.DefaultVent))
        valveStartCountdown_ = 120000;
}

void RunEngine::PrepareRunOutputs() {
    // The countdown stops before the valves close, so it cannot open one during the wait.
    SetPrepareRunOutputs(
        ports_.io, [this](long long ms) { ports_.clock.sleepMs(ms); },
        [this](bool busy) {
            if (busy)
                valveStartCountdown_ = 0;
            presenter_.outputsStarting(busy);
        });
}

void RunEngine::ManualHandOver() {
    auto& io = ports_.io;
    // Both valves close and the electric output drops first; the watchdog pulse stops only after a
    // 5 s wait on a real board. AutomaticTakeBack runs the same steps in reverse order.
    io.setCompValveOutput(0);
    io.setVentValveOutput(0);
    io.setSignalState(Signal::DO_Electric, false);
    io.refresh();
    if (isRealBoard())
        ports_.clock.sleepMs(5000);
    io.setWatchdogPulse(false);
    io.refresh();
}

void RunEngine::AutomaticTakeBack() {
    auto& io = ports_.io;
    io.setCompValveOutput(0);
    io.setVentValveOutput(0);
    io.setWatchdogPulse(true);
    io.refresh();
    if (isRealBoard())
        ports_.clock.sleepMs(5000);
    io.setSignalState(Signal::DO_Electric, true);
    io.refresh();
}

void RunEngine::ValveStartCountdownTick(std::int64_t intervalMs) {
    if (valveStartCountdown_ == 0)
        return;
    // The valve opens only on a tick whose interval equals the remaining count exactly. For
    // example, 120000 ms with 1000 ms ticks opens it on the 120th tick, and that tick also takes
    // the count to 0.
    if (valveStartCountdown_ == intervalMs)
        ports_.io.setCompValveOutput(50);
    valveStartCountdown_ = std::max<std::int64_t>(0, valveStartCountdown_ - intervalMs);
}

// ---------------------------------------------------------------------------------------------
// Start

void RunEngine::Start(const RunStart& start) {
    // The steps below run in a fixed order: state reset and pressure read, first segment kind and
    // setpoint, records and ticket, clocks and LEDs, controllers, files, outputs, and running_
    // last. running_ going true last keeps RunTick and the operator requests refused until
    // everything before it is in place.
    auto& io = ports_.io;
    state_ = RunState{};
    state_.RunNumber = start.head.runNumber;
    ReadPressure();

    // 1-2
    if (settings_.SmartValveEnabled) {
        valveChangedShown_ = false;
        SmartValveReset();
    }
    state_.EndRxActive = false;
    // Only a rising first segment counts as compression; any other first segment is started as a
    // hold.
    state_.Kind = plan_.points().at(1).Pressure < plan_.points().at(2).Pressure
                      ? SegmentKind::Compression
                      : SegmentKind::Hold;
    // The setpoint starts where the plan starts (a first hold holds its own pressure), never at
    // 0 of a unit whose scale does not start at 0.
    state_.Setpoint = state_.Kind == SegmentKind::Hold ? plan_.points().endPressure(1)
                                                       : plan_.points().startPressure(1);
    showSetpoint();
    // 3
    if (start.checkListFilled)
        record(RunFile::Notes, TimeText(), "Check List Filled Successfully", PressureText());
    // 4
    ports_.tickets.cancelPendingJobs();
    // 6: the Orvik chamber may start part-way up its first segment.
    idleCheckActive_ = false;
    // The clock is placed where the first segment reaches the chamber's present pressure. On a
    // simulated board a fixed reading and the first point's pressure replace the live reading and
    // the scale bottom.
    if (settings_.SystemType == ChamberModel::Orvik) {
        const bool simulated = io.boardKind() == BoardKind::Simulated;
        const double p = simulated ? 1.05 : state_.ChamberPressure;
        const double from = simulated ? plan_.points().at(1).Pressure : PressureScaleMin();
        const std::int32_t t =
            timeForPressure(plan_.points().duration(1), plan_.points().at(2).Curve, from, p,
                            plan_.points().at(2).Pressure);
        // A negative time from the search is clamped to 0. Elapsed and segment time start equal,
        // because the run is still on its first segment.
        state_.ElapsedMs = state_.SegmentElapsedMs = std::max<std::int32_t>(t, 0) * 1000LL;
        if (simulated)
            state_.Setpoint = ConvertPressure(kAta, settings_.PressureScale, 1.05);
    } else if (settings_.SystemType == ChamberModel::OrvikLite) {
        // The acquisition starts at the begin pressure: the clock shows where the first segment
        // reaches it.
        const double begin =
            ConvertPressure(kPsi, settings_.PressureScale, settings_.OrvikLiteBeginPressure);
        const std::int32_t t =
            timeForPressure(plan_.points().duration(1), plan_.points().at(2).Curve,
                            plan_.points().at(1).Pressure, begin, plan_.points().at(2).Pressure);
        state_.ElapsedMs = state_.SegmentElapsedMs = std::max<std::int32_t>(t, 0) * 1000LL;
    }
    // 7
    monitor_->runStarted();
    ticket_.PrintStart(start.head, plan_.points(),
                       start.noteWritten
                           ? std::optional<std::string>(TimeText() + PadRight(" NOTE", 15) +
                                                        PadRight(PressureText(), 9))
                           : std::nullopt);
    LogEvent("COMP");
    // 8
    state_.ProfileFinished = false;
    doorOverride_ = false;
    // 9
    state_.SampleTimeMs = state_.ElapsedMs;
    state_.CurrentPoint = 1;
    state_.GasOxygen = plan_.points().at(2).Oxygen;
    chart_->runStarted(state_.GasOxygen);
    // 10
    setLed(RunLed::Abort, LedState::Off);
    setLed(RunLed::Hold, LedState::Off);
    setLed(RunLed::Complete, LedState::Off);
    setLed(RunLed::Run, LedState::On);
    // 11
    state_.SegmentNumber = 1;
    presenter_.started(settings_.SystemType == ChamberModel::Standard,
                       RunState::whole(state_.ElapsedMs));
    // 13
    const double pv = io.chamberPressurePercent();
    // Both controllers start from the same reading, so whichever drives first begins with no stale
    // terms.
    pids_->Initialize(true, pv);
    pids_->Initialize(false, pv);
    // The plan starts as saved, and its file is written before the run info so the two refer to
    // the same run.
    plan_.markSaved();
    // 14: the profile file first, so that restore information naming this run never meets the
    // profile of an earlier one.
    if (!files_.writeRunProfile(plan_.points()))
        ports_.messages.ShowError("I/O Error", "Unable to write to runprofile.txt");
    RunInfo info;
    info.RunNo = state_.RunNumber;
    info.SegmentType = static_cast<int>(state_.Kind);
    WriteRunInfo(info);
    // 15
    io.setVentValveOutput(settings_.DefaultVent);
    io.setSignalState(Signal::DO_Electric, true);
    io.setSignalState(Signal::DO_Apc, false);
    // 17
    state_.RunComplete = false;
    // The same 15000 value is reused by the completion steps; EndOfCycleStep counts it down.
    state_.EocCountdown = 15000;
    io.setSignalState(Signal::DO_AlarmBuzzer, false);
    manualCompleteShown_ = false;
    stopWarningShown_ = false;
    lastAtSecond_ = -1;
    refusedEdits_ = 0;
    // Both tick clocks start here, so TickDelta measures the first tick from the moment the run
    // began.
    state_.LastTickMs = ports_.clock.steadyMs();
    state_.LastWallMs = ports_.clock.nowMs();
    log_->LogTick(state_.RunNumber, true);
    running_ = true;
}

// ---------------------------------------------------------------------------------------------
// The tick

// Run time is measured with the steady clock: setting the machine's clock or a daylight-saving
// change must not move the plan. Such a step of the wall clock is noted in the run's records,
// since the times of day they show jump with it.
std::int64_t RunEngine::TickDelta() {
    // A steady clock that reads backwards gives a delta of 0. A wall clock moving 2 s or more
    // beyond or behind the steady clock within one tick is written to the notes. For example,
    // steady +1000 and wall +3601000 note "forward by" 3600 s. Only run time and sample time
    // advance, both by the steady delta.
    const std::int64_t now = ports_.clock.steadyMs();
    const std::int64_t wall = ports_.clock.nowMs();
    std::int64_t delta = now - state_.LastTickMs;
    if (delta < 0)
        delta = 0;
    const std::int64_t step = (wall - state_.LastWallMs) - delta;
    state_.LastTickMs = now;
    state_.LastWallMs = wall;
    if (step >= kWallClockStepMs || step <= -kWallClockStepMs) {
        const std::int64_t s = (step < 0 ? -step : step) / 1000;
        record(RunFile::Notes, TimeText(),
               std::string("System clock set ") + (step < 0 ? "back" : "forward") + " by " +
                   control::TimeText(s),
               PressureText());
    }
    state_.SampleTimeMs += delta;
    state_.ElapsedMs += delta;
    return delta;
}

void RunEngine::EmitAtIfDue() {
    // Equivalent to CurrentPoint past PointCount, where at(CurrentPoint + 1) would lie beyond the
    // last end point.
    if (state_.CurrentPoint + 1 > plan_.points().PointCount() + 1)
        return;
    // The interval belongs to the current segment's end point but is matched against whole seconds
    // of total run time. For example, an interval of 300 fires at 300, 600 and so on, wherever the
    // segment began.
    const std::int32_t interval = plan_.points().at(state_.CurrentPoint + 1).PrintInterval;
    const std::int64_t seconds = RunState::whole(state_.ElapsedMs);
    // One "AT" per due second, even when two ticks fall into the same second.
    if (interval > 0 && seconds % interval == 0 && seconds != lastAtSecond_) {
        lastAtSecond_ = seconds;
        LogEvent("AT");
    }
}

void RunEngine::RunTick() {
    // On a Standard chamber the run's clock, AT lines and samples stop once the run is complete;
    // other chamber models keep them going until the door ends the cycle.
    const bool active = settings_.SystemType != ChamberModel::Standard || !state_.RunComplete;
    log_->LogTick(state_.RunNumber, false);
    ReadPressure();
    // A failing board hands control to manual before this tick decides on any outputs.
    if (!ports_.io.statusOk())
        IoFailureTakeover();
    std::int64_t delta = 0;
    if (active) {
        delta = TickDelta();
        EmitAtIfDue();
        presenter_.elapsed(RunState::whole(state_.ElapsedMs));
    }
    if (settings_.SystemType == ChamberModel::Orvik)
        monitor_->endHoldStep();
    // A request set by a button takes effect here, at the start of a tick, before the valves are
    // driven.
    ProcessControlRequest(delta);
    // A profile that finished while in manual mode forces the return to automatic.
    if (state_.ProfileFinished && state_.ManualMode) {
        presenter_.automaticForced();
        ToAutomatic();
    }
    if (!state_.ManualMode) {
        monitor_->airBreakStep();
        // A stopped run and an active end hold both take the stopped path, which keeps the chamber
        // at its held pressure.
        if (state_.Request == ControlRequest::Stopped || monitor_->endHoldActive()) {
            StoppedTick(delta);
        } else if (state_.Request == ControlRequest::Running &&
                   (settings_.SystemType != ChamberModel::Standard || !state_.RunComplete ||
                    state_.EocCountdown > 0)) {
            // The segment clock stops once the profile is finished, while the run clock in
            // TickDelta goes on.
            if (!state_.ProfileFinished)
                state_.SegmentElapsedMs += delta;
            AutomaticTick();
            SegmentAdvanceCheck();
        }
    } else {
        ManualTick(delta);
    }
    chart_->update(delta, state_.Setpoint);
    // The setpoint is published in psi after the control step, so it reflects any change made in
    // this tick.
    ports_.io.publishSetpointPsi(ConvertPressure(settings_.PressureScale, kPsi, state_.Setpoint));
    if (active)
        RunDataSample(false);
    monitor_->SafetyTick(ConvertPressure(settings_.PressureScale, kPsi, state_.Setpoint));
    EndOfCycleStep();
    if (active)
        log_->LogTick(state_.RunNumber, true);
}

void RunEngine::IoFailureTakeover() {
    // Only a running automatic run before the end of its profile is taken over, and never on an
    // OrvikLite. Because ManualMode is then set, each failure period triggers it once.
    if (!running_ || state_.ManualMode || state_.ProfileFinished ||
        settings_.SystemType == ChamberModel::OrvikLite)
        return;
    monitor_->ioFailureDetected();
    presenter_.manualForced();
    ToManual();
}

void RunEngine::ProcessControlRequest(std::int64_t deltaMs) {
    switch (state_.Request) {
    case ControlRequest::StopRequested:
        StopProcessing();
        break;
    case ControlRequest::ResumeRequested:
        ResumeProcessing(deltaMs);
        break;
    case ControlRequest::EndRequested:
        EndRxProcessing();
        break;
    default:
        break;
    }
}

void RunEngine::EndOfCycleStep() {
    if (!state_.RunComplete)
        return;
    // 1000 is taken off per tick whatever the tick length, so the countdown counts ticks.
    state_.EocCountdown -= 1000;
    if (state_.EocCountdown <= 0)
        ports_.io.setSignalState(Signal::DO_EOC, true);
    // DI_DoorLocked reads true once the door is open: the run is over.
    if (ports_.io.signalState(Signal::DI_DoorLocked)) {
        presenter_.cycleEnded();
        ports_.io.setSignalState(Signal::DO_EOC, false);
        ports_.io.setSignalState(Signal::DO_AlarmBuzzer, false);
        running_ = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Control law

double RunEngine::ProfileValueAt(std::int64_t seconds) const {
    // The pressure along the current segment, from its start pressure toward the end point's
    // pressure, `seconds` into it.
    const int k = state_.CurrentPoint;
    const RunPoint& end = plan_.points().at(k + 1);
    return SegmentPressureAt(settings_.PressureScale, plan_.points().duration(k), end.Pressure,
                             end.Curve, seconds, plan_.points().startPressure(k));
}

double RunEngine::SegmentSetpoint() const {
    const std::int64_t t = RunState::whole(state_.SegmentElapsedMs);
    const std::int32_t d = plan_.points().duration(state_.CurrentPoint);
    // Past the segment's duration, or with a negative duration, the setpoint is the end pressure.
    // For example, d = 600 and t = 601 gives the end pressure instead of an extrapolated value.
    if (d < 0 || d < t)
        return plan_.points().endPressure(state_.CurrentPoint);
    return ProfileValueAt(t);
}

std::int32_t RunEngine::timeForPressure(std::int32_t duration, bool curve, double start,
                                        double current, double end) const {
    return SegmentTimeForPressure(settings_.PressureScale, duration, curve, start, current, end);
}

void RunEngine::updateController(bool compression, double spPercent) {
    const double pv = ports_.io.chamberPressurePercent();
    // Inside the dead band the controller does not step, so its last result stays on the valve.
    // For example, a band of 0.5 with setpoint 40 % and reading 40.3 % gives no step.
    if (std::fabs(pv - spPercent) > settings_.PIDDeadBand)
        pids_->Calculate(compression, spPercent, pv);
}

double RunEngine::ventForFlow(int flow) {
    const double present = ports_.io.ventValveOutput();
    // Without a flow table the vent keeps its present opening.
    if (!ventLookup_)
        return present;
    return ventLookup_(state_.ChamberPressurePsi, flow, present);
}

// The compression valve's opening during a decompression, chosen from the chamber's psi by the
// first threshold it exceeds. For example, 12 psi gives 19, and 1 psi or less gives 0.
double RunEngine::decompressionFloor(double psi) const {
    if (psi > 20)
        return 25;
    if (psi > 15)
        return 22;
    if (psi > 10)
        return 19;
    if (psi > 5)
        return 15;
    if (psi > 2.5)
        return 8;
    if (psi > 1)
        return 5;
    return 0;
}

void RunEngine::AutomaticTick() {
    auto& io = ports_.io;
    if (state_.ProfileFinished) {
        // Once the profile is finished, only the setpoint moves to the scale bottom; the valves
        // stay as the completion step set them.
        state_.Setpoint = PressureScaleMin();
        showSetpoint();
        return;
    }
    const int k = state_.CurrentPoint;
    const std::int64_t t = RunState::whole(state_.SegmentElapsedMs);
    const std::int32_t d = plan_.points().duration(k);
    const int flow = plan_.points().at(k + 1).FlowRate;
    switch (state_.Kind) {
    case SegmentKind::Compression:
        // Compression and decompression show the time into the segment, including SegmentOffsetMs
        // from the pieces before a stop split; a hold shows the time remaining.
        presenter_.segmentClock(RunState::whole(state_.SegmentElapsedMs + state_.SegmentOffsetMs));
        state_.Setpoint = SegmentSetpoint();
        monitor_->GasAndDecompressionWarnings(d - t, true);
        updateController(true, SetpointPercent(state_.Setpoint));
        io.setCompValveOutput(pids_->result(true));
        io.setVentValveOutput(ventForFlow(flow));
        showSetpoint();
        break;
    case SegmentKind::Hold: {
        const double end = plan_.points().endPressure(k);
        // A hold controls toward its end pressure, not SegmentSetpoint, since its start and end
        // are equal.
        setPressureButtonsByDeviation(end);
        const double sp = SetpointPercent(end);
        if (settings_.SmartValveEnabled) {
            SmartValve(sp);
        } else {
            updateController(true, sp);
            io.setVentValveOutput(ventForFlow(flow));
            io.setCompValveOutput(pids_->result(true));
        }
        const std::int64_t remaining = d - t;
        presenter_.segmentClock(remaining);
        monitor_->GasAndDecompressionWarnings(remaining, true);
        monitor_->OxygenTreatmentChecks();
        break;
    }
    case SegmentKind::Decompression:
        presenter_.segmentClock(RunState::whole(state_.SegmentElapsedMs + state_.SegmentOffsetMs));
        state_.Setpoint = SegmentSetpoint();
        monitor_->GasAndDecompressionWarnings(d - t, false);
        updateController(false, SetpointPercent(state_.Setpoint));
        showSetpoint();
        // The vent controller drives the descent while the compression valve is held at the floor
        // for the present psi.
        io.setCompValveOutput(decompressionFloor(state_.ChamberPressurePsi));
        io.setVentValveOutput(pids_->result(false));
        break;
    }
}

void RunEngine::SmartValveReset() {
    state_.SVActive = false;
    state_.LowSince = 0;
    state_.HighSince = 0;
}

// During a hold, control passes to the vent valve once the compression controller's result has
// stayed at or below CompValveLowLimit for TimeRequirement seconds. It passes back once the vent
// opening has stayed at or below its opening at the switch for as long. LowSince and HighSince
// hold the steady-clock start of each condition, with 0 meaning not timing. The controller taking
// over gets the present reading as its previous value.
void RunEngine::SmartValve(double spPercent) {
    auto& io = ports_.io;
    const std::int64_t now = ports_.clock.steadyMs();
    const double pv = io.chamberPressurePercent();
    const double vent = io.ventValveOutput();
    // The low timer restarts whenever the result rises above the limit, and it does not run while
    // the vent is in control.
    if (pids_->result(true) > settings_.CompValveLowLimit || state_.SVActive)
        state_.LowSince = 0;
    else if (state_.LowSince == 0)
        state_.LowSince = now;
    // The high timer runs only while the vent is in control, and it restarts whenever the vent
    // opens past the value it had at the switch.
    if (!state_.SVActive || vent > state_.VentAtSwitch)
        state_.HighSince = 0;
    else if (state_.HighSince == 0)
        state_.HighSince = now;
    if (state_.LowSince != 0 && (now - state_.LowSince) / 1000 >= settings_.TimeRequirement &&
        !state_.SVActive) {
        state_.VentAtSwitch = vent;
        state_.SVActive = true;
        pids_->SetPreviousValue(false, pv);
        if (!valveChangedShown_) {
            valveChangedShown_ = true;
            // The notice is shown once per run, or once per reset of valveChangedShown_ in Start.
            ports_.notices.show(Notice::ValveChanged, "");
        }
    }
    if (state_.HighSince != 0 && (now - state_.HighSince) / 1000 >= settings_.TimeRequirement &&
        state_.SVActive) {
        state_.SVActive = false;
        pids_->SetPreviousValue(true, pv);
    }
    const int flow = plan_.points().at(state_.CurrentPoint + 1).FlowRate;
    presenter_.smartValve(state_.SVActive);
    if (state_.SVActive) {
        // While the vent controls, the compression valve is held at a fixed 5 % opening.
        io.setCompValveOutput(5);
        updateController(false, spPercent);
        io.setVentValveOutput(pids_->result(false));
    } else {
        updateController(true, spPercent);
        io.setCompValveOutput(pids_->result(true));
        io.setVentValveOutput(ventForFlow(flow));
    }
}

void RunEngine::StoppedTick(std::int64_t deltaMs) {
    state_.StopTimeMs += deltaMs;
    // The "Resume" caption blinks while stopped; after five minutes the operator is told once.
    resumeBlink_ = !resumeBlink_;
    presenter_.resumeBlinked(resumeBlink_);
    if (RunState::whole(state_.StopTimeMs) >= 301 && !stopWarningShown_) {
        stopWarningShown_ = true;
        ports_.notices.show(Notice::StopModeTooLong, "");
    }
    // A hold's clock is left as it was while stopped; other segments show stop time, elapsed time
    // and offset added together.
    if (state_.Kind != SegmentKind::Hold)
        presenter_.segmentClock(
            RunState::whole(state_.StopTimeMs + state_.SegmentElapsedMs + state_.SegmentOffsetMs));
    setPressureButtonsByDeviation(state_.Setpoint);
    // During an end hold the valves take their idle openings and the controller is not stepped.
    if (monitor_->endHoldActive()) {
        ports_.io.setCompValveOutput(settings_.IdlePress);
        ports_.io.setVentValveOutput(settings_.DefaultVent);
        return;
    }
    // The compression controller holds the chamber at the percent captured when the stop began, or
    // at the one set by ChangePressure while stopped.
    updateController(true, state_.StopPressurePercent);
    ports_.io.setCompValveOutput(pids_->result(true));
    ports_.io.setVentValveOutput(ventForFlow(plan_.points().at(state_.CurrentPoint + 1).FlowRate));
}

void RunEngine::ManualTick(std::int64_t deltaMs) {
    auto& io = ports_.io;
    // StopTimeMs counts the manual period; ToAutomatic writes it into the plan as the length of
    // the inserted stop.
    state_.StopTimeMs += deltaMs;
    if (state_.Kind != SegmentKind::Hold)
        presenter_.setpoint(PressureText());
    // While the board reports a failure the valves stay shut as the hand-over left them: what
    // the chamber does is up to the manual controls alone.
    const double opening = io.statusOk() ? 50 : 0;
    io.setCompValveOutput(opening);
    io.setVentValveOutput(opening);
    const double startPsi =
        ConvertPressure(settings_.PressureScale, kPsi, state_.ManualStartPressure);
    // The notice is shown once per manual period, when the chamber has fallen below the ambient
    // reference after manual control began above it plus the margin.
    if (state_.ChamberPressurePsi < ambientReferencePsi_ &&
        startPsi > ambientReferencePsi_ + kManualPressurizedMargin && !manualCompleteShown_) {
        manualCompleteShown_ = true;
        ports_.notices.show(Notice::ManualComplete, "");
    }
    presenter_.manualTick();
}

bool RunEngine::DeviationAllows(double setpoint, bool increase) {
    // Tests whether a setpoint moved 0.5 psi in the given direction stays within 80 % of the limit
    // from the chamber. For example, limit 5, chamber 30 psi and setpoint 33 psi with increase
    // give a target of 33.5. The difference is 3.5, within 4, so the move is allowed. The 0.5 psi
    // applies whatever the unit's own step.
    const double limit = settings_.DeviationEmergencyLimit;
    if (limit == kUnsetLimit)
        return true;
    const double x = ConvertPressure(settings_.PressureScale, kPsi, setpoint);
    const double target = increase ? x + 0.5 : x - 0.5;
    return 0.8 * limit >= std::fabs(state_.ChamberPressurePsi - target);
}

void RunEngine::setPressureButtonsByDeviation(double setpoint) {
    presenter_.pressureButtons(DeviationAllows(setpoint, false), DeviationAllows(setpoint, true));
}

// ---------------------------------------------------------------------------------------------
// Segment advance

bool RunEngine::SegmentAdvanceCheck() {
    // Decides whether the current segment is over and, if so, either starts the next one or
    // carries out the two completion steps. The first call on the last segment runs
    // ProcessPreProfileComplete; a later call runs ProcessProfileComplete once the door condition
    // allows. Returns true whenever the segment counts as done, even when completion is still
    // waiting.
    const int k = state_.CurrentPoint;
    const double end = plan_.points().endPressure(k);
    const double chamber = state_.ChamberPressure;
    bool done = state_.ProfileFinished;
    if (!done) {
        switch (state_.Kind) {
        case SegmentKind::Hold:
            // A hold ends by time only, and a negative duration ends it at once.
            done = RunState::whole(state_.SegmentElapsedMs) >= plan_.points().duration(k) ||
                   plan_.points().duration(k) < 0;
            break;
        case SegmentKind::Compression:
            // Written as a negation, so a reading that is no number also ends the segment.
            done = !(end > chamber);
            break;
        case SegmentKind::Decompression:
            // The printed-text comparison also ends a descent that has reached its end pressure as
            // displayed, even when the values differ in the last bits.
            done = !(end < chamber) || FloatText(end) == FloatText(chamber);
            break;
        }
    }
    // Below the ambient reference, the last segment or a segment ending at the scale bottom counts
    // as done whatever its kind.
    if (!done && state_.ChamberPressurePsi < ambientReferencePsi_ &&
        (k == plan_.points().PointCount() || SamePressure(end, PressureScaleMin())))
        done = true;
    if (!done)
        return false;

    state_.SegmentOffsetMs = 0;
    presenter_.segmentClock(0);
    if (k != plan_.points().PointCount()) {
        monitor_->segmentAdvanced(k, k + 1);
        // When the monitor does not manage gas changes, the gas follows the next segment's end
        // point.
        if (!monitor_->handlesGasChanges())
            state_.GasOxygen = plan_.points().at(k + 2).Oxygen;
        // The segment's planned duration is replaced by the time it actually took before the run
        // moves on.
        plan_.endSegment(k, static_cast<std::int32_t>(RunState::whole(state_.SegmentElapsedMs)));
        state_.SegmentElapsedMs = 0;
        state_.CurrentPoint = k + 1;
        ++state_.SegmentNumber;
        BeginSegment(state_.Kind);
        SavePlan();
        return true;
    }
    if (monitor_->doorAlarmPending() || !monitor_->lastSegmentEndsProfile())
        return true;
    if (!state_.ProfileFinished) {
        ProcessPreProfileComplete();
    } else if (!state_.RunComplete) {
        if (settings_.SystemType != ChamberModel::Orvik) {
            // The door indicator follows the input; the run completes once the profile is over,
            // unless the door and its indicator disagree.
            const bool doorInput = ports_.io.signalState(Signal::DI_DoorLocked);
            // With doorLed the negation of doorInput, the run waits here only while the door input
            // is false, the Complete LED is off and no door override is set.
            const bool doorLed = !doorInput;
            const bool complete = leds_[static_cast<int>(RunLed::Complete)] != LedState::Off;
            if (!doorInput && (!doorLed || !complete) && !doorOverride_)
                return true;
        }
        RunDataSample(true);
        ProcessProfileComplete();
    }
    return true;
}

void RunEngine::BeginSegment(SegmentKind previous) {
    const int k = state_.CurrentPoint;
    const double start = plan_.points().startPressure(k);
    const double end = plan_.points().endPressure(k);
    // The kind comes from the pressures alone, so equal start and end make a hold whatever the
    // plan's other flags.
    const SegmentKind kind = start > end    ? SegmentKind::Decompression
                             : start == end ? SegmentKind::Hold
                                            : SegmentKind::Compression;
    state_.Kind = kind;
    const double pv = ports_.io.chamberPressurePercent();
    // The smart-valve state carries over from one hold into the next and is reset on every other
    // change of kind.
    if (!(kind == SegmentKind::Hold && previous == SegmentKind::Hold))
        SmartValveReset();
    presenter_.segmentBegun(kind, state_.SegmentNumber, plan_.points().duration(k));
    switch (kind) {
    case SegmentKind::Decompression:
        pids_->SetPreviousValue(false, pv);
        LogEvent("DECMP");
        break;
    case SegmentKind::Compression:
        pids_->SetPreviousValue(true, pv);
        LogEvent("DSCND");
        break;
    case SegmentKind::Hold:
        pids_->SetPreviousValue(true, pv);
        if (previous != SegmentKind::Hold)
            LogEvent("HOLD");
        state_.Setpoint = end;
        showSetpoint();
        // A change of gas between the hold's two points is passed to the monitor.
        if (plan_.points().at(k + 1).Oxygen != plan_.points().at(k).Oxygen)
            monitor_->holdGasChanged();
        if (previous != SegmentKind::Hold && settings_.DisplayTreatmentPressureReached)
            ports_.notices.show(Notice::TreatmentEvent, "TREATMENT PRESSURE REACHED");
        break;
    }
}

void RunEngine::ProcessPreProfileComplete() {
    log_->LogState("ProcessPreProfileComplete Begin");
    setLed(RunLed::Complete, LedState::On);
    // The end of the profile records the surface value rather than the chamber reading.
    const PressureScale scale = settings_.PressureScale;
    char value[64];
    // The EOC line carries the unit's offset, left-justified in 9 characters with the unit's
    // decimals, instead of the chamber reading.
    std::snprintf(value, sizeof value, "%-9.*f", pressureUnit(scale).decimals,
                  pressureUnit(scale).offset);
    const std::string t = TimeText();
    ticket_.QueuePrinterLine(t + PadRight(" EOC", 15) + value);
    record(RunFile::Events, t, "EOC", value);
    // An empty run info marks that there is no run left to restore.
    WriteRunInfo(RunInfo{});
    state_.ProfileFinished = true;
    presenter_.completed();
    if (leds_[static_cast<int>(RunLed::Abort)] == LedState::Blinking)
        setLed(RunLed::Abort, LedState::On);
    state_.EocCountdown = 15000;
    // Compression shut and vent fully open for the way down to the surface.
    ports_.io.setCompValveOutput(0);
    ports_.io.setVentValveOutput(100);
    log_->LogState("ProcessPreProfileComplete End");
}

void RunEngine::ProcessProfileComplete() {
    auto& io = ports_.io;
    log_->LogState("ProcessProfileComplete Begin");
    state_.EocCountdown = 15000;
    state_.SegmentNumber = 1;
    setLed(RunLed::Run, LedState::Off);
    if (leds_[static_cast<int>(RunLed::Abort)] == LedState::Blinking)
        setLed(RunLed::Abort, LedState::On);
    setLed(RunLed::Complete, LedState::On);
    WriteRunInfo(RunInfo{});
    io.setCompValveOutput(0);
    io.setVentValveOutput(settings_.DefaultVent);
    presenter_.runEnded(FormatPressure(settings_.PressureScale, PressureScaleMin()));
    // DO_EOC is set here only on an Orvik; other models get it from EndOfCycleStep when the
    // countdown runs out.
    io.setSignalState(Signal::DO_EOC, settings_.SystemType == ChamberModel::Orvik);
    monitor_->runCompleted();
    log_->LogState("ProcessProfileComplete End");
    // RunComplete is set last, so the EndOfCycleStep call in this same tick is the first to count
    // down.
    state_.RunComplete = true;
}

// ---------------------------------------------------------------------------------------------
// Stop, resume, END Rx, manual control

bool RunEngine::RequestStop() {
    // Only marks the request; StopProcessing runs at the start of the next RunTick. A hold cannot
    // be stopped.
    if (!running_ || state_.Request != ControlRequest::Running || state_.ManualMode ||
        state_.ProfileFinished || state_.Kind == SegmentKind::Hold)
        return false;
    state_.Request = ControlRequest::StopRequested;
    return true;
}

bool RunEngine::RequestResume() {
    if (!running_ || state_.Request != ControlRequest::Stopped || state_.ManualMode)
        return false;
    state_.Request = ControlRequest::ResumeRequested;
    return true;
}

bool RunEngine::EndRxNeedsConfirmation() {
    // Asks for confirmation exactly while the DI_EndTreatment input is set.
    return ports_.io.signalState(Signal::DI_EndTreatment);
}

bool RunEngine::TakeEndRx() {
    if (!running_ || state_.ManualMode || state_.EndRxActive || state_.ProfileFinished ||
        state_.Request != ControlRequest::Running)
        return false;
    presenter_.endRxRequested();
    state_.Request = ControlRequest::EndRequested;
    return true;
}

bool RunEngine::TakeEndRxFromDoor() {
    // From the door, END Rx is also taken while stopped, which TakeEndRx refuses.
    if (state_.Request == ControlRequest::Stopped) {
        if (!running_ || state_.ManualMode || state_.EndRxActive || state_.ProfileFinished)
            return false;
        presenter_.endRxRequested();
        state_.Request = ControlRequest::EndRequested;
        return true;
    }
    return TakeEndRx();
}

void RunEngine::StopProcessing() {
    presenter_.stopped(state_.Kind);
    // The held percent and the setpoint come from the chamber as it is now. StopProfileValue is
    // where the plan would have been at this moment, and insertStop uses it when the run resumes.
    state_.StopPressurePercent = ports_.io.chamberPressurePercent();
    state_.Setpoint = state_.ChamberPressure;
    state_.StopProfileValue = ProfileValueAt(RunState::whole(state_.SegmentElapsedMs));
    showSetpoint();
    state_.StopTimeMs = 0;
    stopWarningShown_ = false;
    setLed(RunLed::Hold, LedState::Blinking);
    state_.Request = ControlRequest::Stopped;
    RunInfo info = CurrentRunInfo(); // during END Rx the segment stays the mark
    info.Hold = true;
    info.HoldTime = 0;
    info.ProfileHoldPressure = 0;
    WriteRunInfo(info);
    LogEvent("STOP");
    SmartValveReset();
}

void RunEngine::ResumeProcessing(std::int64_t deltaMs) {
    setLed(RunLed::Hold, LedState::Off);
    state_.Setpoint = state_.ChamberPressure;
    // The offset takes in the time before and during the stop, so the segment clock counts on
    // across the split. The stop time then gains this tick's delta and is rounded to whole
    // seconds: 12600 ms becomes 13000, while 12400 ms is cut to 12 s by whole().
    state_.SegmentOffsetMs += state_.SegmentElapsedMs + state_.StopTimeMs;
    state_.StopTimeMs += deltaMs;
    if (state_.StopTimeMs % 1000 > 500)
        state_.StopTimeMs = (state_.StopTimeMs / 1000 + 1) * 1000;
    if (plan_.insertStop(state_.CurrentPoint, RunState::whole(state_.SegmentElapsedMs),
                         RunState::whole(state_.StopTimeMs), state_.Setpoint,
                         state_.StopProfileValue)) {
        state_.CurrentPoint += 2;
        state_.SegmentElapsedMs = 0;
    } else {
        // When the stop cannot be inserted the run carries on at the same point with its elapsed
        // time unchanged.
        reportRefusedEdit();
    }
    state_.StopTimeMs = 0;
    presenter_.resumed(state_.Kind, state_.EndRxActive);
    LogEvent("RSUME");
    if (!state_.EndRxActive)
        setLed(RunLed::Abort, LedState::Off);
    state_.Request = ControlRequest::Running;
    SavePlan();
}

void RunEngine::EndRxProcessing() {
    // The mark keeps the segment where END Rx was taken for the run info, while the run itself
    // moves to the final descent.
    state_.EndRxMark = state_.CurrentPoint;
    const int last = plan_.points().PointCount();
    if (state_.GasOxygen && !plan_.points().at(last + 1).Oxygen)
        ports_.notices.show(Notice::GasChangeStart, "");
    else if (!state_.GasOxygen && plan_.points().at(last + 1).Oxygen)
        ports_.notices.show(Notice::GasChangeEnd, "");
    // The final descent is breathed on the last segment's gas.
    state_.GasOxygen = plan_.points().at(last + 1).Oxygen;
    // The final descent keeps the last segment's rate from the present pressure to the bottom.
    const double p = state_.ChamberPressure;
    const double bottom = PressureScaleMin();
    // The descent takes as long as the last segment would take from the scale bottom up to the
    // present pressure, over its duration, toward its start pressure. For a straight last segment
    // from 30 down to 0 over 600 s, a present 15 gives 300 s.
    std::int32_t d =
        timeForPressure(plan_.points().duration(last), plan_.points().at(last + 1).Curve, bottom, p,
                        plan_.points().startPressure(last));
    if (d < 0)
        d = 0;
    if (d == 0 && p > bottom) {
        // A last segment with no rate to keep (one that starts at the bottom of the scale, as
        // older profiles may hold): the descent takes the unit's largest rate instead of
        // venting at once.
        const double rate = profiles::profileUnitLimits(settings_.PressureScale).largestRate;
        // Rate is taken per minute, rounded up to whole seconds. For example, 10 units above the
        // bottom at a rate of 20 gives 30 s, and no descent is shorter than 1 s.
        d = static_cast<std::int32_t>(std::ceil((p - bottom) / rate * 60.0));
        if (d < 1)
            d = 1;
    }
    // A return of 0 means the plan had no room for the final descent.
    const int point = plan_.appendFinalDescent(p, d);
    if (point == 0) {
        // No room for the final descent: the run goes straight to its last segment instead.
        reportRefusedEdit();
        state_.CurrentPoint = last;
        plan_.startLastSegmentAt(p);
    } else {
        state_.CurrentPoint = point;
    }
    state_.Request = ControlRequest::Running;
    state_.EndRxActive = true;
    state_.Kind = SegmentKind::Decompression;
    state_.SegmentOffsetMs = 0;
    state_.SegmentElapsedMs = 0;
    setLed(RunLed::Abort, LedState::Blinking);
    setLed(RunLed::Hold, LedState::Off);
    setLed(RunLed::Complete, LedState::Off);
    presenter_.endRxTaken();
    LogEvent("ENDRx");
    RunInfo info = CurrentRunInfo();
    info.SegmentNo = state_.EndRxMark;
    info.Abort = true;
    info.Hold = false;
    info.HoldTime = 0;
    info.ProfileHoldPressure = 0;
    info.SegmentType = static_cast<int>(SegmentKind::Decompression);
    WriteRunInfo(info);
    SmartValveReset();
    chart_->profileChanged();
}

bool RunEngine::ToManual() {
    if (!running_ || state_.ManualMode)
        return false;
    // Manual control is refused once the profile has completed.
    if (leds_[static_cast<int>(RunLed::Complete)] != LedState::Off) {
        presenter_.manualRefused();
        ports_.messages.ShowInfo("Profile Completed", "Profile is already completed!");
        return false;
    }
    state_.ManualStartPressure = state_.ChamberPressure;
    presenter_.manual();
    state_.ManualMode = true;
    // A stop in progress is closed into the plan first, with both of its pressures at the profile
    // value taken when the stop began.
    if (state_.Request == ControlRequest::Stopped) {
        if (plan_.insertStop(state_.CurrentPoint, RunState::whole(state_.SegmentElapsedMs),
                             RunState::whole(state_.StopTimeMs), state_.StopProfileValue,
                             state_.StopProfileValue)) {
            state_.CurrentPoint += 2;
            state_.SegmentElapsedMs = 0;
            PlanChanged();
        } else {
            reportRefusedEdit();
        }
        if (!state_.EndRxActive) {
            setLed(RunLed::Run, LedState::On);
            setLed(RunLed::Abort, LedState::Off);
        }
    }
    ManualHandOver();
    LogEvent("MANU");
    // StopTimeMs restarts, so from here it counts the manual period alone.
    state_.StopTimeMs = 0;
    SmartValveReset();
    return true;
}

bool RunEngine::ToAutomatic() {
    if (!state_.ManualMode)
        return false;
    // Automatic control needs readings it can trust.
    if (!ports_.io.statusOk()) {
        presenter_.automaticRefused();
        return false;
    }
    ReadPressure();
    const int k = state_.CurrentPoint;
    const double chamber = state_.ChamberPressure;
    const double startPsi =
        ConvertPressure(settings_.PressureScale, kPsi, state_.ManualStartPressure);
    const bool stopped = state_.Request == ControlRequest::Stopped;
    const double pv = ports_.io.chamberPressurePercent();

    // Taken as the end of the treatment: the run jumps to the last point with its elapsed time set
    // to the full duration. The next SegmentAdvanceCheck then finds the segment done.
    if (state_.ChamberPressurePsi < ambientReferencePsi_ &&
        startPsi > ambientReferencePsi_ + kManualPressurizedMargin) {
        // The treatment was brought to its end by hand: the profile is taken as done.
        state_.Request = ControlRequest::Running;
        setLed(RunLed::Hold, LedState::Off);
        AutomaticTakeBack();
        presenter_.automaticAtTheEnd();
        state_.CurrentPoint = plan_.points().PointCount();
        state_.SegmentElapsedMs =
            static_cast<std::int64_t>(plan_.points().duration(state_.CurrentPoint)) * 1000;
        pids_->Initialize(true, pv);
        pids_->Initialize(false, pv);
        monitor_->manualEndedTreatment();
        state_.ManualMode = false;
        LogEvent("AUTO");
        presenter_.autoManualOffered(settings_.SystemType == ChamberModel::Orvik);
        return true;
    }

    // The band runs between the nearest earlier profile point and the current segment's end. For
    // example, 40 and 20 give 20 to 40. Leaving it is refused only when the chamber is also
    // further from the end than the limit and the run is not stopped.
    const double bandLow = std::min(plan_.points().at(lastProfilePointBefore(k)).Pressure,
                                    plan_.points().endPressure(k));
    const double bandHigh = std::max(plan_.points().at(lastProfilePointBefore(k)).Pressure,
                                     plan_.points().endPressure(k));
    const double endPsi =
        ConvertPressure(settings_.PressureScale, kPsi, plan_.points().endPressure(k));
    const double limit = settings_.DeviationEmergencyLimit;
    if ((chamber < bandLow || chamber > bandHigh) && limit != kUnsetLimit &&
        std::fabs(state_.ChamberPressurePsi - endPsi) > limit && !stopped) {
        presenter_.automaticRefused();
        ports_.notices.show(Notice::CheckPressure, "");
        return false;
    }

    AutomaticTakeBack();
    // A return while stopped keeps the stop going at the chamber's present pressure.
    if (stopped) {
        presenter_.automaticWhileStopped();
        state_.StopPressurePercent = pv;
        state_.Setpoint = chamber;
        state_.StopProfileValue = chamber;
    } else if (leds_[static_cast<int>(RunLed::Abort)] == LedState::Blinking) {
        presenter_.automaticAfterEndRx();
    } else {
        presenter_.automatic(state_.Kind);
    }
    // The manual period becomes part of the plan: from where the chamber was when manual
    // control began to where it is now.
    if (plan_.insertStop(k, RunState::whole(state_.SegmentElapsedMs),
                         RunState::whole(state_.StopTimeMs), chamber, state_.ManualStartPressure)) {
        state_.CurrentPoint += 2;
        state_.SegmentElapsedMs = 0;
        PlanChanged();
    } else {
        reportRefusedEdit();
    }
    // A stop that goes on counts its time again from here; the manual period is in the plan.
    state_.StopTimeMs = 0;
    pids_->Initialize(true, pv);
    pids_->Initialize(false, pv);
    state_.ManualMode = false;
    LogEvent("AUTO");
    if (settings_.SystemType == ChamberModel::Orvik)
        presenter_.autoManualOffered(false);
    SmartValveReset();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pressure, time, rate and flow buttons

bool RunEngine::btn_IncPresClick() {
    return ChangePressure(true);
}

bool RunEngine::btn_DecPresClick() {
    return ChangePressure(false);
}

bool RunEngine::ChangePressure(bool up) {
    if (!running_ || state_.ManualMode || state_.ProfileFinished)
        return false;
    const double step = pressureUnit(settings_.PressureScale).pressureStep;
    const double signedStep = up ? step : -step;
    const char* event = up ? "INC" : "DEC";
    // During a running hold the rest of the hold becomes a new hold one step higher or lower. The
    // end pressure plus or minus the step must stay within the scale and pass DeviationAllows. The
    // run then continues on the new hold two points on.
    if (state_.Request == ControlRequest::Running && state_.Kind == SegmentKind::Hold) {
        // A hold moves as a whole: the rest of it becomes a new hold at the new pressure.
        const double end = plan_.points().endPressure(state_.CurrentPoint);
        const bool inRange =
            up ? end + step <= PressureScaleMax() : end - step >= PressureScaleMin();
        if (!inRange || !DeviationAllows(end, up))
            return false;
        if (!plan_.moveHold(state_.CurrentPoint, RunState::whole(state_.SegmentElapsedMs),
                            signedStep)) {
            reportRefusedEdit();
            return false;
        }
        state_.CurrentPoint += 2;
        state_.SegmentElapsedMs = 0;
        PlanChanged();
        // The setpoint is read back from the plan, so it matches the moved hold exactly.
        state_.Setpoint = plan_.points().at(state_.CurrentPoint).Pressure;
        showSetpoint();
        LogEvent(event);
        return true;
    }
    if (state_.Request != ControlRequest::Stopped)
        return false;
    // Stopped: the setpoint itself moves, never against the direction of the segment.
    if (up && state_.Kind == SegmentKind::Compression) {
        ports_.messages.ShowError("Pressure Change",
                                  "You are not allowed to increase pressure during a descend "
                                  "segment!");
        return false;
    }
    if (!up && state_.Kind == SegmentKind::Decompression) {
        ports_.messages.ShowError("Pressure Change",
                                  "You are not allowed to decrease pressure during an ascend "
                                  "segment!");
        return false;
    }
    // While stopped, an increase is bounded by the scale top, and a decrease by the pressure of
    // the nearest earlier profile point, so a stop cannot go below where the current stretch of
    // the profile began.
    if (up) {
        if (!(state_.Setpoint + step <= PressureScaleMax()) ||
            !DeviationAllows(state_.Setpoint, true))
            return false;
    } else {
        const double floor =
            plan_.points().at(lastProfilePointBefore(state_.CurrentPoint)).Pressure;
        if (state_.Setpoint - step < floor || !DeviationAllows(state_.Setpoint, false))
            return false;
    }
    state_.Setpoint += signedStep;
    showSetpoint();
    // The held percent follows the new setpoint, so StoppedTick controls toward it from the next
    // tick.
    state_.StopPressurePercent = SetpointPercent(state_.Setpoint);
    LogEvent(event);
    return true;
}

bool RunEngine::btn_IncTimeClick() {
    if (!running_ || state_.ManualMode || state_.ProfileFinished ||
        state_.Request != ControlRequest::Running || state_.Kind != SegmentKind::Hold)
        return false;
    // Adds a minute to the current hold; the screen shows the new remaining time.
    plan_.changeDuration(state_.CurrentPoint, 60);
    presenter_.segmentClock(plan_.points().duration(state_.CurrentPoint) -
                            RunState::whole(state_.SegmentElapsedMs));
    PlanChanged();
    recordSpecial(RunFile::Events, "HOLDT", "1", "+1min");
    return true;
}

bool RunEngine::btn_DecTimeClick() {
    if (!running_ || state_.ManualMode || state_.ProfileFinished ||
        state_.Request != ControlRequest::Running || state_.Kind != SegmentKind::Hold)
        return false;
    const std::int64_t remaining =
        plan_.points().duration(state_.CurrentPoint) - RunState::whole(state_.SegmentElapsedMs);
    // A minute can be taken off only while at least a minute of the hold remains; for example, 59
    // s left is refused.
    if (remaining < 60)
        return false;
    plan_.changeDuration(state_.CurrentPoint, -60);
    presenter_.segmentClock(remaining - 60);
    PlanChanged();
    recordSpecial(RunFile::Events, "HOLDT", "-1", "-1min");
    return true;
}

double RunEngine::CurrentSegmentRate() const {
    return plan_.points().rate(state_.CurrentPoint);
}

RunEngine::RateSteps RunEngine::rateSteps() const {
    const RateLimits& l = rateLimits(settings_.PressureScale);
    return {l.step, l.highest, l.lowest};
}

double RunEngine::RateUp(double rate) const {
    const RateLimits& l = rateLimits(settings_.PressureScale);
    // The step is added only while the result stays below the highest rate, so a rate within one
    // step of the top stays as it is.
    return rate < l.highest - l.step ? rate + l.step : rate;
}

double RunEngine::RateDown(double rate) const {
    const RateLimits& l = rateLimits(settings_.PressureScale);
    // The step is taken off only while the result stays above the lowest rate.
    return rate > l.lowest + l.step ? rate - l.step : rate;
}

bool RunEngine::ApplyRate(double newRate) {
    // The dialog shows two decimals and its steps add up in binary: the rate taken is the one
    // the operator saw.
    newRate = RoundToDecimals(2, newRate);
    if (!running_ || state_.ManualMode || state_.Request != ControlRequest::Stopped ||
        state_.Kind == SegmentKind::Hold || !(newRate > 0))
        return false;
    // A rate equal, at two decimals, to the segment's current one is refused, so it does not split
    // the plan for nothing.
    if (newRate == RoundToDecimals(2, CurrentSegmentRate()))
        return false;
    const std::int64_t t = RunState::whole(state_.SegmentElapsedMs);
    // The segment is split at the present time and pressure. The run moves to the next point,
    // which carries the new rate from that pressure.
    if (!plan_.changeRate(state_.CurrentPoint, t, ProfileValueAt(t), newRate)) {
        reportRefusedEdit();
        return false;
    }
    state_.CurrentPoint += 1;
    state_.SegmentElapsedMs = 0;
    PlanChanged();
    recordSpecial(RunFile::Events, state_.Kind == SegmentKind::Compression ? "CRATE" : "DRATE",
                  FloatText(newRate), fmt2(newRate));
    return true;
}

int RunEngine::CurrentFlowRate() const {
    return plan_.points().at(state_.CurrentPoint + 1).FlowRate;
}

int RunEngine::FlowUp(int flow) const {
    // Steps of 10 while the flow is below 400.
    return flow < 400 ? flow + 10 : flow;
}

int RunEngine::FlowDown(int flow) const {
    // Steps of 10 while the flow is above the configured Ventlow.
    return flow > settings_.Ventlow ? flow - 10 : flow;
}

bool RunEngine::ApplyFlowRate(int flow) {
    if (!running_ || state_.ManualMode || state_.ProfileFinished)
        return false;
    const int k = state_.CurrentPoint;
    const int old = plan_.points().at(k + 1).FlowRate;
    if (flow == old || flow < 0 || flow > 400)
        return false;
    const bool stopped = state_.Request == ControlRequest::Stopped;
    // Flows from 0 to 400 are taken. A running hold carries the new flow on through its following
    // points, a compression or a stop changes this point only, and a running decompression refuses
    // the change.
    if (state_.Kind == SegmentKind::Hold && !stopped) {
        // The flow follows the hold through the points that continue it unchanged.
        plan_.setFlowRate(k, flow, true);
    } else if (state_.Kind == SegmentKind::Compression || stopped) {
        plan_.setFlowRate(k, flow, false);
    } else {
        return false;
    }
    PlanChanged();
    recordSpecial(RunFile::Events, "VENT", std::to_string(flow), std::to_string(flow));
    return true;
}

void RunEngine::tmr_CheckIdlePressureTimer() {
    // The check runs only while idleCheckActive_ is set. At 3 psi or more it vents fully, shuts
    // compression and clears the flag, so the error is shown once.
    if (!idleCheckActive_)
        return;
    ReadPressure();
    if (state_.ChamberPressurePsi >= 3) {
        ports_.io.setVentValveOutput(100);
        ports_.io.setCompValveOutput(0);
        idleCheckActive_ = false;
        ports_.messages.ShowError("Idle Pressure",
                                  "Idle Pressure is not stable - chamber is decompressing!");
    }
}

} // namespace quorvel::control
