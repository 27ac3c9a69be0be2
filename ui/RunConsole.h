// The console's run machinery behind the main screen: the I/O system, the run engine, the
// session flow and the timers that drive them. The screen's run buttons call these actions;
// tests call the timers' slots directly with a hand-moved clock.
#pragma once

#include "app/RunSettings.h"
#include "app/SessionFlow.h"
#include "app/SessionStore.h"
#include "app/common/Clock.h"
#include "app/common/Settings.h"
#include "control/IoSystemChamber.h"
#include "control/RunEngine.h"
#include "control/TicketQueue.h"
#include "io/IO_System.h"
#include "ui/MessageDialogPort.h"
#include "ui/NoticeDialogsPort.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>
#include <string>

namespace quorvel::ui {

class TF_MainControlForm;

// Ticket lines wait here for the printer sender.
class PendingTicketLines final : public control::TicketQueue {
public:
    void queueLine(const std::string& line) override { lines.push_back(line); }
    void cancelPendingJobs() override { ++cancels; }
    std::deque<std::string> lines;
    int cancels = 0;
};

class RunConsole : public QObject {
    Q_OBJECT
public:
    struct Site {
        std::string folder;
        store::TDataModules& dm;
        Clock& clock;
        StartupSettings settings;
    };

    // Creates the I/O system for the site's board; null with the reason in `error` when it
    // cannot be created (the caller shows kIOSystemFailedText and ends).
    static std::unique_ptr<io::T_IOSystem> CreateIoSystem(const Site& site, std::string& error);

    // `startTimers` false leaves the timers to the caller (tests call the slots).
    RunConsole(Site site, std::unique_ptr<io::T_IOSystem> io, TF_MainControlForm& form,
               app::SessionQuestions& questions, bool startTimers = true);
    ~RunConsole() override;

    void setCurrentUser(int id);

    // --- Actions of the main and run screens.
    void actionOpen();
    void actionRun();
    void actionHold();
    void actionResume();
    void actionAbort();
    void btn_AutoManualClick();
    void btn_IncPresClick();
    void btn_DecPresClick();
    void btn_IncTimeClick();
    void btn_DecTimeClick();
    void btn_FlowRateClick();
    void btn_PresRateClick();
    void tagBtnClick();
    void btn_MainMenuClick();
    void toggleDoorOverride();
    // A click on an input lamp toggles the simulated input (simulated board only).
    void toggleSimulatedInput(int index);

    // A run is going on or ending: the run, stop or END Rx lamp is lit.
    bool profileRunning() const;
    // Timers stopped, outputs safe; on a real board the orderly shut-down sequence.
    void FinalCleanup(bool shutdownRequested);
    // Outputs made safe at once (an unrecoverable error).
    void MakeOutputsSafe();

    control::RunEngine& engine() { return *engine_; }
    app::SessionFlow& flow() { return *flow_; }
    io::T_IOSystem& io() { return *io_; }
    PendingTicketLines& tickets() { return tickets_; }
    NoticeDialogsPort& notices() { return notices_; }
    const app::RunSettings& runSettings() const { return settings_; }
    bool demoBoard() const { return io_->BoardType() == io::kDemoBoard; }

public slots:
    void tmr_ProfileRunTimer();
    void tmr_IODisplayTimer();
    void tmr_ClockTimer();

private:
    QString pressureText(double psi) const;

    Site site_;
    std::unique_ptr<io::T_IOSystem> io_;
    control::IoSystemChamber chamber_;
    TF_MainControlForm& form_;
    MessageDialogPort messages_;
    NoticeDialogsPort notices_;
    PendingTicketLines tickets_;
    app::RunSettings settings_;
    std::unique_ptr<control::RunEngine> engine_;
    std::unique_ptr<app::DataModulesSessionStore> store_;
    std::unique_ptr<app::SessionFlow> flow_;
    QTimer tmr_ProfileRun, tmr_IODisplay, tmr_Clock;
    bool startTimers_;
    int temperatureScale_ = 0;
    bool cleanedUp_ = false;
};

} // namespace quorvel::ui
