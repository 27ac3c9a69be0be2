/*
 * Holds the fixed wording of every run notice in one lookup table and builds the lines a dialog
 * draws from it. noticeText returns a notice's entry, and noticeLines copies that entry's lines,
 * puts the caller's changing text into the blank ones and, where the entry has a countdown line,
 * the seconds left. oxygenMessage picks one of four oxygen warnings by number.
 */
#include "control/NoticeTexts.h"

#include <map>

namespace quorvel::control {

namespace {

// Built once, on the first call, as a function-local static. Each entry is aggregate-initialised
// in NoticeText's field order: a trailing true sets countdown, a second trailing true sets notice,
// and the final 1 of "Treatment Event" sets countdownLine to its "10" line.
const std::map<Notice, NoticeText>& table() {
    static const std::map<Notice, NoticeText> t = {
        {Notice::IOFailure,
         {"I/O FAILURE",
          {" I/O COMMUNICATION FAILURE! ",
           "The automatic controls cannot function during an I/O Communication Failure.",
           "Please continue or end the treatment using the MANUAL CONTROLS.",
           "After the patient has been brought safely out of the chamber, shutdown the computer.",
           "Please contact KMR for assistance.", "", "(This may take a few minutes.)"},
          {"COMPUTER SHUTDOWN"}}},
        {Notice::Deviation,
         {"Deviation Alarm",
          {"A CHAMBER PRESSURE DEVIATION HAS OCCURRED!",
           "CHAMBER CONTROL HAS BEEN SET TO MANUAL MODE.",
           "MANUALLY RESTORE CHAMBER PRESSURE TO CORRECT RANGE (AT OR NEAR SETPOINT) BEFORE "
           "REVERTING TO AUTOMATIC MODE IF DEVIATION STILL EXISTS."},
          {"OK"}}},
        {Notice::CheckPressure,
         {"Check Pressure",
          {"Pressure must be in current segment's pressure range!",
           "Restore pressure to correct range with manual control system before reverting to "
           "automatic mode"},
          {"OK"}}},
        {Notice::PatientRequest, {"Patient Request", {"CHECK THE PATIENT"}, {"OK"}}},
        {Notice::DoorOpenPressurized,
         {"Chamber Door",
          {"The chamber is pressurized but a chamber door open alarm is detected. ",
           "Please make sure that the door is properly closed.",
           "You can either continue or abort the run."},
          {"CONTINUE", "END TREATMENT"}}},
        {Notice::DoorOpenUnpressurized,
         {"Chamber Door",
          {"Chamber door is opened. The profile run is automatically terminated."},
          {"OK"}}},
        {Notice::DCWarning,
         {"DC Warning", {"System Check indicates a problem with the DC power."}, {"OK"}}},
        {Notice::GasChangeStart, {"Gas Change", {"START AIR BREAK"}, {"OK"}}},
        {Notice::GasChangeEnd, {"Gas Change", {"END AIR BREAK"}, {"OK"}}},
        {Notice::AirBreakStartCountdown,
         {"Gas Change", {"START AIR BREAK IN", "", "SECONDS"}, {"OK"}, true}},
        {Notice::AirBreakEndCountdown,
         {"Gas Change", {"END AIR BREAK IN", "", "SECONDS"}, {"OK"}, true}},
        {Notice::DecompressionCountdown,
         {"Decompression", {"DECOMPRESSION BEGINS IN", "", "SECONDS"}, {"OK"}, false, true}},
        {Notice::OxygenLevel, {"Oxygen Level", {""}, {"OK"}, false, true}},
        {Notice::TreatmentEvent,
         {"Treatment Event", {"", "10", "SECONDS"}, {"OK"}, false, true, 1}},
        {Notice::AbortManualMode,
         {"End Treatment",
          {"The chamber is in Manual Mode.",
           "Please return the chamber to Automatic mode to initiate the End Treatment."},
          {"OK"}}},
        {Notice::AbortStopMode,
         {"End Treatment",
          {"The chamber is in Stop Mode.",
           "Please return the chamber to Automatic mode to initiate the End Treatment."},
          {"OK"}}},
        {Notice::StopModeTooLong,
         {"Stop Mode", {"The chamber is in Stop mode for more than 5 minutes"}, {"OK"}}},
        {Notice::ManualComplete,
         {"Manual Mode",
          {"The chamber is in Manual Mode.",
           "Please return the chamber to Automatic mode to initiate the End Treatment."},
          {"OK"}}},
        {Notice::ValveChanged,
         {"",
          {"Smart Valve Control is activated.", "Check gas flow from:", "- Air Break Mask",
           "- Cooling Nozzle", "- Manual Pressurization Valve", "- Other possible source of gas.",
           "You will not see this notification again."},
          {"OK"}}},
        {Notice::OrvikProfileEnd,
         {"", {"Treatment has ended.", "Press OK button to acknowledge."}, {"OK"}}},
    };
    return t;
}

} // namespace

// Each of the twenty Notice enumerators has an entry, so at() finds every value the enum names. A
// value outside them would make at() throw std::out_of_range.
const NoticeText& noticeText(Notice notice) {
    return table().at(notice);
}

std::vector<std::string> noticeLines(Notice notice, const std::string& text, int secondsLeft) {
    const NoticeText& t = noticeText(notice);
    // A non-empty text for "Check Pressure" replaces the fixed lines entirely and skips the
    // countdown. An empty text falls through to the fixed lines.
    if (notice == Notice::CheckPressure && !text.empty())
        return {text};
    std::vector<std::string> lines = t.lines;
    // Every blank line takes the text, not just the first. "I/O FAILURE" gets the error text in
    // its blank sixth line, and the air-break countdown with text "30" reads START AIR BREAK IN /
    // 30 / SECONDS. An empty text leaves the blank empty.
    for (std::string& line : lines)
        if (line.empty())
            line = text;
    // Only "Treatment Event" has a countdown line. Text "AIRBREAK STARTED" with secondsLeft 7
    // gives AIRBREAK STARTED / 7 / SECONDS, while the default -1 keeps the fixed "10".
    if (t.countdownLine >= 0 && secondsLeft >= 0)
        lines[static_cast<std::size_t>(t.countdownLine)] = std::to_string(secondsLeft);
    return lines;
}

// Numbers 0 to 2 select their own message. Any other number, negatives included, falls to the high
// air-break message.
const char* oxygenMessage(int number) {
    switch (number) {
    case 0:
        return "High oxygen level detected - check sensor operation or gas supply!";
    case 1:
        return "Low safe oxygen level detected - check sensor operation or gas supply!";
    case 2:
        return "Low oxygen treatment level detected - check sensor operation or gas supply!";
    default:
        return "High airbreak oxygen level detected - check sensor operation or gas supply!";
    }
}

} // namespace quorvel::control
