// What an operator (at the console) or a script (the simulator) asks of the treatment station:
// one typed command per action, each carrying the user who asks. The station checks the user,
// the right and the run's state where the action runs, once, whoever sends it.
#pragma once

#include "app/SessionQuestions.h"
#include "control/NoticeDialogs.h"
#include "control/NoticeTexts.h"
#include "control/SafetyMonitor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::app {

namespace command {

// The answers to Open's questions, asked by a console before it sends Open (a console in another
// process cannot be asked in the middle of the command).
struct OpenAnswers {
    ProfileChoice profile;
    // The patient first, then an attendant if any (at most two).
    std::vector<people::ChamberEntry> chamber;
    people::RunNote note;
    // The operator chose the check list and filled it.
    bool checkList = false;
    TreatmentOptions options;
};

// The session's actions. Open asks its questions (profile, run information, check list, the
// treatment options) through the station's question port, unless the command brings the answers.
struct Open {
    std::optional<OpenAnswers> answers;
};
struct Run {};
struct MainMenu {};

// The run screen's buttons.
struct Hold {};
struct Resume {};
// END Rx after an interruption needs the operator's confirmation: without it the station
// refuses with `Refusal::NeedsConfirmation` and takes nothing.
struct EndRx {
    bool confirmed = false;
};
// Manual always needs the confirmation.
struct Manual {
    bool confirmed = false;
};
struct Automatic {};
struct IncreasePressure {};
struct DecreasePressure {};
struct IncreaseTime {};
struct DecreaseTime {};
struct SetFlowRate {
    int lpm = 0;
};
// In the run's pressure unit a minute, as the rate dialog shows it (two decimals).
struct SetPressureRate {
    double ratePerMinute = 0;
};
// `time` is the run time the note was begun at (`NoteTimeText()` when the note dialog opened).
struct AddNote {
    std::string time;
    std::string text;
};
struct ToggleDoorOverride {};

// The answers to what the run shows.
struct AnswerNotice {
    control::Notice notice = control::Notice::TreatmentEvent;
    control::NoticeAnswer answer = control::NoticeAnswer::Ok;
};
// A click on the chamber-pressure or temperature box acknowledges its alarm.
struct AcknowledgeValueBox {
    control::ValueBox box = control::ValueBox::Pressure;
};
struct AcknowledgePowerReturn {};
// The display-only chamber's "End Acquisition".
struct EndAcquisition {};
// The simulated board's input lamps (door, END Rx, patient request, DC supply) toggled by a
// click; refused on a real board.
struct ToggleSimulatedInput {
    int index = 0;
};
// After a run could not be restored: the operator has brought the chamber to the surface by hand.
// Only the control process asks for it, while it holds the outputs as the board started them.
struct ConfirmDepressurised {};
// A console's log-in: the request's user owns the next run and the station takes the stored
// alarm limits. The user must exist (a built-in account always does).
struct LogIn {};

// A console's service procedures (configuration, calibration, tuning, ventilation, the board's
// tests) drive the board themselves: the station lends it out between runs only. The control
// process gives the board and the site lock up when it accepts, and takes them back once the
// console has given the lock up again.
struct BeginService {};

} // namespace command

using StationCommand =
    std::variant<command::Open, command::Run, command::MainMenu, command::Hold, command::Resume,
                 command::EndRx, command::Manual, command::Automatic, command::IncreasePressure,
                 command::DecreasePressure, command::IncreaseTime, command::DecreaseTime,
                 command::SetFlowRate, command::SetPressureRate, command::AddNote,
                 command::ToggleDoorOverride, command::AnswerNotice, command::AcknowledgeValueBox,
                 command::AcknowledgePowerReturn, command::EndAcquisition,
                 command::ToggleSimulatedInput, command::ConfirmDepressurised, command::LogIn,
                 command::BeginService>;

struct StationRequest {
    // The logged-in user who asks (people::kBuiltInUserId for a built-in account).
    std::int64_t userId = -1;
    StationCommand command;
};

enum class Refusal {
    None,
    // The user is not the one logged in at the station.
    NotLoggedIn,
    // The user lacks the right the action needs.
    NoRight,
    // Ask the operator, then send the command again with `confirmed`.
    NeedsConfirmation,
    // The action does not apply now (no run, the run complete, a value out of range, ...).
    NotNow,
};

struct CommandResult {
    Refusal refusal = Refusal::None;
    // The operator-facing title and text of a refusal the screen shows ("" when the station has
    // already told the operator through its message port, or nothing needs saying).
    std::string title;
    std::string text;

    bool accepted() const { return refusal == Refusal::None; }
    static CommandResult Accepted() { return {}; }
    static CommandResult Refused(Refusal why, std::string title = {}, std::string text = {}) {
        return {why, std::move(title), std::move(text)};
    }
};

// The command's name for the diagnostic log ("Hold", "SetFlowRate", ...).
const char* commandName(const StationCommand& command);

} // namespace quorvel::app
