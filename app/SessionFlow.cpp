/*
 * Walks an operator's run through three steps: Open, Run and Main Menu. The opened_ flag joins
 * them: actionOpen sets it only at its very end, actionRun needs it, and btn_MainMenuClick clears
 * it. Open checks the chamber and settings, makes a run row and asks its questions, and it
 * discards that row when the operator backs out after choosing. Run checks the chamber, the board
 * and the patients, then starts the engine. Main Menu either saves a completed run or discards an
 * unfinished one, and afterwards applies any unit change that applySettings held back while the
 * run was open.
 */
#include "app/SessionFlow.h"

#include "common/Units.h"
#include "control/RunImport.h"

#include <cstdio>

namespace quorvel::app {

namespace {

using control::RunButton;

// Shown by both Open and Run whenever the chamber reads as already pressurised.
constexpr const char* kCheckPressureText =
    "You cannot start a treatment when the chamber is already pressurized. \n"
    "Please decompress the chamber manually and try starting the treatment again.\n"
    "If you are sure that the chamber is not pressurized, notify KMR Service before conducting "
    "a treatment.";

std::string dateText(const DateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buf;
}

std::string timeText(const DateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

} // namespace

SessionFlow::SessionFlow(SessionStore& store, control::RunEngine& engine, control::ChamberIo& io,
                         control::RunScreen& screen, control::MessageDialog& messages,
                         SessionQuestions& questions, Clock& clock, SessionSettings settings,
                         const control::SafetySettings& chamberInputs, int currentUserId)
    : store_(store), engine_(engine), io_(io), screen_(screen), messages_(messages),
      questions_(questions), clock_(clock), chamberInputs_(chamberInputs), settings_(settings),
      currentUserId_(currentUserId) {}

// Refused while a run is already open or the engine still runs.
OpenResult SessionFlow::actionOpen() {
    if (opened_ || engine_.isRunning())
        return OpenResult::Refused;
    // Nothing of an earlier run (its lamps, its completion) may be read as this one's.
    engine_.ReturnToIdle();
    // Holds the first load failure from LoadRunSettings, so a run is never opened on incomplete
    // settings.
    if (!engine_.settings().problem.empty()) {
        messages_.ShowError("Run Settings", engine_.settings().problem);
        return OpenResult::Refused;
    }
    const double psi = io_.chamberPressurePsi();
    if (psi > settings_.AmbientPressureLimit) {
        questions_.CheckPressure(kCheckPressureText);
        return OpenResult::Refused;
    }
    // The reference is the reading plus the threshold. For example, 0.2 psi plus the default 0.5
    // gives 0.7, which actionRun measures against later.
    engine_.setAmbientReferencePsi(psi + settings_.AmbientPressureErrorThreshold);
    store::Database& db = store_.db();
    const auto profiles = db.scalar("SELECT COUNT(*) FROM Profile");
    // A missing count or zero profiles refuses before any run row is made.
    if (!profiles || profiles->asInt() == 0) {
        messages_.ShowError("No Existing Profile",
                            "You must create at least one profile to open a profile!");
        return OpenResult::Refused;
    }

    const int n = people::CreateRunRow(db, currentUserId_);
    auto info = questions_.RunInformation(n);
    if (!info)
        return OpenResult::Cancelled; // the run number stays used, as every showing uses one
    auto profile = questions_.OpenProfile();
    // A missing profile cancels, and so does a check list that is accepted but not completed.
    // Declining the check-list question leaves checkList false without cancelling.
    bool cancelled = !profile;
    bool checkList = false;
    if (profile && settings_.useCheckList &&
        questions_.AskForCheckList("Would you like to make sure that everything is OK using the "
                                   "built in checklist control list?")) {
        checkList = questions_.CheckList();
        cancelled = !checkList;
    }
    std::string problem;
    // Reached only with a chosen profile, because cancelled is true whenever the profile is empty.
    if (!cancelled && !engine_.LoadProfile(db, profile->profileNo, profile->name, &problem)) {
        messages_.ShowError("Profile Error", problem);
        cancelled = true;
    }
    // Every cancel from this point on removes the run row made above.
    if (cancelled) {
        people::DiscardRun(db, n);
        return OpenResult::Cancelled;
    }

    // Without the oxygen analyser, both gas and method stay "N/A", and options_ is reset so an
    // earlier run's options are not reported as this one's. A method is recorded only for oxygen.
    std::string gas = "N/A", method = "N/A";
    options_ = TreatmentOptions{};
    if (chamberInputs_.UseOxygenAI) {
        const TreatmentOptions options = questions_.ChooseTreatmentOptions();
        options_ = options;
        gas = options.primaryGasOxygen ? "Oxygen" : "Air";
        if (options.primaryGasOxygen)
            method = options.maskMethod ? "Mask" : "Flood";
    }
    engine_.PrepareRunOutputs();
    people::CompleteRunRow(db, n, profile->profileNo, profile->name, gas, method);

    for (auto led : {control::RunLed::Run, control::RunLed::Hold, control::RunLed::Abort,
                     control::RunLed::Complete})
        screen_.setLed(led, control::LedState::Off);
    screen_.setEnabled(RunButton::Run, true);
    screen_.setEnabled(RunButton::EndRx, false);
    screen_.setVisible(RunButton::Resume, false);
    screen_.setCaption(RunButton::Resume, "Resume");
    screen_.setVisible(RunButton::Hold, true);
    screen_.setEnabled(RunButton::Hold, false);
    const auto& settings = engine_.settings();
    // On the Orvik model only, the valves are set to the idle pressure and default vent and an
    // idle-pressure check starts. A discarded run stops that check at Main Menu.
    if (engine_.settings().SystemType == ChamberModel::Orvik) {
        io_.setCompValveOutput(settings.IdlePress);
        io_.setVentValveOutput(settings.DefaultVent);
        engine_.startIdlePressureCheck();
    }
    screen_.setSetpointText(SurfaceText(settings.PressureScale));
    screen_.setVisible(RunButton::MainMenu, true);
    // A failure here is reported, but the run still opens.
    if (!engine_.OpenRunFiles(false))
        messages_.ShowError("I/O Error", "Unable to write to the run files");

    opened_ = true;
    checkListFilled_ = checkList;
    runNumber_ = n;
    profile_ = *profile;
    runInfo_ = std::move(*info);
    return OpenResult::Opened;
}

bool SessionFlow::actionRun() {
    // Refused unless a run is open, not already running and not complete.
    if (!opened_ || engine_.isRunning() || engine_.state().RunComplete)
        return false;
    questions_.Beep();
    if (engine_.settings().SystemType == ChamberModel::Orvik)
        questions_.OrvikPressureDials("Please ensure that the Pressure Setpoint and\n"
                                      "Pressure Rate dials are adjusted to their maximum limit.");
    const double psi = io_.chamberPressurePsi();
    // Standard chambers are measured against the reference from Open. With a reference of 0.7, a
    // reading of 1.5 exceeds 0.7 + 0.735082 and is refused. Orvik chambers use a fixed limit of 2
    // psi instead.
    if ((engine_.settings().SystemType == ChamberModel::Standard &&
         psi > engine_.ambientReferencePsi() + 0.735082) ||
        (engine_.settings().SystemType == ChamberModel::Orvik && psi > 2)) {
        questions_.CheckPressure(kCheckPressureText);
        return false;
    }
    // The DC supply input is checked only when the safety settings say it is in use.
    if (chamberInputs_.UseDCOKInput && !io_.signalState(control::Signal::DI_DCOK)) {
        messages_.ShowError("Check DC",
                            "You can't start a treatment session with a power supply failure!");
        return false;
    }
    // Standard chambers only: the DI_DoorLocked signal being set refuses the run.
    if (engine_.settings().SystemType == ChamberModel::Standard &&
        io_.signalState(control::Signal::DI_DoorLocked)) {
        messages_.ShowError("Check Door", "Door is not closed. You cannot run a profile!");
        return false;
    }
    // A treatment is never started on readings the board could not give, nor without the
    // information that takes it up again after a power loss.
    if (!io_.statusOk()) {
        messages_.ShowError("I/O Error", "The I/O system reports a failure: " + io_.statusText() +
                                             "\nYou cannot run a profile!");
        return false;
    }
    // Any non-empty refusal text stops the run before the engine starts.
    if (const std::string refusal = engine_.runInfoWriter().WriteRefusal(); !refusal.empty()) {
        messages_.ShowError("I/O Error", "The run's restore information cannot be written (" +
                                             refusal + ").\nYou cannot run a profile!");
        return false;
    }

    store::Database& db = store_.db();
    // The Patients screen stays in reach between Open and Run: a person removed there would
    // start a run linked to no one.
    for (const people::ChamberEntry& e : runInfo_.chamber.entries()) {
        const auto there =
            db.scalar("SELECT COUNT(*) FROM Trainees WHERE TraineeNumber = ?", {e.traineeNumber});
        if (!there || there->asInt() == 0) {
            messages_.ShowError("Patient Error",
                                "A person on the chamber list was removed from the patients list "
                                "after the treatment was opened. Go back to the main menu and "
                                "open the treatment again.");
            return false;
        }
    }
    const DateTime now = clock_.now();
    control::RunStart start;
    start.head.date = dateText(now);
    start.head.startTime = timeText(now);
    start.head.runNumber = runNumber_;
    start.head.profileName = profile_.name;
    start.noteWritten =
        people::RecordRunStart(db, runNumber_, runInfo_.note, runInfo_.chamber.entries(), now);
    const people::RunPeopleNames names = people::LookupRunPeople(db, runNumber_, currentUserId_);
    start.head.people.operatorLine = names.operatorLine;
    start.head.people.patient = names.patient;
    start.head.people.attendant = names.attendant;
    start.checkListFilled = checkListFilled_;
    // Kept for the ticket summary that Main Menu prints when the run completes.
    head_ = start.head;
    engine_.Start(start);
    // An ordinary user's database is closed for the whole run, and Main Menu reopens it once the
    // run is complete. A user id of -1 keeps the database open.
    if (currentUserId_ != -1) {
        screen_.setSessionActionsEnabled(false);
        store_.close();
    }
    return true;
}

MainMenuResult SessionFlow::btn_MainMenuClick() {
    if (!opened_)
        return MainMenuResult::NotAllowed;
    // A lit Complete lamp decides whether the run is saved or discarded, and it is read before the
    // outputs are idled.
    const bool complete = engine_.led(control::RunLed::Complete) != control::LedState::Off;
    // While the run goes on the main-menu group is hidden: the run cannot be left.
    if (engine_.isRunning() && !engine_.state().RunComplete)
        return MainMenuResult::NotAllowed;
    io_.setSignalState(control::Signal::DO_EOC, false);
    engine_.IdleOutputs();
    MainMenuResult result = MainMenuResult::Discarded;
    const PressureScale scale = engine_.settings().PressureScale;
    if (complete) {
        screen_.setElapsedClock("00:00:00");
        // Reopened because Run closed it for an ordinary user.
        store_.reopen();
        store::Database& db = store_.db();
        // The run files are closed before the summary and the import read them from the engine's
        // folder.
        engine_.CloseRunFiles();
        auto& fs = engine_.files().fileSystem();
        const std::string& folder = engine_.files().folder();
        // The elapsed time goes to the summary in whole seconds: 5,400,000 ms gives 5400.
        engine_.ticket().PrintSummary(head_, engine_.state().ElapsedMs / 1000,
                                      control::ReadAlarmRecords(fs, folder));
        bool ok = true;
        try {
            control::ImportRunRecords(db, fs, folder, runNumber_, scale);
            // Falls back to the current time when the Runs row or its ExecutionTime is missing or
            // NULL.
            DateTime started = clock_.now();
            const auto exec =
                db.scalar("SELECT ExecutionTime FROM Runs WHERE RunNumber = ?", {runNumber_});
            if (exec && !exec->isNull())
                DateTime::fromSqlText(exec->asText(), started);
            ok = control::SaveRunData(fs, folder, runNumber_, started, scale,
                                      engine_.settings().RemoteMonitorConfigured);
        } catch (const store::SqlError&) {
            ok = false;
        }
        if (!ok)
            messages_.ShowError("Error", "An error occured while trying to save Rundata!");
        result = ok ? MainMenuResult::Saved : MainMenuResult::SavedWithError;
        screen_.setSessionActionsEnabled(true);
        // Only a run whose records are in the database can be exported whole.
        if (ok && completedRun_)
            completedRun_(runNumber_, checkListFilled_);
        // The transducer voltage and the pressure are logged with %g before the state logs are
        // closed.
        char line[128];
        std::snprintf(line, sizeof line, "%g", io_.chamberPressureVoltage());
        engine_.stateLog().LogState(
            std::string("Transducer Voltage after main menu button is pressed: ") + line);
        std::snprintf(line, sizeof line, "%g", io_.chamberPressurePsi());
        engine_.stateLog().LogState(
            std::string("Pressure in psi after main menu button is pressed: ") + line);
        engine_.stateLog().CloseLogs();
    } else {
        // An unfinished run leaves nothing behind: its row is removed, its files are closed and
        // any Orvik idle check is stopped.
        people::DiscardRun(store_.db(), runNumber_);
        engine_.CloseRunFiles();
        engine_.stopIdlePressureCheck();
    }
    screen_.setVisible(RunButton::MainMenu, false);
    engine_.ReturnToIdle();
    io_.setSignalState(control::Signal::DO_AlarmBuzzer, false);
    opened_ = false;
    // Held-back units take effect only now, once the run has been left. The current settings are
    // copied so that only the two scales and the unit label change.
    if (pendingUnits_) {
        control::EngineSettings s = engine_.settings();
        s.PressureScale = pendingUnits_->PressureScale;
        s.TimeScale = pendingUnits_->TimeScale;
        s.ticket.unitLabel = pendingUnits_->ticket.unitLabel;
        pendingUnits_.reset();
        engine_.setSettings(s);
    }
    return result;
}

void SessionFlow::applySettings(const control::EngineSettings& settings) {
    control::EngineSettings s = settings;
    // Each call starts with no pending units, so the latest settings win. A call whose units match
    // the run's leaves nothing pending.
    pendingUnits_.reset();
    // For example, a run opened in psi that gets settings in another unit keeps psi now, and
    // pendingUnits_ holds the new unit until Main Menu.
    if (opened_) {
        // The run's set points, rate limits and records are in the unit it was opened in: a
        // new unit read into them mid-run would drive the chamber to a wrong pressure.
        const control::EngineSettings& now = engine_.settings();
        if (s.PressureScale != now.PressureScale || s.TimeScale != now.TimeScale)
            pendingUnits_ = s;
        s.PressureScale = now.PressureScale;
        s.TimeScale = now.TimeScale;
        s.ticket.unitLabel = now.ticket.unitLabel;
    }
    engine_.setSettings(s);
}

// Marks the run as opened so that Main Menu accepts it. The profile number is 0 because only the
// name is known, and the check list counts as not filled.
void SessionFlow::AdoptRestoredRun(int runNumber, const std::string& profileName,
                                   const control::TicketHead& head) {
    opened_ = true;
    checkListFilled_ = false;
    runNumber_ = runNumber;
    profile_ = ProfileChoice{0, profileName};
    head_ = head;
}

} // namespace quorvel::app
