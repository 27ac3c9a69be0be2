/*
 * Draws the run on a Qt chart with three series that share a time axis in minutes and a pressure
 * axis: the planned profile as a line, its segment points as markers, and the measured chamber
 * pressure. profileChanged() rebuilds the plan from the engine's points. update() appends one
 * measured point per call, and runStarted() and clearRun() empty the measured line. rescale() fits
 * both axes to the plan and to the latest measured time. Until setEngine() gives an engine, the
 * plan stays empty and the axes keep default ranges.
 */
#include "ui/RunChartView.h"

#include "app/common/Units.h"
#include "control/RunEngine.h"

#include <QChart>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>

namespace quorvel::ui {

namespace {

// Time runs along the axis in minutes; the axis labels show whole minutes.
double minutes(std::int64_t seconds) {
    // Example: 90 s gives 1.5 minutes.
    return static_cast<double>(seconds) / 60.0;
}

} // namespace

RunChartView::RunChartView(QWidget* parent) : QChartView(parent) {
    setObjectName("Chart1");
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    // The series and axes become the chart's to delete once they are added to it.
    profile_ = new QLineSeries;
    profile_->setName("MainProfileData");
    profile_->setPen(QPen(QColor(0, 0, 255), 2));
    run_ = new QLineSeries;
    run_->setName("MainRunData");
    run_->setPen(QPen(QColor(0, 160, 0), 2));
    marks_ = new QScatterSeries;
    marks_->setName("Main_Marks");
    marks_->setMarkerSize(6);
    marks_->setColor(QColor(0, 0, 255));
    chart->addSeries(profile_);
    chart->addSeries(marks_);
    chart->addSeries(run_);
    time_ = new QValueAxis;
    time_->setTitleText(" T I M E (MIN)");
    time_->setLabelFormat("%d");
    pressure_ = new QValueAxis;
    pressure_->setLabelFormat("%.1f");
    chart->addAxis(time_, Qt::AlignBottom);
    chart->addAxis(pressure_, Qt::AlignLeft);
    // Each series is attached to both axes after series and axes are in the chart; an unattached
    // series would not follow the axis ranges set in rescale().
    for (QAbstractSeries* s : {static_cast<QAbstractSeries*>(profile_),
                               static_cast<QAbstractSeries*>(marks_),
                               static_cast<QAbstractSeries*>(run_)}) {
        s->attachAxis(time_);
        s->attachAxis(pressure_);
    }
    QFont f = chart->titleFont();
    f.setPointSize(10);
    f.setBold(true);
    chart->setTitleFont(f);
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(180);
}

void RunChartView::setTitleLines(const QString& line1, const QString& line2) {
    line1_ = line1;
    line2_ = line2;
    // Qt chart titles accept rich text, so "<br>" splits the title into two lines; an empty second
    // line leaves a one-line title.
    chart()->setTitle(line2_.isEmpty() ? line1_ : line1_ + "<br>" + line2_);
}

void RunChartView::profileChanged() {
    profile_->clear();
    marks_->clear();
    if (!engine_)
        return;
    const control::RunPointList& pts = engine_->points();
    QList<QPointF> line;
    std::int64_t t = 0;
    // Point k starts segment k; the point after the last segment is where the profile ends.
    for (int i = 1; i <= pts.PointCount() + 1; ++i) {
        // Points are indexed from 1, and the point after the last one is the profile's end, whose
        // duration is not added. Example: two segments of 300 s and 600 s put markers at 0, 5 and
        // 15 minutes.
        line.append({minutes(t), pts.at(i).Pressure});
        marks_->append(minutes(t), pts.at(i).Pressure);
        if (i <= pts.PointCount())
            t += pts.duration(i);
    }
    profile_->replace(line);
    rescale();
}

void RunChartView::update(std::int64_t, double) {
    if (!engine_)
        return;
    const control::RunState& s = engine_->state();
    // ElapsedMs is cut to whole seconds first, so calls within the same second share an x value.
    lastX_ = minutes(s.ElapsedMs / 1000);
    run_->append(lastX_, s.ChamberPressure);
    // The time axis is stretched only when the run outlasts it; otherwise it stays fixed for the
    // whole run.
    if (lastX_ > time_->max())
        rescale();
}

void RunChartView::runStarted(bool) {
    clearRun();
    // The measured line starts at time zero with the pressure at the start.
    if (engine_)
        run_->append(0, engine_->state().ChamberPressure);
}

void RunChartView::clearRun() {
    run_->clear();
    lastX_ = 0;
}

int RunChartView::runPointCount() const {
    return static_cast<int>(run_->count());
}

int RunChartView::profilePointCount() const {
    return static_cast<int>(profile_->count());
}

void RunChartView::rescale() {
    // Defaults with no engine: one minute of time and a 0-to-1 pressure range before the margins.
    double total = 1;
    double top = 1;
    double bottom = 0;
    if (engine_) {
        const control::RunPointList& pts = engine_->points();
        total = std::max(1.0, minutes(pts.totalSeconds()));
        for (int i = 1; i <= pts.PointCount() + 1; ++i)
            top = std::max(top, pts.at(i).Pressure);
        // The bottom of the pressure axis comes from the engine's pressure scale, not from the
        // profile's lowest point.
        bottom = engine_->PressureScaleMin();
    }
    // A fifteenth more than the plan, so the end of the profile never touches the frame.
    time_->setRange(0, std::max(total, lastX_) * 16.0 / 15.0);
    // Adds a tenth of the span above the highest point. Example: bottom 0 and top 30 give 0 to 33;
    // a 45-minute plan gives a time range of 0 to 48.
    pressure_->setRange(bottom, top + (top - bottom) / 10.0);
}

} // namespace quorvel::ui
