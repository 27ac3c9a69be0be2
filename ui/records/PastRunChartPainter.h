// Paints a past run's chart (pressure line, oxygen and air-break areas, axes with their titles,
// the vital signs when given) into a rectangle. The Previous Runs screen and the printed records
// use the same painter, so paper shows what the screen shows.
#pragma once

#include "records/RunRecords.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace quorvel::ui {

struct VitalSignColours {
    QColor heartRate{Qt::red};
    QColor respiratoryRate{Qt::darkMagenta};
    QColor bodyTemperature{QColor(255, 140, 0)};
};

// `pressureTitle` false leaves the pressure axis without its title (the remote-monitor layout,
// whose labels stand under the chart).
void PaintPastRunChart(QPainter& painter, const QRectF& rect, const records::PastRunChart& chart,
                       const records::VitalSigns* vitals = nullptr, bool pressureTitle = true);

} // namespace quorvel::ui
