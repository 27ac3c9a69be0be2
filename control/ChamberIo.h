// What the run engine needs from the chamber: the pressure reading, the two valves and the named
// digital signals. The I/O system sits behind it in the console; tests use a small fake.
#pragma once

#include <string>

namespace quorvel::control {

// How the engine must treat the configured board: real boards get the five-second valve
// start-up sequence and the idle state with the electric valves off; the simulated and the
// Keithley boards do not.
enum class BoardKind { Real, Simulated, Keithley };

// The chamber's digital signals by their established names: the five inputs, then the seven
// outputs. A misspelt signal does not compile.
enum class Signal {
    DI_DoorLocked,
    DI_EndTreatment,
    DI_PatReq,
    DI_DCOK,
    DI_TurnOff,
    DO_AlarmBuzzer,
    DO_EOC,
    DO_WatchDog,
    DO_Apc,
    DO_Electric,
    DO_ShutDown,
    DO_SystemPower,
};
// The established name ("DO_Electric"), for logs and test messages.
const char* signalName(Signal s);

class ChamberIo {
public:
    virtual ~ChamberIo() = default;

    virtual BoardKind boardKind() const = 0;
    // The chamber-pressure channel: its reading in psi (gauge) and in percent of its span, and
    // its engineering range in psi (the bottom and top of the pressure scale).
    virtual double chamberPressurePsi() = 0;
    virtual double chamberPressurePercent() = 0;
    virtual double chamberPressureVoltage() = 0;
    virtual double rangeMinPsi() const = 0;
    virtual double rangeMaxPsi() const = 0;

    // Valve openings in percent (0..100).
    virtual double compValveOutput() = 0;
    virtual double ventValveOutput() = 0;
    virtual void setCompValveOutput(double percent) = 0;
    virtual void setVentValveOutput(double percent) = 0;

    // A digital input's level or an output's state.
    virtual bool signalState(Signal s) = 0;
    virtual void setSignalState(Signal s, bool on) = 0;
    virtual void setWatchdogPulse(bool on) = 0;
    virtual bool watchdogPulse() = 0;
    // Pushes the outputs to the board now instead of at the next I/O cycle.
    virtual void refresh() = 0;

    // The run's setpoint in psi after every tick; the simulated board can let its chamber follow
    // it ("use setpoint").
    virtual void publishSetpointPsi(double /*psi*/) {}

    // Board health (the status pairs of the I/O system).
    virtual bool statusOk() = 0;
    virtual std::string statusText() = 0;
    // The NI device's own flag: some checks look at it alone.
    virtual bool niStatusOk() { return statusOk(); }

    // The optional temperature (configured unit) and oxygen (percent) inputs.
    virtual double chamberTemperature() { return 0; }
    virtual double oxygenConcentration() { return 0; }
};

} // namespace quorvel::control
