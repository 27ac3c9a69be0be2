/*
 * Turns the engine's run point list and live readings into series and axis ranges for the run
 * chart. profileChanged rebuilds the planned line, its marks and the power bars from the points.
 * runStarted, restoreStarted and clearRun reset the measured series, and update and addReplayed
 * add to it, splitting it into gas bands. rescale and applyWindow derive both axes from the data,
 * the window choice and the largest values seen so far. Each change bumps revision_, which the
 * screen compares to decide on a redraw.
 */
#include "control/RunChartData.h"

#include "common/Units.h"
#include "control/RunControllers.h"

#include <algorithm>
#include <cmath>

namespace quorvel::control {

namespace {

// Converts seconds to the chart's x unit; every x stored in the series goes through days().
constexpr double kSecondsPerDay = 86400.0;
// Curved segments get an interior sample every 10 s of their own duration; their exact ends come
// from the end-point push in profileChanged.
constexpr std::int64_t kCurveStepSeconds = 10;
// About this many measured points per run.
constexpr std::int64_t kSamplesPerRun = 600;

double days(double seconds) {
    return seconds / kSecondsPerDay;
}

} // namespace

AxisRange TimeWindowRange(TimeWindow w, double m) {
    const AxisRange complete{0, m + m / 15};
    auto current = [&](double span) {
        // Written as a negation so that an m that is no number also takes the complete range.
        if (!(m > span / 2))
            return complete;
        return AxisRange{m - span / 2, m - span / 2 + span};
    };
    auto past = [&](double span) {
        const double min = m > span ? m - span : 0;
        return AxisRange{min, m + (m - min) / 15};
    };
    switch (w) {
    case TimeWindow::Complete:
        return complete;
    case TimeWindow::Current6Hours:
        return current(0.25);
    case TimeWindow::Current12Hours:
        return current(0.5);
    case TimeWindow::Current24Hours:
        return current(1);
    case TimeWindow::PastOneHour:
        return past(0.0417);
    case TimeWindow::Past12Hours:
        return past(0.5);
    case TimeWindow::Past24Hours:
        return past(1);
    }
    // Reached only for a value outside the enumerators.
    return complete;
}

RunChartData::RunChartData(const RunEngine& engine) : engine_(engine) {}

// Runs through the points with j = 0 as the start of the plan, so the first pushed point is
// at(1)'s pressure at x = 0. Each later j adds segment j: curve samples inside it, then its end
// point at the accumulated x. A zero-length point flagged Curve adds a vertical bar from the scale
// bottom to its top and back at that x.
void RunChartData::profileChanged() {
    // After END Rx the chart keeps the plan as it was when the treatment was ended.
    if (engine_.state().EndRxActive)
        return;
    const RunPointList& pts = engine_.points();
    const PressureScale scale = engine_.settings().PressureScale;
    const double bottom = engine_.PressureScaleMin();
    const double top = engine_.PressureScaleMax();
    profile_.clear();
    marks_.clear();
    power_.clear();
    std::int64_t x = 0;
    // Points are indexed from 1, and at(j + 1) is the end of segment j, so the loop runs to
    // PointCount to include the last end point at(PointCount + 1).
    for (int j = 0; j <= pts.PointCount(); ++j) {
        const RunPoint& end = pts.at(j + 1);
        if (j > 0) {
            const std::int32_t d = pts.duration(j);
            // Samples lie strictly inside the segment: d = 35 gives t = 10, 20 and 30, and the
            // point at 35 comes from the end-point push below.
            if (end.Curve && d > 0)
                for (std::int64_t t = kCurveStepSeconds; t < d; t += kCurveStepSeconds)
                    profile_.push_back(
                        {days(static_cast<double>(x + t)),
                         SegmentPressureAt(scale, d, end.Pressure, true, t, pts.startPressure(j))});
            x += d;
            if (d == 0 && end.Curve)
                for (double y : {bottom, top, bottom})
                    power_.push_back({days(static_cast<double>(x)), y});
        }
        // Every end point joins the line; only those flagged IsProfilePoint are also copied into
        // the marks.
        profile_.push_back({days(static_cast<double>(x)), end.Pressure});
        if (end.IsProfilePoint)
            marks_.push_back(profile_.back());
    }
    // The rebuild comes first, because the pressure axis depends on the profile's peak and the
    // time axis on the plan's total seconds.
    rescale();
    ++revision_;
}

// Both maxima take the larger of the new value and the current one, so the axes only grow until
// runStarted or clearRun resets them. The pressure top is the unit's chartMax, or the profile peak
// snapped up to the unit's increment when that is higher. The time axis gets the same
// one-fifteenth headroom as TimeWindowRange.
void RunChartData::rescale() {
    const PressureScale scale = engine_.settings().PressureScale;
    const PressureUnit& u = pressureUnit(scale);
    double highest = u.chartMin;
    for (const ChartXY& p : profile_)
        highest = std::max(highest, p.pressure);
    left_.min = u.chartMin;
    left_.max = std::max({u.chartMax, SnapUp(highest, u.chartIncrement, u.decimals), left_.max});
    const double total = days(static_cast<double>(engine_.points().totalSeconds()));
    bottom_.min = 0;
    bottom_.max = std::max(total + total / 15, bottom_.max);
    applyWindow();
}

// A window other than Complete overrides whatever range rescale or update just set, taking the
// latest time in the chart as its reference.
void RunChartData::applyWindow() {
    if (window_ != TimeWindow::Complete)
        bottom_ = TimeWindowRange(window_, largestDays());
}

// The later of the profile's last point and the last measured point, or 0 when both series are
// empty.
double RunChartData::largestDays() const {
    double m = 0;
    if (!profile_.empty())
        m = profile_.back().days;
    if (!run_.empty())
        m = std::max(m, run_.back().days);
    return m;
}

// A window range overwrites bottom_, so returning to Complete has to rebuild the full range from
// the data here. That range is at least as wide as the current one.
void RunChartData::setTimeWindow(TimeWindow window) {
    window_ = window;
    if (window == TimeWindow::Complete) {
        const double m = largestDays();
        bottom_ = {0, std::max(m + m / 15, bottom_.max)};
    }
    applyWindow();
    ++revision_;
}

// Both axes are reset, so the growth-only maxima start afresh from the new plan. The first point
// sits at the bottom of the scale at the present elapsed time, which is not 0 when Start placed
// the clock part-way along the first segment. That same point also opens the first gas band.
void RunChartData::runStarted(bool oxygen) {
    run_.clear();
    bands_.clear();
    left_ = {};
    bottom_ = {};
    const std::int64_t total = engine_.points().totalSeconds();
    interval_ =
        static_cast<std::int64_t>(std::llround(static_cast<double>(total) / kSamplesPerRun));
    // The first regular sample is due one full interval after this call.
    countdownMs_ = interval_ * 1000;
    const double elapsed = days(static_cast<double>(engine_.state().ElapsedMs) / 1000.0);
    const ChartXY first{elapsed, engine_.PressureScaleMin()};
    run_.push_back(first);
    bands_.push_back({oxygen, {first}});
    rescale();
    ++revision_;
}

void RunChartData::clearRun() {
    run_.clear();
    bands_.clear();
    left_ = {};
    bottom_ = {};
    rescale();
    ++revision_;
}

// Unlike runStarted, no first point is added and no band is opened; the replayed samples supply
// them.
void RunChartData::restoreStarted() {
    clearRun();
    const std::int64_t total = engine_.points().totalSeconds();
    interval_ =
        static_cast<std::int64_t>(std::llround(static_cast<double>(total) / kSamplesPerRun));
    countdownMs_ = interval_ * 1000;
}

void RunChartData::addReplayed(double atSeconds, double pressure, int flag) {
    // Flag 0 keeps the gas of the band in progress, or air when there is none yet. Its pressure is
    // drawn at the bottom of the scale whatever value the file holds.
    const bool oxygen = flag == 1 || (flag == 0 && !bands_.empty() && bands_.back().oxygen);
    addMeasured(days(atSeconds), flag == 0 ? engine_.PressureScaleMin() : pressure, oxygen);
    // x * 16 / 15 is the same one-fifteenth headroom that update and rescale apply.
    bottom_.max = std::max(bottom_.max, days(atSeconds) * 16 / 15);
    ++revision_;
}

void RunChartData::addMeasured(double x, double pressure, bool oxygen) {
    const ChartXY p{x, pressure};
    run_.push_back(p);
    // The first sample after clearRun or restoreStarted opens a band in its own gas.
    if (bands_.empty())
        bands_.push_back({oxygen, {}});
    if (bands_.back().oxygen != oxygen) {
        // The old colour ends where the new one begins.
        bands_.back().points.push_back(p);
        bands_.push_back({oxygen, {}});
    }
    bands_.back().points.push_back(p);
}

// A sample is taken when the countdown has run out or when the gas differs from the open band, so
// a band boundary falls at the tick where the gas changed. The pressure axis is raised, snapped to
// the unit's increment, only when the reading exceeds its top. The time axis gains headroom only
// once x passes its end.
void RunChartData::update(std::int64_t deltaMs, double /*setpoint*/) {
    const RunState& rs = engine_.state();
    const bool gasChanged = !bands_.empty() && bands_.back().oxygen != rs.GasOxygen;
    countdownMs_ -= deltaMs;
    if (countdownMs_ > 0 && !gasChanged)
        return;
    const PressureScale scale = engine_.settings().PressureScale;
    const PressureUnit& u = pressureUnit(scale);
    if (rs.ChamberPressure > left_.max)
        left_.max = SnapUp(rs.ChamberPressure, u.chartIncrement, u.decimals);
    const double x = days(static_cast<double>(rs.ElapsedMs) / 1000.0);
    if (x > bottom_.max)
        bottom_.max = x + x / 15;
    addMeasured(x, rs.ChamberPressure, rs.GasOxygen);
    // A sample forced by a gas change leaves the countdown running, so the regular schedule is not
    // shifted. Any overshoot of an expired countdown is dropped rather than carried into the next
    // interval.
    if (countdownMs_ <= 0)
        countdownMs_ = interval_ * 1000;
    applyWindow();
    ++revision_;
}

} // namespace quorvel::control
