/*
 * Runs the chamber's safety checks once per tick during a run: it reads the board through ports_,
 * grades pressure, temperature and oxygen alarms, shows notices, logs alarm and event codes to the
 * engine and drives the buzzer, end-of-cycle and APC outputs. SafetyTick is the main entry; the
 * air-break and decompression countdowns are raised in GasAndDecompressionWarnings, and their
 * events are written by airBreakStep or at the segment boundary through segmentAdvanced. Operator
 * answers arrive through Answer and ValueBoxClick, which set the acknowledged flags and states
 * that the later ticks read. runStarted resets this per-run state before a run.
 */
#include "control/SafetyMonitor.h"

#include "common/Units.h"
#include "control/RunControllers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel::control {

namespace {

// The volume for the alarm buzzer and for the IO failure sound.
constexpr int kLoudest = 65535;
// The volume used while the end-of-cycle output is on, which only the simulated board plays.
constexpr int kEndOfCycleVolume = 32267;
// In a decompression segment below this many psi, the deviation clears unless the chamber has
// fallen below the setpoint.
constexpr double kDecompressionClearBelowPsi = 3;

} // namespace

SafetyMonitor::SafetyMonitor(Ports ports, SafetySettings settings)
    : ports_(std::move(ports)), settings_(settings) {}

// The model is read from the engine's settings on every call, so each check follows the current
// setting.
ChamberModel SafetyMonitor::chamberModel() const {
    return ports_.engine.settings().SystemType;
}

// The treatment-event countdown and the deviation re-raise use differences of this millisecond
// count.
std::int64_t SafetyMonitor::nowMs() const {
    return ports_.clock.steadyMs();
}

// primaryGasOxygen_ gates the high-oxygen and treatment-oxygen checks, and maskMethod_ selects the
// mask branch of OxygenTreatmentChecks.
void SafetyMonitor::setTreatmentOptions(bool primaryGasOxygen, bool maskMethod) {
    primaryGasOxygen_ = primaryGasOxygen;
    maskMethod_ = maskMethod;
}

// Maps each alarm to its own member; a value outside the enum falls back to deviation_.
const GradedAlarm& SafetyMonitor::graded(SafetyAlarm a) const {
    switch (a) {
    case SafetyAlarm::PressureDeviation:
        return deviation_;
    case SafetyAlarm::ChamberTemperature:
        return temperature_;
    case SafetyAlarm::SafeOxygenLowLevel:
        return safeOxygenLow_;
    case SafetyAlarm::SafeOxygenHighLevel:
        return safeOxygenHigh_;
    case SafetyAlarm::SafeOxygenTreatmentLevel:
        return oxygenTreatmentLow_;
    case SafetyAlarm::SafeAirTreatmentO2Level:
        return airBreakOxygenHigh_;
    }
    return deviation_;
}

void SafetyMonitor::ClearAlarms() {
    // Every index from 0 to kSafetyAlarmCount - 1 is cast to SafetyAlarm and cleared; then both
    // value boxes go back to black with no hand cursor.
    for (int a = 0; a < kSafetyAlarmCount; ++a)
        graded(static_cast<SafetyAlarm>(a)).clear();
    for (ValueBox b : {ValueBox::Pressure, ValueBox::Temperature}) {
        ports_.safetyScreen.setBoxLook(b, BoxLook::Black);
        ports_.safetyScreen.setHandCursor(b, false);
    }
}

// Every per-run flag and alarm is reset here; restoredRun_ and consoleLost_ are left as they are.
void SafetyMonitor::runStarted() {
    patientRequest_.clear();
    dcSupply_.clear();
    door_.clear();
    startPending_ = endPending_ = false;
    startAcknowledged_ = endAcknowledged_ = false;
    decompressionAcknowledged_ = false;
    decompressionActive_ = false;
    onAirWritten_ = false;
    patReqTimer_ = false;
    endHold_ = endHoldDone_ = false;
    deviation_.reset();
    treatmentEventSinceMs_ = -1;
    ClearAlarms();
}

void SafetyMonitor::runCompleted() {
    startPatientRequestTimer();
}

// ---------------------------------------------------------------------------------------------
// Board health

bool SafetyMonitor::ioFailed() {
    // Callers use this to route to CheckIOFailure rather than raising their own notice while the
    // board is failing or its notice is already up.
    return !ports_.io.niStatusOk() || visible(Notice::IOFailure);
}

void SafetyMonitor::CheckIOFailure() {
    auto& io = ports_.io;
    // While the status is bad, each call replays the loudest sound, but the IOFailure notice is
    // shown only once.
    if (io.statusOk())
        return;
    auto& n = ports_.notices;
    n.hide(Notice::PatientRequest);
    n.hide(Notice::AbortManualMode);
    n.hide(Notice::Deviation);
    ports_.safetyScreen.playAlarmSound(kLoudest);
    if (!n.isVisible(Notice::IOFailure))
        n.show(Notice::IOFailure, io.statusText());
}

// ---------------------------------------------------------------------------------------------
// The safety tick

void SafetyMonitor::TreatmentEventTick() {
    // The timer restarts whenever the notice is not up, so each showing gets its full count.
    if (!visible(Notice::TreatmentEvent)) {
        treatmentEventSinceMs_ = -1;
        return;
    }
    const std::int64_t now = nowMs();
    if (treatmentEventSinceMs_ < 0)
        treatmentEventSinceMs_ = now;
    // Integer division truncates: with a kTreatmentEventSeconds of 30, 12.5 s gone leaves 30 - 12
    // = 18.
    const std::int64_t left = kTreatmentEventSeconds - (now - treatmentEventSinceMs_) / 1000;
    if (left <= 0) {
        // It only tells; after its time the buzzer it keeps sounding stops with it.
        ports_.notices.hide(Notice::TreatmentEvent);
        treatmentEventSinceMs_ = -1;
        return;
    }
    ports_.notices.setCountdown(Notice::TreatmentEvent, static_cast<int>(left));
}

void SafetyMonitor::SafetyTick(double setpointPsi) {
    MonitoredRun& e = ports_.engine;
    const RunState& rs = e.state();
    // blink_ flips on every tick; countdownText uses it to flash "0".
    blink_ = !blink_;
    TreatmentEventTick();
    // The alarm checks run only while the run is going and its profile is not finished; door,
    // patient request and DC power are checked on every tick.
    if (e.isRunning() && !rs.ProfileFinished) {
        CheckIOFailure();
        if (settings_.UseOxygenAI) {
            OxygenLow(SafetyAlarm::SafeOxygenLowLevel, 1, "LSO2L");
            if (!primaryGasOxygen_)
                OxygenHigh(SafetyAlarm::SafeOxygenHighLevel, 0, "HSO2L");
        }
        if (settings_.UseTemperatureAI)
            Temperature();
        // Near the surface on the way down the chamber cannot follow the setpoint closely; that
        // is no deviation.
        if (rs.Kind == SegmentKind::Decompression &&
            rs.ChamberPressurePsi < kDecompressionClearBelowPsi &&
            !(rs.ChamberPressurePsi < setpointPsi)) {
            if (deviation_.active())
                clearDeviation();
        } else {
            // For example, decompressing at 2.5 psi with setpoint 2.0 takes the clearing branch,
            // but with setpoint 3.0 the chamber is below it and is graded here.
            PressureDeviation(setpointPsi);
        }
        SoundAndLights();
        // The APC output follows an unanswered deviation emergency on every tick.
        if (chamberModel() != ChamberModel::OrvikLite)
            setOutput(Signal::DO_Apc, deviation_.state() == AlarmState::Emergency);
    }
    if (chamberModel() == ChamberModel::Standard)
        Door();
    PatientRequest();
    DcPower();
}

// Logs "POK" on every call; callers call it only when the deviation is active or its emergency is
// acknowledged.
void SafetyMonitor::clearDeviation() {
    deviation_.clear();
    if (chamberModel() != ChamberModel::OrvikLite)
        setOutput(Signal::DO_Apc, false);
    ports_.safetyScreen.setBoxLook(ValueBox::Pressure, BoxLook::Black);
    ports_.safetyScreen.setHandCursor(ValueBox::Pressure, false);
    ports_.engine.LogEvent("POK");
}

void SafetyMonitor::PressureDeviation(double x) {
    MonitoredRun& e = ports_.engine;
    const RunState& rs = e.state();
    auto& look = ports_.safetyScreen;
    const AlarmLimits& l = lim(SafetyAlarm::PressureDeviation);
    PressureDeviationAlarm& a = deviation_;
    // For example, setpoint 30 psi against a chamber at 27.5 psi gives d = 2.5.
    const double d = std::fabs(x - rs.ChamberPressurePsi);

    // Acknowledged and still there ten seconds later: raised again.
    if (!visible(Notice::Deviation) && a.dueAgain(nowMs(), d, l)) {
        // A due re-raise yields to a failing board: the IO failure is shown instead of the
        // deviation.
        if (ioFailed()) {
            CheckIOFailure();
        } else {
            a.raise(GradedAlarm::Grade::Emergency);
            ports_.notices.show(Notice::Deviation, "");
        }
    }

    // In manual mode a Hold segment shows red beyond the emergency limit, fuchsia beyond the
    // warning limit (marked acknowledged), and black otherwise; other segment kinds stay black.
    // Nothing is logged and no notice is shown in this branch.
    if (rs.ManualMode && chamberModel() != ChamberModel::OrvikLite) {
        // Under manual control the operator is already acting: only the colours tell.
        if (rs.Kind == SegmentKind::Hold) {
            if (l.hasEmergency() && d > l.emergency) {
                look.setBoxLook(ValueBox::Pressure, BoxLook::Red);
            } else if (!l.hasWarning()) {
                look.setBoxLook(ValueBox::Pressure, BoxLook::Black);
            } else if (d > l.warning) {
                a.setState(AlarmState::WarningAck);
                look.setBoxLook(ValueBox::Pressure, BoxLook::Fuchsia);
            } else {
                look.setBoxLook(ValueBox::Pressure, BoxLook::Black);
            }
        } else {
            look.setBoxLook(ValueBox::Pressure, BoxLook::Black);
            look.setHandCursor(ValueBox::Pressure, false);
        }
        return;
    }
    // An unanswered emergency only keeps blinking red until the operator answers it.
    if (a.state() == AlarmState::Emergency) {
        look.setBoxLook(ValueBox::Pressure, BoxLook::BlinkRed);
        return;
    }
    // An acknowledged emergency is left alone. A new one is logged as "DEVTN"; outside OrvikLite
    // the run goes to manual with the button down and APC on, and the notice is shown unless the
    // board has failed.
    if (l.hasEmergency() && d > l.emergency) {
        if (a.state() == AlarmState::EmergencyAck)
            return;
        a.raise(GradedAlarm::Grade::Emergency);
        look.setHandCursor(ValueBox::Pressure, true);
        e.LogAlarm("DEVTN");
        if (chamberModel() != ChamberModel::OrvikLite) {
            ports_.screen.setDown(RunButton::AutoManual, true);
            e.ToManual();
            setOutput(Signal::DO_Apc, true);
        }
        if (ports_.io.niStatusOk() && !visible(Notice::IOFailure)) {
            ports_.notices.show(Notice::Deviation, "");
            ports_.screen.setEnabled(RunButton::AutoManual, true);
        } else {
            CheckIOFailure();
        }
        return;
    }
    // The warning is logged once, on the change from Normal, with a code from warningCode; it
    // blinks until acknowledged and then shows steady fuchsia.
    if (l.hasWarning() && d > l.warning) {
        if (a.state() == AlarmState::Normal) {
            a.raise(GradedAlarm::Grade::Warning);
            look.setHandCursor(ValueBox::Pressure, true);
            e.LogAlarm(PressureDeviationAlarm::warningCode(x, rs.ChamberPressurePsi));
        }
        if (a.state() == AlarmState::Warning)
            look.setBoxLook(ValueBox::Pressure, BoxLook::BlinkFuchsia);
        else if (a.state() == AlarmState::WarningAck)
            look.setBoxLook(ValueBox::Pressure, BoxLook::Fuchsia);
        return;
    }
    // Back within the limits: an active deviation is cleared, which logs "POK".
    if (a.active())
        clearDeviation();
}

void SafetyMonitor::Temperature() {
    auto& look = ports_.safetyScreen;
    // The hand cursor comes on at onset and goes off at clearing, "TEMP" is logged only at an
    // emergency onset, and a look is applied only when the update carries one.
    const TemperatureAlarm::Update u =
        temperature_.check(ports_.io.chamberTemperature(), lim(SafetyAlarm::ChamberTemperature));
    if (u.change.onset)
        look.setHandCursor(ValueBox::Temperature, true);
    if (u.emergencyOnset)
        ports_.engine.LogAlarm("TEMP");
    if (u.change.cleared)
        look.setHandCursor(ValueBox::Temperature, false);
    if (u.look)
        look.setBoxLook(ValueBox::Temperature, *u.look);
}

void SafetyMonitor::oxygenCheck(SafetyAlarm a, bool beyond, int message, const char* code) {
    // An onset shows the oxygen notice with the given message number and logs the code; whether
    // the notice is already up is passed to the check.
    if (oxygen(a).check(beyond, lim(a), visible(Notice::OxygenLevel)).onset) {
        ports_.notices.show(Notice::OxygenLevel, oxygenMessage(message));
        ports_.engine.LogAlarm(code);
    }
}

void SafetyMonitor::OxygenLow(SafetyAlarm a, int message, const char* code) {
    const double c = ports_.io.oxygenConcentration();
    // Only the emergency limit is compared: concentration below it counts as beyond for the low
    // checks, above it for the high checks.
    oxygenCheck(a, c < lim(a).emergency, message, code);
}

void SafetyMonitor::OxygenHigh(SafetyAlarm a, int message, const char* code) {
    const double c = ports_.io.oxygenConcentration();
    oxygenCheck(a, c > lim(a).emergency, message, code);
}

void SafetyMonitor::OxygenTreatmentChecks() {
    if (!settings_.UseOxygenAI || !primaryGasOxygen_)
        return;
    // The current segment's gas comes from the point list, so these checks follow the plan rather
    // than a gas input.
    const bool oxygen = currentOxygen();
    // With a mask, the low-oxygen check applies as soon as oxygen is breathed, with no delay.
    if (maskMethod_) {
        if (oxygen)
            OxygenLow(SafetyAlarm::SafeOxygenTreatmentLevel, 2, "LTO2L");
        return;
    }
    const std::int64_t t = RunState::whole(ports_.engine.state().SegmentElapsedMs);
    // The check waits for the segment's elapsed seconds to reach the delay: with a delay of 60,
    // nothing is checked in the first 60 s of a segment.
    if (oxygen && t >= settings_.OxygenTreatmentLevelDelay)
        OxygenLow(SafetyAlarm::SafeOxygenTreatmentLevel, 2, "LTO2L");
    else if (!oxygen && t >= settings_.AirTreatmentLevelDelay)
        OxygenHigh(SafetyAlarm::SafeAirTreatmentO2Level, 3, "HAO2L");
}

// Clears both treatment-level alarms so they are graded afresh for the new gas.
void SafetyMonitor::holdGasChanged() {
    oxygenTreatmentLow_.clear();
    airBreakOxygenHigh_.clear();
}

void SafetyMonitor::SoundAndLights() {
    // A DC fault counts only while the DCOK input is off and the operator has not acknowledged it.
    const bool dcFault = settings_.UseDCOKInput && !dcSupply_.acknowledged() &&
                         !ports_.io.signalState(Signal::DI_DCOK);
    bool attention = deviation_.raised() || !patientRequest_.armed() || door_.pending() ||
                     restoredRun_.active() || dcFault || visible(Notice::TreatmentEvent) ||
                     consoleLost_.active();
    if (settings_.UseOxygenAI)
        for (SafetyAlarm a :
             {SafetyAlarm::SafeOxygenLowLevel, SafetyAlarm::SafeOxygenHighLevel,
              SafetyAlarm::SafeOxygenTreatmentLevel, SafetyAlarm::SafeAirTreatmentO2Level})
            attention = attention || alarmState(a) == AlarmState::Emergency;
    if (settings_.UseTemperatureAI)
        attention =
            attention || alarmState(SafetyAlarm::ChamberTemperature) == AlarmState::Emergency;
    // With acknowledgement required, the countdown notices being up counts; otherwise the pending
    // flags count.
    if (settings_.AirBreakAcknowledgementRequired)
        attention = attention || visible(Notice::AirBreakStartCountdown) ||
                    visible(Notice::AirBreakEndCountdown);
    else
        attention = attention || startPending_ || endPending_;

    // Outputs in order of priority: attention toggles the buzzer each tick with EOC off, a
    // decompression countdown toggles EOC, the Orvik end hold keeps EOC on steady, and otherwise
    // both are off.
    if (attention) {
        setOutput(Signal::DO_EOC, false);
        invertOutput(Signal::DO_AlarmBuzzer);
    } else if (decompressionActive_) {
        setOutput(Signal::DO_AlarmBuzzer, false);
        invertOutput(Signal::DO_EOC);
    } else if (endHoldActive()) {
        setOutput(Signal::DO_AlarmBuzzer, false);
        setOutput(Signal::DO_EOC, true);
    } else {
        setOutput(Signal::DO_AlarmBuzzer, false);
        setOutput(Signal::DO_EOC, false);
    }
}

void SafetyMonitor::Door() {
    MonitoredRun& e = ports_.engine;
    // Raised once, when the DI_DoorLocked input reads false, and only outside manual mode, a
    // restored run and a completed run (Complete LED not off).
    if (door_.active() || !ports_.io.signalState(Signal::DI_DoorLocked) ||
        visible(Notice::DoorOpenPressurized) || restoredRun_.active() ||
        e.led(RunLed::Complete) != LedState::Off || e.state().ManualMode)
        return;
    door_.raise();
    e.LogAlarm("DRULD");
    // Above the ambient reference the operator chooses in the notice; at or below it the treatment
    // end is taken at once.
    if (e.state().ChamberPressurePsi > e.ambientReferencePsi()) {
        ports_.notices.show(Notice::DoorOpenPressurized, "");
    } else {
        ports_.notices.show(Notice::DoorOpenUnpressurized, "");
        e.TakeEndRxFromDoor();
    }
}

void SafetyMonitor::PatientRequest() {
    // The request is raised when DI_PatReq reads false, only on the Standard model, and not while
    // a door alarm is pending or a restored run is active.
    if (!patientRequest_.armed() || ports_.io.signalState(Signal::DI_PatReq) ||
        visible(Notice::PatientRequest) || door_.pending() || restoredRun_.active() ||
        chamberModel() != ChamberModel::Standard)
        return;
    if (ioFailed()) {
        CheckIOFailure();
        return;
    }
    patientRequest_.raise();
    ports_.notices.show(Notice::PatientRequest, "");
    ports_.engine.LogEvent("PTREQ");
}

void SafetyMonitor::DcPower() {
    if (!settings_.UseDCOKInput)
        return;
    // DCOK on clears the fault; off raises it once until acknowledged, held back while a door
    // alarm, restored run or patient request is pending.
    if (ports_.io.signalState(Signal::DI_DCOK)) {
        dcSupply_.clear();
        return;
    }
    if (dcSupply_.acknowledged() || visible(Notice::DCWarning) || door_.pending() ||
        restoredRun_.active() || !patientRequest_.armed())
        return;
    dcSupply_.raise();
    ports_.notices.show(Notice::DCWarning, "");
    ports_.engine.LogEvent("DCFLT");
}

void SafetyMonitor::tmr_PatReqTimer() {
    // Acts only once patReqTimer_ is set; then it raises a request as PatientRequest does, or else
    // keeps the buzzer off while armed and toggles it while a request stands.
    if (!patReqTimer_)
        return;
    if (!ports_.io.signalState(Signal::DI_PatReq) && patientRequest_.armed() &&
        !visible(Notice::PatientRequest)) {
        if (ioFailed()) {
            CheckIOFailure();
        } else {
            patientRequest_.raise();
            ports_.notices.show(Notice::PatientRequest, "");
        }
    } else if (patientRequest_.armed()) {
        setOutput(Signal::DO_AlarmBuzzer, false);
    } else {
        invertOutput(Signal::DO_AlarmBuzzer);
    }
}

void SafetyMonitor::tmr_OxygenDisplayTimer() {
    if (!settings_.UseOxygenAI)
        return;
    double c = ports_.io.oxygenConcentration();
    // Readings above 100 are capped; "%5.1f" turns 20.9 into " 20.9" and 100 into "100.0".
    if (c > 100)
        c = 100;
    char text[32];
    std::snprintf(text, sizeof text, "%5.1f", c);
    ports_.safetyScreen.setOxygenText(text);
}

void SafetyMonitor::EndRxInputCheck() {
    MonitoredRun& e = ports_.engine;
    // Acts when DI_EndTreatment reads false during a run with the Abort LED off: a notice in
    // manual mode or when the request is Stopped, otherwise the treatment end is taken.
    if (ports_.io.signalState(Signal::DI_EndTreatment) || !e.isRunning() ||
        e.led(RunLed::Abort) != LedState::Off)
        return;
    const RunState& rs = e.state();
    if (rs.ManualMode) {
        if (ioFailed())
            CheckIOFailure();
        else if (!visible(Notice::AbortManualMode))
            ports_.notices.show(Notice::AbortManualMode, "");
    } else if (rs.Request == ControlRequest::Stopped) {
        if (!visible(Notice::AbortStopMode))
            ports_.notices.show(Notice::AbortStopMode, "");
    } else {
        e.TakeEndRx();
    }
}

void SafetyMonitor::AlarmSoundTick() {
    // Only the simulated board plays the outputs as sound: EOC first at its volume, then the
    // buzzer at full volume, else silence.
    if (ports_.io.boardKind() != BoardKind::Simulated)
        return;
    if (ports_.io.signalState(Signal::DO_EOC))
        ports_.safetyScreen.playAlarmSound(kEndOfCycleVolume);
    else if (ports_.io.signalState(Signal::DO_AlarmBuzzer))
        ports_.safetyScreen.playAlarmSound(kLoudest);
    else
        ports_.safetyScreen.stopAlarmSound();
}

void SafetyMonitor::manualEndedTreatment() {
    // Ending the treatment by hand clears a deviation whose emergency was acknowledged.
    if (deviation_.state() == AlarmState::EmergencyAck)
        clearDeviation();
}

// ---------------------------------------------------------------------------------------------
// Warnings and air breaks

bool SafetyMonitor::hasNext() const {
    const MonitoredRun& e = ports_.engine;
    // The current segment's gas is read at point CurrentPoint + 1 and the next segment's at
    // CurrentPoint + 2, so these are read only when a next segment exists.
    return e.state().CurrentPoint < e.points().PointCount();
}

bool SafetyMonitor::currentOxygen() const {
    const MonitoredRun& e = ports_.engine;
    return e.points().at(e.state().CurrentPoint + 1).Oxygen;
}

bool SafetyMonitor::nextOxygen() const {
    const MonitoredRun& e = ports_.engine;
    return e.points().at(e.state().CurrentPoint + 2).Oxygen;
}

void SafetyMonitor::countdownText(Notice n, std::int64_t remaining, bool matches) {
    if (!visible(n))
        return;
    // The text changes only while the notice is up; when the coming change no longer matches or
    // time has run out, it flashes "0".
    if (!matches || remaining < 0)
        ports_.notices.setText(n, blink_ ? "0" : "");
    else
        ports_.notices.setText(n, std::to_string(remaining));
}

void SafetyMonitor::GasAndDecompressionWarnings(std::int64_t r, bool decompression) {
    MonitoredRun& e = ports_.engine;
    auto& n = ports_.notices;
    const bool next = hasNext();
    // A start countdown fits oxygen now with air next, and an end countdown fits air now with
    // oxygen next.
    const bool startMatches = next && currentOxygen() && !nextOxygen();
    const bool endMatches = next && !currentOxygen() && nextOxygen();
    if (next) {
        // A warning time of 0 disables the countdown; with a 30 s warning and r = 25 it shows
        // "25". It first takes down a pending end countdown.
        if (settings_.StartAirBreakWarning != 0 && r <= settings_.StartAirBreakWarning &&
            !startAcknowledged_ && startMatches) {
            if (endPending_) {
                endPending_ = false;
                n.hide(Notice::AirBreakEndCountdown);
            }
            if (!visible(Notice::AirBreakStartCountdown))
                n.show(Notice::AirBreakStartCountdown, std::to_string(r));
            // Without acknowledgement, showing the countdown makes the event pending, and
            // airBreakStep writes it once the notice is gone.
            if (!settings_.AirBreakAcknowledgementRequired)
                startPending_ = true;
        }
        if (settings_.EndAirBreakWarning != 0 && r <= settings_.EndAirBreakWarning &&
            !endAcknowledged_ && endMatches) {
            if (startPending_) {
                startPending_ = false;
                n.hide(Notice::AirBreakStartCountdown);
            }
            // With acknowledgement required, the end countdown appears only after a start was
            // written, and only once per start.
            if (!settings_.AirBreakAcknowledgementRequired) {
                if (!visible(Notice::AirBreakEndCountdown))
                    n.show(Notice::AirBreakEndCountdown, std::to_string(r));
                endPending_ = true;
            } else if (onAirWritten_ && !visible(Notice::AirBreakEndCountdown)) {
                n.show(Notice::AirBreakEndCountdown, std::to_string(r));
                onAirWritten_ = false;
            }
        }
        const int k = e.state().CurrentPoint;
        // The next segment is a decompression when point k + 1's pressure is above point k + 2's.
        const bool nextDecompression =
            e.points().at(k + 1).Pressure > e.points().at(k + 2).Pressure;
        if (decompression && r != 0 && r <= settings_.DecompressionWarning && nextDecompression &&
            !decompressionAcknowledged_) {
            if (!visible(Notice::DecompressionCountdown))
                n.show(Notice::DecompressionCountdown, std::to_string(r));
            decompressionActive_ = true;
        }
    }
    countdownText(Notice::AirBreakStartCountdown, r, startMatches);
    countdownText(Notice::AirBreakEndCountdown, r, endMatches);
    if (visible(Notice::DecompressionCountdown)) {
        // The countdown is taken down once the decompression segment begins or time has passed.
        if (e.state().Kind == SegmentKind::Decompression || r < 0) {
            n.hide(Notice::DecompressionCountdown);
            decompressionActive_ = false;
        } else {
            n.setText(Notice::DecompressionCountdown, std::to_string(r));
        }
    }
}

void SafetyMonitor::airBreakStep() {
    const bool ack = settings_.AirBreakAcknowledgementRequired;
    // With acknowledgement the event is written once answered; without it, once the countdown is
    // gone.
    if (startPending_ && (ack ? startAcknowledged_ : !visible(Notice::AirBreakStartCountdown)))
        writeAirBreakStart();
    if (endPending_ && (ack ? endAcknowledged_ : !visible(Notice::AirBreakEndCountdown)))
        writeAirBreakEnd();
    if (decompressionActive_ && !visible(Notice::DecompressionCountdown))
        decompressionActive_ = false;
}

// Both events keep the air break at its planned length and the profile at its planned total.
void SafetyMonitor::writeAirBreakStart() {
    startPending_ = false;
    // An acknowledgement answers one countdown only.
    if (settings_.AirBreakAcknowledgementRequired)
        startAcknowledged_ = false;
    // Lets GasAndDecompressionWarnings show the end countdown for this break.
    onAirWritten_ = true;
    ports_.engine.LogEvent("ONAB");
    ports_.engine.AirBreakStarted(currentOxygen());
}

void SafetyMonitor::writeAirBreakEnd() {
    endPending_ = false;
    if (settings_.AirBreakAcknowledgementRequired)
        endAcknowledged_ = false;
    ports_.engine.LogEvent("OFFAB");
    ports_.engine.AirBreakEnded(currentOxygen());
}

// Each segment advance resets the decompression answer and, without required acknowledgement, both
// air-break answers, then looks for a gas change between points fromPoint + 1 and fromPoint + 2.
void SafetyMonitor::segmentAdvanced(int fromPoint, int /*toPoint*/) {
    MonitoredRun& e = ports_.engine;
    decompressionAcknowledged_ = false;
    if (!settings_.AirBreakAcknowledgementRequired)
        startAcknowledged_ = endAcknowledged_ = false;
    const RunPointList& pts = e.points();
    const bool cur = pts.at(fromPoint + 1).Oxygen;
    const bool next = pts.at(fromPoint + 2).Oxygen;
    if (cur && !next)
        boundaryGasChange(true);
    else if (!cur && next)
        boundaryGasChange(false);
}

// With acknowledgement required an unanswered countdown stays up (blinking "0", the buzzer
// sounding) until the operator answers it, and the event is written then; with no warning time
// there is nothing to answer and the event is written at the boundary.
void SafetyMonitor::boundaryGasChange(bool start) {
    // An event the operator's early answer already wrote is not written twice.
    if (ports_.engine.state().GasOxygen == !start)
        return;
    const bool ack = settings_.AirBreakAcknowledgementRequired;
    const int warning = start ? settings_.StartAirBreakWarning : settings_.EndAirBreakWarning;
    const Notice countdown = start ? Notice::AirBreakStartCountdown : Notice::AirBreakEndCountdown;
    bool& pending = start ? startPending_ : endPending_;
    const bool acknowledged = start ? startAcknowledged_ : endAcknowledged_;
    // With no warning time configured, the event is written at the boundary itself.
    if (warning == 0) {
        start ? writeAirBreakStart() : writeAirBreakEnd();
        return;
    }
    if (!ack) {
        // Pending since the countdown came up; a segment that ended before its countdown was
        // due (a compression reaching its pressure early) changes the gas now.
        if (!pending)
            start ? writeAirBreakStart() : writeAirBreakEnd();
        return;
    }
    // Marked pending: an earlier answer writes the event at once through airBreakStep; otherwise
    // the countdown is shown at "0" and waits.
    pending = true;
    if (acknowledged) {
        ports_.notices.hide(countdown);
        airBreakStep();
    } else if (!visible(countdown)) {
        ports_.notices.show(countdown, "0");
    }
}

// ---------------------------------------------------------------------------------------------
// The Orvik chamber's hold at the end of the profile

void SafetyMonitor::endHoldStep() {
    MonitoredRun& e = ports_.engine;
    const RunState& rs = e.state();
    // Entered at most once per run, at the last point with the chamber at or below 1.5 psi, under
    // automatic control while running.
    if (rs.CurrentPoint == e.points().PointCount() && rs.ChamberPressurePsi <= 1.5 && !endHold_ &&
        !endHoldDone_ && !rs.ManualMode && e.isRunning()) {
        e.HoldAtProfileEnd(ports_.io.chamberPressurePercent());
        ports_.notices.show(Notice::OrvikProfileEnd, "");
        endHold_ = true;
        return;
    }
    // The hold ends once the operator has closed its notice: the engine is told, EOC is turned off
    // and the hold is not entered again.
    if (endHold_ && !visible(Notice::OrvikProfileEnd)) {
        e.EndHoldAcknowledged();
        setOutput(Signal::DO_EOC, false);
        endHoldDone_ = true;
        endHold_ = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Operator answers

void SafetyMonitor::Answer(Notice notice, NoticeAnswer answer) {
    MonitoredRun& e = ports_.engine;
    auto& io = ports_.io;
    // Every answer first takes its notice down.
    ports_.notices.hide(notice);
    switch (notice) {
    case Notice::IOFailure:
        // Any other answer only hides the notice; CheckIOFailure shows it again while the status
        // stays bad.
        if (answer != NoticeAnswer::ComputerShutdown)
            return;
        // The outputs go safe before anything else; the machine then switches off.
        io.setCompValveOutput(0);
        io.setVentValveOutput(0);
        io.setWatchdogPulse(false);
        for (const Signal out : {Signal::DO_Apc, Signal::DO_EOC, Signal::DO_AlarmBuzzer,
                                 Signal::DO_WatchDog, Signal::DO_Electric, Signal::DO_ShutDown})
            io.setSignalState(out, false);
        io.refresh();
        ports_.safetyScreen.stopAlarmSound();
        if (ports_.shutdownComputer)
            ports_.shutdownComputer();
        return;
    case Notice::Deviation:
        // The time of the answer lets dueAgain raise the deviation again if it is still there ten
        // seconds later.
        deviation_.acknowledgeEmergencyAt(nowMs());
        if (chamberModel() == ChamberModel::Orvik)
            ports_.notices.show(Notice::CheckPressure, kOrvikCheckPressureText);
        return;
    case Notice::PatientRequest:
        patientRequest_.clear();
        return;
    case Notice::DoorOpenPressurized:
        door_.acknowledge();
        // A pressurised door ends the treatment only on that answer.
        if (answer == NoticeAnswer::EndTreatment)
            e.TakeEndRxFromDoor();
        return;
    case Notice::DoorOpenUnpressurized:
        door_.acknowledge();
        e.TakeEndRxFromDoor();
        return;
    case Notice::DCWarning:
        dcSupply_.acknowledge();
        return;
    case Notice::AirBreakStartCountdown:
        // These flags are read by airBreakStep and boundaryGasChange.
        startAcknowledged_ = true;
        return;
    case Notice::AirBreakEndCountdown:
        endAcknowledged_ = true;
        return;
    case Notice::DecompressionCountdown:
        decompressionAcknowledged_ = true;
        return;
    default:
        return;
    }
}

void SafetyMonitor::ValueBoxClick(ValueBox box) {
    // The pressure box acknowledges the deviation alarm and any other box the temperature alarm.
    GradedAlarm& a = box == ValueBox::Pressure ? static_cast<GradedAlarm&>(deviation_)
                                               : static_cast<GradedAlarm&>(temperature_);
    // Either grade, acknowledged as it stands.
    if (!a.raised())
        return;
    a.acknowledge();
    ports_.safetyScreen.setHandCursor(box, false);
}

} // namespace quorvel::control
