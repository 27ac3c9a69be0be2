/*
 * Drives one scripted run of the simulator through the session flow, as an operator at the console
 * would. It opens the profile and starts the run through the flow, then ticks the engine once per
 * simulated second. Between ticks it performs the scripted actions whose second has come and
 * records the largest deviations from the setpoint. It leaves through the main menu, which must
 * save the run's records. The stream queue and messages write tickets, errors and notices as lines
 * of text.
 */
#include "app/Simulation.h"

#include "app/common/Units.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace quorvel::app {

void StreamTicketQueue::queueLine(const std::string& line) {
    out_ << line << '\n';
}

// Only errors are counted in errors_; ShowInfo writes the same form of line without counting it.
void StreamMessages::ShowError(const std::string& title, const std::string& text) {
    ++errors_;
    err_ << title << ": " << text << '\n';
}

void StreamMessages::ShowInfo(const std::string& title, const std::string& text) {
    err_ << title << ": " << text << '\n';
}

int RunSimulation(SimulationParts& p, const SimOptions& options, SimulationStats* stats) {
    control::RunEngine& engine = p.engine;
    SimulationStats local;
    // Callers that pass no stats still get them gathered, into a local that is dropped on return.
    SimulationStats& st = stats ? *stats : local;
    if (p.flow.actionOpen() != OpenResult::Opened) {
        p.err << "quorvel-sim: the profile \"" << options.profile << "\" could not be opened\n";
        return kSimNotOpened;
    }
    if (!p.flow.actionRun()) {
        p.err << "quorvel-sim: the run could not be started\n";
        // The profile is already open at this point, so the main menu click leaves it before the
        // failure is reported.
        p.flow.btn_MainMenuClick();
        return kSimNotOpened;
    }
    const std::int64_t planned = engine.points().totalSeconds();
    // A run that has not completed after three times its plan and an hour is not going to.
    const std::int64_t limitSeconds = planned * 3 + 3600;
    size_t next = 0;
    std::int64_t due = p.clock.nowMs();
    while (engine.isRunning() && !engine.state().RunComplete) {
        // `due` advances by exactly 1000 ms from the first reading, so a slow tick shortens the
        // next wait instead of shifting every later second.
        due += 1000;
        if (p.manualClock) {
            // On the manual clock each second is two 500 ms steps, and the board gets each
            // half-second of I/O time right after the clock moves.
            for (int half = 0; half < 2; ++half) {
                p.manualClock->advanceMs(500);
                if (p.advanceIo)
                    p.advanceIo(500);
            }
        } else {
            const std::int64_t wait = due - p.clock.nowMs();
            // A negative wait means the loop is behind the scaled clock; it skips the sleep and
            // catches up on the following ticks.
            if (wait > 0)
                p.clock.sleepMs(wait);
            if (p.advanceIo)
                p.advanceIo(1000);
        }
        engine.RunTick();
        // The operator acts between ticks, once the run clock shows the action's second.
        const std::int64_t now = engine.state().ElapsedMs / 1000;
        // Actions are taken in list order, and every action due by the current second runs after
        // the same tick, before the next one.
        while (next < options.actions.size() && options.actions[next].atSeconds <= now) {
            const ScriptedAction& a = options.actions[next++];
            if (!PerformAction(engine, a)) {
                p.err << "quorvel-sim: \"" << a.spelled << "\" at " << a.atSeconds
                      << " s is not allowed at this moment of the run\n";
                // A refused action ends the run: the outputs are idled before the engine is
                // stopped.
                engine.IdleOutputs();
                engine.stopRunning();
                return kSimActionRefused;
            }
        }
        const control::RunState& rs = engine.state();
        // Only the automatic running phase of an unfinished profile counts. The setpoint is
        // converted from the site's pressure scale to psi before it is compared.
        if (!rs.ManualMode && rs.Request == control::ControlRequest::Running &&
            !rs.ProfileFinished) {
            const double setpointPsi =
                ConvertPressure(engine.settings().PressureScale, kPsi, rs.Setpoint);
            const double deviation = std::fabs(setpointPsi - rs.ChamberPressurePsi);
            double& worst = rs.Kind == control::SegmentKind::Hold ? st.maxHoldDeviationPsi
                                                                  : st.maxOtherDeviationPsi;
            worst = std::max(worst, deviation);
            // The first tick that falls in a hold marks when treatment pressure was reached; later
            // holds leave it unchanged.
            if (rs.Kind == control::SegmentKind::Hold && st.treatmentPressureAtMs < 0)
                st.treatmentPressureAtMs = rs.ElapsedMs;
        }
        if (engine.state().ElapsedMs / 1000 > limitSeconds) {
            p.err << "quorvel-sim: the run did not complete within " << limitSeconds << " s\n";
            engine.IdleOutputs();
            engine.stopRunning();
            return kSimDidNotComplete;
        }
    }
    st.completedAtMs = engine.state().ElapsedMs;
    const MainMenuResult saved = p.flow.btn_MainMenuClick();
    if (saved != MainMenuResult::Saved) {
        p.err << "quorvel-sim: the run's records were not saved\n";
        return kSimNotSaved;
    }
    // Actions still pending after a saved run are reported as refused, even though the records
    // have been written.
    if (next < options.actions.size()) {
        p.err << "quorvel-sim: \"" << options.actions[next].spelled << "\" at "
              << options.actions[next].atSeconds << " s comes after the end of the run\n";
        return kSimActionRefused;
    }
    return kSimCompleted;
}

} // namespace quorvel::app
