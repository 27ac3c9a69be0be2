/*
 * Turns a segment list into what the previews draw and list by walking segments 1..SegmentCount in
 * order and keeping a running start time that each segment advances by its Duration. The chart
 * builder emits points, marks and one area per segment. The table builder emits one formatted row
 * per segment. Both only read the list, so they can run in any order on the same list.
 */
#include "profiles/ProfilePreview.h"

#include "common/Units.h"
#include "profiles/SegmentMath.h"

namespace quorvel::profiles {

// Nothing is emitted for an empty list: totalSeconds and axisEndSeconds stay 0.
ProfileChart BuildProfileChart(const ProfileSegmentList& list, PressureScale unit) {
    ProfileChart chart;
    std::int64_t t = 0;
    for (int i = 1; i <= list.SegmentCount; ++i) {
        const ProfileSegment& s = list[i];
        const double start = SegmentStartPressure(list, i);
        const std::int64_t end = t + s.Duration;
        ChartArea area{s.Oxygen, {}};
        // Each point goes to both the line and the current segment's area, so the area's outline
        // follows the line exactly.
        auto add = [&](std::int64_t at, double p) {
            chart.line.push_back({at, p});
            area.points.push_back({at, p});
        };
        // Every segment adds a point at its own start time, so at a boundary the line holds two
        // points with the same time.
        add(t, start);
        // Interior samples only: k = step, 2·step, … below Duration, with the end added after.
        // Example: Duration 35 gives step 10 and samples at 10, 20 and 30, then 35.
        if (s.Curve)
            for (std::int64_t k = CurveSampleStep(s.Duration); k < s.Duration;
                 k += CurveSampleStep(s.Duration))
                add(t + k, PressureAt(unit, s.Duration, true, start, s.EndPressure, k));
        add(end, s.EndPressure);
        chart.marks.push_back({t, start});
        chart.marks.push_back({end, s.EndPressure});
        chart.areas.push_back(std::move(area));
        t = end;
    }
    chart.totalSeconds = t;
    // Integer division: 3000 s gives an axis of 3200 s, and a total under 15 s adds nothing.
    chart.axisEndSeconds = t + t / 15;
    return chart;
}

std::vector<ProfileTableRow> BuildProfileTable(const ProfileSegmentList& list, PressureScale unit) {
    std::vector<ProfileTableRow> rows;
    std::int64_t t = 0;
    for (int i = 1; i <= list.SegmentCount; ++i) {
        const ProfileSegment& s = list[i];
        // The start time is the sum of all earlier durations.
        rows.push_back({i, SecondsToClock(t), SecondsToClock(s.Duration),
                        FormatPressure(unit, SegmentStartPressure(list, i)),
                        FormatPressure(unit, s.EndPressure), s.Curve});
        t += s.Duration;
    }
    return rows;
}

} // namespace quorvel::profiles
