// The simulated operator at a console of its own: the station runs in a quorvel-control process
// and is reached through its socket. The same commands go to it as to a station in this process
// (Open with its answers, Run, the script's interventions, the answers to notices, Main Menu);
// the run is followed from the view's events, and the simulated board's inputs are toggled
// through their lamps' command.
#pragma once

#include "common/Clock.h"
#include "sim/SimulationScript.h"

#include <iosfwd>

namespace quorvel::app {

// Returns the exit code (SimExit); messages go to `err`. `clock` waits in real time: the run goes
// at the control's own pace.
int RunRemoteSimulation(const SimOptions& options, Clock& clock, std::ostream& err);

} // namespace quorvel::app
