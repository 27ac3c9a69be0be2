/*
 * Runs the console for a treatment that another process controls. It connects to the control's
 * socket through a `remote::ControlClient`, queues the view events it receives and plays them
 * through an `app::ViewPlayer` onto the main form, the notice dialogs and the messages. The
 * operator's actions become station commands through `send`, which waits for the matching reply
 * and shows the confirmation and refusal dialogs. A 250 ms heartbeat and a socket notifier both
 * drive `serve`. When the socket closes, a 500 ms timer keeps trying to connect again and logs the
 * current user in again. Session views switch between the run and main panels and start or stop
 * the clock that updates the chart titles once a second.
 */
#include "ui/run/RemoteRunConsole.h"

#include "common/DiagnosticLog.h"
#include "common/Units.h"
#include "io/IO_System.h"
#include "people/RunSetup.h"
#include "store/SqlDatabase.h"
#include "ui/run/RunChartView.h"
#include "ui/run/TF_NoteDialog.h"
#include "ui/run/TF_StepValueDialog.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_MainControlForm.h"
#include "ui/shell/Translation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>

#include <cmath>
#include <cstdio>

namespace quorvel::ui {

namespace {

// A reply slower than this means the control no longer serves its consoles.
constexpr int kReplyWaitMs = 5000;

} // namespace

// Passes the station's display calls on to the form, turning each string into a QString.
class RemoteRunConsole::FormDisplay final : public app::StationDisplay {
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

// The player marks the chart as changed on any view event and hands each session view to
// `showSession`. One `waited` timer bounds both the connection attempts and the wait for the first
// sync, so the whole start takes about `waitMs` at most. When `attached()` is false after that,
// the constructor records the problem and returns before starting the heartbeat or attaching
// itself to the form.
RemoteRunConsole::RemoteRunConsole(Site site, TF_MainControlForm& form,
                                   app::SessionQuestions& questions, int waitMs)
    : site_(std::move(site)), form_(form), questions_(questions), messages_(&form), notices_(&form),
      display_(std::make_unique<FormDisplay>(form)) {
    player_ = std::make_unique<app::ViewPlayer>(
        app::ViewPlayer::Ports{form_, form_, notices_, messages_, *display_,
                               [this](const app::ViewEvent&) { chartChanged_ = true; },
                               [this](const app::SessionView& s) { showSession(s); }});
    // The pressurized door-open notice ends the treatment on button 1 and continues on any other
    // button; an I/O failure answers with a computer shutdown whatever the button; every other
    // notice answers Ok.
    notices_.setAnswerHandler([this](control::Notice notice, int button) {
        using control::Notice;
        using control::NoticeAnswer;
        NoticeAnswer answer = NoticeAnswer::Ok;
        if (notice == Notice::DoorOpenPressurized)
            answer = button == 1 ? NoticeAnswer::EndTreatment : NoticeAnswer::Continue;
        else if (notice == Notice::IOFailure)
            answer = NoticeAnswer::ComputerShutdown;
        send(app::command::AnswerNotice{notice, answer});
    });
    notices_.setKeyHandler([this](control::Notice notice, int key) {
        // On the simulated board the "3" key stands for the patient's button.
        if (notice == control::Notice::PatientRequest && key == Qt::Key_3 && demoBoard())
            send(app::command::ToggleSimulatedInput{2});
    });
    form_.setOxygenShown(site_.settings.useOxygenAI);
    form_.setTemperatureShown(site_.settings.useTemperatureAI);
    form_.setSystemType(site_.settings.systemType);
    form_.setSimulatedBoardMarker(demoBoard());
    form_.chart()->setTitleLines("", "");
    connect(&form_, &TF_MainControlForm::inputLedClicked, this,
            [this](int index) { send(app::command::ToggleSimulatedInput{index}); });
    connect(&form_, &TF_MainControlForm::valueBoxClicked, this,
            [this](control::ValueBox box) { send(app::command::AcknowledgeValueBox{box}); });
    connect(&form_, &TF_MainControlForm::endAcquisitionRequested, this,
            [this] { send(app::command::EndAcquisition{}); });

    // The control hears from the console at least once a second; a console it does not hear
    // from during a run is an alarm there.
    heartbeat_.setInterval(250);
    connect(&heartbeat_, &QTimer::timeout, this, [this] { serve(0); });
    reconnect_.setInterval(500);
    // After a new connection the timer stops, and a user who had logged in is logged in again on
    // the new connection.
    connect(&reconnect_, &QTimer::timeout, this, [this] {
        if (connectNow()) {
            reconnect_.stop();
            LogDiagnostic(LogLevel::Notice, "attached to the control again");
            if (loggedIn_)
                setCurrentUser(user_);
        }
    });
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &RemoteRunConsole::showClock);

    QElapsedTimer waited;
    waited.start();
    // `msleep` blocks the GUI thread between attempts, so nothing repaints while the constructor
    // waits.
    while (!connectNow() && waited.elapsed() < waitMs)
        QThread::msleep(100);
    while (client_ && client_->connected() && !client_->synced() && waited.elapsed() < waitMs)
        serve(50);
    if (!attached()) {
        // The reason the control gave, or where it was looked for.
        problem_ = client_ && !client_->closeReason().empty() ? client_->closeReason()
                                                              : site_.socket.string();
        return;
    }
    // An opened run's commands go in its user's name, whoever logs in here later.
    if (const auto user = openedSessionUser())
        user_ = *user;
    heartbeat_.start();
    form_.attachRunConsole(this);
}

// The form drops its pointer to this console first. The notifier is removed before the client
// closes, so nothing watches the descriptor once it is closed.
RemoteRunConsole::~RemoteRunConsole() {
    form_.attachRunConsole(nullptr);
    notifier_.reset();
    if (client_)
        client_->close();
}

// Each attempt builds a fresh client whose handlers fill `pending_` and `replies_`. A failed
// attempt only records the error and keeps the old client. On success, the old notifier goes
// before the client is replaced, and `pending_` is cleared so that no event from the old
// connection is played. `connections_` counts the successes, which `waitForControl` watches.
bool RemoteRunConsole::connectNow() {
    auto client = std::make_unique<remote::ControlClient>(remote::ClientOptions{}, realClock_);
    client->setEventHandler([this](const app::ViewEvent& e) { pending_.push_back(e); });
    client->setReplyHandler(
        [this](std::uint64_t id, const app::CommandResult& r) { replies_[id] = r; });
    std::string error;
    if (!client->connect(site_.socket, error)) {
        problem_ = error;
        return false;
    }
    notifier_.reset();
    client_ = std::move(client);
    ++connections_;
    pending_.clear();
    notifier_ = std::make_unique<QSocketNotifier>(client_->fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { serve(0); });
    return true;
}

// `poll` runs with `serving_` set, and the queued events are played after it is cleared, so a
// handler that calls `request` can poll again. A disconnected client, or a `poll` that reports the
// socket closed, leads to `lost` unless the reconnect timer is already running.
void RemoteRunConsole::serve(int timeoutMs) {
    // Never inside itself: a dialog the view brings up runs after the socket was served.
    if (serving_ || !client_)
        return;
    if (!client_->connected()) {
        if (!reconnect_.isActive())
            lost();
        return;
    }
    serving_ = true;
    const bool open = client_->poll(timeoutMs);
    serving_ = false;
    playPending();
    if (!open)
        lost();
}

// While the board is lent out a closed socket is expected, so it is logged as information and not
// as an error; either way the reconnect timer starts.
void RemoteRunConsole::lost() {
    notifier_.reset();
    if (boardLent_)
        LogDiagnostic(LogLevel::Info, "the control lent its board to the service procedures");
    else
        LogDiagnostic(LogLevel::Error, "the control's socket closed (" + client_->closeReason() +
                                           "); the console attaches again when it answers");
    reconnect_.start();
}

// The count is taken before BeginService is sent, so `waitForControl` waits for a connection made
// after the lending.
bool RemoteRunConsole::borrowBoard() {
    connectionsWhenLent_ = connections_;
    boardLent_ = send(app::command::BeginService{});
    return boardLent_;
}

// Processes events so that the reconnect timer can fire, and succeeds only once a new connection
// exists and `attached()` is true. After `waitMs` it returns false and leaves `boardLent_` set.
bool RemoteRunConsole::waitForControl(int waitMs) {
    QElapsedTimer waited;
    waited.start();
    while (connections_ == connectionsWhenLent_ || !attached()) {
        if (waited.elapsed() >= waitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    boardLent_ = false;
    return true;
}

// Each event is copied into the deferred lambda, since the queue entry is popped at once. The
// chart is redrawn once per batch, after all the events, and only when one of them changed it.
void RemoteRunConsole::playPending() {
    while (!pending_.empty()) {
        const app::ViewEvent e = std::move(pending_.front());
        pending_.pop_front();
        // An operator message waits for its OK in a loop of its own, after this one.
        if (std::holds_alternative<app::view::Message>(e)) {
            QTimer::singleShot(0, this, [this, e] { player_->play(e); });
            continue;
        }
        player_->play(e);
    }
    if (chartChanged_) {
        chartChanged_ = false;
        form_.chart()->showView(client_->view().chart);
    }
}

// The user of the open session, or none when the console is not attached or no session is open.
std::optional<std::int64_t> RemoteRunConsole::openedSessionUser() const {
    if (!attached() || !view().session.open)
        return std::nullopt;
    return view().session.user;
}

void RemoteRunConsole::setCurrentUser(std::int64_t id) {
    user_ = id;
    loggedIn_ = true;
    const auto r = request(app::command::LogIn{});
    if (!r || !r->accepted())
        LogDiagnostic(LogLevel::Error,
                      "the control did not take the log-in of user " + std::to_string(id));
}

// A profile counts as running while any of the Run, Hold or Abort LEDs is not Off.
bool RemoteRunConsole::profileRunning() const {
    if (!attached())
        return false;
    for (auto led : {control::RunLed::Run, control::RunLed::Hold, control::RunLed::Abort})
        if (view().leds[static_cast<int>(led)] != control::LedState::Off)
            return true;
    return false;
}

profiles::DisplayScale RemoteRunConsole::displayScale() const {
    const app::SessionView& s = view().session;
    return profiles::MakeDisplayScale(static_cast<PressureScale>(s.pressureScale), s.pressureMinEU,
                                      s.pressureMaxEU);
}

bool RemoteRunConsole::demoBoard() const {
    return site_.settings.ioSystem == io::kDemoBoard;
}

// Gives up with nullopt when there is no connected client, when `send` returns id 0, or when no
// reply arrives within 5 s. The reply comes through `serve`, into `replies_` under its id, and
// each loop polls for 20 ms. Replies with other ids stay in the map for their own callers.
std::optional<app::CommandResult> RemoteRunConsole::request(const app::StationCommand& command) {
    if (!client_ || !client_->connected())
        return std::nullopt;
    const std::uint64_t id = client_->send({user_, command});
    if (id == 0)
        return std::nullopt;
    QElapsedTimer waited;
    waited.start();
    while (client_->connected() && waited.elapsed() < kReplyWaitMs) {
        serve(20);
        if (auto it = replies_.find(id); it != replies_.end()) {
            app::CommandResult r = it->second;
            replies_.erase(it);
            return r;
        }
    }
    return std::nullopt;
}

// On NeedsConfirmation, only EndRx and Manual can carry the operator's yes: they are marked
// confirmed and sent again. Any other command asking for confirmation returns false. The result is
// true only for an accepted command; a refusal with no text shows nothing.
bool RemoteRunConsole::send(app::StationCommand command) {
    std::optional<app::CommandResult> r = request(command);
    if (r && r->refusal == app::Refusal::NeedsConfirmation) {
        if (!TF_CommonDialog::Confirm(QString::fromStdString(r->title),
                                      QString::fromStdString(r->text)))
            return false;
        if (auto* c = std::get_if<app::command::EndRx>(&command))
            c->confirmed = true;
        else if (auto* m = std::get_if<app::command::Manual>(&command))
            m->confirmed = true;
        else
            return false;
        r = request(command);
    }
    if (!r) {
        // The dialog translates its English text itself.
        TF_CommonDialog::Error("Error", "The treatment control does not answer. The treatment "
                                        "goes on there; try again.");
        return false;
    }
    if (!r->accepted() && !r->text.empty())
        TF_CommonDialog::Error(QString::fromStdString(r->title), QString::fromStdString(r->text));
    return r->accepted();
}

// --- What the station shows of its session

void RemoteRunConsole::showUnits(const app::SessionView& s) {
    // This compares against the previous session view: `showSession` calls it before overwriting
    // `shown_`. The first view, with nothing shown yet, counts as a change.
    const auto unit = static_cast<PressureScale>(s.pressureScale);
    const bool pressureChanged = !shown_ || shown_->pressureScale != s.pressureScale;
    if (pressureChanged || shown_->temperatureScale != s.temperatureScale)
        form_.setUnitTexts(QString::fromUtf8(pressureUnit(unit).label),
                           s.temperatureScale == 1 ? QString::fromUtf8("°C")
                                                   : QString::fromUtf8("°F"));
    if (pressureChanged) {
        form_.chart()->setPressureDecimals(pressureUnit(unit).decimals);
        // The surface setpoint text is only written while no run is open.
        if (!s.open)
            form_.setSetpointText(SurfaceText(unit));
    }
}

void RemoteRunConsole::showSession(const app::SessionView& s) {
    // `wasOpen` and `shown_` are read before the assignment, so the panels switch only when the
    // open state changes.
    showUnits(s);
    const bool wasOpen = shown_ && shown_->open;
    shown_ = s;
    if (s.open && !wasOpen) {
        form_.showRunPanel();
        clock_.start();
    } else if (!s.open && wasOpen) {
        clock_.stop();
        form_.chart()->setTitleLines("", "");
        form_.showMainPanel();
        // `runLeft_` is called once for each change from open to closed, when it is set.
        if (runLeft_)
            runLeft_();
    }
    if (s.open)
        showClock();
    showPowerReturn(s.powerReturnNotice);
}

// At most one power-return dialog is up at a time. The first line of the notice is the title and
// the rest are its lines; for example, "Power back\nA\nB" gives the title "Power back" and two
// lines.
void RemoteRunConsole::showPowerReturn(const std::string& notice) {
    if (notice.empty()) {
        // Acknowledged (here or at another console).
        if (powerReturn_)
            powerReturn_->close();
        return;
    }
    if (powerReturn_)
        return;
    QStringList lines = QString::fromStdString(notice).split('\n');
    const QString title = lines.takeFirst();
    powerReturn_ = MakeTextDialog(&form_, "F_PowerReturn", title, lines, {"OK"}, false);
    powerReturn_->setAttribute(Qt::WA_DeleteOnClose);
    // The OK hands the run back to the operator; a notice closed because another console
    // acknowledged it sends nothing.
    connect(powerReturn_, &QDialog::finished, this, [this](int result) {
        // `MakeTextDialog` finishes with a button's index + 1, so `close()` yields 0 and sends
        // nothing. The notice must also still be pending in the last session view.
        if (result > 0 && shown_ && !shown_->powerReturnNotice.empty())
            send(app::command::AcknowledgePowerReturn{});
    });
    powerReturn_->show();
    powerReturn_->raise();
}

// The first line is the session title, followed by the patient's name when the site shows names
// and one is set. The second line is the site clock's current time.
void RemoteRunConsole::showClock() {
    if (!shown_ || !shown_->open)
        return;
    QString line1 = QString::fromStdString(shown_->title);
    if (site_.settings.showPTName && !shown_->patient.empty())
        line1 += " " + QString::fromStdString(shown_->patient);
    const DateTime now = site_.clock.now();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d - %02d:%02d:%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    form_.chart()->setTitleLines(line1, QString::fromLatin1(buf));
}

// --- The operator's actions

void RemoteRunConsole::actionOpen() {
    // The questions are asked here, before the command: the station cannot ask a screen in
    // another process in the middle of it.
    int runNumber = 0;
    // The run number comes from the database. Cancelling any question, or a checklist that is not
    // completed, returns without sending a command.
    try {
        runNumber = people::GetRunNumber(site_.dm.db());
    } catch (const store::SqlError& e) {
        TF_CommonDialog::Error("Error", QString::fromStdString(e.what()));
        return;
    }
    auto info = questions_.RunInformation(runNumber);
    if (!info)
        return;
    auto profile = questions_.OpenProfile();
    if (!profile)
        return;
    bool checkList = false;
    if (site_.settings.useCheckList &&
        questions_.AskForCheckList("Would you like to make sure that everything is OK using the "
                                   "built in checklist control list?")) {
        checkList = questions_.CheckList();
        if (!checkList)
            return;
    }
    app::command::OpenAnswers answers;
    answers.profile = *profile;
    answers.chamber = info->chamber.entries();
    answers.note = info->note;
    answers.checkList = checkList;
    if (site_.settings.useOxygenAI)
        answers.options = questions_.ChooseTreatmentOptions();
    send(app::command::Open{std::move(answers)});
}

void RemoteRunConsole::actionRun() {
    send(app::command::Run{});
}

void RemoteRunConsole::actionHold() {
    send(app::command::Hold{});
}

void RemoteRunConsole::actionResume() {
    send(app::command::Resume{});
}

// Abort is sent as EndRx; `send` asks for the confirmation the control may require.
void RemoteRunConsole::actionAbort() {
    send(app::command::EndRx{});
}

void RemoteRunConsole::btn_AutoManualClick() {
    // The button shows what the station took, not what was pressed.
    QPushButton* b = form_.runButton(control::RunButton::AutoManual);
    const bool pressed = b->isChecked();
    const bool taken = pressed ? send(app::command::Manual{}) : send(app::command::Automatic{});
    // A command the station did not take puts the button back in its earlier state.
    if (!taken)
        b->setChecked(!pressed);
}

void RemoteRunConsole::btn_IncPresClick() {
    send(app::command::IncreasePressure{});
}

void RemoteRunConsole::btn_DecPresClick() {
    send(app::command::DecreasePressure{});
}

void RemoteRunConsole::btn_IncTimeClick() {
    send(app::command::IncreaseTime{});
}

void RemoteRunConsole::btn_DecTimeClick() {
    send(app::command::DecreaseTime{});
}

// Steps go up by 10 while below 400 and down by 10 while above the site's lowest flow. A value
// equal to the current flow sends nothing.
void RemoteRunConsole::btn_FlowRateClick() {
    const app::SessionView s = view().session;
    const int flow = s.flowRate;
    TF_StepValueDialog dialog("Change Flow Rate", "Change Flow Rate (lpm) to:", flow, &form_);
    dialog.setFormat([](double v) { return QString::number(static_cast<int>(v)); });
    // The station's steps: 10 lpm, up to 400 and down to the site's lowest vent flow.
    dialog.setSteps([](double v) { return v < 400 ? v + 10 : v; },
                    [lowest = s.flowLowest](double v) { return v > lowest ? v - 10 : v; });
    if (auto v = dialog.ask(); v && static_cast<int>(*v) != flow)
        send(app::command::SetFlowRate{static_cast<int>(*v)});
}

// The up step stops once the value reaches `rateHighest - rateStep`: with a highest rate of 10 and
// a step of 1, 8.5 goes to 9.5 and then stays. The psi equivalent is shown with one more decimal
// than psi values usually have.
void RemoteRunConsole::btn_PresRateClick() {
    const app::SessionView s = view().session;
    const auto unit = static_cast<PressureScale>(s.pressureScale);
    // The rate is shown with two decimals, and what is shown is what is applied.
    const double rate = RoundToDecimals(2, s.segmentRate);
    TF_StepValueDialog dialog("Pressure Change Rate", "Rate", rate, &form_);
    dialog.setShownLabel(QString::fromUtf8("\u0394P ") + Translation::fromEnglish("Rate") + " " +
                         QString::fromUtf8(pressureUnit(unit).rateLabel));
    dialog.setFormat([unit](double v) {
        return QString::number(v, 'f', 2) + "  (" +
               QString::number(RateToPsi(unit, v), 'f', pressureUnit(kPsi).decimals + 1) +
               " psi/min)";
    });
    dialog.setSteps([s](double v) { return v < s.rateHighest - s.rateStep ? v + s.rateStep : v; },
                    [s](double v) { return v > s.rateLowest + s.rateStep ? v - s.rateStep : v; });
    if (auto v = dialog.ask(); v && RoundToDecimals(2, *v) != rate)
        send(app::command::SetPressureRate{RoundToDecimals(2, *v)});
}

void RemoteRunConsole::tagBtnClick() {
    // The note is timed when it was begun.
    const std::string time = view().session.noteTime;
    TF_NoteDialog dialog(site_.settings.premadeNotes, &form_);
    if (auto note = dialog.ask())
        send(app::command::AddNote{time, *note});
}

// The view is copied before the command, since the reply may change it. The completed-run callback
// runs only when MainMenu was accepted, the Complete LED was on, the callback is set, the run
// number is positive and PTGV holds rows for that run.
void RemoteRunConsole::btn_MainMenuClick() {
    const app::SessionView session = view().session;
    const bool complete =
        view().leds[static_cast<int>(control::RunLed::Complete)] != control::LedState::Off;
    if (!send(app::command::MainMenu{}) || !complete || !completedRun_ || session.runNumber <= 0)
        return;
    // Only a run whose records the control saved in the database is exported.
    try {
        const auto saved = site_.dm.db().scalar("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?",
                                                {session.runNumber});
        if (!saved || saved->asInt() == 0)
            return;
    } catch (const store::SqlError& e) {
        LogDiagnostic(LogLevel::Error, std::string("completed run: ") + e.what());
        return;
    }
    completedRun_(session.runNumber, session.checkListFilled);
}

void RemoteRunConsole::toggleDoorOverride() {
    send(app::command::ToggleDoorOverride{});
}

} // namespace quorvel::ui
