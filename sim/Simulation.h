// The simulator's run: Open, Run, the run ticks with the scripted actions, and Main Menu, sent to
// a treatment station over whatever board and clock the caller wired up.
#pragma once

#include "app/SessionFlow.h"
#include "control/SafetyMonitor.h"
#include "control/TicketQueue.h"
#include "sim/SimulationBoard.h"
#include "sim/SimulationDialogs.h"
#include "sim/SimulationScript.h"

#include <functional>
#include <iosfwd>

namespace quorvel::app {

class TreatmentStation;

// Prints every ticket line as the printer receives it, one printed line per output line.
class StreamTicketQueue final : public control::TicketQueue {
public:
    explicit StreamTicketQueue(std::ostream& out) : out_(out) {}
    void queueLine(const std::string& line) override;
    void cancelPendingJobs() override {}

private:
    std::ostream& out_;
};

// Operator messages on the error stream; any error shown during the simulation is remembered.
class StreamMessages final : public control::MessageDialog {
public:
    explicit StreamMessages(std::ostream& err) : err_(err) {}
    void ShowError(const std::string& title, const std::string& text) override;
    void ShowInfo(const std::string& title, const std::string& text) override;
    int errors() const { return errors_; }

private:
    std::ostream& err_;
    int errors_ = 0;
};

// What the simulated operator's loop drives: a treatment station (its engine, flow, monitors and
// display-only acquisition) over whatever board and clock the caller wired up. The run goes as
// the console's timers drive it: Open, Run and Main Menu through the station's commands, and
// every run second is two display ticks, the profile (or acquisition) tick, the patient request
// tick and, every fifth second, the oxygen tick.
struct SimulationParts {
    Clock& clock;
    ManualClock* manualClock = nullptr; // set when the run goes as fast as it can
    TreatmentStation& station;
    // Moves the board on by the given milliseconds of run time (the I/O cycle, the chamber).
    std::function<void(std::int64_t)> advanceIo;
    std::ostream& err;
    // Optional: the board for the input actions (and, on a display-only chamber, the pressure
    // the operator sets by hand), and the dialogs the monitors raise (answered by the script or,
    // after autoAckSeconds, as an attentive operator would).
    SimulationBoard* board = nullptr;
    SimulationDialogs* dialogs = nullptr;
    bool* shutDown = nullptr; // set by "COMPUTER SHUTDOWN"
    // The run was restored after a power loss: no Open and Run, and the actions scripted
    // before its present run time are taken as done before the loss.
    bool restored = false;
    // A power loss at --crash-at (the process ends without any clean-up).
    std::function<void()> powerLoss = nullptr;
    // Optional look-ins for tests: after each run tick and its actions, and once the run has
    // completed, before "Main Menu" saves it.
    std::function<void()> afterTick = nullptr;
    std::function<void()> beforeMainMenu = nullptr;
};

// How closely the chamber followed the plan.
struct SimulationStats {
    double maxHoldDeviationPsi = 0;  // |setpoint - chamber| during holds, automatic control
    double maxOtherDeviationPsi = 0; // the same during compression and decompression
    // The last of a decompression, below 3 psi with the chamber above the setpoint: the vent is
    // wide open there and the chamber's own capacity sets the pace (the deviation monitor leaves
    // this stretch alone); kept apart from the figure above.
    double maxSurfacingLagPsi = 0;
    std::int64_t treatmentPressureAtMs = -1; // run time when the first hold began
    std::int64_t completedAtMs = -1;
    // On compression and decompression segments: the chamber's rate over the last minute against
    // the profile's over the same minute (windows that lie wholly in one segment).
    double maxRampRateErrorPsiPerMin = 0;
    // Sum of the changes of each valve output from tick to tick, percent (a measure of wear).
    double compValveTravel = 0;
    double ventValveTravel = 0;
    int deviationAlarms = 0; // DEVTN, LOWP and HIGP records of the run
};

// Exit codes of the simulator.
enum SimExit : int {
    kSimCompleted = 0,
    kSimNotOpened = 2,
    kSimActionRefused = 3,
    kSimDidNotComplete = 4,
    kSimNotSaved = 5,
    kSimShutDown = 6,    // the operator chose "COMPUTER SHUTDOWN"
    kSimNotRestored = 7, // --restore found no run to take up, or could not take it up
};

int RunSimulation(SimulationParts& parts, const SimOptions& options,
                  SimulationStats* stats = nullptr);

} // namespace quorvel::app
