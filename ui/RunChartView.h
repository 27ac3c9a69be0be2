// The run screen's live chart: the profile as planned (blue, redrawn whenever the plan
// changes), the measured chamber pressure appended every run tick, and the segment ends. It
// reads the run engine's point list and state; the engine tells it when to redraw.
#pragma once

#include "control/RunHooks.h"

#include <QChartView>

#include <cstdint>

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

    void setEngine(const control::RunEngine* engine) { engine_ = engine; }
    void setTitleLines(const QString& line1, const QString& line2);

    void profileChanged() override;
    void update(std::int64_t deltaMs, double setpoint) override;
    void runStarted(bool oxygen) override;
    // Empties the run series (Open clears the previous run's line).
    void clearRun();

    int runPointCount() const;
    int profilePointCount() const;

private:
    void rescale();

    const control::RunEngine* engine_ = nullptr;
    QLineSeries* profile_;
    QLineSeries* run_;
    QScatterSeries* marks_;
    QValueAxis* time_;
    QValueAxis* pressure_;
    QString line1_, line2_;
    double lastX_ = 0;
};

} // namespace quorvel::ui
