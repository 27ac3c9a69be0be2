// The run screen's chart as data: the profile line drawn from the run point list (curves sampled
// every 10 s, profile-point marks, black bars where power failed), the measured pressure coloured
// by the gas being breathed, the sample interval and the axis ranges. The screen only draws it.
#pragma once

#include "control/RunEngine.h"
#include "control/RunHooks.h"

#include <cstdint>
#include <vector>

namespace quorvel::control {

// x in days from the start of the run (as the chart's time axis counts), y in the display unit.
struct ChartXY {
    double days = 0;
    double pressure = 0;
    friend bool operator==(const ChartXY&, const ChartXY&) = default;
};

// One stretch of the measured pressure on one gas (lime area for oxygen, blue for air).
struct GasBand {
    bool oxygen = true;
    std::vector<ChartXY> points;
};

struct AxisRange {
    double min = 0;
    double max = 0;
    friend bool operator==(const AxisRange&, const AxisRange&) = default;
};

enum class TimeWindow {
    Complete,
    Current6Hours,
    Current12Hours,
    Current24Hours,
    PastOneHour,
    Past12Hours,
    Past24Hours,
};

// The bottom axis for a window, with `maxDays` the largest time in the chart.
AxisRange TimeWindowRange(TimeWindow window, double maxDays);

class RunChartData final : public RunChart {
public:
    explicit RunChartData(const RunEngine& engine);

    // RunChart
    void profileChanged() override;
    void update(std::int64_t deltaMs, double setpoint) override;
    void runStarted(bool oxygen) override;

    // Empties the measured series (Open clears the previous run's line).
    void clearRun();
    // A run taken up after a power loss: the measured series starts empty, with the sample
    // interval of the plan, and its samples so far come through addReplayed.
    void restoreStarted();

    // A sample of "rundata.txt" replayed into the chart when a run is restored: `flag` 1 oxygen,
    // 2 air, 0 an earlier outage (drawn at the bottom of the scale).
    void addReplayed(double atSeconds, double pressure, int flag);

    // The choice of cb_GraphScale (applied after every rescale).
    void setTimeWindow(TimeWindow window);

    const std::vector<ChartXY>& profile() const { return profile_; }
    const std::vector<ChartXY>& marks() const { return marks_; }
    const std::vector<ChartXY>& powerBars() const { return power_; }
    const std::vector<ChartXY>& measured() const { return run_; }
    const std::vector<GasBand>& gasBands() const { return bands_; }
    AxisRange pressureAxis() const { return left_; }
    AxisRange timeAxis() const { return bottom_; }
    std::int64_t sampleIntervalSeconds() const { return interval_; }
    // Grows with every change, so a screen redraws only when something changed.
    std::uint64_t revision() const { return revision_; }

private:
    void rescale();
    void applyWindow();
    void addMeasured(double days, double pressure, bool oxygen);
    double largestDays() const;

    const RunEngine& engine_;
    std::vector<ChartXY> profile_, marks_, power_, run_;
    std::vector<GasBand> bands_;
    AxisRange left_, bottom_;
    std::int64_t interval_ = 1;
    std::int64_t countdownMs_ = 0;
    TimeWindow window_ = TimeWindow::Complete;
    std::uint64_t revision_ = 0;
};

} // namespace quorvel::control
