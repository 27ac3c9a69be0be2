/*
 * Joins the run engine, the safety monitor, the session flow, the notice dialogs, the optional
 * remote-monitor link and the logger to the main control form, and drives them with Qt timers. The
 * constructor builds these parts in dependency order from the site's settings. It takes up a run
 * interrupted by power loss before any output is set, puts the board in its start state and, when
 * asked, starts the timers. The form's buttons land in the action methods, which mostly hand over
 * to the flow or engine and then start or stop timers and the link to match. FinalCleanup() runs
 * once and takes the board through its shut-down sequence.
 */
#include "ui/RunConsole.h"

#include "app/common/SitePaths.h"
#include "app/common/Units.h"
#include "control/RunFiles.h"
#include "control/RunImport.h"
#include "control/RunText.h"
#include "io/OstrelHost.h"
#include "people/AccessRights.h"
#include "ui/QtSerialTransport.h"
#include "ui/RunChartView.h"
#include "ui/SessionDialogs.h"
#include "ui/TF_CommonDialog.h"
#include "ui/TF_MainControlForm.h"
#include "ui/TF_NoteDialog.h"
#include "ui/TF_StepValueDialog.h"
#include "ui/TouchStyle.h"
#include "ui/Translation.h"

#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

namespace quorvel::ui {

namespace {

// Reads the first Configuration row's temperature scale. No row, a NULL value or an SQL error all
// give 0, which the constructor shows as °F; only 1 shows °C.
int temperatureScale(store::Database& db) {
    try {
        auto v = db.scalar("SELECT Temperature_Scale FROM Configuration ORDER BY rowid LIMIT 1");
        return v && !v->isNull() ? static_cast<int>(v->asInt()) : 0;
    } catch (const store::SqlError&) {
        return 0;
    }
}

// A dialog of fixed lines with its own buttons; each button closes it with its index.
QDialog* textDialog(QWidget* parent, const QString& name, const QString& title,
                    const QStringList& lines, const QStringList& buttons, bool modal) {
    // The buttons are made with the dialog; they find it through the holder.
    auto self = std::make_shared<QDialog*>(nullptr);
    // The shared holder lets each button's callback reach the dialog that this very call creates.
    // done(i + 1) keeps result 0, the rejected code, for a close with no button, so button 0 ends
    // the dialog with 1.
    QDialog* d = MakeNoticeDialog(parent, name, title, static_cast<int>(lines.size()), buttons,
                                  modal, [self](int i) { (*self)->done(i + 1); });
    *self = d;
    // A line whose label cannot be found is skipped.
    for (int i = 0; i < lines.size(); ++i)
        if (auto* l = d->findChild<QLabel*>(QString("lbl_Line%1").arg(i)))
            l->setText(Translation::fromEnglish(lines[i]));
    d->setMinimumWidth(480);
    d->setMaximumWidth(780);
    return d;
}

// The restore's dialogs on the screen: the failure pair is modal (nothing runs yet), the
// power-return notice stays on top until its OK, which hands the run back to the operator.
class ScreenRestoreDialogs final : public control::RestoreDialogs {
public:
    ScreenRestoreDialogs(QWidget* parent, std::function<void()> acknowledged)
        : parent_(parent), acknowledged_(std::move(acknowledged)) {}

    // Blocks in exec() until a button is pressed, then deletes the dialog itself.
    void RestoreRunFailed(const std::string& text1, const std::string& text2,
                          const std::string& button) override {
        QDialog* d = textDialog(parent_, "F_RestoreRunFailed1", "Restore",
                                {QString::fromStdString(text1), QString::fromStdString(text2)},
                                {QString::fromStdString(button)}, true);
        d->exec();
        delete d;
    }
    bool ConfirmDepressurised(const std::string& question) override {
        return TF_CommonDialog::Confirm("Confirm", QString::fromStdString(question));
    }
    void PowerReturn(bool inRange, const std::string& title, const std::string& text1,
                     const std::string& text2) override {
        QDialog* d = textDialog(
            parent_, inRange ? "F_PowerReturn2" : "F_PowerReturn", QString::fromStdString(title),
            {QString::fromStdString(text1), QString::fromStdString(text2)}, {"OK"}, false);
        // Not modal and deleted on close, so this method returns at once. The callback is copied
        // into the lambda because this object lives on restoreInterruptedRun()'s stack and is gone
        // by the time the operator presses OK.
        d->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(d, &QDialog::finished, d, [ack = acknowledged_] { ack(); });
        d->show();
        d->raise();
    }

private:
    QWidget* parent_;
    std::function<void()> acknowledged_;
};

// What the remote-monitor link reads of the run, and where it shows the reception time.
class ConsoleLinkHost final : public io::OstrelHost {
public:
    ConsoleLinkHost(io::T_IOSystem& io, control::RunEngine& engine, TF_MainControlForm& form)
        : io_(io), engine_(engine), form_(form) {}
    // The pressure goes out in psi; the configured pressure scale is reported separately.
    double ChamberPressurePsi() override { return io_.ChamberPressure(); }
    int PressureScale() override { return engine_.settings().PressureScale; }
    // Whole seconds of run time, with the fraction truncated.
    std::int64_t ElapsedSeconds() override { return engine_.state().ElapsedMs / 1000; }
    void RecordReceived(const DateTime& when) override {
        // The reception time goes on the form as hh:mm:ss.
        form_.setOstrelReceiveText(
            QString::asprintf("%02d:%02d:%02d", when.hour, when.minute, when.second));
    }

private:
    io::T_IOSystem& io_;
    control::RunEngine& engine_;
    TF_MainControlForm& form_;
};

// rundata.txt's samples into the chart: the seconds lines add up to each sample's run time.
void ReplayRunData(const std::string& folder, RunChartView& chart) {
    // If the file cannot be read, the text is empty.
    const std::string text =
        realFileSystem()
            .readAll(joinPath(folder, control::RunFiles::fileName(control::RunFile::RunData)))
            .value_or("");
    double at = 0;
    for (const control::RunRecord& r : control::ParseRunRecords(text)) {
        // Each record's text field is the seconds since the previous sample, and atof gives 0 for
        // text that is not a number. Example: 5, 5 and 10 put the samples at 5, 10 and 20 s.
        at += std::atof(r.text.c_str());
        // A value that does not parse is drawn as 0.
        chart.addReplayed(at, control::ParseDecimal(r.value).value_or(0),
                          std::atoi(r.time.c_str()));
    }
}

} // namespace

// The error text is copied out whatever the outcome; the caller checks both it and the returned
// pointer.
std::unique_ptr<io::T_IOSystem> RunConsole::CreateIoSystem(const Site& site, std::string& error) {
    io::IOSystemCreation c =
        io::T_IOSystem::Create(app::IoSystemConfigFrom(site.settings), site.dm.db(), site.clock);
    error = c.error;
    return std::move(c.io);
}

// Member order matters here: chamber_ wraps *io_, and displayOnly_ wraps chamber_. On system type
// 2, runIo_ is the display-only wrapper, so every part below that is given runIo_ works through
// displayOnly_ instead of chamber_. io_ must not be null.
RunConsole::RunConsole(Site site, std::unique_ptr<io::T_IOSystem> io, TF_MainControlForm& form,
                       app::SessionQuestions& questions, bool startTimers)
    : site_(std::move(site)), io_(std::move(io)), chamber_(*io_), displayOnly_(chamber_),
      runIo_(site_.settings.systemType == 2 ? static_cast<control::ChamberIo&>(displayOnly_)
                                            : chamber_),
      form_(form), messages_(&form), notices_(&form), startTimers_(startTimers) {
    settings_ = app::LoadRunSettings(site_.settings, site_.dm);
    // The ticket goes to the configured CUPS queue from a thread of its own; the simulated
    // board prints nothing.
    if (!site_.settings.printer.empty() &&
        control::CupsTicketPrinter::validQueueName(site_.settings.printer))
        printer_ = std::make_unique<control::CupsTicketPrinter>(site_.settings.printer);
    // With no printer queue, or an invalid one, the sender gets a null printer.
    tickets_ = std::make_unique<control::TicketSender>(printer_.get(), demoBoard());
    engine_ = std::make_unique<control::RunEngine>(
        control::RunEngine::Ports{site_.clock, runIo_, form_, messages_, notices_, *tickets_,
                                  realFileSystem(), site_.folder},
        settings_.engine);
    engine_->setFlowTable(settings_.flowTable);
    engine_->setChart(form_.chart());
    form_.chart()->setEngine(engine_.get());
    form_.chart()->setPressureDecimals(pressureUnit(settings_.engine.PressureScale).decimals);
    notices_.setEngine(engine_.get());
    runInfo_ = std::make_unique<control::IniRunInfoWriter>(
        SitePaths(site_.folder).configurationFile(), realFileSystem(), site_.folder, messages_);
    engine_->setRunInfoWriter(runInfo_.get());
    // The monitor's shut-down callback reads shutdown_ only when it is called, so it does nothing
    // until an owner sets that member.
    monitor_ = std::make_unique<control::SafetyMonitor>(
        control::SafetyMonitor::Ports{site_.clock, *engine_, runIo_, form_, notices_, form_,
                                      [this] {
                                          if (shutdown_)
                                              shutdown_();
                                      }},
        settings_.safety);
    engine_->setMonitor(monitor_.get());
    // Every button press on a notice reaches the monitor through answerNotice().
    notices_.setAnswerHandler(
        [this](control::Notice notice, int button) { answerNotice(notice, button); });
    // The link exists only when a remote monitor is configured; openLink(), closeLink() and the
    // main-menu step test link_ for that.
    if (settings_.engine.RemoteMonitorConfigured) {
        linkHost_ = std::make_unique<ConsoleLinkHost>(*io_, *engine_, form_);
        serial_ = std::make_unique<QtSerialTransport>(
            QtSerialTransport::PortNameForComPort(site_.settings.comPort));
        link_ = std::make_unique<io::T_Ostrel>(*serial_, *linkHost_, site_.clock);
        // Bytes from the serial port are handed straight to the link.
        serial_->setReceiver([this](std::string_view bytes) { link_->Receive(bytes); });
    }
    // The logger is built when either log is enabled; only then is the run log hooked into the
    // engine.
    if (site_.settings.stateLoggerEnabled || site_.settings.ioLoggerEnabled) {
        logger_ = std::make_unique<io::T_Logger>(site_.folder, site_.settings.ioLoggerEnabled,
                                                 site_.settings.stateLoggerEnabled, *io_,
                                                 realFileSystem(), site_.clock);
        runLog_ = std::make_unique<control::LoggerRunLog>(*logger_, *engine_);
        engine_->setStateLog(runLog_.get());
    }
    store_ = std::make_unique<app::DataModulesSessionStore>(site_.dm);
    flow_ =
        std::make_unique<app::SessionFlow>(*store_, *engine_, runIo_, form_, messages_, questions,
                                           site_.clock, settings_.session, people::kBuiltInUserId);

    const int unit = settings_.engine.PressureScale;
    temperatureScale_ = temperatureScale(site_.dm.db());
    form_.setUnitTexts(QString::fromUtf8(pressureUnit(unit).label),
                       temperatureScale_ == 1 ? QString::fromUtf8("°C") : QString::fromUtf8("°F"));
    form_.setOxygenShown(site_.settings.useOxygenAI);
    form_.setTemperatureShown(site_.settings.useTemperatureAI);
    form_.setSystemType(site_.settings.systemType);
    form_.setOstrelViewer(site_.settings.ostrelPI
                              ? QString::fromStdString(joinPath(site_.folder, "OSTRELWIN.EXE"))
                              : QString());
    form_.setSimulatedBoardMarker(demoBoard());
    form_.setSetpointText(SurfaceText(unit));
    form_.chart()->setTitleLines("", "");
    connect(&form_, &TF_MainControlForm::inputLedClicked, this, &RunConsole::toggleSimulatedInput);
    connect(&form_, &TF_MainControlForm::valueBoxClicked, this, &RunConsole::valueBoxClick);
    // Only the display-only system (type 2) gets an acquisition. Its End Acquisition button acts
    // only while acquiring.
    if (settings_.engine.SystemType == 2) {
        newAcquisition();
        connect(&form_, &TF_MainControlForm::endAcquisitionRequested, this, [this] {
            if (acquisition_->phase() == control::AcquisitionPhase::Acquiring)
                acquisition_->EndAcquisition();
        });
    }
    // Null when the questions object is of another type; actionOpen() then shows no patient name.
    consoleQuestions_ = dynamic_cast<ConsoleQuestions*>(&questions);
    notices_.setKeyHandler([this](control::Notice notice, int key) {
        // On the simulated board the "3" key stands for the patient's button.
        if (notice == control::Notice::PatientRequest && key == Qt::Key_3 && demoBoard())
            toggleSimulatedInput(2);
    });

    // A run a power loss interrupted is taken up before any output is set: its chamber is
    // pressurized and must not be vented. One cycle first, with the board's start-up outputs
    // (both valves closed), so that the restore reads the chamber's real pressure.
    if (site_.restore)
        io_->Refresh();
    restored_ = site_.restore && restoreInterruptedRun();
    // Without a restore request, or when the restore did not take, the compressor valve is closed
    // and the vent is set to its default.
    if (!restored_) {
        io_->SetCompValveOutput(0);
        io_->SetVentValveOutput(settings_.engine.DefaultVent);
    }
    // The shut-down relay is held on for the program's life, and FinalCleanup() releases it. These
    // states reach the board with the Refresh() below.
    io_->SetSignalState(io::DigitalSignal::DO_ShutDown, 1);
    io_->SetSignalState(io::DigitalSignal::DO_Electric, 0);
    io_->SetSignalState(io::DigitalSignal::DO_WatchDog, 0);
    io_->Refresh();
    // With a real board the start waits 5 s before going on; a simulated board goes on at once.
    if (io_->HasRealBoard())
        site_.clock.sleepMs(5000);
    // A restored run keeps its outputs and only has the watchdog pulse set; otherwise the engine
    // puts the board in its idle outputs.
    if (restored_)
        io_->SetWatchdogPulse(false);
    else
        engine_->IdleOutputs();

    tmr_ProfileRun.setInterval(1000);
    tmr_IODisplay.setInterval(500);
    tmr_Clock.setInterval(1000);
    tmr_OxygenDisplay.setInterval(5000);
    tmr_PatReq.setInterval(1000);
    tmr_OrvikLite.setInterval(1000);
    tmr_CheckIdlePressure.setInterval(1000);
    connect(&tmr_OrvikLite, &QTimer::timeout, this, &RunConsole::tmr_OrvikLiteTimer);
    connect(&tmr_CheckIdlePressure, &QTimer::timeout, this,
            &RunConsole::tmr_CheckIdlePressureTimer);
    connect(&tmr_ProfileRun, &QTimer::timeout, this, &RunConsole::tmr_ProfileRunTimer);
    connect(&tmr_IODisplay, &QTimer::timeout, this, &RunConsole::tmr_IODisplayTimer);
    connect(&tmr_Clock, &QTimer::timeout, this, &RunConsole::tmr_ClockTimer);
    connect(&tmr_OxygenDisplay, &QTimer::timeout, this, &RunConsole::tmr_OxygenDisplayTimer);
    connect(&tmr_PatReq, &QTimer::timeout, this, &RunConsole::tmr_PatReqTimer);
    // With startTimers false nothing runs by itself, and the timer methods must be called
    // directly. The clock and profile timers start here only for a restored run; otherwise
    // actionOpen() and actionRun() start them.
    if (startTimers_) {
        io_->StartRefresh();
        tmr_IODisplay.start();
        if (site_.settings.useOxygenAI)
            tmr_OxygenDisplay.start();
        tmr_PatReq.start();
        tickets_->start();
        if (restored_) {
            tmr_Clock.start();
            tmr_ProfileRun.start();
        }
    }
    form_.attachRunConsole(this);
    // One display pass right away, so the form shows real values before the first half-second
    // tick.
    tmr_IODisplayTimer();
}

RunConsole::~RunConsole() {
    // The form and chart are detached first so that nothing calls back into a console that is
    // being torn down. FinalCleanup() does nothing if it has already run. The engine's hooks are
    // cleared afterwards because the monitor, the log and the info writer go with this console.
    form_.attachRunConsole(nullptr);
    form_.chart()->setEngine(nullptr);
    FinalCleanup(false);
    engine_->setMonitor(nullptr);
    engine_->setStateLog(nullptr);
    engine_->setRunInfoWriter(nullptr);
}

// Returns true only when recovery restored a run. In that case the run stays marked pending until
// the power-return OK. The chart gets the plan and the samples already recorded, the link opens
// and the run panel comes up.
bool RunConsole::restoreInterruptedRun() {
    ScreenRestoreDialogs dialogs(&form_, [this] { acknowledgePowerReturn(); });
    app::RecoveryParts parts{
        site_.folder, realFileSystem(), site_.clock, settings_.engine.SystemType,
        *store_,      *engine_,         *flow_,      chamber_,
        form_,        dialogs,          messages_,   site_.restoredLogin};
    // The run's user is logged in before the session actions are locked for the run.
    const app::RecoveryResult r = app::RestoreInterruptedRun(parts);
    if (!r.outcome.restored())
        return false;
    // The pending mark is set only when the OK has not already been given.
    if (!powerReturn_.PowerReturnAcknowledged)
        powerReturn_.RestoredRunPending = true;
    monitor_->setRestoredRunPending(powerReturn_.RestoredRunPending);
    RunChartView* chart = form_.chart();
    chart->profileChanged();
    chart->restoreStarted();
    ReplayRunData(site_.folder, *chart);
    openLink();
    tmr_ClockTimer();
    form_.showRunPanel();
    return true;
}

// Clears the pending mark in both the power-return state and the monitor.
void RunConsole::acknowledgePowerReturn() {
    powerReturn_.acknowledge();
    if (monitor_)
        monitor_->setRestoredRunPending(false);
}

profiles::DisplayScale RunConsole::displayScale() const {
    return profiles::MakeDisplayScale(settings_.engine.PressureScale, io_->PressureMinEU(),
                                      io_->PressureMaxEU());
}

void RunConsole::setCurrentUser(int id) {
    flow_->setCurrentUser(id);
}

// --- Session actions

void RunConsole::newAcquisition() {
    // The waiting for the begin pressure starts afresh with every Open: the display-only chamber
    // acquires one run after another in one program run. A refused start (a DC fault) is told
    // once, not at every second of the wait.
    dcRefusalTold_ = false;
    acquisition_ = std::make_unique<control::OrvikLiteAcquisition>(
        control::OrvikLiteAcquisition::Ports{*engine_, *monitor_, notices_, form_, runIo_,
                                             [this] {
                                                 // The start callback. With the DC-OK input in use
                                                 // and low, the first attempt still goes to
                                                 // flow_->actionRun(). Later attempts return false
                                                 // without calling it until DC-OK is seen high again,
                                                 // which resets the mark.
                                                 const bool dcFault =
                                                     site_.settings.useDCOKInput &&
                                                     !io_->SignalState(io::DigitalSignal::DI_DCOK);
                                                 if (!dcFault)
                                                     dcRefusalTold_ = false;
                                                 else if (dcRefusalTold_)
                                                     return false;
                                                 else
                                                     dcRefusalTold_ = true;
                                                 return flow_->actionRun();
                                             }},
        site_.settings.orvikLiteBeginPressure);
}

QString RunConsole::titleLine1() const {
    // Example: profile "Std" run 12 with patient "A" gives "Std #12 A" when patient names are
    // shown.
    QString line =
        QString::fromStdString(flow_->profileName()) + " #" + QString::number(flow_->runNumber());
    if (site_.settings.showPTName && !patientName_.isEmpty())
        line += " " + patientName_;
    return line;
}

// Clears the previous run's line even when the open fails. An acquisition past Waiting is
// replaced, so the new run waits for its begin pressure again. Only a successful open sets the
// title and the monitor's options and starts the clock, the acquisition timer (type 2) and the
// idle pressure check (type 1).
void RunConsole::actionOpen() {
    form_.chart()->clearRun();
    if (acquisition_ && acquisition_->phase() != control::AcquisitionPhase::Waiting)
        newAcquisition();
    if (flow_->actionOpen() != app::OpenResult::Opened)
        return;
    patientName_ = consoleQuestions_ ? QString::fromStdString(consoleQuestions_->firstPatientName())
                                     : QString();
    form_.chart()->profileChanged();
    form_.chart()->setTitleLines(titleLine1(), "");
    monitor_->setTreatmentOptions(flow_->treatmentOptions().primaryGasOxygen,
                                  flow_->treatmentOptions().maskMethod);
    monitor_->startPatientRequestTimer();
    tmr_ClockTimer();
    if (startTimers_) {
        tmr_Clock.start();
        if (acquisition_)
            tmr_OrvikLite.start();
        if (settings_.engine.SystemType == 1)
            tmr_CheckIdlePressure.start();
    }
    form_.showRunPanel();
}

void RunConsole::openLink() {
    if (!link_)
        return;
    form_.setOstrelReceiveText("");
    form_.setOstrelReceiveShown(true);
    link_->AttachRunFile(engine_->files().appendFile(control::RunFile::Monitor));
    link_->OpenLink();
    if (!serial_->isOpen()) {
        // The treatment goes on without the remote monitor; the operator must know it.
        const std::string line =
            "Remote monitor port " +
            QtSerialTransport::PortNameForComPort(site_.settings.comPort).toStdString() +
            " could not be opened";
        // The failure goes into the state log and onto an error dialog that does not block; the
        // run itself goes on.
        engine_->stateLog().LogState(line);
        TF_CommonDialog& d = TF_CommonDialog::instance();
        d.ShowErrorDetail("Error",
                          Translation::fromEnglish("The remote monitor port could not be "
                                                   "opened. No monitor records are "
                                                   "received for this treatment.") +
                              "\n" + QtSerialTransport::PortNameForComPort(site_.settings.comPort));
        d.showWithoutBlocking();
    }
}

void RunConsole::closeLink() {
    if (!link_)
        return;
    link_->CloseLink();
    // After closing, the file is detached, so the link has no run file until the next openLink().
    link_->AttachRunFile(nullptr);
}

// The link opens and the per-second run tick starts only when the flow accepted the start.
void RunConsole::actionRun() {
    if (!flow_->actionRun())
        return;
    openLink();
    if (startTimers_)
        tmr_ProfileRun.start();
}

void RunConsole::actionHold() {
    engine_->RequestStop();
}

void RunConsole::actionResume() {
    engine_->RequestResume();
}

void RunConsole::actionAbort() {
    // Asks only when the engine says ending needs a confirmation; a No leaves the run untouched.
    if (engine_->EndRxNeedsConfirmation() &&
        !TF_CommonDialog::Confirm("END Rx", "Do you really want to end the treatment?"))
        return;
    engine_->TakeEndRx();
}

// The button is checkable and has already toggled by the time this runs, so every refusal puts its
// check back. Example: pressing it on a completed profile reverses the check and shows the error.
// Declining the question, or a refused ToManual(), unchecks it; a refused ToAutomatic() checks it
// again.
void RunConsole::btn_AutoManualClick() {
    QPushButton* b = form_.runButton(control::RunButton::AutoManual);
    const bool pressed = b->isChecked();
    if (engine_->led(control::RunLed::Complete) != control::LedState::Off) {
        b->setChecked(!pressed);
        TF_CommonDialog::Error("Profile Completed", "Profile is already completed!");
        return;
    }
    if (pressed) {
        if (!TF_CommonDialog::Confirm("Manual Mode",
                                      "Do you really want to switch to manual mode?") ||
            !engine_->ToManual())
            b->setChecked(false);
    } else if (!engine_->ToAutomatic()) {
        b->setChecked(true);
    }
}

void RunConsole::btn_IncPresClick() {
    engine_->btn_IncPresClick();
}

void RunConsole::btn_DecPresClick() {
    engine_->btn_DecPresClick();
}

void RunConsole::btn_IncTimeClick() {
    engine_->btn_IncTimeClick();
}

void RunConsole::btn_DecTimeClick() {
    engine_->btn_DecTimeClick();
}

void RunConsole::btn_FlowRateClick() {
    const int flow = engine_->CurrentFlowRate();
    // The dialog steps through the engine's flow values with FlowUp and FlowDown, and a value is
    // applied only when it differs from the current one.
    TF_StepValueDialog dialog("Change Flow Rate", "Change Flow Rate (lpm) to:", flow, &form_);
    dialog.setFormat([](double v) { return QString::number(static_cast<int>(v)); });
    dialog.setSteps([this](double v) { return double(engine_->FlowUp(static_cast<int>(v))); },
                    [this](double v) { return double(engine_->FlowDown(static_cast<int>(v))); });
    if (auto v = dialog.ask(); v && static_cast<int>(*v) != flow)
        engine_->ApplyFlowRate(static_cast<int>(*v));
}

void RunConsole::btn_PresRateClick() {
    const int unit = settings_.engine.PressureScale;
    // The rate is shown with two decimals, and what is shown is what is applied.
    const double rate = RoundToDecimals(2, engine_->CurrentSegmentRate());
    TF_StepValueDialog dialog("Pressure Change Rate", "Rate", rate, &form_);
    dialog.setShownLabel(QString::fromUtf8("\u0394P ") + Translation::fromEnglish("Rate") + " " +
                         QString::fromUtf8(pressureUnit(unit).rateLabel));
    // Each value is shown in the site's unit together with its psi/min equivalent, at one decimal
    // more than psi pressures use.
    dialog.setFormat([unit](double v) {
        return QString::number(v, 'f', 2) + "  (" +
               QString::number(RateToPsi(unit, v), 'f', pressureUnit(kPsi).decimals + 1) +
               " psi/min)";
    });
    dialog.setSteps([this](double v) { return engine_->RateUp(v); },
                    [this](double v) { return engine_->RateDown(v); });
    // Compared after rounding, so a value that differs only past the second decimal is not
    // applied.
    if (auto v = dialog.ask(); v && RoundToDecimals(2, *v) != rate)
        engine_->ApplyRate(RoundToDecimals(2, *v));
}

void RunConsole::tagBtnClick() {
    // The note's time is taken when the button is pressed, not when the note is confirmed.
    const std::string time = engine_->NoteTimeText();
    TF_NoteDialog dialog(site_.settings.premadeNotes, &form_);
    if (auto note = dialog.ask())
        engine_->AddNote(time, *note);
}

void RunConsole::btn_MainMenuClick() {
    // The display-only run ends with its end of profile and completion before it is saved.
    if (acquisition_ && acquisition_->phase() == control::AcquisitionPhase::Ended &&
        !engine_->state().RunComplete)
        acquisition_->Complete();
    // NotAllowed leaves everything as it is; any other result goes on to stop the run's timers and
    // close the link.
    if (flow_->btn_MainMenuClick() == app::MainMenuResult::NotAllowed)
        return;
    // The patient request belongs to the run: on the main menu and the log-in screen the button
    // raises no notice and sounds no buzzer.
    monitor_->stopPatientRequestTimer();
    notices_.hide(control::Notice::PatientRequest);
    patientName_.clear();
    closeLink();
    // The reception time is cleared and hidden only on sites that have a link.
    if (link_) {
        form_.setOstrelReceiveText("");
        form_.setOstrelReceiveShown(false);
    }
    tmr_Clock.stop();
    tmr_ProfileRun.stop();
    tmr_OrvikLite.stop();
    tmr_CheckIdlePressure.stop();
    form_.showMainPanel();
}

void RunConsole::toggleDoorOverride() {
    // Ignored when no run is going on.
    if (engine_->isRunning())
        engine_->setDoorOverride(!engine_->doorOverride());
}

void RunConsole::valueBoxClick(control::ValueBox box) {
    monitor_->ValueBoxClick(box);
}

// Maps button indices to answers. On the pressurized door notice, button 1 ends the treatment and
// any other button continues. Any button of the IO failure notice asks for computer shut-down. All
// other notices answer Ok.
void RunConsole::answerNotice(control::Notice notice, int button) {
    using control::Notice;
    using control::NoticeAnswer;
    NoticeAnswer answer = NoticeAnswer::Ok;
    if (notice == Notice::DoorOpenPressurized)
        answer = button == 1 ? NoticeAnswer::EndTreatment : NoticeAnswer::Continue;
    else if (notice == Notice::IOFailure)
        answer = NoticeAnswer::ComputerShutdown;
    monitor_->Answer(notice, answer);
}

void RunConsole::toggleSimulatedInput(int index) {
    // Index 0 is door locked, 1 end treatment, 2 patient request and 3 DC OK. Other indices, and a
    // real board, are ignored. The display pass right after makes the LED follow the click at
    // once.
    if (!demoBoard() || index < 0 || index > 3)
        return;
    const io::DigitalSignal s[4] = {io::DigitalSignal::DI_DoorLocked,
                                    io::DigitalSignal::DI_EndTreatment,
                                    io::DigitalSignal::DI_PatReq, io::DigitalSignal::DI_DCOK};
    io_->SetSignalState(s[index], io_->SignalState(s[index]) ? 0 : 1);
    tmr_IODisplayTimer();
}

bool RunConsole::profileRunning() const {
    using control::LedState;
    using control::RunLed;
    // Counts as running while the Run LED is On, or while Hold or Abort is in any state but Off.
    return engine_->led(RunLed::Run) == LedState::On ||
           engine_->led(RunLed::Hold) != LedState::Off ||
           engine_->led(RunLed::Abort) != LedState::Off;
}

// --- Timers

void RunConsole::tmr_ProfileRunTimer() {
    // The timer stops itself once the engine no longer runs; actionRun() starts it again.
    if (!engine_->isRunning()) {
        tmr_ProfileRun.stop();
        return;
    }
    engine_->RunTick();
    // The monitor's records belong to the treatment: the link closes when the run completes.
    if (link_ && engine_->state().RunComplete)
        closeLink();
}

QString RunConsole::pressureText(double psi) const {
    const int unit = settings_.engine.PressureScale;
    // Takes a value in psi and formats it in the site's pressure scale.
    return QString::fromStdString(FormatPressure(unit, ConvertPressure(kPsi, unit, psi)));
}

// Runs every half second. It shows the board's messages, pressure and temperature, checks the
// end-treatment input, sets the input LEDs, and advances the valve start countdown by 500 ms to
// match the interval. It also keeps the alarm sound going and checks the turn-off input.
void RunConsole::tmr_IODisplayTimer() {
    io_->DeliverBoardMessages();
    const double psi = io_->ChamberPressure();
    const int unit = settings_.engine.PressureScale;
    bool surface;
    // When idle, the box shows the surface text below the ambient reference. During a run it does
    // so only once end-of-cycle is on, Complete is lit and the pressure is below ambient, so a dip
    // mid-run still shows a number.
    if (!engine_->isRunning())
        surface = psi < engine_->ambientReference();
    else
        surface = io_->SignalState(io::DigitalSignal::DO_EOC) &&
                  engine_->led(control::RunLed::Complete) == control::LedState::On &&
                  psi < engine_->ambientReference();
    form_.setChamberPressureText(surface ? QString::fromStdString(SurfaceText(unit))
                                         : pressureText(psi));
    form_.setTemperatureText(QString::fromStdString(FormatTemperatureOrOxygen(
        TemperatureForDisplay(temperatureScale_, io_->ChamberTemperature()))));
    monitor_->EndRxInputCheck();
    // The first three LEDs are lit when their input is low; DC OK is lit when its input is high.
    form_.setInputLeds(!io_->SignalState(io::DigitalSignal::DI_DoorLocked),
                       !io_->SignalState(io::DigitalSignal::DI_EndTreatment),
                       !io_->SignalState(io::DigitalSignal::DI_PatReq),
                       io_->SignalState(io::DigitalSignal::DI_DCOK) != 0);
    engine_->ValveStartCountdownTick(500);
    monitor_->AlarmSoundTick();
    turnOffInputCheck();
}

// Acts only with the shut-down logic in use and the turn-off input low. On the run panel it first
// does what Main Menu would do, and turnOff_ is called only when that left the run panel.
void RunConsole::turnOffInputCheck() {
    if (!site_.settings.useShutdownLogic || io_->SignalState(io::DigitalSignal::DI_TurnOff))
        return;
    if (form_.isVisible() && form_.runPanelShown()) {
        // A run in progress (no main-menu group) is never left by the turn-off input.
        QWidget* mainMenu = form_.runButton(control::RunButton::MainMenu)->parentWidget();
        if (!mainMenu->isVisibleTo(&form_))
            return;
        btn_MainMenuClick();
        // A run whose records could not be saved keeps the screen (and the program) open.
        if (form_.runPanelShown())
            return;
    }
    if (turnOff_)
        turnOff_();
}

// Moves the acquisition through its phases once a second after an open. From Waiting it checks for
// the start, and on entering Acquiring it shows End Acquisition and opens the link. While
// Acquiring it ticks and checks for the finish, and on reaching Ended it hides the button and
// closes the link. In Ended it keeps the display going.
void RunConsole::tmr_OrvikLiteTimer() {
    if (!acquisition_ || !flow_->opened())
        return;
    switch (acquisition_->phase()) {
    case control::AcquisitionPhase::Waiting:
        acquisition_->tmr_StartOrvikLiteProfileTimer();
        if (acquisition_->phase() == control::AcquisitionPhase::Acquiring) {
            form_.setEndAcquisitionShown(true);
            openLink();
        }
        break;
    case control::AcquisitionPhase::Acquiring:
        acquisition_->tmr_OrvikLiteProfileTimer();
        acquisition_->tmr_FinishOrvikLiteProfileTimer();
        if (acquisition_->phase() == control::AcquisitionPhase::Ended) {
            form_.setEndAcquisitionShown(false);
            closeLink();
        }
        break;
    case control::AcquisitionPhase::Ended:
        acquisition_->tmr_VLiteOnlyDisplayTimer();
        break;
    }
}

void RunConsole::tmr_CheckIdlePressureTimer() {
    engine_->tmr_CheckIdlePressureTimer();
}

void RunConsole::tmr_OxygenDisplayTimer() {
    monitor_->tmr_OxygenDisplayTimer();
}

void RunConsole::tmr_PatReqTimer() {
    // The timer runs from the start but acts only while the monitor's patient request timer runs,
    // which actionOpen() starts and Main Menu stops.
    if (monitor_->patientRequestTimerRunning())
        monitor_->tmr_PatReqTimer();
}

void RunConsole::tmr_ClockTimer() {
    const DateTime now = site_.clock.now();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d - %02d:%02d:%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    RunChartView* chart = form_.chart();
    // Both title lines are rewritten every second, so a change of profile, run number or patient
    // name shows at the next tick.
    chart->setTitleLines(titleLine1(), QString::fromLatin1(buf));
}

// --- The end

void RunConsole::MakeOutputsSafe() {
    // Can be called while io_ is null.
    if (io_)
        io_->MakeOutputsSafe();
}

void RunConsole::FinalCleanup(bool shutdownRequested) {
    // Runs at most once; later calls return at once.
    if (cleanedUp_)
        return;
    cleanedUp_ = true;
    tmr_ProfileRun.stop();
    tmr_IODisplay.stop();
    tmr_Clock.stop();
    tmr_OxygenDisplay.stop();
    tmr_PatReq.stop();
    tmr_OrvikLite.stop();
    tmr_CheckIdlePressure.stop();
    // An orderly end leaves no run behind: a completed run is saved as "Main Menu" would, and
    // one opened but never started is taken back. A run still going on stays in its files for
    // the restore at the next start.
    if (flow_->opened() && (!engine_->isRunning() || engine_->state().RunComplete))
        btn_MainMenuClick();
    // The engine stops only after the run has been saved or left in its files.
    engine_->stopRunning();
    // The background refresh stops before the shut-down sequence below writes the outputs itself.
    if (io_->Refreshing())
        io_->StopRefresh();
    // The outputs first: the printer and the link below may take seconds to give up.
    if (io_->HasRealBoard()) {
        // The chamber's shut-down sequence: watchdog and electric valves off, both valves half
        // open, then the shut-down relay released (and the system power relay when the
        // computer is to be turned off).
        io_->SetSignalState(io::DigitalSignal::DO_WatchDog, 0);
        io_->SetSignalState(io::DigitalSignal::DO_Electric, 0);
        io_->SetCompValveOutput(50);
        io_->SetVentValveOutput(50);
        io_->Refresh();
        // The relay is released only 5 s after both valves were set half open.
        site_.clock.sleepMs(5000);
        io_->SetSignalState(io::DigitalSignal::DO_ShutDown, 0);
        if (shutdownRequested)
            io_->SetSignalState(io::DigitalSignal::DO_SystemPower, 1);
        io_->Refresh();
    } else {
        // A simulated board only gets MakeOutputsSafe().
        io_->MakeOutputsSafe();
    }
    // What is still pending for the printer goes out once more.
    tickets_->stop();
    closeLink();
    // The alarm sound is stopped last, after the printer and the link have given up.
    form_.stopAlarmSound();
}

} // namespace quorvel::ui
