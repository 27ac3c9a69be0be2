// The console's run machinery behind the main screen: the I/O system, the treatment station over
// it, the Qt timers that drive the station and the dialogs it asks through. The screen's run
// buttons call these actions; tests call the timers' slots directly with a hand-moved clock.
#pragma once

#include "adapters/IoSystemChamber.h"
#include "app/TreatmentStation.h"
#include "common/Clock.h"
#include "common/Settings.h"
#include "io/IO_System.h"
#include "io/Ostrel.h"
#include "people/AccessRights.h"
#include "profiles/SegmentMath.h"
#include "ui/run/NoticeDialogsPort.h"
#include "ui/run/RunActions.h"
#include "ui/shell/MessageDialogPort.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel::ui {

class ConsoleQuestions;
class TF_MainControlForm;
class QtSerialTransport;

class RunConsole : public QObject, public RunActions {
    Q_OBJECT
public:
    struct Site {
        std::string folder;
        store::TDataModules& dm;
        Clock& clock;
        StartupSettings settings;
        // Take up an interrupted run at the start; `restoredLogin` is told the run's user.
        bool restore = false;
        std::function<void(int userId)> restoredLogin;
    };

    // Creates the I/O system for the site's board; null with the reason in `error` when it
    // cannot be created (the caller shows kIOSystemFailedText and ends).
    static std::unique_ptr<io::T_IOSystem> CreateIoSystem(const Site& site, std::string& error);

    // `startTimers` false leaves the timers to the caller (tests call the slots).
    RunConsole(Site site, std::unique_ptr<io::T_IOSystem> io, TF_MainControlForm& form,
               app::SessionQuestions& questions, bool startTimers = true);
    ~RunConsole() override;

    // After a log-in: the user owns the next run, and the station takes the stored alarm limits
    // (the pressure deviation gets its defaults where unset).
    void setCurrentUser(int id);

    // A run interrupted by a power loss was taken up at the start: the run screen shows it in
    // manual mode and the main screen opens without a log-in.
    bool restoredRun() const { return station_->restored(); }
    const app::PowerReturnFlags& powerReturn() const { return station_->powerReturn(); }
    void acknowledgePowerReturn();

    // "COMPUTER SHUTDOWN" of the I/O failure alarm, once the outputs are safe.
    void setShutdownHandler(std::function<void()> handler) { shutdown_ = std::move(handler); }
    // The turn-off input asks for the program to end and the computer to switch off; the
    // handler decides by the screens shown (the run screen's own step is taken here first).
    void setTurnOffHandler(std::function<void()> handler) { turnOff_ = std::move(handler); }

    // --- Actions of the main and run screens.
    void actionOpen() override;
    void actionRun() override;
    void actionHold() override;
    void actionResume() override;
    void actionAbort() override;
    void btn_AutoManualClick() override;
    void btn_IncPresClick() override;
    void btn_DecPresClick() override;
    void btn_IncTimeClick() override;
    void btn_DecTimeClick() override;
    void btn_FlowRateClick() override;
    void btn_PresRateClick() override;
    void tagBtnClick() override;
    void btn_MainMenuClick() override;
    // Called after a run was left through "Main Menu" (a restored run's session ends there).
    void setRunLeftHandler(std::function<void()> handler) { runLeft_ = std::move(handler); }
    void toggleDoorOverride() override;
    // A click on an input lamp toggles the simulated input (simulated board only).
    void toggleSimulatedInput(int index);
    void valueBoxClick(control::ValueBox box);
    // The answer of a run-time notice by the index of its button.
    void answerNotice(control::Notice notice, int button);

    // A run is going on or ending: the run, stop or END Rx lamp is lit.
    bool profileRunning() const;
    // Timers stopped, outputs safe; on a real board the orderly shut-down sequence.
    void FinalCleanup(bool shutdownRequested);
    // Outputs made safe at once (an unrecoverable error).
    void MakeOutputsSafe();

    app::TreatmentStation& station() { return *station_; }
    control::RunEngine& engine() { return station_->engine(); }
    // A command to the station in the logged-in user's name; asks for a confirmation the station
    // wants and shows a refusal it explains. True when the station took it.
    bool send(app::StationCommand command);
    app::SessionFlow& flow() { return station_->flow(); }
    io::T_IOSystem& io() { return *io_; }
    // The remote-monitor link (null when the site has none).
    io::T_Ostrel* link() { return link_.get(); }
    control::TicketSender& tickets() { return station_->tickets(); }
    control::SafetyMonitor& monitor() { return station_->monitor(); }
    control::OrvikLiteAcquisition* acquisition() { return station_->acquisition(); }
    NoticeDialogsPort& notices() { return notices_; }
    const app::RunSettings& runSettings() const { return station_->settings(); }
    // The pressure unit and the board's range, for the profile previews.
    profiles::DisplayScale displayScale() const;
    bool demoBoard() const { return io_->BoardType() == io::kDemoBoard; }

public slots:
    void tmr_ProfileRunTimer();
    void tmr_IODisplayTimer();
    void tmr_ClockTimer();
    void tmr_OxygenDisplayTimer();
    void tmr_PatReqTimer();
    // The display-only chamber's timers, by the acquisition's phase, every second from Open.
    void tmr_OrvikLiteTimer();
    // The Orvik chamber's idle-pressure check from Open.
    void tmr_CheckIdlePressureTimer();

private:
    class FormDisplay;
    void turnOffInputCheck();
    void openLink();
    void closeLink();
    void showRestoredRun();
    // Line 1 of the chart title: profile, run number and, when configured, the patient.
    QString titleLine1() const;
    PressureScale pressureScale() const { return station_->settings().engine.PressureScale; }
    // The run screen's unit labels and chart axis follow the units the engine runs in: a unit
    // applied while no run is open shows at once, one applied during a run once it has ended.
    void showUnits();

    Site site_;
    std::optional<std::pair<PressureScale, int>> shownUnits_;
    std::unique_ptr<io::T_IOSystem> io_;
    control::IoSystemChamber chamber_;
    TF_MainControlForm& form_;
    MessageDialogPort messages_;
    NoticeDialogsPort notices_;
    std::unique_ptr<FormDisplay> display_;
    std::unique_ptr<app::TreatmentStation> station_;
    std::unique_ptr<io::OstrelHost> linkHost_;
    std::unique_ptr<QtSerialTransport> serial_;
    std::unique_ptr<io::T_Ostrel> link_;
    std::function<void()> shutdown_;
    std::function<void()> turnOff_;
    std::function<void()> runLeft_;
    QTimer tmr_ProfileRun, tmr_IODisplay, tmr_Clock, tmr_OxygenDisplay, tmr_PatReq, tmr_OrvikLite,
        tmr_CheckIdlePressure;
    bool startTimers_;
    bool cleanedUp_ = false;
    // The logged-in user the console's commands are sent for.
    std::int64_t user_ = people::kBuiltInUserId;
    ConsoleQuestions* consoleQuestions_ = nullptr;
    QString patientName_;
};

} // namespace quorvel::ui
