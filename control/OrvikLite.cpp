/*
 * Drives a display-only acquisition through three phases. It waits for the chamber to reach the
 * begin pressure, then acquires with the engine's tick while raising treatment-event notices, then
 * ends, after which the chart keeps updating. Each timer method returns at once outside its own
 * phase, so only the one matching the phase acts. Complete closes the profile once the phase is
 * Ended.
 */
#include "control/OrvikLite.h"

#include "common/Units.h"
#include "control/RunControllers.h"
#include "control/RunText.h"

namespace quorvel::control {

OrvikLiteAcquisition::OrvikLiteAcquisition(Ports ports, double beginPressurePsi)
    : ports_(std::move(ports)), beginPsi_(beginPressurePsi) {}

// The pressure is read first so the comparison uses a fresh value. Below the begin pressure, or
// when startRun refuses, the phase stays Waiting and the next call tries again.
void OrvikLiteAcquisition::tmr_StartOrvikLiteProfileTimer() {
    RunEngine& e = ports_.engine;
    if (phase_ != AcquisitionPhase::Waiting)
        return;
    e.ReadPressure();
    if (e.state().ChamberPressurePsi < beginPsi_ || !ports_.startRun())
        return;
    const RunState& rs = e.state();
    ports_.screen.setVisible(RunButton::MainMenu, false);
    endRequested_ = false;
    pressureNoticeShown_ = decompressionNoticeShown_ = false;
    // The current point and gas are copied here so the first profile tick does not report the
    // starting state as a change.
    lastPoint_ = rs.CurrentPoint;
    lastGas_ = rs.GasOxygen;
    phase_ = AcquisitionPhase::Acquiring;
}

void OrvikLiteAcquisition::tmr_OrvikLiteProfileTimer() {
    if (phase_ != AcquisitionPhase::Acquiring)
        return;
    RunEngine& e = ports_.engine;
    e.RunTick();
    const RunState& rs = e.state();
    if (rs.GasOxygen != lastGas_)
        ports_.notices.show(Notice::TreatmentEvent,
                            rs.GasOxygen ? kAirbreakEnded : kAirbreakStarted);
    lastGas_ = rs.GasOxygen;
    // On a new point a flag is cleared only when the new segment kind differs. Consecutive hold
    // points therefore announce treatment pressure once, and a later hold after another kind
    // announces it again.
    if (rs.CurrentPoint != lastPoint_) {
        lastPoint_ = rs.CurrentPoint;
        if (rs.Kind != SegmentKind::Hold)
            pressureNoticeShown_ = false;
        if (rs.Kind != SegmentKind::Decompression)
            decompressionNoticeShown_ = false;
    }
    if (rs.Kind == SegmentKind::Hold && !pressureNoticeShown_) {
        pressureNoticeShown_ = true;
        ports_.notices.show(Notice::TreatmentEvent, kTreatmentPressureReached);
    } else if (rs.Kind == SegmentKind::Decompression && !decompressionNoticeShown_) {
        decompressionNoticeShown_ = true;
        ports_.notices.show(Notice::TreatmentEvent, kDecompressionStarted);
    }
}

void OrvikLiteAcquisition::EndAcquisition() {
    if (phase_ == AcquisitionPhase::Acquiring)
        endRequested_ = true;
}

void OrvikLiteAcquisition::tmr_FinishOrvikLiteProfileTimer() {
    if (phase_ != AcquisitionPhase::Acquiring)
        return;
    RunEngine& e = ports_.engine;
    // Uses the pressure last stored in the engine state. Ends below the begin pressure or when an
    // end was requested.
    if (!(e.state().ChamberPressurePsi < beginPsi_) && !endRequested_)
        return;
    phase_ = AcquisitionPhase::Ended;
    ports_.screen.setVisible(RunButton::MainMenu, true);
    ports_.screen.setLed(RunLed::Complete, LedState::On);
    ports_.screen.setLed(RunLed::Run, LedState::Off);
    ports_.screen.setSegmentClock(TimeText(RunState::whole(e.state().SegmentElapsedMs)));
    ports_.screen.setSegmentCaption("Segment Time");
    // ENDAQ is logged only for the operator's End Acquisition, not for an end by pressure.
    if (endRequested_)
        e.LogEvent("ENDAQ");
    endRequested_ = false;
    ports_.monitor.ClearAlarms();
    ports_.io.setSignalState(Signal::DO_AlarmBuzzer, false);
}

void OrvikLiteAcquisition::tmr_VLiteOnlyDisplayTimer() {
    if (phase_ != AcquisitionPhase::Ended)
        return;
    ports_.engine.DisplayOnlyTick();
}

void OrvikLiteAcquisition::Complete() {
    if (phase_ != AcquisitionPhase::Ended)
        return;
    ports_.engine.ProcessPreProfileComplete();
    ports_.engine.ProcessProfileComplete();
}

} // namespace quorvel::control
