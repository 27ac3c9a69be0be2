/*
 * Holds one compression and one vent TPid behind a private implementation and routes every call by
 * its `compression` flag. The segment helpers pass straight through to the profile segment
 * functions, reordering their arguments, and the time result is narrowed to 32 bits.
 */
#include "control/RunControllers.h"

#include "control/Pid.h"
#include "profiles/SegmentMath.h"

namespace quorvel::control {

struct RunControllers::Impl {
    // Constructed as direct acting: its output rises while the chamber is below the setpoint.
    TPid comp{true};
    // Constructed as reverse acting, so it opens the vent while the chamber is above the setpoint.
    TPid vent{false};
    TPid& pick(bool compression) { return compression ? comp : vent; }
    const TPid& pick(bool compression) const { return compression ? comp : vent; }
};

RunControllers::RunControllers(double compP, double compI, double compD, double ventP, double ventI,
                               double ventD)
    : impl_(std::make_unique<Impl>()) {
    // TPid::setGains takes all three values or none, and its result is not checked here. A refused
    // set leaves that controller on the gains it had, which before the first accepted set are the
    // plain P default.
    setGains(compP, compI, compD, ventP, ventI, ventD);
}

RunControllers::~RunControllers() = default;

void RunControllers::setGains(double compP, double compI, double compD, double ventP, double ventI,
                              double ventD) {
    impl_->comp.setGains(compP, compI, compD);
    impl_->vent.setGains(ventP, ventI, ventD);
}

void RunControllers::Calculate(bool compression, double spPercent, double pvPercent) {
    impl_->pick(compression).Calculate(spPercent, pvPercent);
}

void RunControllers::Initialize(bool compression, double pvPercent) {
    impl_->pick(compression).Initialize(pvPercent);
}

void RunControllers::SetPreviousValue(bool compression, double pvPercent) {
    impl_->pick(compression).SetPreviousValue(pvPercent);
}

double RunControllers::result(bool compression) const {
    return static_cast<double>(impl_->pick(compression).result());
}

double SegmentPressureAt(PressureScale pressureScale, std::int32_t duration, double endPressure,
                         bool curve, std::int64_t t, double startPressure) {
    // PressureAt takes curve, start, end and t in a different order from this function's
    // parameters.
    return profiles::PressureAt(pressureScale, duration, curve, startPressure, endPressure, t);
}

std::int32_t SegmentTimeForPressure(PressureScale pressureScale, std::int32_t duration, bool curve,
                                    double start, double current, double end) {
    const std::int64_t t =
        profiles::TimeForPressure(pressureScale, duration, curve, start, current, end);
    // Clamped to ±2,000,000,000, which lies inside the int32 range, so the cast below cannot
    // overflow.
    if (t > 2000000000)
        return 2000000000;
    if (t < -2000000000)
        return -2000000000;
    return static_cast<std::int32_t>(t);
}

bool SamePressure(double a, double b) {
    return profiles::SameValue(a, b);
}

} // namespace quorvel::control
