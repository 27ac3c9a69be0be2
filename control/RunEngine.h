// The treatment run engine: it follows the run point list once a second, commands the two valves
// through their controllers, records every event and sample, and keeps the run screen up to date
// through its ports. It never waits on the operator: dialogs are raised without blocking and the
// operator's answers come back as calls that the next tick reads.
#pragma once

#include "common/ChamberModel.h"
#include "common/Clock.h"
#include "common/FileSystem.h"
#include "common/Units.h"
#include "control/ChamberIo.h"
#include "control/MessageDialog.h"
#include "control/MonitoredRun.h"
#include "control/NoticeDialogs.h"
#include "control/RunFiles.h"
#include "control/RunHooks.h"
#include "control/RunPlan.h"
#include "control/RunPointList.h"
#include "control/RunPresenter.h"
#include "control/RunScreen.h"
#include "control/Ticket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel::store {
class Database;
}

namespace quorvel::control {

class RunControllers;

enum class SegmentKind { Decompression = 0, Compression = 1, Hold = 2 };
enum class ControlRequest {
    Running = 0,
    Stopped = 1,
    StopRequested = 2,
    ResumeRequested = 3,
    EndRequested = 4
};

// The settings the engine runs with, filled from the start-up settings and the database.
struct EngineSettings {
    ChamberModel SystemType = ChamberModel::Standard;
    quorvel::PressureScale PressureScale = kPsi; // display unit
    int TimeScale = 0;                           // 0: record times count from the start of the run
    double DefaultVent = 30;
    double IdlePress = 20;
    int Ventlow = 90;
    double PIDDeadBand = 0;
    bool SmartValveEnabled = false;
    double CompValveLowLimit = 5;
    int TimeRequirement = 30;
    // Emergency limit of the "Pressure Deviation" alarm in psi; -9999999 when unset.
    double DeviationEmergencyLimit = -9999999;
    bool DisplayTreatmentPressureReached = false;
    // The display-only mode's run starts (and its clock with it) at this chamber pressure, psi.
    double OrvikLiteBeginPressure = 2.0;
    bool RemoteMonitorConfigured = false;
    // Controller gains.
    double CompP = 1000, CompI = 0, CompD = 0;
    double VentP = 1000, VentI = 0, VentD = 0;
    TicketSettings ticket;
    // Why the settings cannot run a treatment (gains or ventilation table refused at load); Open
    // shows it and opens nothing while it is set.
    std::string problem;
};

// Everything the run state machine keeps. Time spans are milliseconds (64-bit: a run longer than
// a day keeps counting); "whole seconds" of a span drop its milliseconds.
struct RunState {
    int CurrentPoint = 1;
    SegmentKind Kind = SegmentKind::Hold;
    ControlRequest Request = ControlRequest::Running;
    bool ManualMode = false;
    bool EndRxActive = false;
    int EndRxMark = 0;
    bool ProfileFinished = false;
    bool RunComplete = false;
    std::int64_t EocCountdown = 15000;
    int SegmentNumber = 1;
    double Setpoint = 0; // display unit
    double ChamberPressurePsi = 0;
    double ChamberPressure = 0; // display unit
    std::int64_t ElapsedMs = 0;
    std::int64_t SegmentElapsedMs = 0;
    std::int64_t SegmentOffsetMs = 0;
    std::int64_t StopTimeMs = 0;
    double StopPressurePercent = 0;
    double StopProfileValue = 0;
    double ManualStartPressure = 0; // display unit
    std::int64_t SampleTimeMs = 0;
    // Steady-clock reading of the previous tick, and the wall clock's at the same moment.
    std::int64_t LastTickMs = 0;
    std::int64_t LastWallMs = 0;
    int RunNumber = 0;
    bool GasOxygen = false; // the gas being breathed (colour of the run chart)
    // Smart valve.
    bool SVActive = false;
    std::int64_t LowSince = 0, HighSince = 0; // clock ms, 0 = not timing
    double VentAtSwitch = 0;

    static std::int64_t whole(std::int64_t ms) { return ms / 1000; }
};

// A run a power loss interrupted, as the restore put it together: the engine takes it over in
// manual control (RunEngine::TakeUpRestoredRun).
struct RestoredRun {
    RunState state;
    RunPointList points; // with the outage, and the final descent when END Rx was taken
    std::string profileName;
    bool stopped = false;
    bool endRx = false;
    double chamberPercent = 0; // the controllers start from here
};

// What the session hands to Start.
struct RunStart {
    TicketHead head;
    bool noteWritten = false; // the run's note went into Tags: it is printed on the ticket
    bool checkListFilled = false;
};

class RunEngine final : public MonitoredRun, private RunPlan::Keeper {
public:
    struct Ports {
        Clock& clock;
        ChamberIo& io;
        RunScreen& screen;
        MessageDialog& messages;
        NoticeDialogs& notices;
        TicketQueue& tickets;
        FileSystem& fs;
        std::string folder; // the program folder: the run files live here
    };

    RunEngine(Ports ports, EngineSettings settings);
    ~RunEngine() override;
    RunEngine(const RunEngine&) = delete;
    RunEngine& operator=(const RunEngine&) = delete;

    // Optional parts of the tick (safety monitors, restore information, chart, state log).
    void setMonitor(RunMonitor* monitor);
    void setRunInfoWriter(RunInfoWriter* writer);
    const RunInfoWriter& runInfoWriter() const { return *infoWriter_; }
    void setChart(RunChart* chart);
    void setStateLog(RunStateLog* log);
    // The flow-rate table's lookup: vent opening for a flow at the present chamber pressure.
    // Without one the vent valve is left as it is.
    using VentLookup = std::function<double(double chamberPsi, int flow, double presentVent)>;
    void setVentLookup(VentLookup lookup) { ventLookup_ = std::move(lookup); }
    // The site's ventilation table (kept by the caller for the engine's lifetime).
    void setFlowTable(const class FlowTable& table);

    const EngineSettings& settings() const override { return settings_; }
    void setSettings(const EngineSettings& settings);

    // --- Open
    // Loads the profile's segment rows into the point lists. False, with the reason in
    // `problem` and the lists empty, when the rows cannot be run as they stand.
    bool LoadProfile(store::Database& db, int profileNo, const std::string& profileName,
                     std::string* problem = nullptr);
    // Replaces the main list (tests and tools that have no database at hand).
    void LoadPoints(const RunPointList& main, const std::string& profileName);
    // Empties (or, for a restored run, keeps) the run files.
    bool OpenRunFiles(bool append);
    void CloseRunFiles();
    // Back to no run at all: run state, lamps and per-run flags as before the first Open, so
    // that the next Open and Run start from nothing the previous run left behind.
    void ReturnToIdle();
    void setAmbientReferencePsi(double psi) { ambientReferencePsi_ = psi; }
    double ambientReferencePsi() const override { return ambientReferencePsi_; }
    void setDoorOverride(bool on) { doorOverride_ = on; }
    bool doorOverride() const { return doorOverride_; }
    void startIdlePressureCheck() { idleCheckActive_ = true; }
    void stopIdlePressureCheck() { idleCheckActive_ = false; }
    bool idlePressureCheckActive() const { return idleCheckActive_; }

    // --- Outputs
    void IdleOutputs();
    void PrepareRunOutputs();
    void ManualHandOver();
    void AutomaticTakeBack();
    // The display tick's part: counts the valve start-up delay down.
    void ValveStartCountdownTick(std::int64_t intervalMs);

    // --- Run
    void Start(const RunStart& start);
    // The run tick (every second while isRunning()).
    void RunTick();
    bool isRunning() const override { return running_; }
    void stopRunning() { running_ = false; }

    // --- Operator requests; each answers whether it was taken.
    bool RequestStop();
    bool RequestResume();
    // The hardware END Rx button pressed means no question; otherwise the screen asks first.
    bool EndRxNeedsConfirmation();
    bool TakeEndRx() override;
    // END Rx requested by the door alarm: also taken while stopped (the chamber door is open).
    bool TakeEndRxFromDoor() override;
    // The auto/manual toggle. ToManual is called after the operator confirmed the switch.
    bool ToManual() override;
    bool ToAutomatic();

    // --- Buttons of the run screen
    bool btn_IncPresClick();
    bool btn_DecPresClick();
    bool btn_IncTimeClick();
    bool btn_DecTimeClick();
    // "Pressure Change Rate": the present rate, its steps, and the change on OK.
    double CurrentSegmentRate() const;
    double RateUp(double rate) const;
    // The rate dialog's step and limits in the run's pressure unit (what RateUp/RateDown walk).
    struct RateSteps {
        double step, highest, lowest;
    };
    RateSteps rateSteps() const;
    double RateDown(double rate) const;
    bool ApplyRate(double newRate);
    // "Change Flow Rate".
    int CurrentFlowRate() const;
    int FlowUp(int flow) const;
    int FlowDown(int flow) const;
    bool ApplyFlowRate(int flow);
    // "Add Note": the time text is taken when the note dialog opens.
    std::string NoteTimeText();
    void AddNote(const std::string& timeText, const std::string& note);
    // The idle-pressure check of the Orvik chamber (every second from Open until Run).
    void tmr_CheckIdlePressureTimer();

    // --- Records
    void LogEvent(const std::string& code) override;
    void LogAlarm(const std::string& code) override;
    // The time text of a record now; the pressure text of the chamber now.
    std::string TimeText();
    std::string PressureText();
    // Writes one sample when due (or when forced).
    void RunDataSample(bool forced);

    // --- State
    const RunState& state() const override { return state_; }
    const RunPlan& plan() const { return plan_; }
    const RunPointList& points() const override { return plan_.points(); }
    const RunPointList& secondList() const { return plan_.secondList(); }
    const std::string& profileName() const { return profileName_; }
    RunFiles& files() { return files_; }
    RunStateLog& stateLog() { return *log_; }
    Ticket& ticket() { return ticket_; }
    double PressureScaleMin() const;
    double PressureScaleMax() const;
    // Setpoint in percent of the transducer range.
    double SetpointPercent(double setpoint) const;
    LedState led(RunLed which) const override { return leds_[static_cast<int>(which)]; }
    // Reads the chamber pressure into the state.
    void ReadPressure();
    // The restore information as it stands.
    RunInfo CurrentRunInfo() const;
    void WriteRunInfo(const RunInfo& info);
    // The point-list edits that could not be made because the list was full.
    int refusedEdits() const { return refusedEdits_; }
    // The display-only mode after its acquisition: the clock and the chart go on, nothing else.
    void DisplayOnlyTick();
    // Saves the run profile and the restore information together at once.
    void PlanChanged();
    // --- The monitors' plan changes (MonitoredRun)
    void AirBreakStarted(bool early) override;
    void AirBreakEnded(bool late) override;
    void HoldAtProfileEnd(double chamberPercent) override;
    void EndHoldAcknowledged() override;

    // --- Taking up a run restored after a power loss (control/RunRestore).
    // The run's state and plan, its lamps and controllers, and the restore information that
    // indexes into the plan (saved by the restore just before).
    void TakeUpRestoredRun(const RestoredRun& run);
    void setLed(RunLed which, LedState s);
    void InitializeControllers(double chamberPercent);
    // A record in the alarms file with a time text of the caller's (the moment the power
    // failed), printed like every alarm.
    void LogAlarmAt(const std::string& timeText, const std::string& code);
    // The run tick goes on from now; the per-run notices may be shown again.
    void ContinueRestoredRun();

    // --- Steps of the tick, public for the second half of the engine and for tests.
    void AutomaticTick();
    void StoppedTick(std::int64_t deltaMs);
    void ManualTick(std::int64_t deltaMs);
    bool SegmentAdvanceCheck();
    void ProcessPreProfileComplete();
    void ProcessProfileComplete();
    void EndOfCycleStep();
    void StopProcessing();
    void ResumeProcessing(std::int64_t deltaMs);
    void EndRxProcessing();
    void SmartValveReset();
    // Takes control away when the board reports a failure: the readings can no longer be
    // trusted, so no controller may act on them.
    void IoFailureTakeover();

private:
    // Tests put the run into the state a case needs without playing the run up to it.
    friend struct RunEngineTestAccess;

    std::int64_t TickDelta();
    void EmitAtIfDue();
    void ProcessControlRequest(std::int64_t deltaMs);
    void BeginSegment(SegmentKind previous);
    double SegmentSetpoint() const;
    double ProfileValueAt(std::int64_t seconds) const;
    std::int32_t timeForPressure(std::int32_t duration, bool curve, double start, double current,
                                 double end) const;
    void updateController(bool compression, double spPercent);
    double ventForFlow(int flow);
    double decompressionFloor(double psi) const;
    void SmartValve(double spPercent);
    bool DeviationAllows(double setpoint, bool increase);
    void setPressureButtonsByDeviation(double setpoint);
    void RestoreUpkeep();
    void SavePlan() { plan_.save(); }
    // RunPlan::Keeper
    void planRedraw() override;
    bool planKept() const override;
    bool savedProfileFrozen() const override { return state_.EndRxActive; }
    void writeRunProfile(const RunPointList& points) override;
    void writeRunInfo() override { WriteRunInfo(CurrentRunInfo()); }
    void recordSpecial(RunFile file, const std::string& code, const std::string& recordValue,
                       const std::string& printerLine);
    void record(RunFile file, const std::string& l1, const std::string& l2, const std::string& l3);
    void reportRefusedEdit();
    // One step of the pressure buttons (up or down).
    bool ChangePressure(bool up);
    void showSetpoint();
    int lastProfilePointBefore(int point) const;
    bool isRealBoard() const { return ports_.io.boardKind() == BoardKind::Real; }

    Ports ports_;
    RunPresenter presenter_{ports_.screen};
    EngineSettings settings_;
    RunState state_;
    RunPlan plan_{*this};
    std::string profileName_;
    RunFiles files_;
    Ticket ticket_;
    std::unique_ptr<RunControllers> pids_;
    RunMonitor defaultMonitor_;
    RunInfoWriter defaultWriter_;
    RunChart defaultChart_;
    RunStateLog defaultLog_;
    RunMonitor* monitor_;
    RunInfoWriter* infoWriter_;
    RunChart* chart_;
    RunStateLog* log_;
    VentLookup ventLookup_;

    LedState leds_[4] = {LedState::Off, LedState::Off, LedState::Off, LedState::Off};
    // Until an Open measures it, the surface is taken as this much gauge pressure, so a run that
    // never passed Open (a restored one) still finishes at a surface that reads a little high.
    static constexpr double kDefaultAmbientReferencePsi = 0.293918;
    double ambientReferencePsi_ = kDefaultAmbientReferencePsi;
    bool doorOverride_ = false;
    bool idleCheckActive_ = false;
    bool running_ = false;
    bool valveChangedShown_ = false;
    bool manualCompleteShown_ = false;
    bool stopWarningShown_ = false;
    bool resumeBlink_ = false;
    std::int64_t valveStartCountdown_ = 0;
    std::int64_t lastAtSecond_ = -1;
    int refusedEdits_ = 0;
    bool writeFailureReported_[6] = {};
};

} // namespace quorvel::control
