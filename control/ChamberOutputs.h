// The fixed output states of the chamber between runs and before one, written the same way by the
// run engine and by the controller tuning, which both hand the chamber back at rest.
#pragma once

#include <functional>

namespace quorvel::control {

class ChamberIo;

// The outputs at rest. A real board: valve supply and watchdog off, the compression valve at 4 %
// and the vent at 50 %, refreshed at once; true then (the caller starts the valve countdown).
// Any other board: supply and watchdog on, the vent at `defaultVent` %, the compression valve
// closed, left to the next I/O cycle; false.
bool SetIdleOutputs(ChamberIo& io, double defaultVent);

// Before a run, on a real board whose watchdog is off: both valves closed and refreshed, then after
// `wait(5000)` the valve supply and the watchdog on. `busy(true)` comes before the first write and
// `busy(false)` after the last. False (and nothing written) on any other board or with the
// watchdog already on.
bool SetPrepareRunOutputs(ChamberIo& io, const std::function<void(long long)>& wait,
                          const std::function<void(bool)>& busy = {});

} // namespace quorvel::control
