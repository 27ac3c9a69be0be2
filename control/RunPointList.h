// The plan a run follows: the profile's segments as points, plus the points that stops, manual
// periods, rate changes and hold moves insert while the run goes on. Segment k runs from point k
// to point k+1; its duration is point k's, everything else (end pressure, gas, flow) point k+1's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::control {

struct RunPoint {
    double Pressure = 0; // display unit, rounded to the unit's decimals
    bool Curve = false;  // the segment ending here follows the exponential curve
    bool Oxygen = false; // the segment ending here is breathed on oxygen
    bool IsProfilePoint = false;
    bool PauseAtEnd = false; // carried only; nothing in the run acts on it
    std::int16_t FlowRate = 0;
    std::int32_t PrintInterval = 0; // seconds between "AT" events, 0 for none
    std::int32_t Duration = 0;      // seconds of the segment that starts here
};

class RunPointList {
public:
    // Points 1..kCapacity; a profile brings at most kMaxProfileSegments segments and the rest is
    // room for the points a run inserts.
    static constexpr int kCapacity = 1001;
    static constexpr int kMaxProfileSegments = 1000;

    RunPointList() { clear(0.0); }

    // An empty list whose every point lies at `bottom` (the bottom of the pressure scale).
    void clear(double bottom);
    // Appends one segment ending at the given point; refused beyond kMaxProfileSegments.
    bool appendSegment(std::int32_t durationSeconds, const RunPoint& end);

    int PointCount() const { return pointCount_; }
    bool Changed() const { return changed_; }
    void setChanged(bool changed) { changed_ = changed; }

    // Points 1..PointCount()+1. Out-of-range indexes throw std::out_of_range: the list never
    // reads or writes outside its slots.
    RunPoint& at(int index);
    const RunPoint& at(int index) const;

    double startPressure(int segment) const { return at(segment).Pressure; }
    double endPressure(int segment) const { return at(segment + 1).Pressure; }
    std::int32_t duration(int segment) const { return at(segment).Duration; }
    // |end - start| per minute of the segment's duration; 0 for a segment of no duration.
    double rate(int segment) const;
    // Sum of all segment durations.
    std::int64_t totalSeconds() const;

    // Room for `count` more points?
    bool hasRoomFor(int count) const { return pointCount_ + 1 + count <= kCapacity; }

    // --- Edits made while a run goes on. Each returns false and leaves the list unchanged when
    // the list has no room; the caller reports that.

    // Time spent stopped (or in manual control) at `current`: the interrupted segment ends after
    // `elapsedSeconds` at `intermediate`, a segment of `stopSeconds` reaches `newPressure`, and the
    // rest of the segment continues from there at its old rate (a hold keeps its remaining time).
    bool insertStop(int current, std::int64_t elapsedSeconds, std::int64_t stopSeconds,
                    double newPressure, double intermediate);
    // Moves the hold that starts at `current` by `delta`, keeping the time already spent at the
    // old pressure, and carries the following points that continue at the old pressure along.
    bool moveHold(int current, std::int64_t elapsedSeconds, double delta);
    // Splits the segment at `current` after `elapsedSeconds` at `valueNow` and gives the rest the
    // duration that `newRate` (display units per minute) needs.
    bool changeRate(int current, std::int64_t elapsedSeconds, double valueNow, double newRate);
    // The final descent of an ended treatment: a new profile point at `pressureNow` taking
    // `durationSeconds` to the last point. Returns the index of the new point (0 when refused).
    int appendFinalDescent(double pressureNow, std::int32_t durationSeconds);

    // A point after `current` (the following points move one place up); false when full.
    bool insertPointAfter(int current, const RunPoint& point);

    // The runprofile.txt form: seven lines per segment, CR LF line ends.
    std::string toRunProfileText() const;

private:
    // Moves points after `current` `places` slots up (PointCount grows by `places`).
    void openGap(int current, int places);

    std::vector<RunPoint> points_; // slot 0 is unused (the header of the established layout)
    int pointCount_ = 0;
    bool changed_ = false;
};

// Whole seconds of a duration at `rate` per minute over `distance`: at least one second.
std::int32_t SecondsAtRate(double distance, double ratePerMinute);

} // namespace quorvel::control
