/*
 * Stores a run plan as a fixed-size 1-based array of points with slot 0 unused. Segment k runs
 * from point k to point k + 1, and its duration sits on point k; the end point that appendSegment
 * writes keeps Duration 0. Each insert first shifts the tail up with openGap, then overwrites the
 * freed slots and sets changed_. toRunProfileText writes the segments back as text, seven lines
 * each.
 */
#include "control/RunPointList.h"

#include "control/RunText.h"

#include <cmath>
#include <stdexcept>

namespace quorvel::control {

namespace {

bool same(double a, double b) {
    return std::fabs(a - b) < 0.0001;
}

} // namespace

// Example: 1.5 at 0.5 per minute is 3 minutes, so 180 s. A rate that is zero, negative or NaN, and
// a result under one second, both give 1, so no segment gets zero length here; the cap keeps the
// value inside int32.
std::int32_t SecondsAtRate(double distance, double ratePerMinute) {
    if (!(ratePerMinute > 0))
        return 1;
    const double seconds = std::nearbyint(std::fabs(distance) / ratePerMinute * 60.0);
    if (!(seconds >= 1))
        return 1;
    if (seconds > 2e9)
        return 2000000000;
    return static_cast<std::int32_t>(seconds);
}

// Every slot starts at the bottom pressure, and point 1, the start, is a profile point.
void RunPointList::clear(double bottom) {
    points_.assign(kCapacity + 1, RunPoint{});
    for (auto& p : points_)
        p.Pressure = bottom;
    points_[1].IsProfilePoint = true;
    pointCount_ = 0;
    changed_ = false;
}

// Fails once kMaxProfileSegments segments exist. The duration goes on the current last point, and
// the end becomes the new last point with Duration 0.
bool RunPointList::appendSegment(std::int32_t durationSeconds, const RunPoint& end) {
    if (pointCount_ >= kMaxProfileSegments)
        return false;
    points_[static_cast<size_t>(pointCount_) + 1].Duration = durationSeconds;
    ++pointCount_;
    RunPoint p = end;
    p.Duration = 0;
    points_[static_cast<size_t>(pointCount_) + 1] = p;
    return true;
}

// The bound is the capacity, not pointCount_, so the end point and the slots past it are
// reachable; only 0 and indices above kCapacity throw.
RunPoint& RunPointList::at(int index) {
    if (index < 1 || index > kCapacity)
        throw std::out_of_range("run point " + std::to_string(index));
    return points_[static_cast<size_t>(index)];
}

const RunPoint& RunPointList::at(int index) const {
    if (index < 1 || index > kCapacity)
        throw std::out_of_range("run point " + std::to_string(index));
    return points_[static_cast<size_t>(index)];
}

// Pressure change per minute, whatever its direction: 0 to 1.8 over 360 s gives 0.3. A zero-length
// segment gives 0.
double RunPointList::rate(int segment) const {
    const std::int32_t d = duration(segment);
    if (d == 0)
        return 0.0;
    return std::fabs(endPressure(segment) - startPressure(segment)) / (d / 60.0);
}

std::int64_t RunPointList::totalSeconds() const {
    std::int64_t total = 0;
    for (int k = 1; k <= pointCount_; ++k)
        total += points_[static_cast<size_t>(k)].Duration;
    return total;
}

// Copies from the top down so that no point is overwritten before it moves. Example: five
// segments, current 2, places 2: points 6..3 move to 8..5 and the count becomes 7, while points 3
// and 4 keep stale copies for the caller to overwrite.
void RunPointList::openGap(int current, int places) {
    for (int i = pointCount_ + 1; i > current; --i)
        points_[static_cast<size_t>(i) + static_cast<size_t>(places)] =
            points_[static_cast<size_t>(i)];
    pointCount_ += places;
}

bool RunPointList::insertStop(int current, std::int64_t elapsedSeconds, std::int64_t stopSeconds,
                              double newPressure, double intermediate) {
    if (current < 1 || current > pointCount_ || !hasRoomFor(2))
        return false;
    const double r = rate(current);
    const std::int32_t oldDuration = duration(current);
    const RunPoint oldEnd = at(current + 1);
    // Segment current now ends at `intermediate` after the elapsed time, the stop then runs to
    // newPressure over stopSeconds, and the old end moves to current + 3.
    openGap(current, 2);

    // Both inserted points carry the interrupted segment's gas and flow: the time stopped is
    // spent on the same gas as the segment that was interrupted.
    RunPoint& stopStart = at(current + 1);
    stopStart = oldEnd;
    stopStart.Pressure = intermediate;
    stopStart.IsProfilePoint = false;
    stopStart.Duration = static_cast<std::int32_t>(stopSeconds);
    if (elapsedSeconds == 0 || stopSeconds == 0)
        stopStart.Curve = false;

    RunPoint& resumePoint = at(current + 2);
    resumePoint = oldEnd;
    resumePoint.Pressure = newPressure;
    resumePoint.Curve = false;
    resumePoint.IsProfilePoint = false;
    // The last leg keeps the old rate: 0.3 left at 0.1 per minute gives 180 s. A hold (rate 0)
    // keeps the time it had left, at least 1 s.
    if (r != 0.0) {
        resumePoint.Duration = SecondsAtRate(oldEnd.Pressure - newPressure, r);
    } else {
        const std::int64_t rest = oldDuration - elapsedSeconds;
        resumePoint.Duration = rest > 0 ? static_cast<std::int32_t>(rest) : 1;
    }
    at(current).Duration = static_cast<std::int32_t>(elapsedSeconds);
    changed_ = true;
    return true;
}

bool RunPointList::moveHold(int current, std::int64_t elapsedSeconds, double delta) {
    if (current < 1 || current > pointCount_ || !hasRoomFor(2))
        return false;
    const double a = endPressure(current);
    const double b = a + delta;
    const std::int32_t oldDuration = duration(current);
    const RunPoint oldEnd = at(current + 1);
    openGap(current, 2);

    at(current).Duration = static_cast<std::int32_t>(elapsedSeconds);
    RunPoint& step = at(current + 1);
    step = oldEnd;
    step.Pressure = a;
    step.Duration = 0;
    step.IsProfilePoint = false;
    RunPoint& moved = at(current + 2);
    moved = oldEnd;
    moved.Pressure = b;
    moved.Curve = false;
    moved.IsProfilePoint = false;
    const std::int64_t rest = oldDuration - elapsedSeconds;
    moved.Duration = rest > 0 ? static_cast<std::int32_t>(rest) : 0;

    // The rest of the plan that continues at the old pressure moves along with the hold; the
    // segment that then leaves it keeps its rate from the new pressure.
    for (int j = current + 2; j <= pointCount_; ++j) {
        // The walk stops at the first segment that does not both end at a and start at a or b.
        RunPoint& pj = at(j);
        RunPoint& next = at(j + 1);
        if (!same(next.Pressure, a) || !(same(pj.Pressure, a) || same(pj.Pressure, b)))
            break;
        pj.Pressure = b;
        next.Pressure = b;
        // Example: a 2.0, b 1.8, and a next segment to 1.0 over 480 s. The old rate is 0.125 per
        // minute, so the 0.8 from b now takes 384 s.
        if (j + 1 <= pointCount_ && !same(at(j + 2).Pressure, a) && next.Duration > 0) {
            const double end = at(j + 2).Pressure;
            const double r = std::fabs(end - a) / (next.Duration / 60.0);
            next.Duration = SecondsAtRate(end - b, r);
        }
    }
    changed_ = true;
    return true;
}

bool RunPointList::changeRate(int current, std::int64_t elapsedSeconds, double valueNow,
                              double newRate) {
    if (current < 1 || current > pointCount_ || !hasRoomFor(1))
        return false;
    const RunPoint oldEnd = at(current + 1);
    openGap(current, 1);
    RunPoint& split = at(current + 1);
    split = oldEnd;
    split.Pressure = valueNow;
    split.IsProfilePoint = false;
    // A split at the segment's start is drawn straight. The remainder runs at newRate: 1.2 to 2.4
    // at 0.6 per minute gives 120 s.
    if (elapsedSeconds == 0)
        split.Curve = false;
    at(current).Duration = static_cast<std::int32_t>(elapsedSeconds);
    split.Duration = SecondsAtRate(oldEnd.Pressure - valueNow, newRate);
    changed_ = true;
    return true;
}

// Returns 0 with no segments or no room for two. Otherwise segment `last` leads from the old end
// point to pressureNow, and segment last + 1, which is returned, descends over durationSeconds to
// a copy of that end point.
int RunPointList::appendFinalDescent(double pressureNow, std::int32_t durationSeconds) {
    if (pointCount_ < 1 || !hasRoomFor(2))
        return 0;
    const int last = pointCount_ + 1;
    RunPoint final = at(last);
    final.IsProfilePoint = true;
    final.Duration = 0;
    RunPoint start = at(last);
    start.Pressure = pressureNow;
    start.IsProfilePoint = true;
    start.Duration = durationSeconds;
    at(last + 1) = start;
    at(last + 2) = final;
    pointCount_ += 2;
    changed_ = true;
    return last + 1;
}

// The given point's own Duration becomes that of segment current + 1; segment current keeps its
// duration for the caller to set.
bool RunPointList::insertPointAfter(int current, const RunPoint& point) {
    if (current < 1 || current > pointCount_ || !hasRoomFor(1))
        return false;
    openGap(current, 1);
    at(current + 1) = point;
    changed_ = true;
    return true;
}

// Each segment's duration comes from its start point; its flags, pressure, flow and print interval
// come from its end point. Point 1 itself is never written.
std::string RunPointList::toRunProfileText() const {
    std::string out;
    out.reserve(static_cast<size_t>(pointCount_) * 40);
    auto line = [&out](const std::string& s) {
        out += s;
        out += "\r\n";
    };
    for (int k = 1; k <= pointCount_; ++k) {
        const RunPoint& end = at(k + 1);
        line(end.Curve ? "1" : "0");
        line(end.Oxygen ? "1" : "0");
        line(end.IsProfilePoint ? "1" : "0");
        line(std::to_string(at(k).Duration));
        line(FloatText(end.Pressure));
        line(std::to_string(end.FlowRate));
        line(std::to_string(end.PrintInterval));
    }
    return out;
}

} // namespace quorvel::control
