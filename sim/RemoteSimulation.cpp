#include "sim/RemoteSimulation.h"

#include "common/Secrets.h"
#include "control/NoticeTexts.h"
#include "control/RunText.h"
#include "profiles/ProfileStore.h"
#include "remote/ControlClient.h"
#include "sim/Simulation.h"
#include "sim/SimulationDialogs.h"
#include "store/DataModules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <ostream>
#include <thread>

namespace quorvel::app {

namespace {

using control::LedState;
using control::RunButton;
using control::RunLed;

// How long the simulator waits for the control to answer a command, and to accept it at all.
constexpr std::int64_t kReplyWaitMs = 10000;
constexpr std::int64_t kConnectWaitMs = 10000;
constexpr int kPollMs = 20;

// The simulated board's input lamps, in the order of ToggleSimulatedInput's index.
enum InputLamp : int { kDoor = 0, kEndRxButton = 1, kPatientRequest = 2, kDcSupply = 3 };

// Whether the lamp's input is active (door open, button pressed, supply good) in the view.
bool inputActive(const StationView& v, int lamp) {
    switch (lamp) {
    case kDoor:
        // The door lamp shows "locked": the input reads 1 while the door is open.
        return !v.doorOpen;
    case kEndRxButton:
        return v.endRx;
    case kPatientRequest:
        return v.patientRequest;
    default:
        return v.dcOk;
    }
}

struct Console {
    Clock& clock;
    std::ostream& err;
    std::int64_t user;
    remote::ControlClient client;
    std::map<std::uint64_t, CommandResult> replies;
    // The operator messages the station showed since `errorsSeen` was last cleared.
    int errorsSeen = 0;

    Console(Clock& c, std::ostream& e, std::int64_t u)
        : clock(c), err(e), user(u), client(remote::ClientOptions{}, c) {
        client.setReplyHandler(
            [this](std::uint64_t id, const CommandResult& r) { replies[id] = r; });
        client.setEventHandler([this](const ViewEvent& event) {
            if (const auto* m = std::get_if<view::Message>(&event)) {
                err << m->title << ": " << m->text << '\n';
                if (m->error)
                    ++errorsSeen;
            }
        });
    }

    bool attach(const std::string& socket) {
        std::string error;
        const std::int64_t until = clock.steadyMs() + kConnectWaitMs;
        while (clock.steadyMs() < until) {
            if (client.connect(socket, error)) {
                while (client.connected() && !client.synced() && clock.steadyMs() < until)
                    client.poll(kPollMs);
                if (client.synced())
                    return true;
                error = client.closeReason();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        err << "quorvel-sim: no control answers on " << socket << ": " << error << '\n';
        return false;
    }

    // The station's answer; a refusal when the connection is gone or no answer came.
    CommandResult ask(StationCommand command) {
        const std::uint64_t id = client.send({user, std::move(command)});
        const std::int64_t until = clock.steadyMs() + kReplyWaitMs;
        while (id != 0 && client.connected() && clock.steadyMs() < until) {
            client.poll(kPollMs);
            if (auto it = replies.find(id); it != replies.end()) {
                CommandResult r = it->second;
                replies.erase(it);
                return r;
            }
        }
        return CommandResult::Refused(
            Refusal::NotNow, "",
            client.connected() ? "the control did not answer"
                               : "the connection to the control is lost: " + client.closeReason());
    }
};

std::string refusalText(const CommandResult& r) {
    std::string why;
    switch (r.refusal) {
    case Refusal::NotLoggedIn:
        why = "the user is not the one logged in at the station";
        break;
    case Refusal::NoRight:
        why = "the user lacks the right";
        break;
    case Refusal::NeedsConfirmation:
        why = "it needs a confirmation";
        break;
    default:
        why = "not now";
        break;
    }
    if (!r.text.empty())
        why += " (" + r.title + (r.title.empty() ? "" : ": ") + r.text + ")";
    return why;
}

// Open's answers: the profile and the patient by their numbers in the site's database.
std::optional<command::OpenAnswers> openAnswers(const SimOptions& options, std::ostream& err) {
    try {
        store::TDataModules dm(options.site);
        dm.OpenDatabase(LoadSecrets(options.site).databaseKey);
        store::Database& db = dm.db();
        const auto profile = profiles::FindProfileByName(db, options.profile);
        if (!profile) {
            err << "quorvel-sim: there is no profile \"" << options.profile << "\"\n";
            return std::nullopt;
        }
        auto st = db.prepare("SELECT TraineeNumber FROM Trainees WHERE Identifier = ?");
        st.bind(1, options.patient);
        if (!st.step()) {
            err << "quorvel-sim: there is no patient \"" << options.patient << "\"\n";
            return std::nullopt;
        }
        command::OpenAnswers a;
        a.profile = {static_cast<int>(profile->profileNo), profile->name};
        a.chamber = {people::ChamberEntry{options.patient, static_cast<int>(st.getInt(0))}};
        return a;
    } catch (const std::exception& e) {
        err << "quorvel-sim: the site " << options.site << " does not open: " << e.what() << '\n';
        return std::nullopt;
    }
}

// The plan's length in seconds, from the chart's profile (0 before a profile is loaded).
std::int64_t plannedSeconds(const StationView& v) {
    double days = 0;
    for (const control::ChartXY& p : v.chart.profile)
        days = std::max(days, p.days);
    return std::llround(days * 86400.0);
}

// One treatment: Open, Run, the script, Main Menu.
int treat(Console& c, const SimOptions& options, const command::OpenAnswers& answers) {
    std::ostream& err = c.err;
    if (const CommandResult r = c.ask(command::Open{answers}); !r.accepted()) {
        err << "quorvel-sim: the profile \"" << options.profile
            << "\" could not be opened: " << refusalText(r) << '\n';
        return kSimNotOpened;
    }
    if (const CommandResult r = c.ask(command::Run{}); !r.accepted()) {
        err << "quorvel-sim: the run could not be started: " << refusalText(r) << '\n';
        c.ask(command::MainMenu{});
        return kSimNotOpened;
    }
    const std::vector<ScriptedAction>& actions = options.actions;
    size_t next = 0;
    // Buttons pressed for a second: (run second of the release, lamp).
    std::vector<std::pair<std::int64_t, int>> releases;
    // The run second each notice was first seen at.
    std::map<control::Notice, std::int64_t> shownAt;
    std::int64_t now = 0;
    std::int64_t planned = 0;
    std::int64_t nextMainMenuMs = 0;
    // The inputs as this operator last set them: the view shows a toggle only with the next
    // display tick, and a press must be released even before its lamp has lit.
    std::array<std::optional<bool>, 4> set{};
    auto setInput = [&](int lamp, bool active) {
        const bool current = set[lamp].value_or(inputActive(c.client.view(), lamp));
        if (current == active)
            return true;
        if (!c.ask(command::ToggleSimulatedInput{lamp}).accepted())
            return false;
        set[lamp] = active;
        return true;
    };
    auto press = [&](int lamp) {
        if (!setInput(lamp, true))
            return false;
        releases.emplace_back(now + 1, lamp);
        return true;
    };
    auto perform = [&](const ScriptedAction& a) -> bool {
        switch (a.action) {
        case SimAction::DoorOpen:
            return setInput(kDoor, true);
        case SimAction::DoorClose:
            return setInput(kDoor, false);
        case SimAction::PatientRequest:
            return press(kPatientRequest);
        case SimAction::EndRxButton:
            return press(kEndRxButton);
        case SimAction::DcFail:
            return setInput(kDcSupply, false);
        case SimAction::DcOk:
            return setInput(kDcSupply, true);
        case SimAction::Ack: {
            const auto d = DialogByName(a.value);
            if (!d || !c.client.view().notice(d->first))
                return false;
            err << "quorvel-sim: answered " << a.value << '\n';
            return c.ask(command::AnswerNotice{d->first, d->second}).accepted();
        }
        default:
            if (const std::optional<StationCommand> command = CommandFor(a))
                return c.ask(*command).accepted();
            return false; // the simulator's own board only (refused when the script was read)
        }
    };
    for (;;) {
        if (!c.client.poll(kPollMs)) {
            err << "quorvel-sim: the connection to the control is lost (" << c.client.closeReason()
                << "); the run goes on in the control\n";
            return kSimDidNotComplete;
        }
        const StationView& v = c.client.view();
        now = control::SecondsFromTimeText(v.elapsedClock).value_or(now);
        planned = std::max(planned, plannedSeconds(v));
        // Once the run has completed (its lamp lit, the run lamp out) Main Menu saves it.
        if (v.leds[static_cast<int>(RunLed::Complete)] != LedState::Off &&
            v.leds[static_cast<int>(RunLed::Run)] == LedState::Off &&
            c.clock.steadyMs() >= nextMainMenuMs) {
            nextMainMenuMs = c.clock.steadyMs() + 500;
            c.errorsSeen = 0;
            const CommandResult left = c.ask(command::MainMenu{});
            if (left.accepted()) {
                if (c.errorsSeen > 0) {
                    err << "quorvel-sim: the run's records were not saved\n";
                    return kSimNotSaved;
                }
                err << "quorvel-sim: run completed at " << control::TimeText(now)
                    << " through the control\n";
                break;
            }
        }
        for (auto it = releases.begin(); it != releases.end();) {
            if (it->first <= now) {
                setInput(it->second, false);
                it = releases.erase(it);
            } else {
                ++it;
            }
        }
        // The operator acts once the run clock shows the action's second.
        while (next < actions.size() && actions[next].atSeconds <= now) {
            const ScriptedAction& a = actions[next++];
            if (!perform(a)) {
                err << "quorvel-sim: \"" << a.spelled << "\" at " << a.atSeconds
                    << " s is not allowed at this moment of the run (run time " << v.elapsedClock
                    << ", " << v.segmentCaption << "); the run goes on in the control\n";
                return kSimActionRefused;
            }
        }
        if (options.autoAckSeconds >= 0) {
            std::vector<control::Notice> due;
            for (const NoticeView& n : c.client.view().notices) {
                const auto [it, added] = shownAt.emplace(n.notice, now);
                if (added) {
                    std::string body;
                    for (const std::string& line : control::noticeLines(n.notice, n.text))
                        if (!line.empty())
                            body += (body.empty() ? "" : " / ") + line;
                    err << "dialog " << control::TimeText(now) << " \""
                        << control::noticeText(n.notice).caption << "\": " << body << '\n';
                }
                if (now - it->second >= options.autoAckSeconds)
                    due.push_back(n.notice);
            }
            std::erase_if(shownAt,
                          [&c](const auto& s) { return !c.client.view().notice(s.first); });
            for (control::Notice n : due) {
                // Closing the door and carrying on is what an attentive operator does.
                const auto answer = n == control::Notice::DoorOpenPressurized
                                        ? control::NoticeAnswer::Continue
                                        : control::NoticeAnswer::Ok;
                c.ask(command::AnswerNotice{n, answer});
                shownAt.erase(n);
            }
        }
        if (planned > 0 && now > planned * 3 + 3600) {
            err << "quorvel-sim: the run did not complete within " << planned * 3 + 3600
                << " s; it goes on in the control\n";
            return kSimDidNotComplete;
        }
    }
    if (next < actions.size()) {
        err << "quorvel-sim: \"" << actions[next].spelled << "\" at " << actions[next].atSeconds
            << " s comes after the end of the run\n";
        return kSimActionRefused;
    }
    return kSimCompleted;
}

} // namespace

int RunRemoteSimulation(const SimOptions& options, Clock& clock, std::ostream& err) {
    // Attached first: a control that answers has opened the site (and finished its upkeep).
    Console console(clock, err, options.user);
    if (!console.attach(options.control))
        return kSimNotOpened;
    err << "quorvel-sim: attached to the control of station " << console.client.stationSerial()
        << '\n';
    // The control takes commands only from the user a console logged in.
    if (const CommandResult r = console.ask(command::LogIn{}); !r.accepted()) {
        err << "quorvel-sim: user " << options.user
            << " could not log in at the control: " << refusalText(r) << '\n';
        return kSimNotOpened;
    }
    const std::optional<command::OpenAnswers> answers = openAnswers(options, err);
    if (!answers)
        return kSimNotOpened;
    int code = kSimCompleted;
    int completed = 0;
    for (int i = 0; i < options.runs && code == kSimCompleted; ++i) {
        code = treat(console, options, *answers);
        if (code == kSimCompleted)
            ++completed;
    }
    if (options.runs > 1)
        err << "quorvel-sim: " << completed << " of " << options.runs << " treatments completed\n";
    console.client.close("the simulation is over");
    return code;
}

} // namespace quorvel::app
