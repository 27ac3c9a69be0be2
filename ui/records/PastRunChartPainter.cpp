/*
 * Paints a finished run's chart into a given rectangle: white background, pressure grid with
 * labels, rotated clock labels along the time axis, filled gas areas, the pressure line and
 * optional vital-sign lines, then the frame and axis titles. Every size is scaled from the
 * rectangle's height, so the same code serves any output size. The chart's ranges are checked
 * first, and each point goes through one mapping that clamps it. The painter state is saved at the
 * start and restored at the end, so the caller's pen, font and transform are unchanged.
 */
#include "ui/records/PastRunChartPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace quorvel::ui {

namespace {

// Rounds to whole seconds and shows hours, minutes and seconds; for example, 3725.4 rounds to 3725
// and reads 01:02:05. Hours are not wrapped, so 100 hours shows three digits.
QString clockText(double seconds) {
    const long long s = std::llround(seconds);
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

} // namespace

void PaintPastRunChart(QPainter& p, const QRectF& rect, const records::PastRunChart& c,
                       const records::VitalSigns* vitals, bool pressureTitle) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect, Qt::white);
    // For a 600-pixel-high rectangle this is 20 pixels; below 180 pixels it stays at 6.
    const double unit = std::max(6.0, rect.height() / 30.0); // label size in device pixels
    QFont labelFont("Liberation Sans");
    labelFont.setPixelSize(static_cast<int>(std::round(unit)));
    QFont titleFont = labelFont;
    titleFont.setBold(true);
    p.setFont(labelFont);
    const QFontMetricsF fm(labelFont, p.device());
    const double lineH = fm.height();

    const double titleH = c.title.empty() ? lineH * 0.5 : lineH * 1.6;
    // The left margin holds the optional rotated pressure title plus room for a label as wide as
    // 8888.8; the bottom margin holds a rotated time label as wide as 88:88:88 and the time title.
    const double left = rect.left() + (pressureTitle ? lineH * 1.4 : 0) +
                        fm.horizontalAdvance("8888.8") + unit * 0.5;
    const double bottomH = fm.horizontalAdvance("88:88:88") + unit + lineH * 1.4;
    const QRectF plot(left, rect.top() + titleH, rect.right() - unit * 1.5 - left,
                      rect.height() - titleH - bottomH);

    // Damaged numbers must not reach the axes: a range that is not finite becomes the default.
    const double tMax =
        std::isfinite(c.timeMaxSeconds) && c.timeMaxSeconds > 0 ? c.timeMaxSeconds : 60;
    const double pMin = std::isfinite(c.pressureMin) ? c.pressureMin : 0;
    const double pMax =
        std::isfinite(c.pressureMax) && c.pressureMax > pMin && std::isfinite(c.pressureMax - pMin)
            ? c.pressureMax
            : pMin + 1;
    // A point far off the plot (a damaged sample) is held just outside it: the painter's fixed
    // point coordinates must not overflow.
    auto at = [&](double t, double v) {
        // Positions are fractions of the ranges, held between -1 and 2 so an outlying point lands
        // at most one plot size outside; a NaN fraction is drawn at 0. For example, with tMax 600,
        // a moment of 300 s gives x 0.5, the middle of the plot.
        const double x = std::clamp(t / tMax, -1.0, 2.0);
        const double y = std::clamp((v - pMin) / (pMax - pMin), -1.0, 2.0);
        return QPointF(plot.left() + plot.width() * (std::isfinite(x) ? x : 0),
                       plot.bottom() - plot.height() * (std::isfinite(y) ? y : 0));
    };

    if (!c.title.empty()) {
        p.setFont(titleFont);
        p.drawText(QRectF(rect.left(), rect.top(), rect.width(), titleH), Qt::AlignCenter,
                   QString::fromStdString(c.title));
        p.setFont(labelFont);
    }

    // Grid and pressure labels, one per chart step of the unit.
    const records::AxisLabels pressureLabels = records::PressureAxisLabels(pMin, pMax);
    const double step = pressureLabels.step;
    // Decimals follow the label step: 0.5 gives two places, 2.5 gives one, and 5 or 20 give none.
    const int decimals = step < 1 ? 2 : (step < 10 && std::fmod(step, 1.0) != 0 ? 1 : 0);
    QPen grid(QColor(220, 220, 220));
    grid.setWidthF(std::max(1.0, unit / 12));
    for (int i = 0; i <= pressureLabels.count; ++i) {
        const double v = pressureLabels.first + i * step;
        const QPointF a = at(0, v);
        p.setPen(grid);
        p.drawLine(QPointF(plot.left(), a.y()), QPointF(plot.right(), a.y()));
        p.setPen(Qt::black);
        p.drawText(
            QRectF(rect.left(), a.y() - lineH / 2, plot.left() - rect.left() - unit * 0.4, lineH),
            Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'f', decimals));
    }
    const records::AxisLabels timeLabels = records::TimeAxisLabels(tMax);
    for (int i = 0; i <= timeLabels.count; ++i) {
        const double t = i * timeLabels.step;
        const QPointF a = at(t, pMin);
        p.setPen(grid);
        p.drawLine(QPointF(a.x(), plot.top()), QPointF(a.x(), plot.bottom()));
        p.setPen(Qt::black);
        p.save();
        // After the -90 degree turn the text runs upward, and drawing it at minus its width ends
        // it just under the plot. Offsetting the baseline by half a line less the descent puts the
        // glyphs roughly centred on the grid line.
        p.translate(a.x() + lineH / 2 - fm.descent(), plot.bottom() + unit * 0.4);
        p.rotate(-90);
        p.drawText(QPointF(-fm.horizontalAdvance(clockText(t)), 0), clockText(t));
        p.restore();
    }

    // Gas areas, each closed down to the surface.
    auto area = [&](const std::vector<records::ChartPoint>& pts, const QColor& colour) {
        if (pts.size() < 2)
            return;
        QPolygonF poly;
        for (const auto& pt : pts)
            poly << at(pt.seconds, pt.pressure);
        // The polygon returns along the surface pressure from the last time back to the first, so
        // the fill reaches down to the surface line rather than to the plot bottom.
        poly << at(pts.back().seconds, c.surface) << at(pts.front().seconds, c.surface);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(poly);
    };
    // Air-break areas are painted after oxygen, so where they overlap the blue covers the green;
    // the lines follow so they lie on top of both.
    area(c.oxygen, QColor(0, 255, 0));
    area(c.airBreak, QColor(0, 0, 255));
    auto line = [&](const std::vector<records::ChartPoint>& pts, const QColor& colour,
                    double width) {
        if (pts.size() < 2)
            return;
        QPolygonF poly;
        for (const auto& pt : pts)
            poly << at(pt.seconds, pt.pressure);
        QPen pen(colour);
        pen.setWidthF(width);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(poly);
    };
    line(c.pressure, Qt::black, std::max(1.0, unit / 6));
    // Vital-sign series go through the same time and pressure mapping as the pressure line.
    if (vitals) {
        const VitalSignColours colours;
        line(vitals->heartRate, colours.heartRate, std::max(1.0, unit / 8));
        line(vitals->respiratoryRate, colours.respiratoryRate, std::max(1.0, unit / 8));
        line(vitals->bodyTemperature, colours.bodyTemperature, std::max(1.0, unit / 8));
    }

    // Frame and axis titles.
    QPen frame(Qt::black);
    frame.setWidthF(std::max(1.0, unit / 10));
    p.setPen(frame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
    p.setFont(titleFont);
    p.drawText(QRectF(plot.left(), rect.bottom() - lineH * 1.3, plot.width(), lineH * 1.3),
               Qt::AlignCenter, QStringLiteral(" T I M E (HR:MIN:SEC)"));
    // The title is turned -90 degrees about a point near the left edge at the plot's vertical
    // centre, so it reads upward alongside the pressure labels.
    if (pressureTitle) {
        p.save();
        p.translate(rect.left() + lineH * 1.1, plot.center().y());
        p.rotate(-90);
        p.drawText(QRectF(-plot.height() / 2, -lineH, plot.height(), lineH * 1.2), Qt::AlignCenter,
                   QString::fromStdString(c.axisTitle));
        p.restore();
    }
    p.restore();
}

} // namespace quorvel::ui
