/*
 * Holds the run's two point lists and routes every change through the Keeper. Edits go to the main
 * RunPointList; when the list accepts one, edited() marks it changed and asks for a redraw.
 * Loading calls skip that and clear the changed flags once, in finishLoading. save() clears the
 * flag, writes the profile unless it is frozen, and then the restore information. WithOutage
 * builds a separate list from saved segments and touches no Keeper.
 */
#include "control/RunPlan.h"

#include "control/RunControllers.h"

#include <algorithm>

namespace quorvel::control {

void RunPlan::clear(double bottom) {
    main_.clear(bottom);
    second_.clear(bottom);
}

void RunPlan::appendLoadedSegment(bool second, std::int32_t durationSeconds, const RunPoint& end) {
    (second ? second_ : main_).appendSegment(durationSeconds, end);
}

void RunPlan::finishLoading() {
    main_.setChanged(false);
    second_.setChanged(false);
    keeper_.planRedraw();
}

void RunPlan::replace(const RunPointList& main, double bottom) {
    main_ = main;
    second_.clear(bottom);
    keeper_.planRedraw();
}

// The flag is cleared even when nothing is kept, so saveIfChanged does nothing until the next
// edit. A frozen profile still gets its restore information written.
void RunPlan::save() {
    main_.setChanged(false);
    if (!keeper_.planKept())
        return;
    if (!keeper_.savedProfileFrozen())
        keeper_.writeRunProfile(main_);
    keeper_.writeRunInfo();
}

void RunPlan::edited() {
    main_.setChanged(true);
    keeper_.planRedraw();
}

bool RunPlan::insertStop(int current, std::int64_t elapsedSeconds, std::int64_t stopSeconds,
                         double newPressure, double intermediate) {
    if (!main_.insertStop(current, elapsedSeconds, stopSeconds, newPressure, intermediate))
        return false;
    edited();
    return true;
}

bool RunPlan::moveHold(int current, std::int64_t elapsedSeconds, double delta) {
    if (!main_.moveHold(current, elapsedSeconds, delta))
        return false;
    edited();
    return true;
}

bool RunPlan::changeRate(int current, std::int64_t elapsedSeconds, double valueNow,
                         double newRate) {
    if (!main_.changeRate(current, elapsedSeconds, valueNow, newRate))
        return false;
    edited();
    return true;
}

void RunPlan::endSegment(int point, std::int32_t seconds) {
    main_.at(point).Duration = seconds;
    edited();
}

void RunPlan::changeDuration(int point, std::int32_t deltaSeconds) {
    main_.at(point).Duration += deltaSeconds;
    edited();
}

// The flow of a segment lives on its end point, current + 1. For a hold at 2.4, following points
// that still read 2.4 with the old flow take the new flow as well. The first point at another
// pressure or flow stops the walk, which can reach the last end point, PointCount() + 1.
void RunPlan::setFlowRate(int current, int flow, bool alongTheHold) {
    const int old = main_.at(current + 1).FlowRate;
    const double pressure = main_.endPressure(current);
    main_.at(current + 1).FlowRate = static_cast<std::int16_t>(flow);
    if (alongTheHold) {
        for (int j = current + 2; j <= main_.PointCount() + 1; ++j) {
            RunPoint& p = main_.at(j);
            if (!SamePressure(p.Pressure, pressure) || p.FlowRate != old)
                break;
            p.FlowRate = static_cast<std::int16_t>(flow);
        }
    }
    edited();
}

int RunPlan::appendFinalDescent(double pressureNow, std::int32_t durationSeconds) {
    return main_.appendFinalDescent(pressureNow, durationSeconds);
}

void RunPlan::startLastSegmentAt(double pressureNow) {
    main_.at(main_.PointCount()).Pressure = pressureNow;
}

void RunPlan::airBreakStarted(int k, std::int32_t elapsed, bool early) {
    const std::int32_t d = main_.duration(k);
    if (k + 1 <= main_.PointCount()) {
        // Example: d 600 and elapsed 450 give shift 150, so segment k+1 goes from 300 to 150 and
        // segment k+2 gains 150, keeping the total. The clamp keeps segment k+1 from going below
        // zero.
        if (early) {
            // The air segment gives up what the oxygen segment still had; the oxygen after it
            // gets that back.
            const std::int32_t shift =
                std::clamp<std::int32_t>(d - elapsed, 0, main_.at(k + 1).Duration);
            main_.at(k + 1).Duration -= shift;
            if (k + 2 <= main_.PointCount())
                main_.at(k + 2).Duration += shift;
        } else {
            // Late: the air segment starts its full length now.
            const std::int32_t shift = std::min(elapsed, main_.at(k + 1).Duration);
            // Example: elapsed 120, with 300 s in segment k+1, gives segment k 120 s more and
            // leaves k+1 with 180 s; the min keeps k+1 from going below zero.
            main_.at(k).Duration += shift;
            main_.at(k + 1).Duration -= shift;
        }
    }
    edited();
}

bool RunPlan::airBreakEnded(int k, std::int32_t elapsed, bool late, double pressureNow) {
    const std::int32_t d = main_.duration(k);
    bool inserted = false;
    if (!late) {
        // An early end takes elapsed - d off segment k+1, floored at zero: d 300 and elapsed 240
        // shorten it by 60. An end at or after d changes nothing.
        if (k + 1 <= main_.PointCount())
            main_.at(k + 1).Duration =
                std::max<std::int32_t>(0, main_.at(k + 1).Duration + std::min(0, elapsed - d));
    } else {
        // A straight, non-profile point at the pressure now, copied from the next point, is
        // inserted after k with the full duration d, and segment k is cut to the elapsed time.
        // Without room nothing is inserted, yet the plan is still redrawn and false is returned.
        RunPoint now = main_.at(k + 1);
        now.Pressure = pressureNow;
        now.IsProfilePoint = false;
        now.Curve = false;
        now.Duration = d;
        if (main_.insertPointAfter(k, now)) {
            main_.at(k).Duration = elapsed;
            inserted = true;
        }
    }
    edited();
    return inserted;
}

// Segments are 0-based and `k` is 1-based. Every append is chained with &&, so the first failed
// append stops the rest and yields nullopt. Example: saved A, B (900 s), C with k 2, t 300 and no
// stop gives A, B cut at 300 s, a zero-length drop, the outage at bottom, a zero-length rise, B's
// last 600 s, then C.
std::optional<RunPointList> RunPlan::WithOutage(const std::vector<RunProfileSegment>& segments,
                                                int k, double bottom, std::int64_t t, double v,
                                                std::optional<std::int64_t> stopSeconds,
                                                std::int64_t outageSeconds,
                                                std::optional<bool> restOxygen, int* current) {
    const int count = static_cast<int>(segments.size());
    RunPointList list;
    list.clear(bottom);
    for (int i = 0; i < k - 1; ++i)
        list.appendSegment(segments[static_cast<size_t>(i)].duration,
                           segments[static_cast<size_t>(i)].end);
    const RunProfileSegment& cur = segments[static_cast<size_t>(k - 1)];
    RunPoint mid = cur.end;
    mid.Pressure = v;
    mid.IsProfilePoint = false;
    bool room = list.appendSegment(static_cast<std::int32_t>(t), mid);
    if (stopSeconds)
        room = room && list.appendSegment(static_cast<std::int32_t>(*stopSeconds), [&] {
            RunPoint p = mid;
            p.Curve = false;
            return p;
        }());
    RunPoint down = cur.end;
    down.Pressure = bottom;
    down.IsProfilePoint = false;
    down.Curve = true; // drawn as a power-failure bar
    RunPoint low = down;
    low.Curve = false;
    RunPoint up = down;
    up.Pressure = v;
    up.Curve = true;
    room = room && list.appendSegment(0, down) &&
           list.appendSegment(static_cast<std::int32_t>(outageSeconds), low) &&
           list.appendSegment(0, up);
    room = room && list.appendSegment(static_cast<std::int32_t>(cur.duration - t), cur.end);
    // In the example, `rest` is 6: the segment that finishes the interrupted one. Its end point,
    // rest + 1, carries the gas, so restOxygen is set there.
    const int rest = list.PointCount();
    for (int i = k; i < count; ++i)
        room = room && list.appendSegment(segments[static_cast<size_t>(i)].duration,
                                          segments[static_cast<size_t>(i)].end);
    if (!room)
        return std::nullopt;
    if (restOxygen)
        list.at(rest + 1).Oxygen = *restOxygen;
    list.setChanged(false);
    *current = rest;
    return list;
}

} // namespace quorvel::control
