/*
 * Builds one chamber's treatment station: it wires the run engine, safety monitor, view recorder
 * and player, ticket printing, session flow, display-only acquisition and alarm recording around
 * the board's I/O, and turns console requests into calls on them. The constructor creates these
 * parts in dependency order and hands the engine raw pointers to several of them. The destructor
 * clears those pointers. startUp is called once after construction; it takes up an interrupted
 * run, sets the start-up outputs and begins alarm recording. Periodic ticks advance the engine,
 * monitor and acquisition and look at the alarms again; execute checks the user, dispatches the
 * command and publishes the session. finalCleanup puts the outputs into their shut-down state
 * once.
 */
#include "app/TreatmentStation.h"

#include "app/ConfigurationModel.h"
#include "common/DiagnosticLog.h"
#include "common/SitePaths.h"
#include "common/Units.h"
#include "control/RunFiles.h"
#include "control/RunImport.h"
#include "control/RunInfoFile.h"
#include "control/RunText.h"
#include "people/AccessRights.h"
#include "profiles/ProfileStore.h"

#include <cstdlib>

namespace quorvel::app {

namespace {

// Reads Temperature_Scale from the first Configuration row. A missing row, a NULL or an SQL error
// each give 0, so construction never fails on this column.
int loadTemperatureScale(store::Database& db) {
    try {
        auto v = db.scalar("SELECT Temperature_Scale FROM Configuration ORDER BY rowid LIMIT 1");
        return v && !v->isNull() ? static_cast<int>(v->asInt()) : 0;
    } catch (const store::SqlError&) {
        return 0;
    }
}

// The pressure of the interrupted run's last record, in psi, if there is one.
std::optional<double> lastRecordedPressurePsi(const std::string& folder, PressureScale siteScale) {
    const SitePaths paths(folder);
    // A stored RunNo of 0 means no interrupted run, so there is nothing to start the simulated
    // chamber from.
    const control::StoredRunInfo stored = control::ReadRunInfo(IniFile(paths.configurationFile()));
    if (stored.info.RunNo == 0)
        return std::nullopt;
    // The site's scale is used unless the run stored its own scale and that stored value parses.
    PressureScale scale = siteScale;
    if (stored.info.pressureScale)
        if (auto s = PressureScaleFromStored(*stored.info.pressureScale))
            scale = *s;
    // A missing rundata.txt, a file with no records, or a last value that is not a decimal each
    // give no pressure.
    const auto rundata = realFileSystem().readAll(joinPath(folder, "rundata.txt"));
    if (!rundata)
        return std::nullopt;
    const auto samples = control::ParseRunRecords(*rundata);
    if (samples.empty())
        return std::nullopt;
    const auto pressure = control::ParseDecimal(samples.back().value);
    if (!pressure)
        return std::nullopt;
    // The last record's value is in the run's own unit and is converted to psi for the setpoint.
    return ConvertPressure(scale, kPsi, *pressure);
}

// Merges several lambdas into one visitor that has all their call operators, for the std::visit in
// executeCommand.
template <class... F> struct Overloaded : F... { using F::operator()...; };
// The deduction guide lets Overloaded{...} take its template arguments from the lambdas it is
// given.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

// Feeds each record of the run data file to the callback in file order. The arguments are the
// cumulative time, the value as a decimal (0 when it does not parse) and the time field as an int
// flag. A missing file reads as empty text and yields no samples.
void TreatmentStation::replayRunData(const std::string& folder,
                                     const std::function<void(double, double, int)>& sample) {
    const std::string text =
        realFileSystem()
            .readAll(joinPath(folder, control::RunFiles::fileName(control::RunFile::RunData)))
            .value_or("");
    // The seconds of each sample add up to its run time.
    double at = 0;
    for (const control::RunRecord& r : control::ParseRunRecords(text)) {
        // For example, text fields "5", "5" and "10" give times 5, 10 and 20. atof returns 0 for
        // text that is not a number, so such a record adds no time.
        at += std::atof(r.text.c_str());
        sample(at, control::ParseDecimal(r.value).value_or(0), std::atoi(r.time.c_str()));
    }
}

// The printer's sender and, when asked for, a copy of every line.
class TreatmentStation::TicketTee final : public control::TicketQueue {
public:
    // The printer's sender is always present; the copy is null when no copy port was given.
    TicketTee(control::TicketQueue& a, control::TicketQueue* b) : a_(a), b_(b) {}
    // The copy receives the line before the printer's sender, and both receive the same text.
    void queueLine(const std::string& line) override {
        if (b_)
            b_->queueLine(line);
        a_.queueLine(line);
    }
    // A cancel reaches the copy first and then the sender, the same order as queueLine.
    void cancelPendingJobs() override {
        if (b_)
            b_->cancelPendingJobs();
        a_.cancelPendingJobs();
    }

private:
    control::TicketQueue& a_;
    // Null when no copy is wanted; every use checks it first.
    control::TicketQueue* b_;
};

// runIo_ reads settings_ and displayOnly_ in its initialiser, so both must be declared before it
// in the class, since members initialise in declaration order. An OrvikLite system runs through
// the display-only wrapper over chamber_; every other type drives chamber_ directly.
TreatmentStation::TreatmentStation(std::string folder, store::TDataModules& dm,
                                   const StartupSettings& startup, RunSettings settings,
                                   Board board, Ports ports, int currentUserId)
    : folder_(std::move(folder)), dm_(dm), startup_(startup), settings_(std::move(settings)),
      io_(board.system), chamber_(board.chamber), displayOnly_(chamber_),
      runIo_(settings_.engine.SystemType == ChamberModel::OrvikLite
                 ? static_cast<control::ChamberIo&>(displayOnly_)
                 : chamber_),
      ports_(std::move(ports)), currentUserId_(currentUserId) {
    // The run draws on the station's view; the screen beside it, if any, follows the view.
    recorder_ = std::make_unique<ViewRecorder>();
    // The player gets the console-facing ports; the recorder keeps the view state itself.
    player_ = std::make_unique<ViewPlayer>(ViewPlayer::Ports{
        ports_.screen, ports_.safetyScreen, ports_.notices, ports_.messages, ports_.display});
    // Each recorded view event is passed straight on to the player, so consoles follow the
    // station's view.
    recorder_->watch([this](const ViewEvent& e) { player_->play(e); });
    // The same recorder fills several port roles for the engine, monitor and flow below.
    ViewRecorder& view = *recorder_;
    questions_ = std::make_unique<AnsweredQuestions>(ports_.questions);
    // The ticket goes to the configured CUPS queue from a thread of its own; the simulated
    // board prints nothing.
    if (!startup_.printer.empty() && control::CupsTicketPrinter::validQueueName(startup_.printer))
        printer_ = std::make_unique<control::CupsTicketPrinter>(startup_.printer);
    // The sender gets a null printer when no valid queue name is configured, plus whether the
    // board is the simulated one.
    tickets_ = std::make_unique<control::TicketSender>(printer_.get(), demoBoard());
    tee_ = std::make_unique<TicketTee>(*tickets_, ports_.ticketCopy);
    // The engine queues its tickets through the tee, so a copy port sees every line the printer
    // gets.
    engine_ = std::make_unique<control::RunEngine>(
        control::RunEngine::Ports{ports_.clock, runIo_, view, view, view, *tee_, realFileSystem(),
                                  folder_},
        settings_.engine);
    // The recorder and the engine are linked both ways: the recorder watches the engine, and the
    // engine draws its chart into the recorder.
    recorder_->attachEngine(*engine_);
    engine_->setChart(recorder_.get());
    engine_->setFlowTable(settings_.flowTable);
    // The run-info writer writes into the site's configuration file, the same file
    // lastRecordedPressurePsi reads.
    runInfo_ = std::make_unique<control::IniRunInfoWriter>(SitePaths(folder_).configurationFile(),
                                                           realFileSystem(), folder_, view);
    // The station keeps ownership here; the engine only holds the pointer, and the destructor
    // clears it.
    engine_->setRunInfoWriter(runInfo_.get());
    // The monitor's shutdown callback checks ports_.shutdown on each call, because the port may be
    // an empty function and calling an empty std::function throws.
    monitor_ = std::make_unique<control::SafetyMonitor>(
        control::SafetyMonitor::Ports{ports_.clock, *engine_, runIo_, view, view, view,
                                      [this] {
                                          if (ports_.shutdown)
                                              ports_.shutdown();
                                      }},
        settings_.safety);
    engine_->setMonitor(monitor_.get());
    // The logger exists only when at least one of the two loggers is enabled; otherwise runLog_
    // stays null and the engine gets no state log.
    if (startup_.stateLoggerEnabled || startup_.ioLoggerEnabled) {
        logger_ = std::make_unique<io::T_Logger>(folder_, startup_.ioLoggerEnabled,
                                                 startup_.stateLoggerEnabled, io_, realFileSystem(),
                                                 ports_.clock);
        runLog_ = std::make_unique<control::LoggerRunLog>(*logger_, *engine_);
        engine_->setStateLog(runLog_.get());
    }
    store_ = std::make_unique<DataModulesSessionStore>(dm);
    // The flow takes the monitor's settings, so the monitor has to be built before it.
    flow_ = std::make_unique<SessionFlow>(*store_, *engine_, runIo_, view, view, *questions_,
                                          ports_.clock, settings_.session, monitor_->settings(),
                                          currentUserId);
    // The temperature scale is read once here and reused by sessionView and displayTick.
    temperatureScale_ = loadTemperatureScale(dm.db());
    // The acquisition's callback uses the engine, monitor, recorder and flow, so it can only be
    // created after all of them.
    if (displayOnly())
        newAcquisition();
    alarmJournal_ = std::make_unique<store::AlarmJournal>(
        realFileSystem(), joinPath(folder_, store::kAlarmJournalFileName), true);
    // The alarm recorder writes through the journal, which therefore has to be built first.
    alarms_ = std::make_unique<AlarmRecorder>(*alarmJournal_, ports_.clock);
}

// The engine holds raw pointers to the monitor, chart, state log and run-info writer, all owned by
// the station. They are cleared before the members go, so the engine is left with no pointer to a
// destroyed part.
TreatmentStation::~TreatmentStation() {
    engine_->setMonitor(nullptr);
    engine_->setChart(nullptr);
    engine_->setStateLog(nullptr);
    engine_->setRunInfoWriter(nullptr);
}

// The engine's DeviationEmergencyLimit always comes from the monitor's PressureDeviation emergency
// limit, whatever the passed settings say; the result then goes to the flow.
void TreatmentStation::applyConfiguration(const control::EngineSettings& engine) {
    settings_.engine = engine;
    settings_.engine.DeviationEmergencyLimit =
        monitor_->settings()
            .limits[static_cast<size_t>(control::SafetyAlarm::PressureDeviation)]
            .emergency;
    flow_->applySettings(settings_.engine);
}

// The monitor gets the new limits before the configuration is applied again, so that the engine's
// deviation limit picks up the new emergency value.
void TreatmentStation::setAlarmLimits(const control::SafetySettings& safety) {
    settings_.safety.limits = safety.limits;
    monitor_->setAlarmLimits(safety.limits);
    applyConfiguration(settings_.engine);
}

void TreatmentStation::userLoggedIn(int userId) {
    // The store is reopened before the limits are read from its database.
    store_->reopen();
    dm_.EnsurePressureDeviationLimits();
    control::SafetySettings safety = settings_.safety;
    // From the table, not the start-up cache: "Apply" may have changed any of them since.
    ApplyAlarmLimits(ReadAlarmLimits(store_->db()), safety, nullptr);
    setAlarmLimits(safety);
    flow_->setCurrentUser(userId);
    currentUserId_ = userId;
    // The built-in account gets the fixed name. For any other user the name is looked up: a
    // missing row or a NULL gives an empty name, and an SQL error clears it.
    currentUserName_ = profiles::kBuiltinAccountName;
    if (userId != people::kBuiltInUserId) {
        try {
            const auto v = dm_.db().scalar("SELECT UserName FROM UserInfo WHERE ID = ?",
                                           {static_cast<std::int64_t>(userId)});
            currentUserName_ = v && !v->isNull() ? v->asText() : "";
        } catch (const store::SqlError&) {
            currentUserName_.clear();
        }
    }
    // Any login resets the restored mark; startUp's restore callback sets it again after this
    // call.
    restoredSession_ = false;
    publishSession();
}

namespace {

// The restore's dialogs as given, with the power-return notice also kept for the view: a console
// that attaches later shows it until the operator's OK.
class NoticeKeepingDialogs final : public control::RestoreDialogs {
public:
    // Forwards every dialog to the inner one unchanged; only PowerReturn also hands its text to
    // keep_.
    NoticeKeepingDialogs(control::RestoreDialogs& inner, std::function<void(std::string)> keep)
        : inner_(inner), keep_(std::move(keep)) {}
    void RestoreRunFailed(const std::string& text1, const std::string& text2,
                          const std::string& button) override {
        inner_.RestoreRunFailed(text1, text2, button);
    }
    bool ConfirmDepressurised(const std::string& question) override {
        return inner_.ConfirmDepressurised(question);
    }
    void PowerReturn(bool inRange, const std::string& title, const std::string& text1,
                     const std::string& text2) override {
        // The title and texts are joined by newlines, so "Power", "a" and "b" become
        // "Power\na\nb". sessionView shows this while the restored run waits for acknowledgement.
        keep_(title + "\n" + text1 + "\n" + text2);
        inner_.PowerReturn(inRange, title, text1, text2);
    }

private:
    control::RestoreDialogs& inner_;
    std::function<void(std::string)> keep_;
};

} // namespace

// Returns whether an interrupted run was restored.
bool TreatmentStation::startUp(bool restore, control::RestoreDialogs& shownDialogs,
                               std::function<void(int userId)> restoredLogin) {
    // The kept power-return notice goes into powerReturnNotice_.
    NoticeKeepingDialogs dialogs(
        shownDialogs, [this](std::string notice) { powerReturnNotice_ = std::move(notice); });
    // A run a power loss interrupted is taken up before any output is set: its chamber is
    // pressurized and must not be vented. One cycle first, with the board's start-up outputs
    // (both valves closed), so that the restore reads the chamber's real pressure.
    if (restore) {
        // The simulated chamber follows the published setpoint and has no memory across a
        // restart, so it would read the surface: it starts where the run's last record left it,
        // as a real chamber holds its pressure while the console is dark.
        if (demoBoard())
            if (auto psi = lastRecordedPressurePsi(folder_, settings_.engine.PressureScale))
                io_.SetPressureSetpointPsi(*psi);
        // The single refresh happens before the restore reads the chamber pressure.
        io_.Refresh();
        RecoveryParts parts{folder_,
                            realFileSystem(),
                            ports_.clock,
                            settings_.engine.SystemType,
                            *store_,
                            *engine_,
                            *flow_,
                            chamber_,
                            *recorder_,
                            dialogs,
                            *recorder_,
                            [this, login = std::move(restoredLogin)](int userId) {
                                // The caller's login runs first, then userLoggedIn. That call
                                // resets restoredSession_, so the true mark has to be set after
                                // it.
                                if (login)
                                    login(userId);
                                userLoggedIn(userId);
                                restoredSession_ = true;
                            }};
        // The run's user is logged in before the session actions are locked for the run.
        const RecoveryResult r = RestoreInterruptedRun(parts);
        // The outcome is kept whether or not the restore succeeded; restored_ is derived from it.
        restoreOutcome_ = r.outcome;
        restored_ = r.outcome.restored();
        if (restored_) {
            // The restored run went on in its own units; the site's, applied during the run,
            // wait for it to end as they would have without the power loss.
            const control::EngineSettings& run = engine_->settings();
            // The site settings are passed to the flow again only when the restored run's pressure
            // or time scale differs from the site's.
            if (run.PressureScale != settings_.engine.PressureScale ||
                run.TimeScale != settings_.engine.TimeScale)
                flow_->applySettings(settings_.engine);
            // A power return the operator has already acknowledged leaves no restored run pending.
            if (!powerReturn_.PowerReturnAcknowledged)
                powerReturn_.RestoredRunPending = true;
            monitor_->setRestoredRunPending(powerReturn_.RestoredRunPending);
            // The chart starts again and is refilled from the run data, so it shows the run from
            // its start.
            recorder_->restoreChartStarted();
            replayRunData(folder_, [this](double at, double pressure, int flag) {
                recorder_->addReplayedSample(at, pressure, flag);
            });
        }
    }
    // Only a fresh start sets the valves: the compressor output to 0 and the vent output to its
    // configured default. A restored run keeps the restore's outputs.
    if (!restored_) {
        io_.SetCompValveOutput(0);
        io_.SetVentValveOutput(settings_.engine.DefaultVent);
    }
    // The shut-down relay is held on and the electric and watchdog outputs are off until the
    // start-up settles.
    io_.SetSignalState(io::DigitalSignal::DO_ShutDown, 1);
    io_.SetSignalState(io::DigitalSignal::DO_Electric, 0);
    io_.SetSignalState(io::DigitalSignal::DO_WatchDog, 0);
    io_.Refresh();
    // The 5 second wait after the refresh happens only with a real board; the simulated one goes
    // on at once.
    if (io_.HasRealBoard())
        ports_.clock.sleepMs(5000);
    // A restored run only has its watchdog pulse set off; a fresh start gets the engine's idle
    // outputs.
    if (restored_)
        io_.SetWatchdogPulse(false);
    else
        engine_->IdleOutputs();
    alarms_->consoleStarted();
    // consoleRunning_ is set before the history is taken in, so a journal reset during that import
    // records the console start again.
    consoleRunning_ = true;
    takeInAlarmHistory();
    observeAlarms();
    publishSession();
    return restored_;
}

// The alarm snapshot gathers monitor settings, pending restore state, visible notices and the open
// run's number (0 when no run is open). answeredBy names whoever answered, when there was an
// answer.
void TreatmentStation::observeAlarms(const std::optional<AlarmActor>& answeredBy) {
    AlarmSources src{*monitor_, *engine_, runIo_};
    src.useDcInput = monitor_->settings().UseDCOKInput;
    src.useOxygen = monitor_->settings().UseOxygenAI;
    src.useTemperature = monitor_->settings().UseTemperatureAI;
    src.restoredRunPending = powerReturn_.RestoredRunPending;
    src.oxygenNoticeUp = recorder_->isVisible(control::Notice::OxygenLevel);
    src.patientRequestNoticeUp = recorder_->isVisible(control::Notice::PatientRequest);
    src.runNumber = flow_->opened() ? flow_->runNumber() : 0;
    alarms_->observe(TakeAlarmSnapshot(src), answeredBy);
    // The journal's lines wait and are tried again; the treatment goes on, and the operator
    // learns once that the alarm history is not being kept.
    const bool failing = alarmJournal_->failed();
    // The error is shown only when the journal changes to failing. Since journalFailureShown_
    // follows failed() on every call, a failure after a recovery is shown again.
    if (failing && !journalFailureShown_)
        ports_.messages.ShowError("I/O Error", std::string("Unable to write to ") +
                                                   store::kAlarmJournalFileName);
    journalFailureShown_ = failing;
}

void TreatmentStation::takeInAlarmHistory() {
    store::Database& db = dm_.db();
    // With the database closed, nothing is imported and the journal keeps its lines.
    if (!db.isOpen())
        return;
    try {
        alarmJournal_->flush();
        const store::AlarmImportResult r = store::ImportAlarmJournal(db, alarmJournal_->read());
        // A start that found the console not ended in order: the power failed (or the program
        // died) while nothing showed it. A restored run has its own entry, open until the
        // operator acknowledges the power's return.
        if (!r.uncleanStartsMs.empty()) {
            // Each unclean start becomes a power-loss instant at its own time, unless a run was
            // restored.
            for (const std::int64_t at : r.uncleanStartsMs)
                if (!restored_)
                    alarms_->recordInstant(store::AlarmKind::PowerLoss, at, 0);
            // The entries just recorded are flushed and imported in a second pass, so they reach
            // the database now.
            alarmJournal_->flush();
            store::ImportAlarmJournal(db, alarmJournal_->read());
        }
        // If the journal was reset while the console runs, the console start is recorded again in
        // the fresh journal.
        if (alarmJournal_->reset() && consoleRunning_)
            alarms_->consoleStarted();
    } catch (const store::SqlError& e) {
        // The journal keeps its lines for the next attempt.
        LogDiagnostic(LogLevel::Error, std::string("alarm history: ") + e.what());
    }
}

void TreatmentStation::acknowledgePowerReturn() {
    powerReturn_.acknowledge();
    // The monitor is told directly; it stopped treating the run as pending only through this call
    // or startUp.
    monitor_->setRestoredRunPending(false);
}

// Replaces any earlier acquisition with one that begins in the waiting phase and uses the
// configured begin pressure.
void TreatmentStation::newAcquisition() {
    // The waiting for the begin pressure starts afresh with every Open: the display-only chamber
    // acquires one run after another in one program run. A refused start (a DC fault) is told
    // once, not at every second of the wait.
    dcRefusalTold_ = false;
    acquisition_ = std::make_unique<control::OrvikLiteAcquisition>(
        control::OrvikLiteAcquisition::Ports{*engine_, *monitor_, *recorder_, *recorder_, runIo_,
                                             [this] {
                                                 // A DC fault counts only when the DC OK input is in
                                                 // use and reads 0. The first faulty attempt still
                                                 // calls actionRun and sets the flag. Later attempts
                                                 // return false without calling it until DC OK
                                                 // returns, which clears the flag.
                                                 const bool dcFault =
                                                     startup_.useDCOKInput &&
                                                     !io_.SignalState(io::DigitalSignal::DI_DCOK);
                                                 if (!dcFault)
                                                     dcRefusalTold_ = false;
                                                 else if (dcRefusalTold_)
                                                     return false;
                                                 else
                                                     dcRefusalTold_ = true;
                                                 return flow_->actionRun();
                                             }},
        startup_.orvikLiteBeginPressure);
}

OpenResult TreatmentStation::open() {
    // An acquisition past its waiting phase is replaced before a new run opens.
    if (acquisition_ && acquisition_->phase() != control::AcquisitionPhase::Waiting)
        newAcquisition();
    // The chart is cleared even when the open then fails.
    recorder_->clearChart();
    const OpenResult r = flow_->actionOpen();
    if (r != OpenResult::Opened)
        return r;
    // Only an opened run gives the monitor its gas and mask options and starts the patient request
    // timer.
    monitor_->setTreatmentOptions(flow_->treatmentOptions().primaryGasOxygen,
                                  flow_->treatmentOptions().maskMethod);
    monitor_->startPatientRequestTimer();
    return r;
}

bool TreatmentStation::run() {
    return flow_->actionRun();
}

// A NotAllowed result returns before the timer, notice or alarms are touched.
MainMenuResult TreatmentStation::mainMenu() {
    // The display-only run ends with its end of profile and completion before it is saved.
    if (acquisition_ && acquisition_->phase() == control::AcquisitionPhase::Ended &&
        !engine_->state().RunComplete)
        acquisition_->Complete();
    const MainMenuResult r = flow_->btn_MainMenuClick();
    if (r == MainMenuResult::NotAllowed)
        return r;
    // On the main menu and the log-in screen the patient's button raises no notice and sounds
    // no buzzer.
    monitor_->stopPatientRequestTimer();
    recorder_->hide(control::Notice::PatientRequest);
    observeAlarms();
    // Leaving the run is also when the journal's alarm history is taken into the database.
    takeInAlarmHistory();
    return r;
}

// Returns false and does nothing while the engine is not running; otherwise it runs one engine
// tick, looks at the alarms and publishes the session.
bool TreatmentStation::profileTick() {
    if (!engine_->isRunning())
        return false;
    engine_->RunTick();
    observeAlarms();
    publishSession();
    return true;
}

// The units, pressure range and rate steps are always filled. Run details come only with an open
// run, live rates only while the engine runs, and the power-return notice only while a restored
// run is pending.
SessionView TreatmentStation::sessionView() const {
    SessionView s;
    s.open = flow_->opened();
    const control::RunEngine& e = *engine_;
    s.pressureScale = static_cast<int>(e.settings().PressureScale);
    s.temperatureScale = temperatureScale_;
    s.pressureMinEU = io_.PressureMinEU();
    s.pressureMaxEU = io_.PressureMaxEU();
    s.flowLowest = e.settings().Ventlow;
    const control::RunEngine::RateSteps rate = e.rateSteps();
    s.rateStep = rate.step;
    s.rateHighest = rate.highest;
    s.rateLowest = rate.lowest;
    if (s.open) {
        s.title = flow_->profileName() + " #" + std::to_string(flow_->runNumber());
        s.runNumber = flow_->runNumber();
        s.checkListFilled = flow_->checkListFilled();
        s.patient = sessionPatient_;
        s.user = currentUserId_;
        s.restored = restoredSession_;
        if (e.isRunning()) {
            s.flowRate = e.CurrentFlowRate();
            s.segmentRate = e.CurrentSegmentRate();
            s.noteTime = engine_->NoteTimeText();
        }
        if (powerReturn_.RestoredRunPending)
            s.powerReturnNotice = powerReturnNotice_;
    }
    return s;
}

void TreatmentStation::displayTick() {
    // Board messages are delivered before the session is published and the inputs are read.
    io_.DeliverBoardMessages();
    publishSession();
    const double psi = io_.ChamberPressure();
    const PressureScale unit = engine_->settings().PressureScale; // the open run's unit
    bool surface;
    // When idle, the chamber counts as at surface below the ambient reference. While running, it
    // also needs DO_EOC set and the Complete LED on.
    if (!engine_->isRunning())
        surface = psi < engine_->ambientReferencePsi();
    else
        surface = io_.SignalState(io::DigitalSignal::DO_EOC) &&
                  engine_->led(control::RunLed::Complete) == control::LedState::On &&
                  psi < engine_->ambientReferencePsi();
    // The pressure is read in psi and shown in the open run's unit, or as the surface text.
    recorder_->setChamberPressureText(
        surface ? SurfaceText(unit) : FormatPressure(unit, ConvertPressure(kPsi, unit, psi)));
    recorder_->setTemperatureText(FormatTemperatureOrOxygen(
        TemperatureForDisplay(temperatureScale_, io_.ChamberTemperature())));
    monitor_->EndRxInputCheck();
    // The first three LEDs light when their input reads 0; the DC OK LED lights when DI_DCOK is
    // nonzero.
    recorder_->setInputLeds(!io_.SignalState(io::DigitalSignal::DI_DoorLocked),
                            !io_.SignalState(io::DigitalSignal::DI_EndTreatment),
                            !io_.SignalState(io::DigitalSignal::DI_PatReq),
                            io_.SignalState(io::DigitalSignal::DI_DCOK) != 0);
    // The valve start countdown advances by 500 on each display tick.
    engine_->ValveStartCountdownTick(500);
    monitor_->AlarmSoundTick();
    observeAlarms();
}

// Reports None unless a run is open and an acquisition exists. Started and Ended are reported only
// on the tick whose timer call changed the phase.
TreatmentStation::AcquisitionChange TreatmentStation::acquisitionTick() {
    if (!acquisition_ || !flow_->opened())
        return AcquisitionChange::None;
    switch (acquisition_->phase()) {
    case control::AcquisitionPhase::Waiting:
        acquisition_->tmr_StartOrvikLiteProfileTimer();
        if (acquisition_->phase() == control::AcquisitionPhase::Acquiring)
            return AcquisitionChange::Started;
        break;
    case control::AcquisitionPhase::Acquiring:
        // The profile timer runs before the finish timer, so the finish check sees that tick's
        // sample.
        acquisition_->tmr_OrvikLiteProfileTimer();
        acquisition_->tmr_FinishOrvikLiteProfileTimer();
        if (acquisition_->phase() == control::AcquisitionPhase::Ended)
            return AcquisitionChange::Ended;
        break;
    case control::AcquisitionPhase::Ended:
        // After the end only the display timer keeps running, and nothing is reported.
        acquisition_->tmr_VLiteOnlyDisplayTimer();
        break;
    }
    return AcquisitionChange::None;
}

void TreatmentStation::patientRequestTick() {
    if (monitor_->patientRequestTimerRunning())
        monitor_->tmr_PatReqTimer();
    observeAlarms();
}

// A run counts as going when its Run LED is on, or when the Hold or Abort LED is in any state
// other than off.
bool TreatmentStation::profileRunning() const {
    using control::LedState;
    using control::RunLed;
    return engine_->led(RunLed::Run) == LedState::On ||
           engine_->led(RunLed::Hold) != LedState::Off ||
           engine_->led(RunLed::Abort) != LedState::Off;
}

void TreatmentStation::finalCleanup(bool shutdownRequested) {
    // The second and later calls return at once, so the outputs are set only once.
    if (cleanedUp_)
        return;
    cleanedUp_ = true;
    engine_->stopRunning();
    // Refreshing is stopped first; the explicit Refresh calls below push the shut-down outputs.
    if (io_.Refreshing())
        io_.StopRefresh();
    // The outputs first: the printer may take seconds to give up.
    if (io_.HasRealBoard()) {
        // The chamber's shut-down sequence: watchdog and electric valves off, both valves half
        // open, then the shut-down relay released (and the system power relay when the
        // computer is to be turned off).
        io_.SetSignalState(io::DigitalSignal::DO_WatchDog, 0);
        io_.SetSignalState(io::DigitalSignal::DO_Electric, 0);
        // Both valves are set to 50, half open as the comment above says.
        io_.SetCompValveOutput(50);
        io_.SetVentValveOutput(50);
        io_.Refresh();
        ports_.clock.sleepMs(5000);
        io_.SetSignalState(io::DigitalSignal::DO_ShutDown, 0);
        // The system power relay is set only when the computer is to be turned off.
        if (shutdownRequested)
            io_.SetSignalState(io::DigitalSignal::DO_SystemPower, 1);
        io_.Refresh();
    } else {
        // Without a real board the outputs are made safe in one step, with no wait.
        io_.MakeOutputsSafe();
    }
    // What is still pending for the printer goes out once more.
    tickets_->stop();
    // A last alarm look is taken before the console end is recorded, and the journal is flushed
    // after both.
    observeAlarms();
    alarms_->consoleEnded();
    consoleRunning_ = false;
    alarmJournal_->flush();
}

// A period of 0 means that timer is not run. Oxygen is read every 5 s when the oxygen input is in
// use, acquisition is ticked every 1 s on a display-only chamber, and idle pressure every 1 s only
// on an Orvik.
TreatmentStation::TickSchedule TreatmentStation::tickSchedule() const {
    TickSchedule t;
    t.oxygenMs = startup_.useOxygenAI ? 5000 : 0;
    t.acquisitionMs = displayOnly() ? 1000 : 0;
    t.idlePressureMs = settings_.engine.SystemType == ChamberModel::Orvik ? 1000 : 0;
    return t;
}

TreatmentStation::TurnOff TreatmentStation::turnOffInput() const {
    // The turn-off input is active when it reads 0. A disabled turn-off logic or an input reading
    // nonzero gives No.
    if (!startup_.useShutdownLogic || io_.SignalState(io::DigitalSignal::DI_TurnOff))
        return TurnOff::No;
    if (!flow_->opened())
        return TurnOff::Now;
    // A run in progress (its Main Menu not offered) is never left by the turn-off input.
    const ButtonView& mainMenu = view().buttons[static_cast<int>(control::RunButton::MainMenu)];
    return mainMenu.visible ? TurnOff::LeaveRunFirst : TurnOff::No;
}

// The built-in user passes without a lookup unless the session was restored.
CommandResult TreatmentStation::refuseUnlessRight(int rightBit) const {
    if (currentUserId_ == people::kBuiltInUserId && !restoredSession_)
        return CommandResult::Accepted();
    int word = 0;
    // In a restored session the rights word stays 0, so every nonzero right is refused. Otherwise
    // a missing row, a NULL or an SQL error also gives 0.
    if (!restoredSession_) {
        try {
            const auto v = dm_.db().scalar("SELECT AccessRight FROM UserInfo WHERE ID = ?",
                                           {static_cast<std::int64_t>(currentUserId_)});
            word = v && !v->isNull() ? static_cast<int>(v->asInt()) : 0;
        } catch (const store::SqlError&) {
            word = 0;
        }
    }
    // For example, rightBit 4 is accepted with word 6 but refused with word 2.
    if ((word & rightBit) == 0)
        return CommandResult::Refused(Refusal::NoRight, "Access Denied",
                                      "You do not have the right to do this.");
    return CommandResult::Accepted();
}

// Maps the engine's or flow's accepted flag to Accepted, or to a NotNow refusal.
CommandResult TreatmentStation::runAction(bool accepted) const {
    return accepted ? CommandResult::Accepted() : CommandResult::Refused(Refusal::NotNow);
}

CommandResult TreatmentStation::execute(const StationRequest& request) {
    CommandResult r = executeCommand(request);
    // The session is published after every command, including refused ones.
    publishSession();
    return r;
}

CommandResult TreatmentStation::logIn(std::int64_t userId) {
    // An opened run belongs to its user: another one logs in after it was left. Its own user at a
    // console again (one that attached anew) changes nothing: the run's session stays as it is,
    // and an ordinary user's run keeps the database closed.
    if (flow_->opened())
        return userId == currentUserId_ ? CommandResult::Accepted()
                                        : CommandResult::Refused(Refusal::NotNow);
    // Any user other than the built-in one must have a UserInfo row; a lookup error refuses the
    // same way a missing row does.
    if (userId != people::kBuiltInUserId) {
        try {
            if (!dm_.db().scalar("SELECT ID FROM UserInfo WHERE ID = ?", {userId}))
                return CommandResult::Refused(Refusal::NotLoggedIn);
        } catch (const store::SqlError&) {
            return CommandResult::Refused(Refusal::NotLoggedIn);
        }
    }
    // The id is narrowed to int for the session state.
    userLoggedIn(static_cast<int>(userId));
    return CommandResult::Accepted();
}

CommandResult TreatmentStation::executeCommand(const StationRequest& request) {
    // A login is decided before the user check, since the requesting user is not yet the current
    // one.
    if (const auto* in = std::get_if<command::LogIn>(&request.command); in)
        return logIn(request.userId);
    // Every other command must come from the user currently logged in.
    if (request.userId != currentUserId_)
        return CommandResult::Refused(Refusal::NotLoggedIn);
    // The alarms are looked at once the command is carried out; an answer acknowledges.
    const bool answer = std::holds_alternative<command::AnswerNotice>(request.command) ||
                        std::holds_alternative<command::AcknowledgeValueBox>(request.command) ||
                        std::holds_alternative<command::AcknowledgePowerReturn>(request.command);
    const AlarmAnswerScope alarmScope(
        [this](const std::optional<AlarmActor>& who) { observeAlarms(who); },
        AlarmActor{currentUserId_, currentUserName_}, answer);
    control::RunEngine& e = *engine_;
    using namespace command;
    return std::visit(
        Overloaded{
            [this](const Open& c) {
                if (CommandResult r = refuseUnlessRight(people::kOpenRunRight); !r.accepted())
                    return r;
                if (c.answers)
                    questions_->prepare(*c.answers);
                // The patient is the first chamber answer's identifier, or empty when there are no
                // answers.
                sessionPatient_ = c.answers && !c.answers->chamber.empty()
                                      ? c.answers->chamber.front().identifier
                                      : std::string();
                const OpenResult opened = open();
                // The prepared answers are cleared whatever the open returned.
                questions_->clear();
                return runAction(opened == OpenResult::Opened);
            },
            [this](const Run&) {
                if (CommandResult r = refuseUnlessRight(people::kOpenRunRight); !r.accepted())
                    return r;
                // Run needs the open right and an open run; run() is not called without one.
                return runAction(flow_->opened() && run());
            },
            [this](const MainMenu&) {
                return runAction(flow_->opened() && mainMenu() != MainMenuResult::NotAllowed);
            },
            [&e, this](const Hold&) { return runAction(e.RequestStop()); },
            [&e, this](const Resume&) { return runAction(e.RequestResume()); },
            [&e, this](const EndRx& c) {
                // An unconfirmed END Rx that the engine says needs confirmation is refused with a
                // question; the console sends it again confirmed.
                if (!c.confirmed && e.EndRxNeedsConfirmation())
                    return CommandResult::Refused(Refusal::NeedsConfirmation, "END Rx",
                                                  "Do you really want to end the treatment?");
                return runAction(e.TakeEndRx());
            },
            [&e, this](const Manual& c) {
                // Checks run in order: not running or already manual, then a completed profile,
                // then the missing confirmation.
                if (!e.isRunning() || e.state().ManualMode)
                    return CommandResult::Refused(Refusal::NotNow);
                if (e.led(control::RunLed::Complete) != control::LedState::Off)
                    return CommandResult::Refused(Refusal::NotNow, "Profile Completed",
                                                  "Profile is already completed!");
                if (!c.confirmed)
                    return CommandResult::Refused(Refusal::NeedsConfirmation, "Manual Mode",
                                                  "Do you really want to switch to manual mode?");
                return runAction(e.ToManual());
            },
            [&e, this](const Automatic&) { return runAction(e.ToAutomatic()); },
            [&e, this](const IncreasePressure&) { return runAction(e.btn_IncPresClick()); },
            [&e, this](const DecreasePressure&) { return runAction(e.btn_DecPresClick()); },
            [&e, this](const IncreaseTime&) { return runAction(e.btn_IncTimeClick()); },
            [&e, this](const DecreaseTime&) { return runAction(e.btn_DecTimeClick()); },
            [&e, this](const SetFlowRate& c) { return runAction(e.ApplyFlowRate(c.lpm)); },
            [&e, this](const SetPressureRate& c) {
                return runAction(e.ApplyRate(c.ratePerMinute));
            },
            [&e, this](const AddNote& c) {
                // A note is refused only when the engine is not running and no run is open; an
                // empty time takes the engine's current note time.
                if (!e.isRunning() && !flow_->opened())
                    return CommandResult::Refused(Refusal::NotNow);
                e.AddNote(c.time.empty() ? e.NoteTimeText() : c.time, c.text);
                return CommandResult::Accepted();
            },
            [&e](const ToggleDoorOverride&) {
                // The door override flips only while the engine runs.
                if (!e.isRunning())
                    return CommandResult::Refused(Refusal::NotNow);
                e.setDoorOverride(!e.doorOverride());
                return CommandResult::Accepted();
            },
            [this](const AnswerNotice& c) {
                // An answer to a notice no longer up (answered elsewhere, closed by the run)
                // is stale: nothing happens.
                if (!recorder_->isVisible(c.notice))
                    return CommandResult::Refused(Refusal::NotNow);
                monitor_->Answer(c.notice, c.answer);
                return CommandResult::Accepted();
            },
            [this](const AcknowledgeValueBox& c) {
                monitor_->ValueBoxClick(c.box);
                return CommandResult::Accepted();
            },
            [this](const AcknowledgePowerReturn&) {
                acknowledgePowerReturn();
                return CommandResult::Accepted();
            },
            [this](const EndAcquisition&) {
                // Ending is allowed only while acquiring; any other phase, or no acquisition, is
                // refused.
                if (!acquisition_ || acquisition_->phase() != control::AcquisitionPhase::Acquiring)
                    return CommandResult::Refused(Refusal::NotNow);
                acquisition_->EndAcquisition();
                return CommandResult::Accepted();
            },
            [this](const ToggleSimulatedInput& c) {
                // Only the simulated board takes this, and only indexes 0 to 3, which pick door
                // locked, end treatment, patient request and DC OK in that order.
                if (!demoBoard() || c.index < 0 || c.index > 3)
                    return CommandResult::Refused(Refusal::NotNow);
                const io::DigitalSignal s[4] = {
                    io::DigitalSignal::DI_DoorLocked, io::DigitalSignal::DI_EndTreatment,
                    io::DigitalSignal::DI_PatReq, io::DigitalSignal::DI_DCOK};
                // The input flips between 0 and 1.
                io_.SetSignalState(s[c.index], io_.SignalState(s[c.index]) ? 0 : 1);
                return CommandResult::Accepted();
            },
            // Asked for only while a failed restore waits, outside the station's commands.
            [](const ConfirmDepressurised&) { return CommandResult::Refused(Refusal::NotNow); },
            [](const LogIn&) { return CommandResult::Refused(Refusal::NotNow); },
            // The board is lent to a console's service procedures between runs only.
            [this](const BeginService&) {
                // Service is refused while a run is open or an acquisition is acquiring.
                const bool acquiring =
                    acquisition_ && acquisition_->phase() == control::AcquisitionPhase::Acquiring;
                if (flow_->opened() || acquiring)
                    return CommandResult::Refused(
                        Refusal::NotNow, "Configuration",
                        "The configuration is changed between runs: leave the run first.");
                return CommandResult::Accepted();
            },
        },
        request.command);
}

} // namespace quorvel::app
