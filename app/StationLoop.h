// The station's periodic operations on the steady clock, for a program that has no event loop of
// its own (the control process, the simulator): each runs at its deadline, as the console's
// timers run them, and a tick that comes a whole period late is counted as missed, not hidden.
#pragma once

#include "app/TreatmentStation.h"
#include "common/Clock.h"

#include <array>
#include <cstdint>
#include <functional>

namespace quorvel::app {

class StationLoop {
public:
    enum class Tick { Profile, Display, Oxygen, PatientRequest, Acquisition, IdlePressure };
    static constexpr int kTickCount = 6;

    struct Stats {
        std::int64_t profileTicks = 0;
        // Profile ticks that came a whole period or more after their deadline.
        std::int64_t missedProfileTicks = 0;
        std::int64_t maxProfileLatenessMs = 0;
    };

    StationLoop(TreatmentStation& station, Clock& clock);

    // Runs every operation due now; the milliseconds until the next one is due.
    std::int64_t runDue();
    const Stats& stats() const { return stats_; }
    // Each profile tick with its deadline and lateness (the control's tick log).
    void setTickLog(std::function<void(std::int64_t deadlineMs, std::int64_t latenessMs)> log) {
        tickLog_ = std::move(log);
    }

private:
    bool active(Tick t) const;
    void run(Tick t);

    TreatmentStation& station_;
    Clock& clock_;
    std::array<int, kTickCount> periodMs_{};
    // -1: not active; otherwise the next deadline on the steady clock.
    std::array<std::int64_t, kTickCount> deadline_{};
    Stats stats_;
    std::function<void(std::int64_t, std::int64_t)> tickLog_;
};

} // namespace quorvel::app
