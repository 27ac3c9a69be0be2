/*
 * Draws the run chart from one of two sources. With a local engine, setEngine builds a
 * RunChartData over it, and the RunChart hooks forward to that data and then call redraw, which
 * draws only when the data's revision has moved on. Without an engine, showView takes the
 * station's ChartView and rebuilds the gas bands from its samples. Both paths end in draw, which
 * replaces the series' points, keeps one area series per band and sets both axis ranges. The x
 * values are days, and setTimeLabels turns them into h:mm:ss category labels.
 */
#include "ui/run/RunChartView.h"

#include "control/RunEngine.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

#include <cmath>

namespace quorvel::ui {

namespace {

// The x axis is in days; labels and their steps are worked out in seconds, so every conversion
// goes through this factor.
constexpr double kSecondsPerDay = 86400.0;

QList<QPointF> points(const std::vector<control::ChartXY>& xy) {
    QList<QPointF> out;
    out.reserve(static_cast<qsizetype>(xy.size()));
    for (const control::ChartXY& p : xy)
        out.append({p.days, p.pressure});
    return out;
}

// Hours are not padded or wrapped at 24: 3725 s gives "1:02:05", and 90000 s gives "25:00:00".
QString clockText(std::int64_t seconds) {
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                             static_cast<long long>(seconds / 60 % 60),
                             static_cast<long long>(seconds % 60));
}

// The band colours are also how oxygenBandCount tells the two kinds of band apart, so the two
// colours must stay distinct; their alpha keeps the lines visible under the areas.
const QColor kOxygen(0, 255, 0, 110);
const QColor kAir(0, 0, 255, 90);

} // namespace

RunChartView::RunChartView(QWidget* parent) : QChartView(parent) {
    setObjectName("Chart1");
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    // A category axis is used so that labels can be placed at chosen values; setTimeLabels fills
    // it.
    time_ = new QCategoryAxis;
    time_->setTitleText(" T I M E (HR:MIN:SEC)");
    time_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    QFont small = time_->labelsFont();
    small.setPointSize(8);
    time_->setLabelsFont(small);
    time_->setTitleFont(small);
    pressure_ = new QValueAxis;
    pressure_->setLabelFormat("%.1f");
    pressure_->setLabelsFont(small);
    chart->addAxis(time_, Qt::AlignBottom);
    chart->addAxis(pressure_, Qt::AlignLeft);

    profile_ = new QLineSeries;
    profile_->setName("MainProfileData");
    profile_->setPen(QPen(QColor(0, 0, 255), 2));
    run_ = new QLineSeries;
    run_->setName("MainRunData");
    run_->setPen(QPen(QColor(200, 0, 0), 2));
    power_ = new QLineSeries;
    power_->setName("Series_Power");
    power_->setPen(QPen(Qt::black, 3));
    marks_ = new QScatterSeries;
    marks_->setName("Main_Marks");
    marks_->setMarkerSize(7);
    marks_->setColor(QColor(0, 0, 255));
    marks_->setBorderColor(QColor(0, 0, 255));
    // Each series is added to the chart before it is attached to the axes, since attaching works
    // only for a series the chart already holds.
    for (QAbstractSeries* s :
         {static_cast<QAbstractSeries*>(profile_), static_cast<QAbstractSeries*>(marks_),
          static_cast<QAbstractSeries*>(power_), static_cast<QAbstractSeries*>(run_)}) {
        chart->addSeries(s);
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
    // Until data arrives the chart spans one hour (1/24 day) and pressure 0 to 1. timeMin_ and
    // timeMax_ start at -1, so this first call always sets the labels.
    setTimeLabels(0, 1.0 / 24);
    pressure_->setRange(0, 1);
}

RunChartView::~RunChartView() = default;

void RunChartView::setEngine(const control::RunEngine* engine) {
    // Setting drawn_ to all ones makes the next redraw draw the new data's current revision. A
    // null engine leaves the series as they were last drawn.
    data_ = engine ? std::make_unique<control::RunChartData>(*engine) : nullptr;
    drawn_ = ~std::uint64_t{0};
}

void RunChartView::setTitleLines(const QString& line1, const QString& line2) {
    line1_ = line1;
    line2_ = line2;
    // The second line goes under the first through a rich-text line break, and only when it is not
    // empty.
    chart()->setTitle(line2_.isEmpty() ? line1_ : line1_ + "<br>" + line2_);
}

void RunChartView::setPressureDecimals(int decimals) {
    // Negative counts are clamped to 0; for example, 2 gives the format "%.2f".
    pressure_->setLabelFormat(QString("%.%1f").arg(std::max(0, decimals)));
}

void RunChartView::profileChanged() {
    if (!data_)
        return;
    data_->profileChanged();
    redraw();
}

void RunChartView::update(std::int64_t deltaMs, double setpoint) {
    if (!data_)
        return;
    data_->update(deltaMs, setpoint);
    redraw();
}

void RunChartView::runStarted(bool oxygen) {
    if (!data_)
        return;
    data_->runStarted(oxygen);
    redraw();
}

// With no engine, as on a remote console, only the measured line is emptied; the bands and the
// other series stay until the next showView.
void RunChartView::clearRun() {
    if (data_) {
        data_->clearRun();
        redraw();
    } else {
        run_->clear();
    }
}

// There is no redraw here: each point replayed afterwards comes through addReplayed, which
// redraws.
void RunChartView::restoreStarted() {
    if (data_)
        data_->restoreStarted();
}

void RunChartView::addReplayed(double atSeconds, double pressure, int flag) {
    if (!data_)
        return;
    data_->addReplayed(atSeconds, pressure, flag);
    redraw();
}

void RunChartView::setTimeWindow(control::TimeWindow window) {
    if (!data_)
        return;
    data_->setTimeWindow(window);
    redraw();
}

int RunChartView::runPointCount() const {
    return static_cast<int>(run_->count());
}

int RunChartView::profilePointCount() const {
    return static_cast<int>(profile_->count());
}

int RunChartView::oxygenBandCount() const {
    // Bands are counted by brush colour, so this count follows the colour draw last gave each
    // area.
    int n = 0;
    for (QAreaSeries* a : bands_)
        n += a->brush().color() == kOxygen ? 1 : 0;
    return n;
}

int RunChartView::airBandCount() const {
    return static_cast<int>(bands_.size()) - oxygenBandCount();
}

int RunChartView::powerBarPointCount() const {
    return static_cast<int>(power_->count());
}

// An unchanged revision returns early, so repeated ticks with nothing new do not rebuild any
// series.
void RunChartView::redraw() {
    if (!data_ || data_->revision() == drawn_)
        return;
    drawn_ = data_->revision();
    draw(data_->profile(), data_->marks(), data_->powerBars(), data_->measured(), data_->gasBands(),
         data_->pressureAxis(), data_->timeAxis());
}

void RunChartView::showView(const app::ChartView& chart) {
    // The measured line in stretches of the gas breathed; neighbouring stretches share their
    // boundary sample so that the areas meet.
    std::vector<control::ChartXY> measured;
    measured.reserve(chart.measured.size());
    std::vector<control::GasBand> bands;
    for (const app::ChartSample& s : chart.measured) {
        measured.push_back(s.at);
        // A new band starts on every change of gas and begins with the previous band's last
        // sample. Oxygen, air, air, oxygen samples s1 to s4 give the bands [s1], [s1,s2,s3] and
        // [s3,s4].
        if (bands.empty() || bands.back().oxygen != s.oxygen) {
            control::GasBand band;
            band.oxygen = s.oxygen;
            if (!bands.empty() && !bands.back().points.empty())
                band.points.push_back(bands.back().points.back());
            bands.push_back(std::move(band));
        }
        bands.back().points.push_back(s.at);
    }
    draw(chart.profile, chart.marks, chart.powerBars, measured, bands, chart.pressureAxis,
         chart.timeAxis);
}

void RunChartView::draw(const std::vector<control::ChartXY>& profile,
                        const std::vector<control::ChartXY>& marks,
                        const std::vector<control::ChartXY>& powerBars,
                        const std::vector<control::ChartXY>& measured,
                        const std::vector<control::GasBand>& bands, control::AxisRange p,
                        control::AxisRange t) {
    // Each series gets its whole point list in one replace, not point by point.
    profile_->replace(points(profile));
    marks_->replace(points(marks));
    power_->replace(points(powerBars));
    run_->replace(points(measured));

    // One area per stretch of gas; only the last one grows, so earlier ones are kept.
    while (bands_.size() > bands.size()) {
        // Surplus areas are taken off from the end. Removing a series hands its ownership back to
        // the caller, so it is deleted here.
        QAreaSeries* a = bands_.back();
        bands_.pop_back();
        chart()->removeSeries(a);
        delete a;
    }
    for (size_t i = 0; i < bands.size(); ++i) {
        const QColor colour = bands[i].oxygen ? kOxygen : kAir;
        // When i reaches the number of areas held, a new area is made for this band, with an empty
        // upper line that is filled below.
        if (i == bands_.size()) {
            auto* upper = new QLineSeries;
            auto* area = new QAreaSeries(upper);
            area->setName(bands[i].oxygen ? "Series_Oxygen" : "Series_AirBreak");
            area->setPen(Qt::NoPen);
            chart()->addSeries(area);
            area->attachAxis(time_);
            area->attachAxis(pressure_);
            bands_.push_back(area);
        }
        QAreaSeries* area = bands_[i];
        // The brush is set only on a change of colour, because an existing area may now stand for
        // a band of the other gas.
        if (area->brush().color() != colour)
            area->setBrush(colour);
        // Only the last band, and any band whose point count differs, gets its points replaced.
        // With three bands whose first two keep their counts, only the third is rebuilt.
        if (i + 1 >= bands.size() ||
            area->upperSeries()->count() != static_cast<qsizetype>(bands[i].points.size()))
            area->upperSeries()->replace(points(bands[i].points));
    }

    // An empty or inverted range is widened: pressure min=max=0 becomes 0 to 1, and an empty time
    // range becomes one hour from its start.
    pressure_->setRange(p.min, p.max > p.min ? p.max : p.min + 1);
    setTimeLabels(t.min, t.max > t.min ? t.max : t.min + 1.0 / 24);
}

void RunChartView::setTimeLabels(double minDays, double maxDays) {
    // An unchanged range keeps the existing labels, so redraws at the same span do not rebuild the
    // categories.
    if (minDays == timeMin_ && maxDays == timeMax_)
        return;
    timeMin_ = minDays;
    timeMax_ = maxDays;
    time_->setRange(minDays, maxDays);
    // The old labels are removed one by one, by their text.
    for (const QString& l : time_->categoriesLabels())
        time_->remove(l);
    // A label every round step, about six across the axis.
    const double spanSeconds = (maxDays - minDays) * kSecondsPerDay;
    static const int steps[] = {10,   30,   60,   120,   300,   600,   900,  1200,
                                1800, 3600, 7200, 10800, 21600, 43200, 86400};
    // If even a one-day step would give more than six labels, one day is used anyway.
    int step = steps[std::size(steps) - 1];
    // The first step that leaves at most six intervals wins. For a one-hour span, 300 s gives 12
    // and 600 s gives 6, so the step is 600, with labels from 0:00:00 to 1:00:00.
    for (int s : steps)
        if (spanSeconds / s <= 6) {
            step = s;
            break;
        }
    // The first label falls on the first multiple of the step at or after the start. A start of
    // 0.01 day is 864 s, and with a 600 s step ceil(1.44)=2 gives 1200 s, "0:20:00".
    const auto first = static_cast<std::int64_t>(std::ceil(minDays * kSecondsPerDay / step));
    for (std::int64_t k = first; k * step <= maxDays * kSecondsPerDay; ++k)
        time_->append(clockText(k * step), static_cast<double>(k * step) / kSecondsPerDay);
}

} // namespace quorvel::ui
