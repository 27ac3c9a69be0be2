/*
 * Drives one simulated treatment against a station in this process and reports how it ended as a
 * SimExit code. RunSimulation either opens and starts a run, or picks up a restored one, then
 * loops once per simulated second. Each pass advances the clock and I/O, ticks the station,
 * releases pressed buttons, performs the script's due actions and answers notices that have been
 * open long enough. It also collects deviation, ramp-rate and valve-travel figures into
 * SimulationStats. It ends with Main Menu, whose error messages decide whether the records count
 * as saved.
 */
#include "sim/Simulation.h"

#include "app/TreatmentStation.h"
#include "common/Units.h"
#include "control/RunText.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <ostream>

namespace quorvel::app {

void StreamTicketQueue::queueLine(const std::string& line) {
    out_ << line << '\n';
}

// Only errors are counted; ShowInfo writes the same "title: text" line without counting it.
void StreamMessages::ShowError(const std::string& title, const std::string& text) {
    ++errors_;
    err_ << title << ": " << text << '\n';
}

void StreamMessages::ShowInfo(const std::string& title, const std::string& text) {
    err_ << title << ": " << text << '\n';
}

namespace {

// The loop recognises the Auto action inserted after a restore by this exact spelling. Only that
// Auto gets bringIntoRangeAndTakeBack as a second try when it is refused.
constexpr const char* kAutoAfterRestore = "auto (after the restore)";

// A command in the name of the user logged in at the station, as the console sends it.
bool send(SimulationParts& p, StationCommand c) {
    return p.station.execute({p.station.currentUserId(), std::move(c)}).accepted();
}

// "Main Menu" after a completed run: its records are saved unless the station reports an error
// while it leaves the run.
bool leaveCompletedRun(SimulationParts& p) {
    bool error = false;
    // The watcher sees only the messages raised while Main Menu executes, because it is removed
    // right after the command.
    const int watcher = p.station.watchView([&error](const ViewEvent& e) {
        if (const auto* m = std::get_if<view::Message>(&e); m && m->error)
            error = true;
    });
    // An accepted Main Menu still counts as failing when the flow stays opened.
    const bool left = send(p, command::MainMenu{}) && !p.station.flow().opened();
    p.station.unwatchView(watcher);
    return left && !error;
}

// An answer to a notice.
bool answerNotice(SimulationParts& p, control::Notice n, control::NoticeAnswer a) {
    // The dialog recorder hears of the answer before the command is sent, whether or not the
    // station then accepts it.
    if (p.dialogs)
        p.dialogs->answered(n, a);
    return send(p, command::AnswerNotice{n, a});
}

// A scripted operator action that is a station command.
bool performAction(SimulationParts& p, const ScriptedAction& a) {
    // Actions for which CommandFor yields nothing count as refused.
    const std::optional<StationCommand> c = CommandFor(a);
    return c && send(p, *c);
}

// The actions that need the board, the monitors or the dialogs. nullopt: not one of them.
std::optional<bool>
performInputAction(SimulationParts& p, const ScriptedAction& a,
                   std::vector<std::pair<std::int64_t, std::string>>& releases) {
    using control::Notice;
    SimulationBoard* b = p.board;
    const std::int64_t now = p.station.engine().state().ElapsedMs;
    // A press drives the signal false. The main loop sets it true again once the run clock passes
    // now + 1000 ms. Without a board it fails and nothing is queued.
    auto press = [&](const char* signal) {
        // Pressed now, released a second later.
        if (!b || !b->setInput(signal, false))
            return false;
        releases.emplace_back(now + 1000, signal);
        return true;
    };
    // A value that does not parse becomes 0.
    auto number = [&]() { return control::ParseDecimal(a.value).value_or(0); };
    switch (a.action) {
    case SimAction::DoorOpen:
        return b && b->setInput("DI_DoorLocked", true);
    case SimAction::DoorClose:
        return b && b->setInput("DI_DoorLocked", false);
    case SimAction::PatientRequest:
        return press("DI_PatReq");
    case SimAction::EndRxButton:
        return press("DI_EndTreatment");
    case SimAction::DcFail:
        return b && b->setInput("DI_DCOK", false);
    case SimAction::DcOk:
        return b && b->setInput("DI_DCOK", true);
    case SimAction::IoFail:
        return b && b->failIo();
    case SimAction::Oxygen:
        return b && b->setOxygen(number());
    case SimAction::Temperature:
        return b && b->setTemperature(number());
    case SimAction::Pressure:
        // "follow" hands NaN to setPressure; any other value is parsed as a number.
        return b && b->setPressure(a.value == "follow" ? std::nan("") : number());
    case SimAction::Ack: {
        // A notice the station shows.
        const auto d = DialogByName(a.value);
        // Fails when the dialog name is unknown or when that notice is not currently shown.
        if (!d || !p.station.view().notice(d->first))
            return false;
        return answerNotice(p, d->first, d->second);
    }
    default:
        // nullopt lets the caller fall through to performAction for station commands.
        return std::nullopt;
    }
}

// The operator's answer to "Check Pressure" after a restore: the chamber is brought into the
// current segment's range by hand (a transducer that reads a little high puts a chamber held at
// the start of a decompression just above it), then automatic control is asked for again.
bool bringIntoRangeAndTakeBack(SimulationParts& p) {
    const control::RunEngine& e = p.station.engine();
    if (!p.board)
        return false;
    const control::RunPointList& pts = e.points();
    const int k = e.state().CurrentPoint;
    // Walks back to the nearest profile point, stopping at point 1. The range lies between that
    // point's pressure and the current point's end pressure.
    int j = k;
    while (j > 1 && !pts.at(j).IsProfilePoint)
        --j;
    const double lo = std::min(pts.at(j).Pressure, pts.endPressure(k));
    const double hi = std::max(pts.at(j).Pressure, pts.endPressure(k));
    const double inside = 0.05 * (hi - lo);
    // For example, pressures 30 and 20 give lo 20, hi 30 and inside 0.5. A chamber reading 31 is
    // then held at 29.5, and one reading 25 stays at 25.
    const double target = std::clamp(e.state().ChamberPressure, lo + inside, hi - inside);
    p.board->holdPressure(ConvertPressure(e.settings().PressureScale, kPsi, target));
    if (p.station.view().notice(control::Notice::CheckPressure))
        answerNotice(p, control::Notice::CheckPressure, control::NoticeAnswer::Ok);
    p.err << "quorvel-sim: the operator brings the chamber into the segment's range by hand\n";
    // The result is only whether the station accepts Automatic; the Check Pressure answer is not
    // checked.
    return send(p, command::Automatic{});
}

} // namespace

int RunSimulation(SimulationParts& p, const SimOptions& options, SimulationStats* stats) {
    TreatmentStation& station = p.station;
    control::RunEngine& engine = station.engine();
    // The display-only chamber's acquisition, and where the hand-operated pressure is published.
    control::OrvikLiteAcquisition* acquisition =
        station.displayOnly() ? station.acquisition() : nullptr;
    control::ChamberIo* handIo = p.board ? &p.board->io() : nullptr;
    SimulationStats local;
    // With no stats requested, the figures go into a local that is discarded.
    SimulationStats& st = stats ? *stats : local;
    // Copied because a restore inserts actions into the list.
    std::vector<ScriptedAction> actions = options.actions;
    size_t next = 0;
    const bool displayOnly = acquisition != nullptr;
    if (p.restored) {
        // Actions due before the operator takes the run back (the outage, the manual period
        // after it) cannot have been done.
        const std::int64_t now = engine.state().ElapsedMs / 1000;
        // For example, ElapsedMs 7 200 000 and autoAfterSeconds 120 give now 7200 and back 7320.
        // Every action up to 7320 s is skipped, and Auto is placed at 7320. A negative
        // autoAfterSeconds skips only up to now and inserts nothing.
        const std::int64_t back = now + std::max<std::int64_t>(options.autoAfterSeconds, 0);
        while (next < actions.size() && actions[next].atSeconds <= back)
            ++next;
        if (options.autoAfterSeconds >= 0) {
            ScriptedAction a;
            a.atSeconds = now + options.autoAfterSeconds;
            a.action = SimAction::Auto;
            a.spelled = kAutoAfterRestore;
            // upper_bound keeps the list sorted by atSeconds, so the loop's "due" scan still
            // works.
            auto at = std::upper_bound(
                actions.begin() + static_cast<std::ptrdiff_t>(next), actions.end(), a.atSeconds,
                [](std::int64_t t, const ScriptedAction& b) { return t < b.atSeconds; });
            at = actions.insert(at, a);
            // A run stopped when the power failed comes back stopped: once it is under automatic
            // control again the operator resumes it.
            if (engine.state().Request == control::ControlRequest::Stopped) {
                ScriptedAction r;
                r.atSeconds = a.atSeconds + 1;
                r.action = SimAction::Resume;
                r.spelled = "resume (after the restore)";
                // Resume goes directly after the inserted Auto, one second later.
                actions.insert(at + 1, r);
            }
        }
    } else {
        // Open asks the station's questions (the simulated operator's answers).
        if (!send(p, command::Open{}) || !station.flow().opened()) {
            p.err << "quorvel-sim: the profile \"" << options.profile << "\" could not be opened\n";
            return kSimNotOpened;
        }
        if (displayOnly) {
            // The operator pressurizes the chamber by hand along the first segment until the
            // acquisition starts.
            const control::RunPointList& pts = engine.points();
            const PressureScale scale = engine.settings().PressureScale;
            std::int64_t hand = 0;
            // One pass is one second of hand pressurising along segment 1, a straight line from
            // its start to its end pressure. With 0 to 20 over 300 s, second 150 gives 10; after
            // 300 s it stays at 20.
            while (acquisition->phase() == control::AcquisitionPhase::Waiting) {
                // The waiting ends with Main Menu after the segment's duration plus 600 seconds.
                if (hand > pts.duration(1) + 600) {
                    p.err << "quorvel-sim: the acquisition did not start\n";
                    send(p, command::MainMenu{});
                    return kSimNotOpened;
                }
                const double sp = pts.duration(1) > 0
                                      ? pts.startPressure(1) +
                                            (pts.endPressure(1) - pts.startPressure(1)) *
                                                static_cast<double>(
                                                    std::min<std::int64_t>(hand, pts.duration(1))) /
                                                pts.duration(1)
                                      : pts.endPressure(1);
                if (handIo)
                    handIo->publishSetpointPsi(ConvertPressure(scale, kPsi, sp));
                if (p.manualClock)
                    p.manualClock->advanceMs(1000);
                if (p.advanceIo)
                    p.advanceIo(1000);
                ++hand;
                station.acquisitionTick();
            }
        } else if (!send(p, command::Run{}) || !engine.isRunning()) {
            p.err << "quorvel-sim: the run could not be started\n";
            send(p, command::MainMenu{});
            return kSimNotOpened;
        }
    }
    const std::int64_t planned = engine.points().totalSeconds();
    // A run that has not completed after three times its plan and an hour is not going to.
    const std::int64_t limitSeconds = planned * 3 + 3600;
    std::vector<std::pair<std::int64_t, std::string>> releases;
    // The present ramp's last minute: (run ms, chamber psi, setpoint psi).
    struct RampSample {
        std::int64_t ms;
        double chamber, setpoint;
    };
    std::deque<RampSample> ramp;
    int rampSegment = -1;
    double lastComp = NAN, lastVent = NAN;
    // With the real clock, due paces each pass at one second of wall time. With a manual clock,
    // time advances in two 500 ms halves. Either way displayTick runs twice per pass.
    std::int64_t due = p.clock.nowMs();
    std::int64_t second = 0;
    while (engine.isRunning() && !engine.state().RunComplete &&
           !(displayOnly && acquisition->phase() == control::AcquisitionPhase::Ended)) {
        due += 1000;
        ++second;
        if (p.manualClock) {
            for (int half = 0; half < 2; ++half) {
                p.manualClock->advanceMs(500);
                if (p.advanceIo)
                    p.advanceIo(500);
                station.displayTick();
            }
        } else {
            const std::int64_t wait = due - p.clock.nowMs();
            if (wait > 0)
                p.clock.sleepMs(wait);
            if (p.advanceIo)
                p.advanceIo(1000);
            station.displayTick();
            station.displayTick();
        }
        if (displayOnly)
            station.acquisitionTick();
        else
            station.profileTick();
        station.patientRequestTick();
        // Every fifth pass of this loop, counted by second rather than by the run clock.
        if (second % 5 == 0)
            station.oxygenTick();
        // Releases are only queued when a board exists, so p.board is set here.
        for (auto it = releases.begin(); it != releases.end();) {
            if (it->first <= engine.state().ElapsedMs) {
                p.board->setInput(it->second, true);
                it = releases.erase(it);
            } else {
                ++it;
            }
        }
        // The operator acts between ticks, once the run clock shows the action's second.
        const std::int64_t now = engine.state().ElapsedMs / 1000;
        if (options.crashAtSeconds >= 0 && now >= options.crashAtSeconds && p.powerLoss)
            p.powerLoss();
        while (next < actions.size() && actions[next].atSeconds <= now) {
            const ScriptedAction& a = actions[next++];
            const std::optional<bool> input = performInputAction(p, a, releases);
            bool done = input ? *input : performAction(p, a);
            if (!done && a.action == SimAction::Auto && a.spelled == kAutoAfterRestore)
                done = bringIntoRangeAndTakeBack(p);
            if (!done) {
                p.err << "quorvel-sim: \"" << a.spelled << "\" at " << a.atSeconds
                      << " s is not allowed at this moment of the run\n";
                // A refused action leaves the outputs idled and the engine stopped before
                // returning.
                engine.IdleOutputs();
                engine.stopRunning();
                return kSimActionRefused;
            }
        }
        // Checked after the actions, so a shutdown they cause ends the run in this same pass.
        if (p.shutDown && *p.shutDown) {
            p.err << "quorvel-sim: the computer was shut down with the outputs made safe\n";
            engine.stopRunning();
            return kSimShutDown;
        }
        if (p.dialogs && options.autoAckSeconds >= 0) {
            // Every notice the recorder returns is answered Ok, except DoorOpenPressurized, which
            // gets Continue.
            for (control::Notice n : p.dialogs->openFor(options.autoAckSeconds * 1000LL)) {
                // Closing the door and carrying on is what an attentive operator does.
                const auto answer = control::NoticeAnswer::Ok;
                const auto given = n == control::Notice::DoorOpenPressurized
                                       ? control::NoticeAnswer::Continue
                                       : answer;
                answerNotice(p, n, given);
            }
        }
        if (p.afterTick)
            p.afterTick();
        const control::RunState& rs = engine.state();
        // Figures are collected only under automatic control with the run going and the profile
        // unfinished; the ramp window is reset otherwise.
        if (!rs.ManualMode && rs.Request == control::ControlRequest::Running &&
            !rs.ProfileFinished) {
            const double setpointPsi =
                ConvertPressure(engine.settings().PressureScale, kPsi, rs.Setpoint);
            const double deviation = std::fabs(setpointPsi - rs.ChamberPressurePsi);
            // Near the surface in a decompression, a chamber that cannot fall as fast as the
            // setpoint is counted as surfacing lag, apart from the other deviations.
            const bool surfacing = rs.Kind == control::SegmentKind::Decompression &&
                                   rs.ChamberPressurePsi < 3 &&
                                   rs.ChamberPressurePsi >= setpointPsi;
            double& worst = rs.Kind == control::SegmentKind::Hold ? st.maxHoldDeviationPsi
                            : surfacing                           ? st.maxSurfacingLagPsi
                                                                  : st.maxOtherDeviationPsi;
            worst = std::max(worst, deviation);
            // Records the run time of the first sample taken in a hold segment.
            if (rs.Kind == control::SegmentKind::Hold && st.treatmentPressureAtMs < 0)
                st.treatmentPressureAtMs = rs.ElapsedMs;
            if (rs.Kind != control::SegmentKind::Hold) {
                if (rs.SegmentNumber != rampSegment)
                    ramp.clear();
                rampSegment = rs.SegmentNumber;
                ramp.push_back({rs.ElapsedMs, rs.ChamberPressurePsi, setpointPsi});
                // The window is trimmed while its second sample is still 60 s behind the newest,
                // so it always spans at least a minute once that much time has gone by.
                while (ramp.size() > 1 && ramp.back().ms - ramp[1].ms >= 60000)
                    ramp.pop_front();
                const RampSample& a = ramp.front();
                const RampSample& b = ramp.back();
                if (b.ms - a.ms >= 60000) {
                    const double minutes = static_cast<double>(b.ms - a.ms) / 60000.0;
                    // For example, a chamber rise of 9.5 psi against a setpoint rise of 10 psi
                    // over 62 s gives 0.5 / 1.033, about 0.48 psi/min.
                    const double error =
                        std::fabs((b.chamber - a.chamber) - (b.setpoint - a.setpoint)) / minutes;
                    st.maxRampRateErrorPsiPerMin = std::max(st.maxRampRateErrorPsiPerMin, error);
                }
            } else {
                ramp.clear();
                rampSegment = -1;
            }
        } else {
            ramp.clear();
            rampSegment = -1;
        }
        if (p.board) {
            const double comp = p.board->io().compValveOutput();
            const double vent = p.board->io().ventValveOutput();
            // Travel is the sum of absolute output changes; the first reading only seeds lastComp
            // and lastVent.
            if (!std::isnan(lastComp)) {
                st.compValveTravel += std::fabs(comp - lastComp);
                st.ventValveTravel += std::fabs(vent - lastVent);
            }
            lastComp = comp;
            lastVent = vent;
        }
        // The limit is measured on the run clock, not on passes of the loop.
        if (engine.state().ElapsedMs / 1000 > limitSeconds) {
            p.err << "quorvel-sim: the run did not complete within " << limitSeconds << " s\n";
            engine.IdleOutputs();
            engine.stopRunning();
            return kSimDidNotComplete;
        }
    }
    if (displayOnly) {
        // A display-only run gets five more seconds of its display timer before the acquisition is
        // completed.
        for (int i = 0; i < 5; ++i) {
            if (p.manualClock)
                p.manualClock->advanceMs(1000);
            acquisition->tmr_VLiteOnlyDisplayTimer();
        }
        acquisition->Complete();
    }
    st.completedAtMs = engine.state().ElapsedMs;
    // completedAtMs is recorded before this hook, so the hook may change the station without
    // affecting it.
    if (p.beforeMainMenu)
        p.beforeMainMenu();
    if (!leaveCompletedRun(p)) {
        p.err << "quorvel-sim: the run's records were not saved\n";
        return kSimNotSaved;
    }
    // Actions still unperformed make the result a refusal, even though the records were saved.
    if (next < actions.size()) {
        p.err << "quorvel-sim: \"" << actions[next].spelled << "\" at " << actions[next].atSeconds
              << " s comes after the end of the run\n";
        return kSimActionRefused;
    }
    return kSimCompleted;
}

} // namespace quorvel::app
