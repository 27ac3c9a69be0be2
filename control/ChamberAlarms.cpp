/*
 * Maps a graded alarm's grade and latch to the five-valued AlarmState and back, and decides the
 * temperature and oxygen alarms from their readings and limits. Each check reads the state once
 * before it acts, then raises, regrades, acknowledges or clears the latch. It reports the onset or
 * clearing it caused, and for temperature also how the value box should look.
 */
#include "control/ChamberAlarms.h"

namespace quorvel::control {

AlarmState GradedAlarm::state() const {
    const bool emergency = grade_ == Grade::Emergency;
    switch (latch()) {
    case Latch::Off:
        return AlarmState::Normal;
    case Latch::Raised:
        return emergency ? AlarmState::Emergency : AlarmState::Warning;
    case Latch::Acknowledged:
        return emergency ? AlarmState::EmergencyAck : AlarmState::WarningAck;
    }
    // Reached only by a latch value outside the three enumerators.
    return AlarmState::Normal;
}

void GradedAlarm::setState(AlarmState state) {
    switch (state) {
    case AlarmState::Normal:
        clear();
        return;
    case AlarmState::Emergency:
        raise(Grade::Emergency);
        return;
    case AlarmState::Warning:
        raise(Grade::Warning);
        return;
    case AlarmState::EmergencyAck:
        // The grade is set directly rather than through raise(Grade), so the latch goes straight
        // to Acknowledged.
        grade_ = Grade::Emergency;
        acknowledge();
        return;
    case AlarmState::WarningAck:
        grade_ = Grade::Warning;
        acknowledge();
        return;
    }
}

// The emergency limit is tested first, so a temperature above both limits is an emergency. An
// unset limit skips its branch, and with both unset an active alarm is cleared. For example, with
// a warning of 90 and an emergency of 100, 95 from Normal raises a blinking fuchsia warning, and
// 101 then raises a blinking red emergency.
TemperatureAlarm::Update TemperatureAlarm::check(double t, const AlarmLimits& l) {
    Update u;
    const AlarmState s = state();
    if (l.hasEmergency() && t > l.emergency) {
        // A warning, answered or not, becomes an emergency; an answered emergency stays answered.
        if (s == AlarmState::Normal || s == AlarmState::Warning || s == AlarmState::WarningAck) {
            raise(Grade::Emergency);
            u.change.onset = true;
            u.emergencyOnset = true;
        }
        // The state is read again after a possible raise: an unanswered emergency blinks red, and
        // an acknowledged one is steady red.
        if (state() == AlarmState::Emergency)
            u.look = BoxLook::BlinkRed;
        else if (state() == AlarmState::EmergencyAck)
            u.look = BoxLook::Red;
    } else if (l.hasWarning() && t > l.warning) {
        // An emergency falling to a warning is a new warning; one answered stays answered.
        if (s == AlarmState::Normal || s == AlarmState::Emergency) {
            raise(Grade::Warning);
            u.change.onset = true;
        }
        u.look = state() == AlarmState::Warning ? BoxLook::BlinkFuchsia : BoxLook::Fuchsia;
    } else if (s != AlarmState::Normal) {
        clear();
        u.change.cleared = true;
        u.look = BoxLook::Black;
    }
    return u;
}

// Only the emergency grade is tested here; with no emergency limit, even a `beyond` reading clears
// an active alarm. An acknowledged emergency stays acknowledged while the reading is beyond the
// limit.
AlarmChange OxygenLevelAlarm::check(bool beyond, const AlarmLimits& l, bool noticeUp) {
    AlarmChange c;
    const AlarmState s = state();
    if (l.hasEmergency() && beyond) {
        if (s == AlarmState::Normal || s == AlarmState::Warning || s == AlarmState::WarningAck) {
            raise(Grade::Emergency);
            c.onset = true;
        } else if (s == AlarmState::Emergency && !noticeUp) {
            // The operator closed the notice: that is the acknowledgement.
            acknowledge();
        }
    } else if (s != AlarmState::Normal) {
        clear();
        c.cleared = true;
    }
    return c;
}

} // namespace quorvel::control
