/*
 * Runs the station's six periodic operations from one poll on the steady clock. runDue checks each
 * tick against its own deadline, runs the due ones through run(), and returns how long the caller
 * may wait before polling again. A tick that active() turns off loses its deadline; when it turns
 * on again, its first run comes one full period later. Only the profile tick feeds the stats and
 * the tick log.
 */
#include "app/StationLoop.h"

#include <algorithm>

namespace quorvel::app {

StationLoop::StationLoop(TreatmentStation& station, Clock& clock)
    : station_(station), clock_(clock) {
    // The periods are stored in the order of the Tick enum, because periodMs_ and deadline_ are
    // indexed by the tick's value.
    const TreatmentStation::TickSchedule s = station.tickSchedule();
    periodMs_ = {s.profileMs,        s.displayMs,     s.oxygenMs,
                 s.patientRequestMs, s.acquisitionMs, s.idlePressureMs};
    // -1 marks every tick as not started, so the first runDue only schedules each active tick.
    deadline_.fill(-1);
}

bool StationLoop::active(Tick t) const {
    // A period of zero or less turns the tick off for good, which also keeps runDue's divisions by
    // the period from dividing by zero.
    if (periodMs_[static_cast<int>(t)] <= 0)
        return false;
    switch (t) {
    case Tick::Profile:
        return station_.engine().isRunning();
    case Tick::Acquisition:
    case Tick::IdlePressure:
        // From Open until Main Menu, as the console starts and stops their timers.
        return station_.flow().opened();
    case Tick::Display:
    case Tick::Oxygen:
    case Tick::PatientRequest:
        return true;
    }
    return false;
}

void StationLoop::run(Tick t) {
    switch (t) {
    case Tick::Profile:
        station_.profileTick();
        break;
    case Tick::Display:
        station_.displayTick();
        break;
    case Tick::Oxygen:
        station_.oxygenTick();
        break;
    case Tick::PatientRequest:
        station_.patientRequestTick();
        break;
    case Tick::Acquisition:
        station_.acquisitionTick();
        break;
    case Tick::IdlePressure:
        station_.idlePressureTick();
        break;
    }
}

std::int64_t StationLoop::runDue() {
    const std::int64_t now = clock_.steadyMs();
    for (int i = 0; i < kTickCount; ++i) {
        const auto t = static_cast<Tick>(i);
        const std::int64_t period = periodMs_[i];
        if (!active(t)) {
            deadline_[i] = -1;
            continue;
        }
        if (deadline_[i] < 0) {
            // Started now (a run began, a run was opened): the first tick a period later.
            deadline_[i] = now + period;
            continue;
        }
        if (now < deadline_[i])
            continue;
        // Example: period 100, deadline 1000, now 1250 gives lateness 250, adds 2 missed ticks,
        // runs the tick once, and sets the next deadline to 1300.
        const std::int64_t lateness = now - deadline_[i];
        if (t == Tick::Profile) {
            ++stats_.profileTicks;
            stats_.maxProfileLatenessMs = std::max(stats_.maxProfileLatenessMs, lateness);
            if (lateness >= period)
                stats_.missedProfileTicks += lateness / period;
            if (tickLog_)
                tickLog_(deadline_[i], lateness);
        }
        run(t);
        // The next deadline keeps the period's grid; ticks a whole period late are not run twice.
        deadline_[i] += period * (1 + lateness / period);
    }
    // The wait is capped at one second, so the caller polls at least that often even when no tick
    // is active. It is measured after the ticks have run, so their time counts, and it is 0 when a
    // deadline has already passed.
    std::int64_t next = 1000;
    const std::int64_t after = clock_.steadyMs();
    for (int i = 0; i < kTickCount; ++i)
        if (deadline_[i] >= 0)
            next = std::min(next, std::max<std::int64_t>(0, deadline_[i] - after));
    return next;
}

} // namespace quorvel::app
