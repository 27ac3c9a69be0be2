// The plan of the run that is going on: the main point list (and the second one the profile
// brings), and every edit the run makes to it. An edit marks the plan changed and has it redrawn;
// save() then writes the run profile and the restore information together, so that the restore
// information never indexes into a profile other than the one saved with it. A change left
// unsaved is saved by the next run tick's upkeep.
#pragma once

#include "control/RunPointList.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::control {

// One segment of a saved run profile: its duration and the point it ends at.
struct RunProfileSegment {
    std::int32_t duration = 0; // of the segment (its start point's Duration)
    RunPoint end;
};

class RunPlan {
public:
    // Where the plan goes: the chart draws it, and while a run goes on the run profile and the
    // restore information keep it.
    class Keeper {
    public:
        virtual ~Keeper() = default;
        virtual void planRedraw() = 0;
        // A run goes on whose plan is kept on disk (not before Start, not once completed).
        virtual bool planKept() const = 0;
        // Once END Rx is taken the saved profile stays the one before it: the restore
        // information then names the END Rx mark in it and the restore appends the final
        // descent again.
        virtual bool savedProfileFrozen() const = 0;
        virtual void writeRunProfile(const RunPointList& points) = 0;
        virtual void writeRunInfo() = 0;
    };

    explicit RunPlan(Keeper& keeper) : keeper_(keeper) {}

    const RunPointList& points() const { return main_; }
    const RunPointList& secondList() const { return second_; }
    bool changed() const { return main_.Changed(); }

    // --- Loading (no run goes on yet: nothing is saved)
    void clear(double bottom);
    // A profile row: into the main list or the second one.
    void appendLoadedSegment(bool second, std::int32_t durationSeconds, const RunPoint& end);
    void finishLoading();
    void replace(const RunPointList& main, double bottom);

    // --- Saving
    // The run profile first, then the restore information (the writer stamps the information
    // with the profile it belongs to).
    void save();
    void saveIfChanged() {
        if (changed())
            save();
    }
    // The plan as it stands is on disk already (a run's start and a restored run write their
    // own first restore information).
    void markSaved() { main_.setChanged(false); }

    // --- Edits while the run goes on. Those that insert points return false, leaving the
    // plan as it was, when the list has no room; the caller reports that.
    bool insertStop(int current, std::int64_t elapsedSeconds, std::int64_t stopSeconds,
                    double newPressure, double intermediate);
    bool moveHold(int current, std::int64_t elapsedSeconds, double delta);
    bool changeRate(int current, std::int64_t elapsedSeconds, double valueNow, double newRate);
    // The segment at `point` ended after `seconds` (a compression or decompression reaching its
    // pressure early, a hold its time).
    void endSegment(int point, std::int32_t seconds);
    // A hold made longer or shorter by the time buttons.
    void changeDuration(int point, std::int32_t deltaSeconds);
    // The flow of the segment at `current`; a running hold takes it through the points that
    // continue it unchanged.
    void setFlowRate(int current, int flow, bool alongTheHold);
    // END Rx's final descent (see RunPointList::appendFinalDescent). It stays out of the saved
    // profile, so it does not mark the plan changed.
    int appendFinalDescent(double pressureNow, std::int32_t durationSeconds);
    // No room for the final descent: the last segment starts from the pressure now.
    void startLastSegmentAt(double pressureNow);

    // Air breaks keep the break at its planned length and the profile at its planned total.
    // The break starts at `current` after `elapsedSeconds`; `early` while the plan still has
    // oxygen there.
    void airBreakStarted(int current, std::int32_t elapsedSeconds, bool early);
    // The break ends; `late` while the plan still has air there. A late end gives the oxygen
    // period in full from now: true when a point was inserted after `current` for it (the run
    // continues at current + 1).
    bool airBreakEnded(int current, std::int32_t elapsedSeconds, bool late, double pressureNow);

    // The plan of a run a power loss interrupted: `segments` as saved, the interrupted segment
    // (1-based `interrupted`) cut after `segmentSeconds` at `pressureThen`, the time it was
    // stopped (for a stopped run), the outage drawn as a drop to `bottom` and back, and the rest of
    // the plan; the rest of the interrupted segment breathed on `restOxygen` when given. The run
    // continues at
    // `*current`. nullopt when the list has no room.
    static std::optional<RunPointList> WithOutage(const std::vector<RunProfileSegment>& segments,
                                                  int interrupted, double bottom,
                                                  std::int64_t segmentSeconds, double pressureThen,
                                                  std::optional<std::int64_t> stopSeconds,
                                                  std::int64_t outageSeconds,
                                                  std::optional<bool> restOxygen, int* current);

private:
    void edited();

    Keeper& keeper_;
    RunPointList main_, second_;
};

} // namespace quorvel::control
