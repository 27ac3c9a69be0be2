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

void StreamMessages::ShowError(const std::string& title, const std::string& text) {
    ++errors_;
    err_ << title << ": " << text << '\n';
}

void StreamMessages::ShowInfo(const std::string& title, const std::string& text) {
    err_ << title << ": " << text << '\n';
}

namespace {

constexpr const char* kAutoAfterRestore = "auto (after the restore)";

// An answer to a notice: through the station's command when there is one, as the console sends it.
bool answerNotice(SimulationParts& p, control::Notice n, control::NoticeAnswer a) {
    if (p.dialogs)
        p.dialogs->answered(n, a);
    if (p.station)
        return p.station->execute({p.station->currentUserId(), command::AnswerNotice{n, a}})
            .accepted();
    if (!p.monitor)
        return false;
    p.monitor->Answer(n, a);
    return true;
}

// A scripted operator action: a station command when there is a station.
bool performAction(SimulationParts& p, const ScriptedAction& a) {
    if (p.station)
        if (const std::optional<StationCommand> c = CommandFor(a))
            return p.station->execute({p.station->currentUserId(), *c}).accepted();
    return PerformAction(p.engine, a);
}

// The actions that need the board, the monitors or the dialogs. nullopt: not one of them.
std::optional<bool>
performInputAction(SimulationParts& p, const ScriptedAction& a,
                   std::vector<std::pair<std::int64_t, std::string>>& releases) {
    using control::Notice;
    SimulationBoard* b = p.board;
    const std::int64_t now = p.engine.state().ElapsedMs;
    auto press = [&](const char* signal) {
        // Pressed now, released a second later.
        if (!b || !b->setInput(signal, false))
            return false;
        releases.emplace_back(now + 1000, signal);
        return true;
    };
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
        return b && b->setPressure(a.value == "follow" ? std::nan("") : number());
    case SimAction::EndAcquisition:
        if (p.station)
            return std::nullopt; // a station command
        if (!p.acquisition || p.acquisition->phase() != control::AcquisitionPhase::Acquiring)
            return false;
        p.acquisition->EndAcquisition();
        return true;
    case SimAction::Ack: {
        const auto d = DialogByName(a.value);
        if (!d || !p.monitor || !p.dialogs || !p.dialogs->isVisible(d->first))
            return false;
        return answerNotice(p, d->first, d->second);
    }
    default:
        return std::nullopt;
    }
}

// The operator's answer to "Check Pressure" after a restore: the chamber is brought into the
// current segment's range by hand (a transducer that reads a little high puts a chamber held at
// the start of a decompression just above it), then automatic control is asked for again.
bool bringIntoRangeAndTakeBack(SimulationParts& p) {
    control::RunEngine& e = p.engine;
    if (!p.board)
        return false;
    const control::RunPointList& pts = e.points();
    const int k = e.state().CurrentPoint;
    int j = k;
    while (j > 1 && !pts.at(j).IsProfilePoint)
        --j;
    const double lo = std::min(pts.at(j).Pressure, pts.endPressure(k));
    const double hi = std::max(pts.at(j).Pressure, pts.endPressure(k));
    const double inside = 0.05 * (hi - lo);
    const double target = std::clamp(e.state().ChamberPressure, lo + inside, hi - inside);
    p.board->holdPressure(ConvertPressure(e.settings().PressureScale, kPsi, target));
    if (p.dialogs && p.dialogs->isVisible(control::Notice::CheckPressure))
        answerNotice(p, control::Notice::CheckPressure, control::NoticeAnswer::Ok);
    p.err << "quorvel-sim: the operator brings the chamber into the segment's range by hand\n";
    if (p.station)
        return p.station->execute({p.station->currentUserId(), command::Automatic{}}).accepted();
    return e.ToAutomatic();
}

} // namespace

int RunSimulation(SimulationParts& p, const SimOptions& options, SimulationStats* stats) {
    control::RunEngine& engine = p.engine;
    SimulationStats local;
    SimulationStats& st = stats ? *stats : local;
    std::vector<ScriptedAction> actions = options.actions;
    size_t next = 0;
    const bool displayOnly = p.acquisition != nullptr;
    if (p.restored) {
        // Actions due before the operator takes the run back (the outage, the manual period
        // after it) cannot have been done.
        const std::int64_t now = engine.state().ElapsedMs / 1000;
        const std::int64_t back = now + std::max<std::int64_t>(options.autoAfterSeconds, 0);
        while (next < actions.size() && actions[next].atSeconds <= back)
            ++next;
        if (options.autoAfterSeconds >= 0) {
            ScriptedAction a;
            a.atSeconds = now + options.autoAfterSeconds;
            a.action = SimAction::Auto;
            a.spelled = kAutoAfterRestore;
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
                actions.insert(at + 1, r);
            }
        }
    } else {
        const OpenResult opened = p.station ? p.station->open() : p.flow.actionOpen();
        if (opened != OpenResult::Opened) {
            p.err << "quorvel-sim: the profile \"" << options.profile << "\" could not be opened\n";
            return kSimNotOpened;
        }
        if (p.monitor && !p.station)
            p.monitor->setTreatmentOptions(p.flow.treatmentOptions().primaryGasOxygen,
                                           p.flow.treatmentOptions().maskMethod);
        if (displayOnly) {
            // The operator pressurizes the chamber by hand along the first segment until the
            // acquisition starts.
            const control::RunPointList& pts = engine.points();
            const PressureScale scale = engine.settings().PressureScale;
            std::int64_t hand = 0;
            while (p.acquisition->phase() == control::AcquisitionPhase::Waiting) {
                if (hand > pts.duration(1) + 600) {
                    p.err << "quorvel-sim: the acquisition did not start\n";
                    if (p.station)
                        p.station->mainMenu();
                    else
                        p.flow.btn_MainMenuClick();
                    return kSimNotOpened;
                }
                const double sp = pts.duration(1) > 0
                                      ? pts.startPressure(1) +
                                            (pts.endPressure(1) - pts.startPressure(1)) *
                                                static_cast<double>(
                                                    std::min<std::int64_t>(hand, pts.duration(1))) /
                                                pts.duration(1)
                                      : pts.endPressure(1);
                if (p.handIo)
                    p.handIo->publishSetpointPsi(ConvertPressure(scale, kPsi, sp));
                if (p.manualClock)
                    p.manualClock->advanceMs(1000);
                if (p.advanceIo)
                    p.advanceIo(1000);
                ++hand;
                if (p.station)
                    p.station->acquisitionTick();
                else
                    p.acquisition->tmr_StartOrvikLiteProfileTimer();
            }
        } else if (!(p.station ? p.station->run() : p.flow.actionRun())) {
            p.err << "quorvel-sim: the run could not be started\n";
            if (p.station)
                p.station->mainMenu();
            else
                p.flow.btn_MainMenuClick();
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
    std::int64_t due = p.clock.nowMs();
    std::int64_t second = 0;
    while (engine.isRunning() && !engine.state().RunComplete &&
           !(displayOnly && p.acquisition->phase() == control::AcquisitionPhase::Ended)) {
        due += 1000;
        ++second;
        if (p.manualClock) {
            for (int half = 0; half < 2; ++half) {
                p.manualClock->advanceMs(500);
                if (p.advanceIo)
                    p.advanceIo(500);
                if (p.station)
                    p.station->displayTick();
            }
        } else {
            const std::int64_t wait = due - p.clock.nowMs();
            if (wait > 0)
                p.clock.sleepMs(wait);
            if (p.advanceIo)
                p.advanceIo(1000);
            if (p.station) {
                p.station->displayTick();
                p.station->displayTick();
            }
        }
        if (p.station) {
            if (displayOnly)
                p.station->acquisitionTick();
            else
                p.station->profileTick();
            p.station->patientRequestTick();
            if (second % 5 == 0)
                p.station->oxygenTick();
        } else {
            if (displayOnly) {
                p.acquisition->tmr_OrvikLiteProfileTimer();
                p.acquisition->tmr_FinishOrvikLiteProfileTimer();
            } else {
                engine.RunTick();
            }
            if (p.monitor) {
                // The display tick's checks.
                p.monitor->EndRxInputCheck();
                p.monitor->tmr_OxygenDisplayTimer();
            }
        }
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
                engine.IdleOutputs();
                engine.stopRunning();
                return kSimActionRefused;
            }
        }
        if (p.shutDown && *p.shutDown) {
            p.err << "quorvel-sim: the computer was shut down with the outputs made safe\n";
            engine.stopRunning();
            return kSimShutDown;
        }
        if (p.monitor && p.dialogs && options.autoAckSeconds >= 0) {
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
        if (!rs.ManualMode && rs.Request == control::ControlRequest::Running &&
            !rs.ProfileFinished) {
            const double setpointPsi =
                ConvertPressure(engine.settings().PressureScale, kPsi, rs.Setpoint);
            const double deviation = std::fabs(setpointPsi - rs.ChamberPressurePsi);
            const bool surfacing = rs.Kind == control::SegmentKind::Decompression &&
                                   rs.ChamberPressurePsi < 3 &&
                                   rs.ChamberPressurePsi >= setpointPsi;
            double& worst = rs.Kind == control::SegmentKind::Hold ? st.maxHoldDeviationPsi
                            : surfacing                           ? st.maxSurfacingLagPsi
                                                                  : st.maxOtherDeviationPsi;
            worst = std::max(worst, deviation);
            if (rs.Kind == control::SegmentKind::Hold && st.treatmentPressureAtMs < 0)
                st.treatmentPressureAtMs = rs.ElapsedMs;
            if (rs.Kind != control::SegmentKind::Hold) {
                if (rs.SegmentNumber != rampSegment)
                    ramp.clear();
                rampSegment = rs.SegmentNumber;
                ramp.push_back({rs.ElapsedMs, rs.ChamberPressurePsi, setpointPsi});
                while (ramp.size() > 1 && ramp.back().ms - ramp[1].ms >= 60000)
                    ramp.pop_front();
                const RampSample& a = ramp.front();
                const RampSample& b = ramp.back();
                if (b.ms - a.ms >= 60000) {
                    const double minutes = static_cast<double>(b.ms - a.ms) / 60000.0;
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
            if (!std::isnan(lastComp)) {
                st.compValveTravel += std::fabs(comp - lastComp);
                st.ventValveTravel += std::fabs(vent - lastVent);
            }
            lastComp = comp;
            lastVent = vent;
        }
        if (engine.state().ElapsedMs / 1000 > limitSeconds) {
            p.err << "quorvel-sim: the run did not complete within " << limitSeconds << " s\n";
            engine.IdleOutputs();
            engine.stopRunning();
            return kSimDidNotComplete;
        }
    }
    if (displayOnly) {
        for (int i = 0; i < 5; ++i) {
            if (p.manualClock)
                p.manualClock->advanceMs(1000);
            p.acquisition->tmr_VLiteOnlyDisplayTimer();
        }
        p.acquisition->Complete();
    }
    st.completedAtMs = engine.state().ElapsedMs;
    if (p.beforeMainMenu)
        p.beforeMainMenu();
    const MainMenuResult saved = p.station ? p.station->mainMenu() : p.flow.btn_MainMenuClick();
    if (saved != MainMenuResult::Saved) {
        p.err << "quorvel-sim: the run's records were not saved\n";
        return kSimNotSaved;
    }
    if (next < actions.size()) {
        p.err << "quorvel-sim: \"" << actions[next].spelled << "\" at " << actions[next].atSeconds
              << " s comes after the end of the run\n";
        return kSimActionRefused;
    }
    return kSimCompleted;
}

} // namespace quorvel::app
