// The two valve controllers of a run and the segment helpers the run follows, in the form the
// engine uses them. A thin layer over TPid and the profile segment helpers.
#pragma once

#include "common/Units.h"

#include <cstdint>
#include <memory>

namespace quorvel::control {

class RunControllers {
public:
    RunControllers(double compP, double compI, double compD, double ventP, double ventI,
                   double ventD);
    ~RunControllers();
    void setGains(double compP, double compI, double compD, double ventP, double ventI,
                  double ventD);

    // `compression` picks the compression controller, else the vent controller.
    void Calculate(bool compression, double spPercent, double pvPercent);
    void Initialize(bool compression, double pvPercent);
    void SetPreviousValue(bool compression, double pvPercent);
    double result(bool compression) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Pressure of a segment t seconds into it (display unit).
double SegmentPressureAt(PressureScale pressureScale, std::int32_t duration, double endPressure,
                         bool curve, std::int64_t t, double startPressure);
// Seconds from a segment's start at which `current` is reached.
std::int32_t SegmentTimeForPressure(PressureScale pressureScale, std::int32_t duration, bool curve,
                                    double start, double current, double end);
bool SamePressure(double a, double b);

} // namespace quorvel::control
