// The headless run of a treatment: its command line, the operator actions scripted at run times,
// and the loop that ticks the engine under a manual or a scaled clock.
#pragma once

#include "app/StationCommand.h"

#include "common/ChamberModel.h"
#include "common/Clock.h"
#include "control/RunEngine.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::app {

enum class SimAction {
    Stop,
    Resume,
    EndRx,
    Manual,
    Auto,
    IncPressure,
    DecPressure,
    IncTime,
    DecTime,
    Flow,
    Rate,
    Note,
    // Chamber inputs (the simulated board or the chamber model).
    DoorOpen,
    DoorClose,
    PatientRequest, // pressed for one second
    DcFail,
    DcOk,
    EndRxButton, // pressed for one second
    IoFail,      // the chamber model's board starts failing its reads
    Oxygen,      // percent, simulated board
    Temperature, // configured unit, simulated board
    Pressure,    // psi, simulated board: holds the chamber there ("follow" lets it follow again)
    // The answer to a dialog.
    Ack,
    EndAcquisition, // "End Acquisition" of the display-only mode
};

struct ScriptedAction {
    std::int64_t atSeconds = 0;
    SimAction action = SimAction::Stop;
    std::string value;   // flow, rate or note text
    std::string spelled; // as given, for messages
};

struct SimOptions {
    std::string site;
    std::string profile;
    std::string board = "site"; // site, demo or model
    double speed = 0;           // 0: as fast as possible (a manual clock)
    int user = -1;
    std::string patient;
    std::vector<ScriptedAction> actions; // sorted by time
    std::string printer;                 // CUPS queue for the ticket ("" none)
    // Power loss: the process ends at once at this run second, without any clean-up.
    std::int64_t crashAtSeconds = -1;
    // Start as the console starts after a power loss and take up the interrupted run; the clock
    // goes on from where the run's records stop plus the outage.
    bool restore = false;
    std::int64_t outageSeconds = 60;
    // The simulated operator switches a restored run back to automatic control this long after
    // the restore (-1: never).
    std::int64_t autoAfterSeconds = 10;
    std::optional<ChamberModel> systemType; // none: the site's
    int autoAckSeconds = 2;                 // -1: dialogs are left to the script
    // Treatments one after another in one session, as an operator's day goes; the scripted
    // actions apply to each (after a restore, the restored run is the first).
    int runs = 1;
    // The simulated board's and the chamber model's transducer: reads high by the offset, with
    // noise within +- noise from a seeded generator (the same seed, the same readings).
    double sensorOffsetPsi = 0.05;
    double sensorNoisePsi = 0.02;
    std::uint64_t sensorSeed = 1;
    // The socket of a quorvel-control process that runs the station: the simulated operator
    // sends its commands there (the control owns the board, the clock and the restore).
    std::string control;
};

// Parses the command line; on error returns nullopt and puts the reason into `error`.
std::optional<SimOptions> ParseSimArgs(const std::vector<std::string>& args, std::string& error);
std::string SimUsage();

// A clock that runs `factor` times faster than the machine's.
class ScaledClock final : public Clock {
public:
    // Starts at `startMs` (the real clock's time when negative).
    ScaledClock(Clock& real, double factor, std::int64_t startMs = -1);
    std::int64_t nowMs() const override;
    void sleepMs(std::int64_t ms) override;

private:
    Clock& real_;
    double factor_;
    std::int64_t realStart_;
    std::int64_t start_;
};

// The station command a scripted operator action stands for (nullopt: an input of the board or
// an answer to a dialog, not a command).
std::optional<StationCommand> CommandFor(const ScriptedAction& action);

} // namespace quorvel::app
