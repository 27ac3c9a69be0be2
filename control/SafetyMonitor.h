// The run's safety monitors: board health, oxygen, temperature, pressure deviation, the door, the
// patient request, the DC supply and the END Rx button; the warnings ahead of air breaks and
// decompression and the air-break events themselves. It plugs into the run tick as the engine's
// RunMonitor, raises its dialogs through NoticeDialogs without waiting, and takes the operator's
// answers through Answer(), which the next tick reads.
#pragma once

#include "common/ChamberModel.h"
#include "control/ChamberAlarms.h"
#include "control/ChamberIo.h"
#include "control/MonitoredRun.h"
#include "control/NoticeDialogs.h"
#include "control/NoticeTexts.h"
#include "control/RunEngine.h"
#include "control/RunHooks.h"
#include "control/RunScreen.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace quorvel::control {

// The alarms looked up by name in the Alarms table.
enum class SafetyAlarm {
    PressureDeviation,
    ChamberTemperature,
    SafeOxygenLowLevel,
    SafeOxygenHighLevel,
    SafeOxygenTreatmentLevel,
    SafeAirTreatmentO2Level,
};
inline constexpr int kSafetyAlarmCount = 6;

// The chamber model is not here: the monitors read the run's (EngineSettings::SystemType), so
// the two can never disagree.
struct SafetySettings {
    bool UseOxygenAI = false;
    bool UseTemperatureAI = false;
    bool UseDCOKInput = false;
    int StartAirBreakWarning = 30; // seconds, 0: none
    int EndAirBreakWarning = 30;
    int DecompressionWarning = 120;
    bool AirBreakAcknowledgementRequired = false;
    int OxygenTreatmentLevelDelay = 5;
    int AirTreatmentLevelDelay = 5;
    std::array<AlarmLimits, kSafetyAlarmCount> limits{};
};

enum class ValueBox { Pressure, Temperature };

// The parts of the run screen the monitors drive beyond the run engine's: the value boxes, the
// oxygen box and the alarm sound the computer plays itself.
class SafetyScreen {
public:
    virtual ~SafetyScreen() = default;
    virtual void setBoxLook(ValueBox, BoxLook) {}
    // The hand cursor tells the operator that a click acknowledges the alarm.
    virtual void setHandCursor(ValueBox, bool) {}
    virtual void setOxygenText(const std::string&) {}
    // The looping beep at a volume 0..65535 (not restarted when already playing), or silence.
    virtual void playAlarmSound(int /*volume*/) {}
    virtual void stopAlarmSound() {}
};

class SafetyMonitor final : public RunMonitor {
public:
    struct Ports {
        Clock& clock;
        // The run watched: RunEngine, or a fake in tests.
        MonitoredRun& engine;
        ChamberIo& io;
        RunScreen& screen;
        NoticeDialogs& notices;
        SafetyScreen& safetyScreen;
        // Switches the computer off once the outputs are safe ("COMPUTER SHUTDOWN").
        std::function<void()> shutdownComputer;
    };

    SafetyMonitor(Ports ports, SafetySettings settings);

    const SafetySettings& settings() const { return settings_; }
    // New limits from the configuration screen; the next check uses them.
    void setAlarmLimits(const std::array<AlarmLimits, kSafetyAlarmCount>& limits) {
        settings_.limits = limits;
    }
    // "Treatment Options" of the run: primary gas and air-break method.
    void setTreatmentOptions(bool primaryGasOxygen, bool maskMethod);
    bool primaryGasOxygen() const { return primaryGasOxygen_; }
    bool maskMethod() const { return maskMethod_; }
    // A restored run waits for the operator's acknowledgement.
    void setRestoredRunPending(bool pending) { restoredRun_.set(pending); }
    // No console has answered the control for a while: the buzzer calls somebody to the chamber
    // as for any alarm that needs attention, until a console is back.
    void setConsoleLost(bool lost) { consoleLost_.set(lost); }
    bool consoleLost() const { return consoleLost_.active(); }

    // --- RunMonitor
    void runStarted() override;
    void SafetyTick(double setpointPsi) override;
    void GasAndDecompressionWarnings(std::int64_t remaining, bool decompression) override;
    void OxygenTreatmentChecks() override;
    void airBreakStep() override;
    void segmentAdvanced(int fromPoint, int toPoint) override;
    void holdGasChanged() override;
    bool doorAlarmPending() const override { return door_.pending(); }
    bool handlesGasChanges() const override { return true; }
    bool lastSegmentEndsProfile() const override {
        return chamberModel() != ChamberModel::OrvikLite;
    }
    // The Orvik chamber holds at the end of its profile until the operator acknowledges.
    void endHoldStep() override;
    bool endHoldActive() const override { return endHold_; }
    bool endHoldDone() const { return endHoldDone_; }
    void runCompleted() override;
    void manualEndedTreatment() override;
    void ioFailureDetected() override { CheckIOFailure(); }

    // --- Timers and display tick
    void CheckIOFailure();
    // The display tick's END Rx button check.
    void EndRxInputCheck();
    // The display tick's alarm sound on the simulated board (it has no buzzer of its own).
    void AlarmSoundTick();
    // tmr_PatReq, every second from Open (standard chamber) until Run and after completion.
    void startPatientRequestTimer() { patReqTimer_ = chamberModel() == ChamberModel::Standard; }
    void stopPatientRequestTimer() { patReqTimer_ = false; }
    bool patientRequestTimerRunning() const { return patReqTimer_; }
    void tmr_PatReqTimer();
    // tmr_OxygenDisplay, every five seconds.
    void tmr_OxygenDisplayTimer();
    // Counts the "Treatment Event" notice down and closes it after kTreatmentEventSeconds (run
    // from every safety tick).
    void TreatmentEventTick();

    // --- Operator
    // The answer to a dialog; the dialog is hidden and its effect applies.
    void Answer(Notice notice, NoticeAnswer answer = NoticeAnswer::Ok);
    // A click on the chamber-pressure or temperature box acknowledges its alarm.
    void ValueBoxClick(ValueBox box);

    // --- State
    AlarmState alarmState(SafetyAlarm a) const { return graded(a).state(); }
    void setAlarmState(SafetyAlarm a, AlarmState s) { graded(a).setState(s); }
    bool patientRequestArmed() const { return patientRequest_.armed(); }
    bool doorAlarmHandled() const { return door_.handled(); }
    bool dcWarningAcknowledged() const { return dcSupply_.acknowledged(); }
    bool airBreakStartPending() const { return startPending_; }
    bool airBreakEndPending() const { return endPending_; }
    bool decompressionWarningActive() const { return decompressionActive_; }
    // Clears the alarm states (and the box colours).
    void ClearAlarms();

private:
    std::int64_t nowMs() const;
    const GradedAlarm& graded(SafetyAlarm a) const;
    GradedAlarm& graded(SafetyAlarm a) {
        return const_cast<GradedAlarm&>(std::as_const(*this).graded(a));
    }
    OxygenLevelAlarm& oxygen(SafetyAlarm a) { return static_cast<OxygenLevelAlarm&>(graded(a)); }
    const AlarmLimits& lim(SafetyAlarm a) const { return settings_.limits[static_cast<int>(a)]; }
    bool visible(Notice n) const { return ports_.notices.isVisible(n); }
    ChamberModel chamberModel() const;
    bool ioFailed();
    void PressureDeviation(double setpointPsi);
    void clearDeviation();
    void Temperature();
    void OxygenLow(SafetyAlarm a, int message, const char* code);
    void OxygenHigh(SafetyAlarm a, int message, const char* code);
    void oxygenCheck(SafetyAlarm a, bool beyond, int message, const char* code);
    void SoundAndLights();
    void Door();
    void PatientRequest();
    void DcPower();
    bool currentOxygen() const;
    bool nextOxygen() const;
    bool hasNext() const;
    void boundaryGasChange(bool start);
    void writeAirBreakStart();
    void writeAirBreakEnd();
    void countdownText(Notice n, std::int64_t remaining, bool matches);
    void setOutput(Signal s, bool on) { ports_.io.setSignalState(s, on); }
    void invertOutput(Signal s) { setOutput(s, !ports_.io.signalState(s)); }

    Ports ports_;
    SafetySettings settings_;
    // The alarm conditions.
    PressureDeviationAlarm deviation_;
    TemperatureAlarm temperature_;
    OxygenLevelAlarm safeOxygenLow_, safeOxygenHigh_, oxygenTreatmentLow_, airBreakOxygenHigh_;
    DoorAlarm door_;
    PatientRequestAlarm patientRequest_;
    DcSupplyAlarm dcSupply_;
    ConditionAlarm restoredRun_;
    ConditionAlarm consoleLost_;

    bool primaryGasOxygen_ = true;
    bool maskMethod_ = true;
    bool startPending_ = false, endPending_ = false;
    bool startAcknowledged_ = false, endAcknowledged_ = false;
    bool decompressionAcknowledged_ = false;
    bool decompressionActive_ = false;
    bool onAirWritten_ = false;
    bool patReqTimer_ = false;
    bool endHold_ = false, endHoldDone_ = false;
    bool blink_ = false;
    std::int64_t treatmentEventSinceMs_ = -1;
};

} // namespace quorvel::control
