// The boards the simulator can run on: the site's configured board, the simulated board, or the
// chamber model (a stand-in vendor library that simulates the chamber from the valve voltages,
// so the controllers must really hold the pressure).
#pragma once

#include "common/Clock.h"
#include "common/Settings.h"
#include "control/ChamberIo.h"
#include "io/IO_System.h"
#include "store/DataModules.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel::app {

// The chamber-pressure transducer of the simulated board and the chamber model: a real one reads
// a little high at the surface and is never quite still. The noise comes from a seeded generator,
// so one seed gives the same readings on every run.
struct TransducerError {
    double offsetPsi = 0.05;
    double noisePsi = 0.02; // each reading within +- this
    std::uint64_t seed = 1;
};

class SimulationBoard {
public:
    virtual ~SimulationBoard() = default;
    virtual control::ChamberIo& io() = 0;
    // The I/O system under io() (for the diagnostic logs).
    virtual io::T_IOSystem& system() = 0;
    // Moves the board on by `ms` of run time: the I/O cycles that fall into it.
    virtual void advance(std::int64_t ms) = 0;
    // Outputs to their safe state and the board released.
    virtual void shutdown() = 0;
    // The chamber is at `psi` (a restart after a power loss finds it where the run left it).
    virtual void holdPressure(double /*psi*/) {}
    // A digital input at a level (the established levels: DI_DoorLocked 1 = not locked, the
    // buttons 0 = pressed). False when this board cannot do it.
    virtual bool setInput(const std::string& /*signal*/, bool /*level*/) { return false; }
    // Simulated board only: oxygen percent, temperature, pressure in psi (NaN: follow the
    // setpoint again).
    virtual bool setOxygen(double) { return false; }
    virtual bool setTemperature(double) { return false; }
    virtual bool setPressure(double) { return false; }
    // Chamber model only: the board's reads start failing.
    virtual bool failIo() { return false; }
};

// `kind` is "site", "demo" or "model"; `sensor` applies to the last two (the site's own board
// reads its own transducer). Returns null with the reason in `error`.
std::unique_ptr<SimulationBoard>
MakeSimulationBoard(const std::string& kind, const std::string& site,
                    const StartupSettings& settings, store::TDataModules& dm, Clock& clock,
                    std::string& error, const TransducerError& sensor = {});

} // namespace quorvel::app
