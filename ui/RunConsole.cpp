#include "ui/RunConsole.h"

#include "app/common/Units.h"
#include "ui/RunChartView.h"
#include "ui/TF_CommonDialog.h"
#include "ui/TF_MainControlForm.h"
#include "ui/TF_NoteDialog.h"
#include "ui/TF_StepValueDialog.h"
#include "ui/Translation.h"

#include <QDateTime>
#include <QPushButton>

namespace quorvel::ui {

namespace {

io::IOSystemConfig configFrom(const StartupSettings& s) {
    io::IOSystemConfig c;
    c.boardType = s.ioSystem;
    c.niDeviceName = s.niDeviceName;
    c.doDeviceName = s.doDeviceName;
    c.advantechDeviceId = s.advantechDeviceID;
    c.refreshIntervalMs = s.ioRefreshInterval;
    c.useOxygenAI = s.useOxygenAI;
    c.useShutdownLogic = s.useShutdownLogic;
    return c;
}

int temperatureScale(store::Database& db) {
    try {
        auto v = db.scalar("SELECT Temperature_Scale FROM Configuration ORDER BY rowid LIMIT 1");
        return v && !v->isNull() ? static_cast<int>(v->asInt()) : 0;
    } catch (const store::SqlError&) {
        return 0;
    }
}

} // namespace

std::unique_ptr<io::T_IOSystem> RunConsole::CreateIoSystem(const Site& site, std::string& error) {
    io::IOSystemCreation c = io::T_IOSystem::Create(configFrom(site.settings), site.dm.db(),
                                                    site.clock);
    error = c.error;
    return std::move(c.io);
}

RunConsole::RunConsole(Site site, std::unique_ptr<io::T_IOSystem> io, TF_MainControlForm& form,
                       app::SessionQuestions& questions, bool startTimers)
    : site_(std::move(site)), io_(std::move(io)), chamber_(*io_), form_(form), messages_(&form),
      notices_(&form), startTimers_(startTimers) {
    settings_ = app::LoadRunSettings(site_.settings, site_.dm);
    engine_ = std::make_unique<control::RunEngine>(
        control::RunEngine::Ports{site_.clock, chamber_, form_, messages_, notices_, tickets_,
                                  realFileSystem(), site_.folder},
        settings_.engine);
    engine_->setFlowTable(settings_.flowTable);
    engine_->setChart(form_.chart());
    form_.chart()->setEngine(engine_.get());
    notices_.setEngine(engine_.get());
    store_ = std::make_unique<app::DataModulesSessionStore>(site_.dm);
    flow_ = std::make_unique<app::SessionFlow>(*store_, *engine_, chamber_, form_, messages_,
                                               questions, site_.clock, settings_.session,
                                               people::kBuiltInUserId);

    const int unit = settings_.engine.PressureScale;
    temperatureScale_ = temperatureScale(site_.dm.db());
    form_.setUnitTexts(QString::fromUtf8(pressureUnit(unit).label),
                       temperatureScale_ == 1 ? QString::fromUtf8("°C") : QString::fromUtf8("°F"));
    form_.setOxygenShown(site_.settings.useOxygenAI);
    form_.setTemperatureShown(site_.settings.useTemperatureAI);
    form_.setSystemType(site_.settings.systemType);
    form_.setSimulatedBoardMarker(demoBoard());
    form_.setSetpointText(SurfaceText(unit));
    form_.chart()->setTitleLines("", "");
    connect(&form_, &TF_MainControlForm::inputLedClicked, this,
            &RunConsole::toggleSimulatedInput);

    // The outputs' start-up state: valves closed and venting, then idle.
    io_->SetCompValveOutput(0);
    io_->SetVentValveOutput(settings_.engine.DefaultVent);
    io_->SetSignalState(io::DigitalSignal::DO_ShutDown, 1);
    io_->SetSignalState(io::DigitalSignal::DO_Electric, 0);
    io_->SetSignalState(io::DigitalSignal::DO_WatchDog, 0);
    io_->Refresh();
    if (io_->HasRealBoard())
        site_.clock.sleepMs(5000);
    engine_->IdleOutputs();

    tmr_ProfileRun.setInterval(1000);
    tmr_IODisplay.setInterval(500);
    tmr_Clock.setInterval(1000);
    connect(&tmr_ProfileRun, &QTimer::timeout, this, &RunConsole::tmr_ProfileRunTimer);
    connect(&tmr_IODisplay, &QTimer::timeout, this, &RunConsole::tmr_IODisplayTimer);
    connect(&tmr_Clock, &QTimer::timeout, this, &RunConsole::tmr_ClockTimer);
    if (startTimers_) {
        io_->StartRefresh();
        tmr_IODisplay.start();
    }
    form_.attachRunConsole(this);
    tmr_IODisplayTimer();
}

RunConsole::~RunConsole() {
    form_.attachRunConsole(nullptr);
    form_.chart()->setEngine(nullptr);
    FinalCleanup(false);
}

void RunConsole::setCurrentUser(int id) {
    flow_->setCurrentUser(id);
}

// --- Session actions

void RunConsole::actionOpen() {
    form_.chart()->clearRun();
    if (flow_->actionOpen() != app::OpenResult::Opened)
        return;
    form_.chart()->profileChanged();
    form_.chart()->setTitleLines(QString::fromStdString(flow_->profileName()) + " #" +
                                     QString::number(flow_->runNumber()),
                                 "");
    tmr_ClockTimer();
    if (startTimers_)
        tmr_Clock.start();
    form_.showRunPanel();
}

void RunConsole::actionRun() {
    if (!flow_->actionRun())
        return;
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
    if (engine_->EndRxNeedsConfirmation() &&
        !TF_CommonDialog::Confirm("END Rx", "Do you really want to end the treatment?"))
        return;
    engine_->TakeEndRx();
}

void RunConsole::btn_AutoManualClick() {
    QPushButton* b = form_.runButton(control::RunButton::AutoManual);
    const bool pressed = b->isChecked();
    if (engine_->led(control::RunLed::Complete) != control::LedState::Off) {
        b->setChecked(!pressed);
        TF_CommonDialog::Error("Profile Completed", "Profile is already completed!");
        return;
    }
    if (pressed) {
        if (!TF_CommonDialog::Confirm("Manual Mode", "Do you really want to switch to manual mode?") ||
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
    TF_StepValueDialog dialog("Change Flow Rate", "Change Flow Rate (lpm) to:", flow, &form_);
    dialog.setFormat([](double v) { return QString::number(static_cast<int>(v)); });
    dialog.setSteps([this](double v) { return double(engine_->FlowUp(static_cast<int>(v))); },
                    [this](double v) { return double(engine_->FlowDown(static_cast<int>(v))); });
    if (auto v = dialog.ask(); v && static_cast<int>(*v) != flow)
        engine_->ApplyFlowRate(static_cast<int>(*v));
}

void RunConsole::btn_PresRateClick() {
    const double rate = engine_->CurrentSegmentRate();
    const int unit = settings_.engine.PressureScale;
    TF_StepValueDialog dialog("Pressure Change Rate",
                              Translation::fromEnglish("Rate") + " " +
                                  QString::fromUtf8(pressureUnit(unit).rateLabel),
                              rate, &form_);
    dialog.setFormat([unit](double v) {
        return QString::number(v, 'f', 2) + "  (" +
               QString::number(RateToPsi(unit, v), 'f', pressureUnit(kPsi).decimals + 1) +
               " psi/min)";
    });
    dialog.setSteps([this](double v) { return engine_->RateUp(v); },
                    [this](double v) { return engine_->RateDown(v); });
    if (auto v = dialog.ask(); v && *v != rate)
        engine_->ApplyRate(*v);
}

void RunConsole::tagBtnClick() {
    const std::string time = engine_->NoteTimeText();
    TF_NoteDialog dialog(site_.settings.premadeNotes, &form_);
    if (auto note = dialog.ask())
        engine_->AddNote(time, *note);
}

void RunConsole::btn_MainMenuClick() {
    if (flow_->btn_MainMenuClick() == app::MainMenuResult::NotAllowed)
        return;
    tmr_Clock.stop();
    tmr_ProfileRun.stop();
    form_.showMainPanel();
}

void RunConsole::toggleDoorOverride() {
    if (engine_->isRunning())
        engine_->setDoorOverride(!engine_->doorOverride());
}

void RunConsole::toggleSimulatedInput(int index) {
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
    return engine_->led(RunLed::Run) == LedState::On ||
           engine_->led(RunLed::Hold) != LedState::Off ||
           engine_->led(RunLed::Abort) != LedState::Off;
}

// --- Timers

void RunConsole::tmr_ProfileRunTimer() {
    if (!engine_->isRunning()) {
        tmr_ProfileRun.stop();
        return;
    }
    engine_->RunTick();
}

QString RunConsole::pressureText(double psi) const {
    const int unit = settings_.engine.PressureScale;
    return QString::fromStdString(FormatPressure(unit, ConvertPressure(kPsi, unit, psi)));
}

void RunConsole::tmr_IODisplayTimer() {
    io_->DeliverBoardMessages();
    const double psi = io_->ChamberPressure();
    const int unit = settings_.engine.PressureScale;
    bool surface;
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
    if (site_.settings.useOxygenAI)
        form_.setOxygenText(
            QString::fromStdString(FormatTemperatureOrOxygen(io_->OxygenConcentration())));
    form_.setInputLeds(!io_->SignalState(io::DigitalSignal::DI_DoorLocked),
                       !io_->SignalState(io::DigitalSignal::DI_EndTreatment),
                       !io_->SignalState(io::DigitalSignal::DI_PatReq),
                       io_->SignalState(io::DigitalSignal::DI_DCOK) != 0);
    engine_->ValveStartCountdownTick(500);
}

void RunConsole::tmr_ClockTimer() {
    const DateTime now = site_.clock.now();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d - %02d:%02d:%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    RunChartView* chart = form_.chart();
    chart->setTitleLines(
        QString::fromStdString(flow_->profileName()) + " #" + QString::number(flow_->runNumber()),
        QString::fromLatin1(buf));
}

// --- The end

void RunConsole::MakeOutputsSafe() {
    if (io_)
        io_->MakeOutputsSafe();
}

void RunConsole::FinalCleanup(bool shutdownRequested) {
    if (cleanedUp_)
        return;
    cleanedUp_ = true;
    tmr_ProfileRun.stop();
    tmr_IODisplay.stop();
    tmr_Clock.stop();
    engine_->stopRunning();
    if (io_->Refreshing())
        io_->StopRefresh();
    if (io_->HasRealBoard()) {
        // The chamber's shut-down sequence: watchdog and electric valves off, both valves half
        // open, then the shut-down relay released (and the system power relay when the
        // computer is to be turned off).
        io_->SetSignalState(io::DigitalSignal::DO_WatchDog, 0);
        io_->SetSignalState(io::DigitalSignal::DO_Electric, 0);
        io_->SetCompValveOutput(50);
        io_->SetVentValveOutput(50);
        io_->Refresh();
        site_.clock.sleepMs(5000);
        io_->SetSignalState(io::DigitalSignal::DO_ShutDown, 0);
        if (shutdownRequested)
            io_->SetSignalState(io::DigitalSignal::DO_SystemPower, 1);
        io_->Refresh();
    } else {
        io_->MakeOutputsSafe();
    }
}

} // namespace quorvel::ui
