/*
 * Runs the treatment station inside this process. The constructor builds a TreatmentStation over
 * the I/O board and the main form, restores an interrupted run if there is one, and sets Qt timers
 * to the station's tick schedule. Button presses become station commands through send, under the
 * current user. The chart reads the station's engine directly. When a remote monitor is
 * configured, a serial link is opened with a run or an acquisition and closed when the run
 * completes, when acquisition ends, or at Main Menu. FinalCleanup stops every timer, leaves a run
 * if the station asks, and does the station's cleanup before the link closes.
 */
#include "ui/run/RunConsole.h"

#include "common/SitePaths.h"
#include "common/Units.h"
#include "control/RunFiles.h"
#include "control/RunImport.h"
#include "control/RunText.h"
#include "io/OstrelHost.h"
#include "people/AccessRights.h"
#include "ui/run/RunChartView.h"
#include "ui/run/TF_NoteDialog.h"
#include "ui/run/TF_StepValueDialog.h"
#include "ui/session/ConsoleQuestions.h"
#include "ui/shell/QtSerialTransport.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_MainControlForm.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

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

// A dialog of fixed lines with its own buttons; each button closes it with its index.
QDialog* textDialog(QWidget* parent, const QString& name, const QString& title,
                    const QStringList& lines, const QStringList& buttons, bool modal) {
    // The caller owns the dialog it gets back. The restore dialogs below either delete it after
    // exec or set it to delete itself on close.
    return MakeTextDialog(parent, name, title, lines, buttons, modal);
}

// The restore's dialogs on the screen: the failure pair is modal (nothing runs yet), the
// power-return notice stays on top until its OK, which hands the run back to the operator.
class ScreenRestoreDialogs final : public control::RestoreDialogs {
public:
    ScreenRestoreDialogs(QWidget* parent, std::function<void()> acknowledged)
        : parent_(parent), acknowledged_(std::move(acknowledged)) {}

    // The failure dialog blocks until any of its buttons closes it, and is deleted right after.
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
    // The notice is not modal, so the run keeps going while it shows. Its name tells whether the
    // pressure was in range.
    void PowerReturn(bool inRange, const std::string& title, const std::string& text1,
                     const std::string& text2) override {
        QDialog* d = textDialog(
            parent_, inRange ? "F_PowerReturn2" : "F_PowerReturn", QString::fromStdString(title),
            {QString::fromStdString(text1), QString::fromStdString(text2)}, {"OK"}, false);
        d->setAttribute(Qt::WA_DeleteOnClose);
        // The acknowledgement is copied into the lambda because this ScreenRestoreDialogs is a
        // local in the constructor and is gone once startUp returns. finished fires on any close,
        // so any way of closing the notice sends the acknowledgement.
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
    double ChamberPressurePsi() override { return io_.ChamberPressure(); }
    PressureScale DisplayUnit() override { return engine_.settings().PressureScale; }
    // Whole seconds, truncated: 2999 ms gives 2.
    std::int64_t ElapsedSeconds() override { return engine_.state().ElapsedMs / 1000; }
    void RecordReceived(const DateTime& when) override {
        // Only the time of day of each received record is shown, as hh:mm:ss.
        form_.setOstrelReceiveText(
            QString::asprintf("%02d:%02d:%02d", when.hour, when.minute, when.second));
    }

private:
    io::T_IOSystem& io_;
    control::RunEngine& engine_;
    TF_MainControlForm& form_;
};

} // namespace

// error is overwritten with the creation's error text whatever the outcome, so the caller checks
// the returned pointer together with it.
std::unique_ptr<io::T_IOSystem> RunConsole::CreateIoSystem(const Site& site, std::string& error) {
    io::IOSystemCreation c =
        io::T_IOSystem::Create(app::IoSystemConfigFrom(site.settings), site.dm.db(), site.clock);
    error = c.error;
    return std::move(c.io);
}

// The display tick's texts and lamps on the main screen.
class RunConsole::FormDisplay final : public app::StationDisplay {
public:
    explicit FormDisplay(TF_MainControlForm& form) : form_(form) {}
    void setChamberPressureText(const std::string& text) override {
        form_.setChamberPressureText(QString::fromStdString(text));
    }
    void setTemperatureText(const std::string& text) override {
        form_.setTemperatureText(QString::fromStdString(text));
    }
    void setInputLeds(bool doorOpen, bool endRx, bool patientRequest, bool dcOk) override {
        form_.setInputLeds(doorOpen, endRx, patientRequest, dcOk);
    }

private:
    TF_MainControlForm& form_;
};

// io must not be null: it is dereferenced for the chamber and for the station's board.
RunConsole::RunConsole(Site site, std::unique_ptr<io::T_IOSystem> io, TF_MainControlForm& form,
                       app::SessionQuestions& questions, bool startTimers)
    : site_(std::move(site)), io_(std::move(io)), chamber_(*io_), form_(form), messages_(&form),
      notices_(&form), display_(std::make_unique<FormDisplay>(form)), startTimers_(startTimers) {
    station_ = std::make_unique<app::TreatmentStation>(
        site_.folder, site_.dm, site_.settings, app::LoadRunSettings(site_.settings, site_.dm),
        app::TreatmentStation::Board{*io_, chamber_},
        app::TreatmentStation::Ports{site_.clock, form_, form_, notices_, messages_, questions,
                                     *display_,
                                     [this] {
                                         if (shutdown_)
                                             shutdown_();
                                     }},
        people::kBuiltInUserId);
    control::RunEngine& engine = station_->engine();
    // The station feeds the chart's hooks, and the chart's RunChartData reads the same engine;
    // both must be set before a restore replays into the chart.
    station_->setScreenChart(form_.chart());
    form_.chart()->setEngine(&engine);
    notices_.setEngine(&engine);
    notices_.setAnswerHandler(
        [this](control::Notice notice, int button) { answerNotice(notice, button); });
    // The link objects exist only when a remote monitor is configured. Elsewhere link_ is null,
    // and openLink and closeLink return at once.
    if (station_->settings().engine.RemoteMonitorConfigured) {
        linkHost_ = std::make_unique<ConsoleLinkHost>(*io_, engine, form_);
        serial_ = std::make_unique<QtSerialTransport>(
            QtSerialTransport::PortNameForComPort(site_.settings.comPort));
        link_ = std::make_unique<io::T_Ostrel>(*serial_, *linkHost_, site_.clock);
        serial_->setReceiver([this](std::string_view bytes) { link_->Receive(bytes); });
    }

    showUnits();
    form_.setOxygenShown(site_.settings.useOxygenAI);
    form_.setTemperatureShown(site_.settings.useTemperatureAI);
    form_.setSystemType(site_.settings.systemType);
    form_.setOstrelViewer(site_.settings.ostrelPI
                              ? QString::fromStdString(joinPath(site_.folder, "OSTRELWIN.EXE"))
                              : QString());
    form_.setSimulatedBoardMarker(demoBoard());
    form_.setSetpointText(SurfaceText(engine.settings().PressureScale));
    form_.chart()->setTitleLines("", "");
    connect(&form_, &TF_MainControlForm::inputLedClicked, this, &RunConsole::toggleSimulatedInput);
    connect(&form_, &TF_MainControlForm::valueBoxClicked, this, &RunConsole::valueBoxClick);
    // End Acquisition is wired only when the station only displays.
    if (station_->displayOnly()) {
        connect(&form_, &TF_MainControlForm::endAcquisitionRequested, this,
                [this] { send(app::command::EndAcquisition{}); });
    }
    // This is null when the questions are of another kind; actionOpen then leaves the patient name
    // empty.
    consoleQuestions_ = dynamic_cast<ConsoleQuestions*>(&questions);
    notices_.setKeyHandler([this](control::Notice notice, int key) {
        // On the simulated board the "3" key stands for the patient's button.
        if (notice == control::Notice::PatientRequest && key == Qt::Key_3 && demoBoard())
            toggleSimulatedInput(2);
    });

    // The restore dialogs live only for this call. When startUp restores a run, its login callback
    // has already made the run's user current by the time the restored run is shown.
    ScreenRestoreDialogs dialogs(&form_, [this] { acknowledgePowerReturn(); });
    if (station_->startUp(site_.restore, dialogs, [this](int userId) {
            user_ = userId;
            if (site_.restoredLogin)
                site_.restoredLogin(userId);
        }))
        showRestoredRun();

    // The station says which of its ticks run and how often.
    const app::TreatmentStation::TickSchedule ticks = station_->tickSchedule();
    tmr_ProfileRun.setInterval(ticks.profileMs);
    tmr_IODisplay.setInterval(ticks.displayMs);
    tmr_Clock.setInterval(ticks.clockMs);
    tmr_OxygenDisplay.setInterval(ticks.oxygenMs);
    tmr_PatReq.setInterval(ticks.patientRequestMs);
    tmr_OrvikLite.setInterval(ticks.acquisitionMs);
    tmr_CheckIdlePressure.setInterval(ticks.idlePressureMs);
    connect(&tmr_OrvikLite, &QTimer::timeout, this, &RunConsole::tmr_OrvikLiteTimer);
    connect(&tmr_CheckIdlePressure, &QTimer::timeout, this,
            &RunConsole::tmr_CheckIdlePressureTimer);
    connect(&tmr_ProfileRun, &QTimer::timeout, this, &RunConsole::tmr_ProfileRunTimer);
    connect(&tmr_IODisplay, &QTimer::timeout, this, &RunConsole::tmr_IODisplayTimer);
    connect(&tmr_Clock, &QTimer::timeout, this, &RunConsole::tmr_ClockTimer);
    connect(&tmr_OxygenDisplay, &QTimer::timeout, this, &RunConsole::tmr_OxygenDisplayTimer);
    connect(&tmr_PatReq, &QTimer::timeout, this, &RunConsole::tmr_PatReqTimer);
    // With startTimers false, nothing starts, not even the board refresh. The clock and profile
    // timers start here only for a restored run; otherwise Open and Run start them.
    if (startTimers_) {
        io_->StartRefresh();
        tmr_IODisplay.start();
        // An oxygen interval of 0 or less means no oxygen tick.
        if (ticks.oxygenMs > 0)
            tmr_OxygenDisplay.start();
        tmr_PatReq.start();
        station_->tickets().start();
        if (station_->restored()) {
            tmr_Clock.start();
            tmr_ProfileRun.start();
        }
    }
    // The form is attached only when everything it may call is set up. The display tick that
    // follows fills the screen at once rather than one interval later.
    form_.attachRunConsole(this);
    tmr_IODisplayTimer();
}

// The form and the chart are detached first so they no longer call into this console. FinalCleanup
// does nothing if it has already run.
RunConsole::~RunConsole() {
    form_.attachRunConsole(nullptr);
    form_.chart()->setEngine(nullptr);
    FinalCleanup(false);
}

// profileChanged draws the plan, and restoreStarted empties the run series before the saved
// records are replayed into it. The link and the run panel follow, as after Run.
void RunConsole::showRestoredRun() {
    RunChartView* chart = form_.chart();
    chart->profileChanged();
    chart->restoreStarted();
    app::TreatmentStation::replayRunData(
        site_.folder, [chart](double at, double p, int flag) { chart->addReplayed(at, p, flag); });
    openLink();
    tmr_ClockTimer();
    form_.showRunPanel();
}

void RunConsole::acknowledgePowerReturn() {
    send(app::command::AcknowledgePowerReturn{});
}

// A command that needs confirmation asks the operator, then is sent again with confirmed set. For
// example, EndRx goes back with confirmed=true. Only EndRx and Manual carry that flag; any other
// command needing confirmation returns false after the dialog. A refusal is shown only when it has
// text, so declining the confirmation shows nothing more.
bool RunConsole::send(app::StationCommand command) {
    app::CommandResult r = station_->execute({user_, command});
    if (r.refusal == app::Refusal::NeedsConfirmation) {
        if (!TF_CommonDialog::Confirm(QString::fromStdString(r.title),
                                      QString::fromStdString(r.text)))
            return false;
        if (auto* c = std::get_if<app::command::EndRx>(&command))
            c->confirmed = true;
        else if (auto* m = std::get_if<app::command::Manual>(&command))
            m->confirmed = true;
        else
            return false;
        r = station_->execute({user_, command});
    }
    if (!r.accepted() && !r.text.empty())
        TF_CommonDialog::Error(QString::fromStdString(r.title), QString::fromStdString(r.text));
    return r.accepted();
}

profiles::DisplayScale RunConsole::displayScale() const {
    return profiles::MakeDisplayScale(pressureScale(), io_->PressureMinEU(), io_->PressureMaxEU());
}

void RunConsole::setCurrentUser(int id) {
    user_ = id;
    station_->userLoggedIn(id);
}

// --- Session actions

QString RunConsole::titleLine1() const {
    // Gives "profile #run", followed by the patient name when the settings ask for it and a name
    // is known.
    app::SessionFlow& flow = station_->flow();
    QString line =
        QString::fromStdString(flow.profileName()) + " #" + QString::number(flow.runNumber());
    if (site_.settings.showPTName && !patientName_.isEmpty())
        line += " " + patientName_;
    return line;
}

// The previous run's line is cleared before Open is sent, so it is cleared even when Open is
// refused. The patient name is read only after Open is accepted.
void RunConsole::actionOpen() {
    form_.chart()->clearRun();
    if (!send(app::command::Open{}))
        return;
    patientName_ = consoleQuestions_ ? QString::fromStdString(consoleQuestions_->firstPatientName())
                                     : QString();
    form_.chart()->profileChanged();
    form_.chart()->setTitleLines(titleLine1(), "");
    tmr_ClockTimer();
    if (startTimers_) {
        // The clock always starts. Acquisition and idle-pressure ticks start only when the
        // schedule gives them a positive interval.
        const app::TreatmentStation::TickSchedule ticks = station_->tickSchedule();
        tmr_Clock.start();
        if (ticks.acquisitionMs > 0)
            tmr_OrvikLite.start();
        if (ticks.idlePressureMs > 0)
            tmr_CheckIdlePressure.start();
    }
    form_.showRunPanel();
}

void RunConsole::openLink() {
    if (!link_)
        return;
    form_.setOstrelReceiveText("");
    form_.setOstrelReceiveShown(true);
    // The monitor's run file is attached before the link opens, so the first record already has a
    // file.
    link_->AttachRunFile(engine().files().appendFile(control::RunFile::Monitor));
    link_->OpenLink();
    if (!serial_->isOpen()) {
        // The treatment goes on without the remote monitor; the operator must know it.
        const std::string line =
            "Remote monitor port " +
            QtSerialTransport::PortNameForComPort(site_.settings.comPort).toStdString() +
            " could not be opened";
        engine().stateLog().LogState(line);
        TF_CommonDialog& d = TF_CommonDialog::instance();
        d.ShowErrorDetail("Error",
                          Translation::fromEnglish("The remote monitor port could not be "
                                                   "opened. No monitor records are "
                                                   "received for this treatment.") +
                              "\n" + QtSerialTransport::PortNameForComPort(site_.settings.comPort));
        d.showWithoutBlocking();
    }
}

// The run file is detached after the link closes, so nothing is written to it once it is detached.
void RunConsole::closeLink() {
    if (!link_)
        return;
    link_->CloseLink();
    link_->AttachRunFile(nullptr);
}

// The link opens and the profile tick starts only when the station took Run.
void RunConsole::actionRun() {
    if (!send(app::command::Run{}))
        return;
    openLink();
    if (startTimers_)
        tmr_ProfileRun.start();
}

void RunConsole::actionHold() {
    send(app::command::Hold{});
}

void RunConsole::actionResume() {
    send(app::command::Resume{});
}

void RunConsole::actionAbort() {
    send(app::command::EndRx{});
}

void RunConsole::btn_AutoManualClick() {
    // The button shows what the station took, not what was pressed.
    QPushButton* b = form_.runButton(control::RunButton::AutoManual);
    const bool pressed = b->isChecked();
    // A checked button asks for Manual and an unchecked one for Automatic. A refusal puts the
    // check back where it was.
    const bool taken = pressed ? send(app::command::Manual{}) : send(app::command::Automatic{});
    if (!taken)
        b->setChecked(!pressed);
}

void RunConsole::btn_IncPresClick() {
    send(app::command::IncreasePressure{});
}

void RunConsole::btn_DecPresClick() {
    send(app::command::DecreasePressure{});
}

void RunConsole::btn_IncTimeClick() {
    send(app::command::IncreaseTime{});
}

void RunConsole::btn_DecTimeClick() {
    send(app::command::DecreaseTime{});
}

void RunConsole::btn_FlowRateClick() {
    control::RunEngine& e = engine();
    const int flow = e.CurrentFlowRate();
    // The dialog steps through the engine's FlowUp and FlowDown values. SetFlowRate is sent only
    // for a new value: with flow 10, an answer of 10 sends nothing.
    TF_StepValueDialog dialog("Change Flow Rate", "Change Flow Rate (lpm) to:", flow, &form_);
    dialog.setFormat([](double v) { return QString::number(static_cast<int>(v)); });
    dialog.setSteps([&e](double v) { return double(e.FlowUp(static_cast<int>(v))); },
                    [&e](double v) { return double(e.FlowDown(static_cast<int>(v))); });
    if (auto v = dialog.ask(); v && static_cast<int>(*v) != flow)
        send(app::command::SetFlowRate{static_cast<int>(*v)});
}

void RunConsole::btn_PresRateClick() {
    control::RunEngine& e = engine();
    const PressureScale unit = pressureScale();
    // The rate is shown with two decimals, and what is shown is what is applied.
    const double rate = RoundToDecimals(2, e.CurrentSegmentRate());
    TF_StepValueDialog dialog("Pressure Change Rate", "Rate", rate, &form_);
    dialog.setShownLabel(QString::fromUtf8("\u0394P ") + Translation::fromEnglish("Rate") + " " +
                         QString::fromUtf8(pressureUnit(unit).rateLabel));
    // The label adds the psi/min equivalent with one more decimal than psi's own.
    dialog.setFormat([unit](double v) {
        return QString::number(v, 'f', 2) + "  (" +
               QString::number(RateToPsi(unit, v), 'f', pressureUnit(kPsi).decimals + 1) +
               " psi/min)";
    });
    dialog.setSteps([&e](double v) { return e.RateUp(v); },
                    [&e](double v) { return e.RateDown(v); });
    // The comparison is made at two decimals. With a rate of 1.234 shown as 1.23, an answer of
    // 1.2300001 rounds to 1.23 and sends nothing.
    if (auto v = dialog.ask(); v && RoundToDecimals(2, *v) != rate)
        send(app::command::SetPressureRate{RoundToDecimals(2, *v)});
}

void RunConsole::tagBtnClick() {
    // The note's time is taken before the dialog opens, so the note carries the moment the tag was
    // pressed.
    const std::string time = engine().NoteTimeText();
    TF_NoteDialog dialog(site_.settings.premadeNotes, &form_);
    if (auto note = dialog.ask())
        send(app::command::AddNote{time, *note});
}

// The run is left only when the station takes Main Menu. The run timers stop, but the display,
// oxygen and patient-request ticks keep running. runLeft_ is called last, with the main panel
// already shown.
void RunConsole::btn_MainMenuClick() {
    if (!send(app::command::MainMenu{}))
        return;
    patientName_.clear();
    closeLink();
    if (link_) {
        form_.setOstrelReceiveText("");
        form_.setOstrelReceiveShown(false);
    }
    tmr_Clock.stop();
    tmr_ProfileRun.stop();
    tmr_OrvikLite.stop();
    tmr_CheckIdlePressure.stop();
    form_.showMainPanel();
    if (runLeft_)
        runLeft_();
}

void RunConsole::toggleDoorOverride() {
    send(app::command::ToggleDoorOverride{});
}

void RunConsole::valueBoxClick(control::ValueBox box) {
    send(app::command::AcknowledgeValueBox{box});
}

void RunConsole::answerNotice(control::Notice notice, int button) {
    using control::Notice;
    using control::NoticeAnswer;
    // DoorOpenPressurized maps button 1 to EndTreatment and any other button to Continue.
    // IOFailure always gives ComputerShutdown, and every other notice gives Ok.
    NoticeAnswer answer = NoticeAnswer::Ok;
    if (notice == Notice::DoorOpenPressurized)
        answer = button == 1 ? NoticeAnswer::EndTreatment : NoticeAnswer::Continue;
    else if (notice == Notice::IOFailure)
        answer = NoticeAnswer::ComputerShutdown;
    send(app::command::AnswerNotice{notice, answer});
}

void RunConsole::toggleSimulatedInput(int index) {
    // The display tick runs at once only when the input changed, so its lamp changes without
    // waiting for the next tick.
    if (send(app::command::ToggleSimulatedInput{index}))
        tmr_IODisplayTimer();
}

bool RunConsole::profileRunning() const {
    return station_->profileRunning();
}

// --- Timers

void RunConsole::tmr_ProfileRunTimer() {
    // A false tick means the profile is over: the timer stops, and later ticks come only after Run
    // starts it again.
    if (!station_->profileTick()) {
        tmr_ProfileRun.stop();
        return;
    }
    // The monitor's records belong to the treatment: the link closes when the run completes.
    if (link_ && engine().state().RunComplete)
        closeLink();
}

void RunConsole::showUnits() {
    const PressureScale unit = station_->engine().settings().PressureScale;
    const int temperature = station_->temperatureScale();
    // The units are cached as a pair. Temperature scale 1 shows °C, and any other value shows °F.
    if (shownUnits_ == std::pair{unit, temperature})
        return;
    const bool pressureChanged = !shownUnits_ || shownUnits_->first != unit;
    shownUnits_ = std::pair{unit, temperature};
    form_.setUnitTexts(QString::fromUtf8(pressureUnit(unit).label),
                       temperature == 1 ? QString::fromUtf8("°C") : QString::fromUtf8("°F"));
    // The axis decimals and the surface setpoint text change only with the pressure unit. The
    // setpoint text is kept while a session is open.
    if (!pressureChanged)
        return;
    form_.chart()->setPressureDecimals(pressureUnit(unit).decimals);
    if (!station_->flow().opened())
        form_.setSetpointText(SurfaceText(unit));
}

void RunConsole::tmr_IODisplayTimer() {
    // The display tick runs first, so the units and the turn-off check see the state it has just
    // read.
    station_->displayTick();
    showUnits();
    turnOffInputCheck();
}

void RunConsole::turnOffInputCheck() {
    switch (station_->turnOffInput()) {
    case app::TreatmentStation::TurnOff::No:
        return;
    // The run is left through Main Menu first. If it stays open, for example when Main Menu is
    // refused, turnOff_ is not called.
    case app::TreatmentStation::TurnOff::LeaveRunFirst:
        btn_MainMenuClick();
        // A run whose records could not be saved keeps the screen (and the program) open.
        if (station_->flow().opened())
            return;
        break;
    case app::TreatmentStation::TurnOff::Now:
        break;
    }
    // turnOff_ may be unset, and then the request does nothing.
    if (turnOff_)
        turnOff_();
}

void RunConsole::tmr_OrvikLiteTimer() {
    // The End Acquisition button and the link follow the acquisition: both are shown and opened on
    // Started, and hidden and closed on Ended.
    switch (station_->acquisitionTick()) {
    case app::TreatmentStation::AcquisitionChange::Started:
        form_.setEndAcquisitionShown(true);
        openLink();
        break;
    case app::TreatmentStation::AcquisitionChange::Ended:
        form_.setEndAcquisitionShown(false);
        closeLink();
        break;
    case app::TreatmentStation::AcquisitionChange::None:
        break;
    }
}

void RunConsole::tmr_CheckIdlePressureTimer() {
    station_->idlePressureTick();
}

void RunConsole::tmr_OxygenDisplayTimer() {
    station_->oxygenTick();
}

void RunConsole::tmr_PatReqTimer() {
    station_->patientRequestTick();
}

void RunConsole::tmr_ClockTimer() {
    const DateTime now = site_.clock.now();
    char buf[64];
    // The date and time become the chart's second title line, under the profile line.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d - %02d:%02d:%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    RunChartView* chart = form_.chart();
    chart->setTitleLines(titleLine1(), QString::fromLatin1(buf));
}

// --- The end

void RunConsole::MakeOutputsSafe() {
    // io_ is checked because this may be called after the board was given up.
    if (io_)
        io_->MakeOutputsSafe();
}

void RunConsole::FinalCleanup(bool shutdownRequested) {
    // cleanedUp_ makes this run once, so the destructor's call after an explicit one does nothing.
    if (cleanedUp_)
        return;
    cleanedUp_ = true;
    // The timers stop first, so no tick runs into the cleanup below.
    tmr_ProfileRun.stop();
    tmr_IODisplay.stop();
    tmr_Clock.stop();
    tmr_OxygenDisplay.stop();
    tmr_PatReq.stop();
    tmr_OrvikLite.stop();
    tmr_CheckIdlePressure.stop();
    if (station_->runToLeaveAtEnd())
        btn_MainMenuClick();
    // The outputs first: the link below may take seconds to give up.
    station_->finalCleanup(shutdownRequested);
    closeLink();
    // The alarm sound stops last, after the station's own cleanup has had its say.
    form_.stopAlarmSound();
}

} // namespace quorvel::ui
