// What each run dialog says: its caption, its fixed lines and its buttons, in English (the
// console translates them when it draws the dialog). The changing part (seconds, the I/O error,
// the oxygen message, the treatment event) comes with NoticeDialogs::show.
#pragma once

#include "control/NoticeDialogs.h"

#include <string>
#include <vector>

namespace quorvel::control {

struct NoticeText {
    std::string caption;
    std::vector<std::string> lines; // an empty line marks where the changing text goes
    std::vector<std::string> buttons;
    bool countdown = false; // centred 20 pixels below the main screen's top edge
    bool notice = false;    // 345 pixels below it
    // The line that counts down the seconds until the notice closes by itself; -1: none.
    int countdownLine = -1;
};

const NoticeText& noticeText(Notice notice);

// The lines a dialog shows: its fixed lines with `text` in the place of the empty one. For
// "Check Pressure" a text replaces the fixed lines (the Orvik chamber's own instruction after a
// deviation). With `secondsLeft` >= 0 the countdown line shows those seconds.
std::vector<std::string> noticeLines(Notice notice, const std::string& text, int secondsLeft = -1);

// Seconds the "Treatment Event" notice stays up unless OK closes it first.
inline constexpr int kTreatmentEventSeconds = 10;

// The buttons a dialog answers with.
enum class NoticeAnswer { Ok, Continue, EndTreatment, ComputerShutdown };

// The four oxygen messages, by number.
const char* oxygenMessage(int number);

// The "Treatment Event" texts.
inline constexpr const char* kTreatmentPressureReached = "TREATMENT PRESSURE REACHED";
inline constexpr const char* kAirbreakStarted = "AIRBREAK STARTED";
inline constexpr const char* kAirbreakEnded = "AIRBREAK ENDED";
inline constexpr const char* kDecompressionStarted = "DECOMPRESSION STARTED";

// The text that follows the deviation dialog on the Orvik chamber.
inline constexpr const char* kOrvikCheckPressureText =
    "Adjust the Pressure Setpoint and Pressure Rate dials down to a suitable position and assume "
    "manual control with the ORVIK bypass valves.";

} // namespace quorvel::control
