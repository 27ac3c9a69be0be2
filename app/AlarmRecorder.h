// Keeps the alarm history of one station: compares the alarm conditions after each tick and each
// operator's command with the ones before and writes every onset, acknowledgement and clearing to
// the alarm journal (store/AlarmHistory), in and out of runs. It reads the monitors and the board
// and changes nothing in them; what the run and its record files do stays as it was.
#pragma once

#include "common/Clock.h"
#include "store/AlarmHistory.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvel::control {
class SafetyMonitor;
class ChamberIo;
class RunEngine;
} // namespace quorvel::control

namespace quorvel::app {

// How an alarm condition stands at one moment.
enum class AlarmCondition { Off, Raised, Acknowledged };

struct AlarmSnapshot {
    std::array<AlarmCondition, store::kAlarmKindCount> conditions{};
    store::AlarmValues values;
    int runNumber = 0;
    // A deviation warning is high or low pressure by where the chamber stands at its onset.
    bool chamberAboveSetpoint = false;

    AlarmCondition& operator[](store::AlarmKind k) { return conditions[static_cast<size_t>(k)]; }
    AlarmCondition operator[](store::AlarmKind k) const {
        return conditions[static_cast<size_t>(k)];
    }
};

// What the station knows beyond the monitor when it looks at its alarms.
struct AlarmSources {
    const control::SafetyMonitor& monitor;
    const control::RunEngine& engine;
    control::ChamberIo& io;
    bool useDcInput = false;
    bool useOxygen = false;
    bool useTemperature = false;
    bool restoredRunPending = false;
    // The notices the monitor raised that are still up.
    bool oxygenNoticeUp = false;
    bool patientRequestNoticeUp = false;
    int runNumber = 0; // the opened run, 0 when none
};
AlarmSnapshot TakeAlarmSnapshot(const AlarmSources& sources);

struct AlarmActor {
    std::int64_t userId = 0;
    std::string userName;
};

class AlarmRecorder {
public:
    AlarmRecorder(store::AlarmJournal& journal, const Clock& clock);

    // Compares with the last snapshot and writes the changes. `answeredBy`: the user whose
    // command has just been carried out; a condition that went from raised to acknowledged or
    // off during it was answered by that user. An acknowledgement is on the disk, with every
    // line before it, when this returns (the tick, which acknowledges nothing, never waits).
    void observe(const AlarmSnapshot& now, const std::optional<AlarmActor>& answeredBy);
    // An entry of its own that begins and ends now (a power loss found at start-up, whose
    // onset the console did not see).
    void recordInstant(store::AlarmKind kind, std::int64_t atMs, int runNumber);
    // The console's start and orderly end, so the next start can tell a power loss.
    void consoleStarted();
    void consoleEnded();

    // The open entry of a kind (0 when none), for tests.
    std::int64_t openEntry(store::AlarmKind kind) const {
        return open_[static_cast<size_t>(kind)].id;
    }

private:
    std::int64_t newId(std::int64_t nowMs);
    void acknowledge(size_t k, std::int64_t nowMs, const AlarmActor& who);
    void clear(size_t k, std::int64_t nowMs);

    struct Open {
        std::int64_t id = 0;
        bool acknowledged = false;
    };
    store::AlarmJournal& journal_;
    const Clock& clock_;
    std::array<Open, store::kAlarmKindCount> open_{};
    std::int64_t lastId_ = 0;
};

// A command's scope: when it ends, the recorder looks at the alarms with the command's user as
// the one who answered.
class AlarmAnswerScope {
public:
    // `answer`: the command answers a notice or an alarm; otherwise nobody acknowledges.
    AlarmAnswerScope(std::function<void(const std::optional<AlarmActor>&)> observe, AlarmActor who,
                     bool answer)
        : observe_(std::move(observe)) {
        if (answer)
            who_ = std::move(who);
    }
    ~AlarmAnswerScope() {
        try {
            if (observe_)
                observe_(who_);
        } catch (...) {
            // The command has been carried out; the next tick looks at the alarms again.
        }
    }
    AlarmAnswerScope(const AlarmAnswerScope&) = delete;
    AlarmAnswerScope& operator=(const AlarmAnswerScope&) = delete;

private:
    std::function<void(const std::optional<AlarmActor>&)> observe_;
    std::optional<AlarmActor> who_;
};

} // namespace quorvel::app
