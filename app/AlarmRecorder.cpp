#include "app/AlarmRecorder.h"

#include "common/Units.h"
#include "control/RunEngine.h"
#include "control/SafetyMonitor.h"

#include <algorithm>

namespace quorvel::app {

using store::AlarmJournalRecord;
using store::AlarmKind;

namespace {

AlarmCondition fromState(control::AlarmState s, control::AlarmState raised,
                         control::AlarmState acknowledged) {
    if (s == raised)
        return AlarmCondition::Raised;
    if (s == acknowledged)
        return AlarmCondition::Acknowledged;
    return AlarmCondition::Off;
}

} // namespace

AlarmSnapshot TakeAlarmSnapshot(const AlarmSources& src) {
    using control::AlarmState;
    using control::SafetyAlarm;
    using control::Signal;
    const control::SafetyMonitor& m = src.monitor;
    AlarmSnapshot s;
    s.runNumber = src.runNumber;

    const AlarmState deviation = m.alarmState(SafetyAlarm::PressureDeviation);
    s[AlarmKind::DeviationEmergency] =
        fromState(deviation, AlarmState::Emergency, AlarmState::EmergencyAck);
    const AlarmCondition warning =
        fromState(deviation, AlarmState::Warning, AlarmState::WarningAck);
    s[AlarmKind::HighPressure] = warning;
    s[AlarmKind::LowPressure] = warning;

    if (src.useTemperature) {
        const AlarmState t = m.alarmState(SafetyAlarm::ChamberTemperature);
        s[AlarmKind::TemperatureEmergency] =
            fromState(t, AlarmState::Emergency, AlarmState::EmergencyAck);
        s[AlarmKind::TemperatureWarning] =
            fromState(t, AlarmState::Warning, AlarmState::WarningAck);
    }
    if (src.useOxygen) {
        const std::pair<SafetyAlarm, AlarmKind> oxygen[] = {
            {SafetyAlarm::SafeOxygenLowLevel, AlarmKind::SafeOxygenLow},
            {SafetyAlarm::SafeOxygenHighLevel, AlarmKind::SafeOxygenHigh},
            {SafetyAlarm::SafeOxygenTreatmentLevel, AlarmKind::OxygenTreatmentLow},
            {SafetyAlarm::SafeAirTreatmentO2Level, AlarmKind::AirBreakOxygenHigh}};
        for (const auto& [alarm, kind] : oxygen) {
            const AlarmState o = m.alarmState(alarm);
            // The monitor takes the closed notice as the acknowledgement at its next check.
            if (o == AlarmState::Emergency)
                s[kind] =
                    src.oxygenNoticeUp ? AlarmCondition::Raised : AlarmCondition::Acknowledged;
            else if (o == AlarmState::EmergencyAck)
                s[kind] = AlarmCondition::Acknowledged;
        }
    }

    const bool doorOpen = src.io.signalState(Signal::DI_DoorLocked);
    if (m.doorAlarmPending())
        s[AlarmKind::Door] = AlarmCondition::Raised;
    else if (m.doorAlarmHandled() && doorOpen && src.engine.isRunning())
        s[AlarmKind::Door] = AlarmCondition::Acknowledged;

    if (src.useDcInput && !src.io.signalState(Signal::DI_DCOK))
        s[AlarmKind::DcSupply] =
            m.dcWarningAcknowledged() ? AlarmCondition::Acknowledged : AlarmCondition::Raised;
    if (!src.io.statusOk())
        s[AlarmKind::BoardFailure] = AlarmCondition::Raised;
    if (!m.patientRequestArmed() && src.patientRequestNoticeUp)
        s[AlarmKind::PatientRequest] = AlarmCondition::Raised;
    if (src.restoredRunPending)
        s[AlarmKind::PowerLoss] = AlarmCondition::Raised;
    if (m.consoleLost())
        s[AlarmKind::ConsoleLost] = AlarmCondition::Raised;

    const double psi = src.io.chamberPressurePsi();
    s.values.chamberPsi = psi;
    if (src.engine.isRunning()) {
        const auto& e = src.engine;
        const double setpointPsi =
            ConvertPressure(e.settings().PressureScale, kPsi, e.state().Setpoint);
        s.values.setpointPsi = setpointPsi;
        s.chamberAboveSetpoint = psi > setpointPsi;
    }
    if (src.useTemperature)
        s.values.temperature = src.io.chamberTemperature();
    if (src.useOxygen)
        s.values.oxygenPercent = src.io.oxygenConcentration();
    return s;
}

AlarmRecorder::AlarmRecorder(store::AlarmJournal& journal, const Clock& clock)
    : journal_(journal), clock_(clock) {}

std::int64_t AlarmRecorder::newId(std::int64_t nowMs) {
    // Ids stay unique across starts of the console: they follow the clock, and two in the same
    // millisecond (or a clock set back) take the next number.
    lastId_ = std::max(lastId_ + 1, nowMs * 16);
    return lastId_;
}

void AlarmRecorder::acknowledge(size_t k, std::int64_t nowMs, const AlarmActor& who) {
    AlarmJournalRecord r;
    r.type = AlarmJournalRecord::Type::Acknowledged;
    r.id = open_[k].id;
    r.timeMs = nowMs;
    r.userId = who.userId;
    r.userName = who.userName;
    journal_.write(r);
    open_[k].acknowledged = true;
}

void AlarmRecorder::clear(size_t k, std::int64_t nowMs) {
    AlarmJournalRecord r;
    r.type = AlarmJournalRecord::Type::Cleared;
    r.id = open_[k].id;
    r.timeMs = nowMs;
    journal_.write(r);
    open_[k] = {};
}

void AlarmRecorder::observe(const AlarmSnapshot& snapshot,
                            const std::optional<AlarmActor>& answeredBy) {
    AlarmSnapshot now = snapshot;
    // One deviation warning, high or low: an open entry keeps its side while it lasts.
    if (now[AlarmKind::HighPressure] != AlarmCondition::Off) {
        if (openEntry(AlarmKind::HighPressure) != 0)
            now[AlarmKind::LowPressure] = AlarmCondition::Off;
        else if (openEntry(AlarmKind::LowPressure) != 0)
            now[AlarmKind::HighPressure] = AlarmCondition::Off;
        else if (now.chamberAboveSetpoint)
            now[AlarmKind::LowPressure] = AlarmCondition::Off;
        else
            now[AlarmKind::HighPressure] = AlarmCondition::Off;
    }
    const std::int64_t t = clock_.nowMs();
    bool acknowledged = false;
    for (size_t k = 0; k < now.conditions.size(); ++k) {
        const AlarmCondition c = now.conditions[k];
        Open& o = open_[k];
        if (o.id != 0) {
            if (o.acknowledged) {
                // Off: cleared. Raised again after its acknowledgement (the deviation still there
                // ten seconds later): this entry ends and a new one begins below.
                if (c != AlarmCondition::Acknowledged)
                    clear(k, t);
            } else if (c == AlarmCondition::Acknowledged && answeredBy) {
                // Only an operator's answer acknowledges; what the console does by itself does
                // not.
                acknowledge(k, t, *answeredBy);
                acknowledged = true;
            } else if (c == AlarmCondition::Off) {
                if (answeredBy) {
                    acknowledge(k, t, *answeredBy);
                    acknowledged = true;
                }
                clear(k, t);
            }
        }
        // A condition the monitor only shows and never raised (a deviation under manual control,
        // a door already answered in this run) starts no entry.
        if (o.id == 0 && c == AlarmCondition::Raised) {
            o.id = newId(t);
            AlarmJournalRecord r;
            r.type = AlarmJournalRecord::Type::Onset;
            r.id = o.id;
            r.timeMs = t;
            r.kind = static_cast<AlarmKind>(k);
            r.runNumber = now.runNumber;
            r.values = now.values;
            journal_.write(r);
        }
    }
    // The operator's answer is kept before the command that gave it returns; a disk that refuses
    // leaves the lines queued (the journal tells of it and tries again with the next line).
    if (acknowledged)
        journal_.flush();
}

void AlarmRecorder::recordInstant(AlarmKind kind, std::int64_t atMs, int runNumber) {
    AlarmJournalRecord r;
    r.type = AlarmJournalRecord::Type::Onset;
    r.id = newId(atMs);
    r.timeMs = atMs;
    r.kind = kind;
    r.runNumber = runNumber;
    journal_.write(r);
    r.type = AlarmJournalRecord::Type::Cleared;
    journal_.write(r);
}

void AlarmRecorder::consoleStarted() {
    AlarmJournalRecord r;
    r.type = AlarmJournalRecord::Type::ConsoleStarted;
    r.timeMs = clock_.nowMs();
    journal_.write(r);
}

void AlarmRecorder::consoleEnded() {
    const std::int64_t t = clock_.nowMs();
    // What is still raised at an orderly end is left open: nobody saw it clear.
    AlarmJournalRecord r;
    r.type = AlarmJournalRecord::Type::ConsoleEnded;
    r.timeMs = t;
    journal_.write(r);
}

} // namespace quorvel::app
