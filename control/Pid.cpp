/*
 * Computes a valve opening in percent from a setpoint and a measurement with proportional,
 * integral and derivative terms, and loads both valve controllers' gains from the database. Gains
 * are set through setGains or LoadPidGains. Initialize then clears the terms and records the
 * starting measurement, and each Calculate updates the terms and result_ for the caller to send to
 * the valve.
 */
#include "control/Pid.h"

#include "store/SqlDatabase.h"

#include <cmath>

namespace quorvel::control {

bool TPid::setPValue(long double p) {
    // Not positive would turn the valve's action around.
    if (!(p > 0) || !std::isfinite(p))
        return false;
    pValue_ = p;
    return true;
}

bool TPid::setGains(long double p, long double i, long double d) {
    if (!std::isfinite(i) || !std::isfinite(d) || !setPValue(p))
        return false;
    iValue_ = i;
    dValue_ = d;
    return true;
}

void TPid::Calculate(long double setpoint, long double measured) {
    if (!std::isfinite(setpoint) || !std::isfinite(measured))
        return;
    // The factor falls as P rises. P = 1000 gives 10000 / 1000 × 10 / 3 ≈ 33.3, so a 2 percent
    // error makes a proportional term of about 66.7.
    gainFactor_ = static_cast<double>(10000.0L / pValue_ * (10.0L / 3.0L));
    // The compression valve's output rises when the measurement is below the setpoint; the other
    // sign raises it when the measurement is above.
    const long double error = isCompressionValvePID_ ? setpoint - measured : measured - setpoint;

    long double p = gainFactor_ * error;
    if (p > 100)
        p = 100;
    p_ = static_cast<double>(p);

    // The integral only winds while the proportional term is not saturated.
    if (std::fabs(static_cast<long double>(p_)) < 100) {
        long double i = i_ + iValue_ * p_;
        if (i > 100)
            i = 100;
        if (i < -100)
            i = -100;
        i_ = static_cast<double>(i);
    }

    // Acts on the change of the measurement rather than of the error, so a setpoint step adds no
    // jump. Initialize sets previous_, so the first call sees no change.
    long double d = -dValue_ * (measured - previous_) * gainFactor_;
    if (d > 100)
        d = 100;
    if (d < -100)
        d = -100;
    d_ = static_cast<double>(d);

    previous_ = measured;
    long double r = static_cast<long double>(p_) + i_ + d_;
    if (r > 100)
        r = 100;
    if (r < 0)
        r = 0;
    result_ = r;
}

void TPid::Initialize(long double measured) {
    p_ = 0;
    i_ = 0;
    d_ = 0;
    previous_ = measured;
}

bool LoadPidGains(store::Database& db, TPid& ventValvePID, TPid& compValvePID,
                  std::string* problem) {
    auto st = db.prepare(
        "SELECT Vent_P, Vent_I, Vent_D, Comp_P, Comp_I, Comp_D FROM PID_Configuration LIMIT 1");
    if (!st.step()) {
        if (problem)
            *problem = "PID_Configuration holds no row: the valve controllers have no gains.";
        return false;
    }
    static const char* const kColumns[] = {"Vent_P", "Vent_I", "Vent_D",
                                           "Comp_P", "Comp_I", "Comp_D"};
    bool ok = true;
    for (int c = 0; c < 6 && ok; ++c) {
        const bool gainP = c % 3 == 0;
        // A NULL column becomes NaN so it fails the finiteness check. Columns 0 and 3 hold the P
        // gains, which must also be above zero.
        const double v = st.isNull(c) ? std::nan("") : st.getReal(c);
        if (!std::isfinite(v) || (gainP && !(v > 0))) {
            ok = false;
            if (problem)
                *problem = std::string("PID_Configuration row 1, column ") + kColumns[c] +
                           (gainP ? ": the proportional setting must be a number above 0."
                                  : ": not a number.");
        }
    }
    // Both setGains calls run even after a failed check, so a controller whose values pass its own
    // checks takes them. The result is true only when every check and both calls succeed.
    const bool vent = ventValvePID.setGains(st.getReal(0), st.getReal(1), st.getReal(2));
    const bool comp = compValvePID.setGains(st.getReal(3), st.getReal(4), st.getReal(5));
    return ok && vent && comp;
}

} // namespace quorvel::control
