// The display-only mode (Orvik Lite): the chamber is operated by hand and the console acquires,
// shows and records a run against a profile. The engine runs its usual tick over a chamber port
// that never passes on a valve command, and this class adds the mode's four timers.
#pragma once

#include "control/ChamberIo.h"
#include "control/RunEngine.h"
#include "control/SafetyMonitor.h"

#include <cstdint>
#include <functional>

namespace quorvel::control {

// Reads and digital outputs go through; valve commands are dropped, so nothing in the display-only
// mode can move the valves.
class DisplayOnlyChamber final : public ChamberIo {
public:
    explicit DisplayOnlyChamber(ChamberIo& io) : io_(io) {}
    BoardKind boardKind() const override { return io_.boardKind(); }
    double chamberPressurePsi() override { return io_.chamberPressurePsi(); }
    double chamberPressurePercent() override { return io_.chamberPressurePercent(); }
    double chamberPressureVoltage() override { return io_.chamberPressureVoltage(); }
    double rangeMinPsi() const override { return io_.rangeMinPsi(); }
    double rangeMaxPsi() const override { return io_.rangeMaxPsi(); }
    double compValveOutput() override { return io_.compValveOutput(); }
    double ventValveOutput() override { return io_.ventValveOutput(); }
    void setCompValveOutput(double) override { ++dropped_; }
    void setVentValveOutput(double) override { ++dropped_; }
    bool signalState(Signal s) override { return io_.signalState(s); }
    void setSignalState(Signal s, bool on) override { io_.setSignalState(s, on); }
    void setWatchdogPulse(bool on) override { io_.setWatchdogPulse(on); }
    bool watchdogPulse() override { return io_.watchdogPulse(); }
    void refresh() override { io_.refresh(); }
    // Not a valve command: the simulated board's chamber follows it as the hand-operated chamber
    // follows the profile.
    void publishSetpointPsi(double psi) override { io_.publishSetpointPsi(psi); }
    bool statusOk() override { return io_.statusOk(); }
    std::string statusText() override { return io_.statusText(); }
    bool niStatusOk() override { return io_.niStatusOk(); }
    double chamberTemperature() override { return io_.chamberTemperature(); }
    double oxygenConcentration() override { return io_.oxygenConcentration(); }
    // Valve commands the engine gave and this port kept from the board.
    int droppedValveCommands() const { return dropped_; }

private:
    ChamberIo& io_;
    int dropped_ = 0;
};

enum class AcquisitionPhase { Waiting, Acquiring, Ended };

class OrvikLiteAcquisition {
public:
    struct Ports {
        RunEngine& engine; // built over a DisplayOnlyChamber
        SafetyMonitor& monitor;
        NoticeDialogs& notices;
        RunScreen& screen;
        ChamberIo& io;
        // Starts the run as "Run" does (run record, ticket head, engine Start); false if refused.
        std::function<bool()> startRun;
    };
    OrvikLiteAcquisition(Ports ports, double beginPressurePsi);

    AcquisitionPhase phase() const { return phase_; }
    // tmr_StartOrvikLiteProfile: acquisition starts once the chamber reaches the begin pressure.
    void tmr_StartOrvikLiteProfileTimer();
    // tmr_OrvikLiteProfile: the engine's tick plus the treatment-event notices.
    void tmr_OrvikLiteProfileTimer();
    // tmr_FinishOrvikLiteProfile: ends the acquisition below the begin pressure or on request.
    void tmr_FinishOrvikLiteProfileTimer();
    // tmr_VLiteOnlyDisplay: the chart goes on after the acquisition until "Main Menu".
    void tmr_VLiteOnlyDisplayTimer();
    // "End Acquisition".
    void EndAcquisition();
    // "Main Menu": the end of profile and the completion, before the session's end of run.
    void Complete();

private:
    Ports ports_;
    double beginPsi_;
    AcquisitionPhase phase_ = AcquisitionPhase::Waiting;
    bool endRequested_ = false;
    bool pressureNoticeShown_ = false, decompressionNoticeShown_ = false;
    int lastPoint_ = 0;
    bool lastGas_ = false;
};

} // namespace quorvel::control
