// The simulator as a whole: opens a site as the console would, runs a profile on the chosen board
// with the scripted actions, and leaves the completed run as "Main Menu" leaves it. The
// quorvel-sim program and the scenario tests both run it.
#pragma once

#include "sim/Simulation.h"
#include "sim/SimulationScript.h"

#include <iosfwd>

namespace quorvel::app {

class RecordPdfWriter;

// Returns the exit code (SimExit); the ticket goes to `out`, messages to `err`. A site whose
// wound-care interface asks for PDF records gets them from `recordPdf` (none without it: the
// export says why in the log).
int RunSimulator(const SimOptions& options, Clock& systemClock, std::ostream& out,
                 std::ostream& err, SimulationStats* stats = nullptr,
                 RecordPdfWriter* recordPdf = nullptr);

} // namespace quorvel::app
