// What the profile previews draw and list, computed without any screen: the chart series of the
// main list (line, segment-end marks, per-segment oxygen/air areas) and the rows of the table view.
// The open dialog, the editor and the printout draw these with their own toolkit.
#pragma once

#include "common/Units.h"
#include "profiles/ProfileSegmentList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::profiles {

struct ChartPoint {
    std::int64_t seconds = 0; // from the start of the profile
    double pressure = 0;      // display unit

    friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

// The area under one segment down to the bottom of the scale: lime for oxygen, blue for air.
struct ChartArea {
    bool oxygen = true;
    std::vector<ChartPoint> points;
};

struct ProfileChart {
    std::vector<ChartPoint> line;  // the profile line, curves sampled every 10 s
    std::vector<ChartPoint> marks; // start and end point of every segment
    std::vector<ChartArea> areas;  // one per segment
    std::int64_t totalSeconds = 0;
    std::int64_t axisEndSeconds = 0; // total plus a fifteenth, the preview's time axis
};

// Curved segments are sampled every kCurveSampleSeconds, or more coarsely when a segment would
// need more than kMaxCurveSamples samples (a damaged duration must not make a chart unbounded).
constexpr std::int64_t kCurveSampleSeconds = 10;
constexpr std::int64_t kMaxCurveSamples = 2000;
inline std::int64_t CurveSampleStep(std::int64_t duration) {
    const std::int64_t even = duration / kMaxCurveSamples + 1;
    return even > kCurveSampleSeconds ? even : kCurveSampleSeconds;
}

ProfileChart BuildProfileChart(const ProfileSegmentList& list, PressureScale unit);

// One row of the table view; the curve flag is left as a flag for the screen to translate.
struct ProfileTableRow {
    int number = 0;
    std::string startTime; // "hh:mm:ss"
    std::string duration;  // "hh:mm:ss"
    std::string startPressure;
    std::string endPressure; // with the unit's decimals
    bool curve = false;
};

std::vector<ProfileTableRow> BuildProfileTable(const ProfileSegmentList& list, PressureScale unit);

} // namespace quorvel::profiles
