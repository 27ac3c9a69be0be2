// The places where the safety monitors, the restore information, the chart and the state log
// join the run tick. Each has a do-nothing default, so the engine runs with any subset of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::control {

// The seven values of the restore information ("Run Info").
struct RunInfo {
    int RunNo = 0;
    int SegmentNo = 1;
    bool Abort = false;
    bool Hold = false;
    std::int64_t HoldTime = 0;
    double ProfileHoldPressure = 0;
    int SegmentType = 0;
    // The display pressure unit and time display the run's plan, its held pressure and its
    // records are written in. The configuration screen can change the site's units while a run
    // is open; a restore must read the run in its own. Absent in files of older installations.
    std::optional<int> pressureScale; // the stored number of the unit (Units.h)
    std::optional<int> timeScale;
};

// Safety monitors and the warnings that come ahead of air breaks and decompression.
class RunMonitor {
public:
    virtual ~RunMonitor() = default;
    // Alarm states and run-wide flags start cleared at Run.
    virtual void runStarted() {}
    // End of every run tick, with the setpoint in psi.
    virtual void SafetyTick(double /*setpointPsi*/) {}
    // From the automatic tick, with the remaining whole seconds of the segment.
    virtual void GasAndDecompressionWarnings(std::int64_t /*remaining*/, bool /*decompression*/) {}
    // From the automatic tick in hold segments.
    virtual void OxygenTreatmentChecks() {}
    // The board reported a failure and the engine is about to take control away (the hand-over
    // can wait seconds on a real board): the operator is told first.
    virtual void ioFailureDetected() {}
    // Before the control request of every tick: the Orvik chamber's hold at the end of the
    // profile. While endHoldActive() the stopped tick holds the chamber with the idle openings.
    virtual void endHoldStep() {}
    virtual bool endHoldActive() const { return false; }
    // Writes pending air-break events (automatic mode, before the control law).
    virtual void airBreakStep() {}
    // A segment ended and the next one begins (gas changes at the boundary).
    virtual void segmentAdvanced(int /*fromPoint*/, int /*toPoint*/) {}
    // A hold begins whose gas differs from the previous segment's.
    virtual void holdGasChanged() {}
    // Whether the door alarm holds back the end of the profile.
    virtual bool doorAlarmPending() const { return false; }
    // True when the monitor switches the breathing gas itself (air-break events); otherwise the
    // engine takes the gas of each segment as it begins.
    virtual bool handlesGasChanges() const { return false; }
    // False in the display-only mode, where the end of the acquisition ends the run instead.
    virtual bool lastSegmentEndsProfile() const { return true; }
    // The run completed (patient-request timer, remote-monitor link).
    virtual void runCompleted() {}
    // Manual control brought the chamber to the surface and automatic control took it back
    // (a raised deviation alarm in its acknowledged state is cleared here).
    virtual void manualEndedTreatment() {}
};

// Where the restore information goes.
class RunInfoWriter {
public:
    virtual ~RunInfoWriter() = default;
    virtual void WriteRunInfo(const RunInfo& /*info*/) {}
    // Why no restore information could be written now ("" when it can): a run is not started
    // without it.
    virtual std::string WriteRefusal() const { return {}; }
};

// The run chart: the profile drawn from the point list and the measured pressure.
class RunChart {
public:
    virtual ~RunChart() = default;
    // The run's plan changed (load, stop, rate, hold move, ...): redraw and rescale.
    virtual void profileChanged() {}
    // Every run tick, after the control law.
    virtual void update(std::int64_t /*deltaMs*/, double /*setpoint*/) {}
    // Run begins: clear the run series, first points at time 0.
    virtual void runStarted(bool /*oxygen*/) {}
};

// The optional diagnostic state log.
class RunStateLog {
public:
    virtual ~RunStateLog() = default;
    virtual void LogTick(int /*runNumber*/, bool /*afterTick*/) {}
    virtual void LogState(const std::string& /*text*/) {}
    virtual void CloseLogs() {}
};

} // namespace quorvel::control
