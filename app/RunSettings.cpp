/*
 * Gathers the run engine's, safety monitor's and session's settings in one pass, from the start-up
 * settings and from the database. Start-up values are copied first. Then the first Configuration
 * row, the controller gains, the pressure-deviation and safety alarm limits and the ventilation
 * table are read. A load failure does not stop the gathering: its text goes into the engine's
 * problem field, and actionOpen refuses to open a run while that field is not empty.
 */
#include "app/RunSettings.h"

#include "common/Units.h"
#include "control/Pid.h"

namespace quorvel::app {

// Copies the three gains of each controller into the engine settings as double, vent first and
// then compression.
void TakePidGains(control::EngineSettings& e, const control::TPid& vent,
                  const control::TPid& comp) {
    e.VentP = static_cast<double>(vent.pValue());
    e.VentI = static_cast<double>(vent.iValue());
    e.VentD = static_cast<double>(vent.dValue());
    e.CompP = static_cast<double>(comp.pValue());
    e.CompI = static_cast<double>(comp.iValue());
    e.CompD = static_cast<double>(comp.dValue());
}

RunSettings LoadRunSettings(const StartupSettings& startup, store::TDataModules& dm) {
    RunSettings r;
    control::EngineSettings& e = r.engine;
    e.SystemType = startup.systemType;
    e.DefaultVent = startup.defaultVent;
    e.IdlePress = startup.idlePress;
    e.Ventlow = startup.ventLow;
    e.DisplayTreatmentPressureReached = startup.displayTreatmentPressureReached;
    e.OrvikLiteBeginPressure = startup.orvikLiteBeginPressure;
    // The remote monitor counts as configured only when ostrelDR is set and a COM port number
    // above zero is given; a port of 0 leaves it off.
    e.RemoteMonitorConfigured = startup.ostrelDR && startup.comPort > 0;
    e.ticket.charsPerLine = startup.textPrinterCharPerLine;
    e.ticket.header1 = startup.header1;
    e.ticket.header2 = startup.header2;
    e.ticket.header3 = startup.header3;
    e.ticket.serialNumber = startup.sn;
    e.ticket.version = kProgramVersion;

    store::Database& db = dm.db();
    // Only the first Configuration row by rowid is read. When the table has no row, the step fails
    // and these six fields keep the values EngineSettings starts with.
    auto st = db.prepare("SELECT Pressure_Scale, Time_Scale, PIDDeadBand, CompValveLowLimit, "
                         "TimeRequirement, SmartValveEnabled FROM Configuration ORDER BY rowid "
                         "LIMIT 1");
    if (st.step()) {
        e.PressureScale = StoredPressureScaleOrPsi(st.getInt(0), "Configuration");
        e.TimeScale = static_cast<int>(st.getInt(1));
        // NULL columns fall back here: no dead band, a compression-valve low limit of 5, a time
        // requirement of 30, and the smart valve off. The smart valve is on only for a non-NULL,
        // non-zero value.
        e.PIDDeadBand = st.isNull(2) ? 0 : st.getReal(2);
        e.CompValveLowLimit = st.isNull(3) ? 5 : st.getReal(3);
        e.TimeRequirement = st.isNull(4) ? 30 : static_cast<int>(st.getInt(4));
        e.SmartValveEnabled = !st.isNull(5) && st.getInt(5) != 0;
    }
    // Taken after the Configuration read, so that the label follows the scale actually in use.
    e.ticket.unitLabel = pressureUnit(e.PressureScale).label;

    control::TPid vent(false), comp(true);
    std::string pidProblem;
    // A failed load still lets the gains be copied below, with whatever the two controllers hold.
    if (!control::LoadPidGains(db, vent, comp, &pidProblem))
        e.problem = pidProblem;
    TakePidGains(e, vent, comp);

    // A negative position means the alarm is not in the cache, and the engine's deviation limit
    // then stays unchanged.
    const int deviation = dm.AlarmPosition(store::NamedAlarm::PressureDeviation);
    if (deviation >= 0)
        e.DeviationEmergencyLimit = dm.Alarms()[static_cast<size_t>(deviation)].emergency;
    std::string flowProblem;
    // The PID problem takes precedence. When both loads fail, the PID text is kept and the
    // flow-table text is dropped; an empty flow problem never overwrites anything.
    if (!control::LoadFlowTable(db, r.flowTable, &flowProblem) && !flowProblem.empty() &&
        e.problem.empty())
        e.problem = flowProblem;

    control::SafetySettings& safety = r.safety;
    safety.UseOxygenAI = startup.useOxygenAI;
    safety.UseTemperatureAI = startup.useTemperatureAI;
    safety.UseDCOKInput = startup.useDCOKInput;
    safety.StartAirBreakWarning = startup.startAirBreakWarning;
    safety.EndAirBreakWarning = startup.endAirBreakWarning;
    safety.DecompressionWarning = startup.decompressionWarning;
    safety.AirBreakAcknowledgementRequired = startup.airBreakAcknowledgementRequired;
    safety.OxygenTreatmentLevelDelay = startup.oxygenTreatmentLevelDelay;
    safety.AirTreatmentLevelDelay = startup.airTreatmentLevelDelay;
    // Each safety alarm is paired with its stored alarm. The limits array is indexed by the
    // SafetyAlarm value, and an alarm missing from the cache leaves its entry as it was.
    const std::pair<control::SafetyAlarm, store::NamedAlarm> named[] = {
        {control::SafetyAlarm::PressureDeviation, store::NamedAlarm::PressureDeviation},
        {control::SafetyAlarm::ChamberTemperature, store::NamedAlarm::ChamberTemperature},
        {control::SafetyAlarm::SafeOxygenLowLevel, store::NamedAlarm::SafeOxygenLowLevel},
        {control::SafetyAlarm::SafeOxygenHighLevel, store::NamedAlarm::SafeOxygenHighLevel},
        {control::SafetyAlarm::SafeOxygenTreatmentLevel,
         store::NamedAlarm::SafeOxygenTreatmentLevel},
        {control::SafetyAlarm::SafeAirTreatmentO2Level, store::NamedAlarm::SafeAirTreatmentO2Level},
    };
    for (const auto& [alarm, stored] : named) {
        const int at = dm.AlarmPosition(stored);
        if (at >= 0) {
            const store::AlarmLimit& l = dm.Alarms()[static_cast<size_t>(at)];
            safety.limits[static_cast<size_t>(alarm)] = {l.warning, l.emergency};
        }
    }

    SessionSettings& s = r.session;
    s.AmbientPressureLimit = startup.ambientPressureLimit;
    s.AmbientPressureErrorThreshold = startup.ambientPressureErrorThreshold;
    s.useCheckList = startup.useCheckList;
    return r;
}

// A field-by-field copy of the start-up settings that the I/O system needs.
io::IOSystemConfig IoSystemConfigFrom(const StartupSettings& s) {
    io::IOSystemConfig c;
    c.boardType = s.ioSystem;
    c.niDeviceName = s.niDeviceName;
    c.doDeviceName = s.doDeviceName;
    c.advantechDeviceId = s.advantechDeviceID;
    c.refreshIntervalMs = s.ioRefreshInterval;
    c.useOxygenAI = s.useOxygenAI;
    c.useShutdownLogic = s.useShutdownLogic;
    return c;
}

} // namespace quorvel::app
