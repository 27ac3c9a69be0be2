// The alarm conditions of the chamber, one class each on a shared latching base. An alarm is
// raised at its onset and stays latched until the operator acknowledges it and its condition has
// cleared; its priority follows what it is (an emergency is high, a warning medium, an advisory
// low). Each class decides its own onset, acknowledgement and clearing from what it is given;
// the safety monitor keeps the schedule (which check runs when), the rules between alarms (a
// board failure before anything, a door alarm holding back the patient request) and what the
// operator sees and hears.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::control {

inline constexpr double kUnsetAlarmLimit = -9999999;

struct AlarmLimits {
    double warning = kUnsetAlarmLimit;
    double emergency = kUnsetAlarmLimit;
    bool hasWarning() const { return warning != kUnsetAlarmLimit; }
    bool hasEmergency() const { return emergency != kUnsetAlarmLimit; }
};

// 0 normal, 1 emergency raised, 2 warning raised, 3 emergency acknowledged, 4 warning
// acknowledged.
enum class AlarmState { Normal = 0, Emergency = 1, Warning = 2, EmergencyAck = 3, WarningAck = 4 };

enum class AlarmPriority { High, Medium, Low };

// How a value box looks (the chamber-pressure and temperature boxes).
enum class BoxLook { Black, Red, Fuchsia, BlinkRed, BlinkFuchsia };

class LatchingAlarm {
public:
    enum class Latch { Off, Raised, Acknowledged };

    virtual ~LatchingAlarm() = default;
    virtual AlarmPriority priority() const = 0;

    Latch latch() const { return latch_; }
    bool raised() const { return latch_ == Latch::Raised; }
    bool acknowledged() const { return latch_ == Latch::Acknowledged; }
    bool active() const { return latch_ != Latch::Off; }

    // Onset, the operator's acknowledgement, and the end of the condition (or a new run).
    void raise() { latch_ = Latch::Raised; }
    void acknowledge() { latch_ = Latch::Acknowledged; }
    void clear() { latch_ = Latch::Off; }

protected:
    LatchingAlarm() = default;
    LatchingAlarm(const LatchingAlarm&) = default;
    LatchingAlarm& operator=(const LatchingAlarm&) = default;

private:
    Latch latch_ = Latch::Off;
};

// An alarm with an emergency grade above a warning grade, each raised and acknowledged: the
// pressure deviation, the chamber temperature and the oxygen levels (which have an emergency
// only).
class GradedAlarm : public LatchingAlarm {
public:
    enum class Grade { Emergency, Warning };

    Grade grade() const { return grade_; }
    AlarmPriority priority() const override {
        return grade_ == Grade::Emergency ? AlarmPriority::High : AlarmPriority::Medium;
    }
    void raise(Grade grade) {
        grade_ = grade;
        LatchingAlarm::raise();
    }
    // The grade and latch as one state, as the monitor's callers read and set them.
    AlarmState state() const;
    void setState(AlarmState state);

private:
    Grade grade_ = Grade::Emergency;
};

// What a check changed, for the monitor to show, sound and write.
struct AlarmChange {
    bool onset = false;   // raised now (a regrade counts)
    bool cleared = false; // its condition ended now
};

// The chamber pressure away from the setpoint. An acknowledged emergency comes back when the
// deviation is still there ten seconds later.
class PressureDeviationAlarm final : public GradedAlarm {
public:
    static constexpr std::int64_t kRealarmMs = 10000;

    // The operator's answer to the deviation notice: an acknowledged emergency from now.
    void acknowledgeEmergencyAt(std::int64_t nowMs) {
        setState(AlarmState::EmergencyAck);
        acknowledgedAtMs_ = nowMs;
    }
    bool dueAgain(std::int64_t nowMs, double deviation, const AlarmLimits& l) const {
        return state() == AlarmState::EmergencyAck && nowMs - acknowledgedAtMs_ >= kRealarmMs &&
               l.hasEmergency() && deviation > l.emergency;
    }
    // A warning is low pressure when the setpoint is above the chamber, else high pressure.
    static const char* warningCode(double setpointPsi, double chamberPsi) {
        return setpointPsi >= chamberPsi ? "LOWP" : "HIGP";
    }
    void reset() {
        clear();
        acknowledgedAtMs_ = 0;
    }

private:
    std::int64_t acknowledgedAtMs_ = 0;
};

// The chamber temperature above its warning or emergency limit; the box shows it until it falls.
class TemperatureAlarm final : public GradedAlarm {
public:
    struct Update {
        AlarmChange change;
        bool emergencyOnset = false;
        std::optional<BoxLook> look; // unset: the box stays as it is
    };
    Update check(double temperature, const AlarmLimits& l);
};

// An oxygen level beyond its emergency limit. The notice it raises is its acknowledgement once
// the operator has closed it.
class OxygenLevelAlarm final : public GradedAlarm {
public:
    AlarmChange check(bool beyond, const AlarmLimits& l, bool noticeUp);
};

// The door found open in a run; answered, it stays handled for the rest of the run.
class DoorAlarm final : public LatchingAlarm {
public:
    AlarmPriority priority() const override { return AlarmPriority::High; }
    bool pending() const { return raised(); }
    bool handled() const { return acknowledged(); }
};

// The patient's call button. Answered, it is armed again for the next call.
class PatientRequestAlarm final : public LatchingAlarm {
public:
    AlarmPriority priority() const override { return AlarmPriority::Low; }
    bool armed() const { return !active(); }
};

// The DC supply failing; acknowledged, it stays quiet until the supply is back.
class DcSupplyAlarm final : public LatchingAlarm {
public:
    AlarmPriority priority() const override { return AlarmPriority::Medium; }
};

// A condition told to the monitor from outside, raised while it lasts: a run restored after a
// power loss waiting for the operator, no console answering the control.
class ConditionAlarm final : public LatchingAlarm {
public:
    void set(bool on) { on ? raise() : clear(); }
    AlarmPriority priority() const override { return AlarmPriority::High; }
};

} // namespace quorvel::control
