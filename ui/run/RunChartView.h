// The run screen's live chart. The chart's data (the plan with its curves, marks and power bars,
// the measured pressure in bands of the gas breathed, the axis ranges) is computed by the core's
// RunChartData; this view only draws it, redrawing when the data's revision moves on.
#pragma once

#include "app/StationView.h"
#include "control/RunChartData.h"
#include "control/RunHooks.h"

#include <QChartView>

#include <cstdint>
#include <memory>
#include <vector>

class QAreaSeries;
class QCategoryAxis;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace quorvel::control {
class RunEngine;
}

namespace quorvel::ui {

class RunChartView : public QChartView, public control::RunChart {
    Q_OBJECT
public:
    explicit RunChartView(QWidget* parent = nullptr);
    ~RunChartView() override;

    // The engine whose plan and state are drawn; null detaches it.
    void setEngine(const control::RunEngine* engine);
    void setTitleLines(const QString& line1, const QString& line2);
    // Decimals of the pressure axis labels (those of the pressure unit).
    void setPressureDecimals(int decimals);

    // --- RunChart
    void profileChanged() override;
    void update(std::int64_t deltaMs, double setpoint) override;
    void runStarted(bool oxygen) override;

    // Empties the run series (Open clears the previous run's line).
    void clearRun();
    // A restored run: the records so far are replayed into an empty run series.
    void restoreStarted();
    void addReplayed(double atSeconds, double pressure, int flag);
    void setTimeWindow(control::TimeWindow window);

    int runPointCount() const;
    int profilePointCount() const;
    // Stretches of the measured line on oxygen and on air (areas lime and blue).
    int oxygenBandCount() const;
    int airBandCount() const;
    int powerBarPointCount() const;
    const control::RunChartData* data() const { return data_.get(); }
    // Draws the station's chart as its view carries it (a console whose station runs in another
    // process has no engine to compute one from).
    void showView(const app::ChartView& chart);

private:
    void draw(const std::vector<control::ChartXY>& profile,
              const std::vector<control::ChartXY>& marks,
              const std::vector<control::ChartXY>& powerBars,
              const std::vector<control::ChartXY>& measured,
              const std::vector<control::GasBand>& bands, control::AxisRange pressureAxis,
              control::AxisRange timeAxis);
    void redraw();
    void setTimeLabels(double minDays, double maxDays);

    std::unique_ptr<control::RunChartData> data_;
    std::uint64_t drawn_ = ~std::uint64_t{0};
    QLineSeries* profile_;
    QLineSeries* run_;
    QLineSeries* power_;
    QScatterSeries* marks_;
    std::vector<QAreaSeries*> bands_;
    QCategoryAxis* time_;
    QValueAxis* pressure_;
    double timeMin_ = -1, timeMax_ = -1;
    QString line1_, line2_;
};

} // namespace quorvel::ui
