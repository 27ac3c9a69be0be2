// One treatment station: the run engine with its safety monitors, restore information, tickets,
// diagnostic logs, session flow and the display-only acquisition, over one board. The console
// drives it from its Qt timers and dialogs, the simulator from its loop; both start, tick and end
// the chamber through here, so what the board sees does not depend on which one runs.
#pragma once

#include "adapters/CupsTicketPrinter.h"
#include "adapters/LoggerRunLog.h"
#include "app/AlarmRecorder.h"
#include "app/AnsweredQuestions.h"
#include "app/RunRecovery.h"
#include "app/RunSettings.h"
#include "app/SessionFlow.h"
#include "app/SessionStore.h"
#include "app/StationCommand.h"
#include "app/StationDisplay.h"
#include "app/StationView.h"
#include "app/ViewPlayer.h"
#include "app/ViewRecorder.h"
#include "common/Clock.h"
#include "common/Settings.h"
#include "control/ChamberIo.h"
#include "control/OrvikLite.h"
#include "control/RunEngine.h"
#include "control/RunInfoFile.h"
#include "control/RunRestore.h"
#include "control/SafetyMonitor.h"
#include "control/TicketSender.h"
#include "io/IO_System.h"
#include "io/Logger.h"
#include "store/DataModules.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvel::app {

class TreatmentStation {
public:
    struct Ports {
        Clock& clock;
        control::RunScreen& screen;
        control::SafetyScreen& safetyScreen;
        control::NoticeDialogs& notices;
        control::MessageDialog& messages;
        SessionQuestions& questions;
        StationDisplay& display;
        // "COMPUTER SHUTDOWN" of the I/O failure alarm, once the outputs are safe.
        std::function<void()> shutdown = nullptr;
        // A copy of every ticket line besides the printer (the simulator's standard output).
        control::TicketQueue* ticketCopy = nullptr;
    };
    struct Board {
        io::T_IOSystem& system;
        // The run's port over `system` (the simulator's board remembers the published setpoint).
        control::ChamberIo& chamber;
    };

    // `ports` are the screen that shows the station beside it (a null screen when none does):
    // the run itself draws on the station's view, which passes every change on to them.
    TreatmentStation(std::string folder, store::TDataModules& dm, const StartupSettings& startup,
                     RunSettings settings, Board board, Ports ports, int currentUserId = -1);
    ~TreatmentStation();
    TreatmentStation(const TreatmentStation&) = delete;
    TreatmentStation& operator=(const TreatmentStation&) = delete;

    // The outputs at the program's start and, when `restore`, the take-up of a run a power loss
    // interrupted (before any output that could vent its chamber). True when a run was restored:
    // it goes on in manual mode and the caller starts the profile tick.
    bool startUp(bool restore, control::RestoreDialogs& dialogs,
                 std::function<void(int userId)> restoredLogin = nullptr);
    bool restored() const { return restored_; }
    const control::RestoreOutcome& restoreOutcome() const { return restoreOutcome_; }
    const PowerReturnFlags& powerReturn() const { return powerReturn_; }
    void acknowledgePowerReturn();

    // Everything an operator or a script asks of the station, checked here: the user must be the
    // one logged in, Open and Run need the Open && Run right of a user who typed a password
    // (not a session a restore took up), and each action must apply to the run's state.
    CommandResult execute(const StationRequest& request);

    // What the station shows, and each change of it from now on (see ViewRecorder).
    const StationView& view() const { return recorder_->view(); }
    int watchView(ViewRecorder::Watcher watcher) { return recorder_->watch(std::move(watcher)); }
    void unwatchView(int id) { recorder_->unwatch(id); }
    // The screen's own chart, told of the run's chart calls besides the view.
    void setScreenChart(control::RunChart* chart) { recorder_->setScreenChart(chart); }

    // Which of the station's periodic operations run, and how often (milliseconds), for the
    // chamber model and inputs in use: the caller's timers follow it.
    struct TickSchedule {
        int profileMs = 1000;
        int displayMs = 500;
        int clockMs = 1000;
        int oxygenMs = 5000; // 0: not run
        int patientRequestMs = 1000;
        int acquisitionMs = 0;  // the display-only chamber's second
        int idlePressureMs = 0; // the idle-pressure check of an opened run
    };
    TickSchedule tickSchedule() const;
    // The turn-off input: the program ends now, after the opened run is left by Main Menu
    // (a run whose records could not be saved keeps it), or not at all (a run in progress).
    enum class TurnOff { No, LeaveRunFirst, Now };
    TurnOff turnOffInput() const;
    // The samples of the run's data file with their run time in seconds (restore).
    static void
    replayRunData(const std::string& folder,
                  const std::function<void(double atSeconds, double pressure, int flag)>& sample);

    // "Open": a display-only chamber waits afresh for its begin pressure with every Open.
    OpenResult open();
    bool run();
    // "Main Menu"; the patient request belongs to the run and ends with it.
    MainMenuResult mainMenu();

    // The once-a-second run tick; false once the run no longer runs (the caller stops its timer).
    bool profileTick();
    // The half-second display tick: pressure, temperature, the inputs, the END Rx input, the
    // valve start countdown and the alarm sound.
    void displayTick();
    // The display-only chamber's second, by the acquisition's phase. Returns the phase change,
    // if any, for the screen's "End Acquisition" button and the remote link.
    enum class AcquisitionChange { None, Started, Ended };
    AcquisitionChange acquisitionTick();
    void idlePressureTick() { engine_->tmr_CheckIdlePressureTimer(); }
    void oxygenTick() { monitor_->tmr_OxygenDisplayTimer(); }
    void patientRequestTick();

    // The end of the program: the run left as "Main Menu" would leave it when it can be, the
    // periodic I/O stopped, and on a real board the chamber's shut-down sequence (the system
    // power relay too when the computer is to be turned off). Once only.
    void finalCleanup(bool shutdownRequested);
    // An orderly end leaves no run behind: a completed run is saved as "Main Menu" would, and
    // one opened but never started is taken back. A run still going on stays in its files for
    // the restore at the next start.
    bool runToLeaveAtEnd() const {
        return flow_->opened() && (!engine_->isRunning() || engine_->state().RunComplete);
    }
    void makeOutputsSafe() { io_.MakeOutputsSafe(); }

    // A run is going on or ending: the run, stop or END Rx lamp is lit.
    bool profileRunning() const;
    bool displayOnly() const { return settings_.engine.SystemType == ChamberModel::OrvikLite; }
    bool demoBoard() const { return io_.BoardType() == io::kDemoBoard; }

    control::RunEngine& engine() { return *engine_; }
    control::SafetyMonitor& monitor() { return *monitor_; }
    SessionFlow& flow() { return *flow_; }
    DataModulesSessionStore& store() { return *store_; }
    control::TicketSender& tickets() { return *tickets_; }
    control::OrvikLiteAcquisition* acquisition() { return acquisition_.get(); }
    // The port the run writes through: no valve command passes it on a display-only chamber.
    control::ChamberIo& runIo() { return runIo_; }
    control::ChamberIo& chamber() { return chamber_; }
    io::T_IOSystem& io() { return io_; }
    const RunSettings& settings() const { return settings_; }
    const StartupSettings& startupSettings() const { return startup_; }
    // 1: degrees Celsius, otherwise Fahrenheit.
    int temperatureScale() const { return temperatureScale_; }
    // The configuration screen's "Apply": gains and valve settings, the temperature unit and the
    // alarm limits take effect at once, the pressure and time units with the next run.
    // The deviation limit's home is the monitor's alarm limits: the engine's copy follows them.
    void applyConfiguration(const control::EngineSettings& engine);
    void setTemperatureScale(int scale) { temperatureScale_ = scale; }
    // A newly measured ventilation table (the engine looks flows up in the station's copy).
    void setFlowTable(const control::FlowTable& table) {
        settings_.flowTable = table;
        engine_->setFlowTable(settings_.flowTable);
    }
    // New limits for the monitor and, for the pressure deviation, the engine.
    void setAlarmLimits(const control::SafetySettings& safety);
    // After every log-in: the pressure-deviation limits get their defaults where unset, and the
    // stored limits reach the running monitor and engine; the user owns the next run.
    void userLoggedIn(int userId);
    std::int64_t currentUserId() const { return currentUserId_; }
    // The session part of the view as the station stands now; published when it changes.
    SessionView sessionView() const;
    void publishSession() { recorder_->setSession(sessionView()); }

    // The alarm history: the journal taken into the database (start-up, "Main Menu"; nothing
    // while the database is closed for a run), and the station's alarms looked at now.
    void takeInAlarmHistory();
    void observeAlarms(const std::optional<AlarmActor>& answeredBy = std::nullopt);
    store::AlarmJournal& alarmJournal() { return *alarmJournal_; }

private:
    class TicketTee;
    void newAcquisition();
    CommandResult refuseUnlessRight(int rightBit) const;
    CommandResult executeCommand(const StationRequest& request);
    CommandResult logIn(std::int64_t userId);
    CommandResult runAction(bool accepted) const;

    std::string folder_;
    store::TDataModules& dm_;
    StartupSettings startup_;
    RunSettings settings_;
    io::T_IOSystem& io_;
    control::ChamberIo& chamber_;
    control::DisplayOnlyChamber displayOnly_;
    control::ChamberIo& runIo_;
    Ports ports_;
    std::unique_ptr<ViewRecorder> recorder_;
    std::unique_ptr<ViewPlayer> player_;
    std::unique_ptr<AnsweredQuestions> questions_;
    std::unique_ptr<control::CupsTicketPrinter> printer_;
    std::unique_ptr<control::TicketSender> tickets_;
    std::unique_ptr<TicketTee> tee_;
    std::unique_ptr<control::RunEngine> engine_;
    std::unique_ptr<control::IniRunInfoWriter> runInfo_;
    std::unique_ptr<control::SafetyMonitor> monitor_;
    std::unique_ptr<io::T_Logger> logger_;
    std::unique_ptr<control::LoggerRunLog> runLog_;
    std::unique_ptr<DataModulesSessionStore> store_;
    std::unique_ptr<SessionFlow> flow_;
    std::unique_ptr<control::OrvikLiteAcquisition> acquisition_;
    std::unique_ptr<store::AlarmJournal> alarmJournal_;
    std::unique_ptr<AlarmRecorder> alarms_;
    // The operator has been told that the alarm history cannot be written (again after the
    // disk has taken it once more).
    bool journalFailureShown_ = false;
    std::string currentUserName_;
    bool consoleRunning_ = false;
    PowerReturnFlags powerReturn_;
    control::RestoreOutcome restoreOutcome_;
    int temperatureScale_ = 0;
    bool restored_ = false;
    bool cleanedUp_ = false;
    bool dcRefusalTold_ = false;
    std::int64_t currentUserId_ = -1;
    // The user a restore logged in: the run goes on, but no new one opens without a log-in.
    bool restoredSession_ = false;
    // The first person on the opened run's chamber list, when Open brought its answers.
    std::string sessionPatient_;
    // The power-return notice's title and lines, shown until it is acknowledged.
    std::string powerReturnNotice_;
};

} // namespace quorvel::app
