// The console's run machinery when the treatment station runs in the control process: the main
// and run screens draw the station's view as it arrives over the control's socket, and the
// operator's actions go to it as commands in the logged-in user's name. Whatever happens to this
// process, the run goes on in the control; a console started again attaches to it as it is.
#pragma once

#include "app/SessionQuestions.h"
#include "app/StationView.h"
#include "app/ViewPlayer.h"
#include "common/Clock.h"
#include "common/Settings.h"
#include "people/AccessRights.h"
#include "profiles/SegmentMath.h"
#include "remote/ControlClient.h"
#include "store/DataModules.h"
#include "ui/run/NoticeDialogsPort.h"
#include "ui/run/RunActions.h"
#include "ui/shell/MessageDialogPort.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quorvel::ui {

class TF_MainControlForm;

class RemoteRunConsole : public QObject, public RunActions {
    Q_OBJECT
public:
    struct Site {
        std::string folder;
        store::TDataModules& dm;
        Clock& clock;
        StartupSettings settings;
        std::filesystem::path socket;
    };

    // Attaches to the control and waits up to `waitMs` for the station's whole view.
    RemoteRunConsole(Site site, TF_MainControlForm& form, app::SessionQuestions& questions,
                     int waitMs = 3000);
    ~RemoteRunConsole() override;

    // The control answered and its view arrived.
    bool attached() const { return client_ && client_->synced(); }
    // Asks the control to lend its board to this console's service procedures (between runs
    // only; a refusal is shown). The control then closes its socket and gives the site up until
    // the console gives the site's lock back.
    bool borrowBoard();
    // After the lent board was given back: serves the events until the control answers again
    // (the log-in sent again), at most `waitMs`.
    bool waitForControl(int waitMs);
    const std::string& problem() const { return problem_; }
    const app::StationView& view() const { return client_->view(); }

    // A session the console found opened when it attached (a run a restore or an earlier console
    // began): its user, whose commands the console sends without a log-in.
    std::optional<std::int64_t> openedSessionUser() const;
    // After a log-in: the control makes the user the station's.
    void setCurrentUser(std::int64_t id);
    // Called after a run was left through "Main Menu" (a session taken over ends there).
    void setRunLeftHandler(std::function<void()> handler) { runLeft_ = std::move(handler); }
    // Called with the run's number and whether its check list was filled once Main Menu has
    // saved a completed run (the wound-care export: its record is made here, not in the control).
    void setCompletedRunHook(std::function<void(int, bool)> hook) {
        completedRun_ = std::move(hook);
    }

    bool profileRunning() const;
    profiles::DisplayScale displayScale() const;
    bool demoBoard() const;

    // Serves the socket now (the event loop does it by itself): the view's changes are drawn.
    void serve(int timeoutMs = 0);
    // The command in the logged-in user's name; asks for a confirmation the station wants and
    // shows a refusal it explains. True when the station took it.
    bool send(app::StationCommand command);

    // RunActions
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
    void toggleDoorOverride() override;

private:
    class FormDisplay;
    bool connectNow();
    void lost();
    // The station's answer to the command, nullopt when none came (the control is gone).
    std::optional<app::CommandResult> request(const app::StationCommand& command);
    void playPending();
    void showSession(const app::SessionView& session);
    void showUnits(const app::SessionView& session);
    void showClock();
    void showPowerReturn(const std::string& notice);

    Site site_;
    TF_MainControlForm& form_;
    app::SessionQuestions& questions_;
    MessageDialogPort messages_;
    NoticeDialogsPort notices_;
    std::unique_ptr<FormDisplay> display_;
    std::unique_ptr<app::ViewPlayer> player_;
    SystemClock realClock_;
    std::unique_ptr<remote::ControlClient> client_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer heartbeat_;
    QTimer reconnect_;
    QTimer clock_;
    std::deque<app::ViewEvent> pending_;
    std::map<std::uint64_t, app::CommandResult> replies_;
    std::optional<app::SessionView> shown_;
    std::function<void()> runLeft_;
    std::function<void(int, bool)> completedRun_;
    QPointer<QDialog> powerReturn_;
    std::string problem_;
    std::int64_t user_ = people::kNoUserId;
    bool loggedIn_ = false;
    bool serving_ = false;
    bool boardLent_ = false;
    // Connections made so far: the one after a lent board is a new one.
    int connections_ = 0;
    int connectionsWhenLent_ = 0;
    bool chartChanged_ = false;
};

} // namespace quorvel::ui
