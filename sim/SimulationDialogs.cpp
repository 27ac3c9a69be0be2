/*
 * Keeps the simulated operator's dialogs: a table ties each script name to a notice and the answer
 * to give, show records each newly opened notice with the run time and prints it to the error
 * stream, and answered prints the button pressed. The open set is keyed by notice, so one notice
 * is open at most once until hide removes it; openFor reports which have stayed open long enough
 * to be answered automatically.
 */
#include "sim/SimulationDialogs.h"

#include "control/RunText.h"

#include <ostream>

namespace quorvel::app {

using control::Notice;
using control::NoticeAnswer;

namespace {

struct NamedDialog {
    const char* name;
    Notice notice;
    NoticeAnswer answer;
};

// Two names share DoorOpenPressurized so the script can pick either answer; nameOf finds the
// first, so that notice always prints as "door-pressurized".
constexpr NamedDialog kDialogs[] = {
    {"io-failure", Notice::IOFailure, NoticeAnswer::ComputerShutdown},
    {"deviation", Notice::Deviation, NoticeAnswer::Ok},
    {"check-pressure", Notice::CheckPressure, NoticeAnswer::Ok},
    {"patient-request", Notice::PatientRequest, NoticeAnswer::Ok},
    {"door-pressurized", Notice::DoorOpenPressurized, NoticeAnswer::Continue},
    {"door-end", Notice::DoorOpenPressurized, NoticeAnswer::EndTreatment},
    {"door-unpressurized", Notice::DoorOpenUnpressurized, NoticeAnswer::Ok},
    {"dc-warning", Notice::DCWarning, NoticeAnswer::Ok},
    {"gas-change-start", Notice::GasChangeStart, NoticeAnswer::Ok},
    {"gas-change-end", Notice::GasChangeEnd, NoticeAnswer::Ok},
    {"air-break-start", Notice::AirBreakStartCountdown, NoticeAnswer::Ok},
    {"air-break-end", Notice::AirBreakEndCountdown, NoticeAnswer::Ok},
    {"decompression", Notice::DecompressionCountdown, NoticeAnswer::Ok},
    {"oxygen-level", Notice::OxygenLevel, NoticeAnswer::Ok},
    {"treatment-event", Notice::TreatmentEvent, NoticeAnswer::Ok},
    {"abort-manual", Notice::AbortManualMode, NoticeAnswer::Ok},
    {"abort-stop", Notice::AbortStopMode, NoticeAnswer::Ok},
    {"stop-mode", Notice::StopModeTooLong, NoticeAnswer::Ok},
    {"manual-complete", Notice::ManualComplete, NoticeAnswer::Ok},
    {"valve-changed", Notice::ValveChanged, NoticeAnswer::Ok},
    {"profile-end", Notice::OrvikProfileEnd, NoticeAnswer::Ok},
};

// Notices missing from the table print as "?".
const char* nameOf(Notice n) {
    for (const auto& d : kDialogs)
        if (d.notice == n)
            return d.name;
    return "?";
}

const char* buttonText(Notice n, NoticeAnswer a) {
    switch (a) {
    case NoticeAnswer::Continue:
        return "CONTINUE";
    case NoticeAnswer::EndTreatment:
        return "END TREATMENT";
    case NoticeAnswer::ComputerShutdown:
        return "COMPUTER SHUTDOWN";
    case NoticeAnswer::Ok:
        break;
    }
    // An Ok answer to the I/O failure notice is printed as that dialog's only button, "COMPUTER
    // SHUTDOWN".
    return n == Notice::IOFailure ? "COMPUTER SHUTDOWN" : "OK";
}

} // namespace

std::optional<std::pair<Notice, NoticeAnswer>> DialogByName(const std::string& name) {
    for (const auto& d : kDialogs)
        if (name == d.name)
            return std::pair{d.notice, d.answer};
    return std::nullopt;
}

// Space-separated, in table order, with no leading space.
std::string DialogNames() {
    std::string out;
    for (const auto& d : kDialogs)
        out += std::string(out.empty() ? "" : " ") + d.name;
    return out;
}

SimulationDialogs::SimulationDialogs(std::ostream& err, std::function<std::int64_t()> runMs)
    : err_(err), runMs_(std::move(runMs)) {}

std::string SimulationDialogs::stamp() const {
    // Whole run seconds: 61500 ms gives TimeText(61).
    return control::TimeText(runMs_() / 1000);
}

void SimulationDialogs::show(Notice n, const std::string& text) {
    // A notice already open only takes the new text: nothing is printed again, and its shownMs is
    // kept, so the auto-answer delay is not restarted.
    if (open_.count(n)) {
        open_[n].text = text;
        return;
    }
    open_[n] = Open{runMs_(), text};
    const control::NoticeText& t = control::noticeText(n);
    std::string body;
    for (const std::string& line : t.lines) {
        // An empty line in the notice's text stands for the caller's text; empty parts are dropped
        // and the rest joined with " / ", so lines {"Door open", ""} with text "2 psi" give "Door
        // open / 2 psi".
        const std::string& part = line.empty() ? text : line;
        if (!part.empty())
            body += (body.empty() ? "" : " / ") + part;
    }
    err_ << "dialog " << stamp() << " " << nameOf(n) << " \"" << t.caption << "\": " << body
         << '\n';
}

void SimulationDialogs::hide(Notice n) {
    open_.erase(n);
}

bool SimulationDialogs::isVisible(Notice n) const {
    return open_.count(n) > 0;
}

// Unlike show, this does nothing for a notice that is not open.
void SimulationDialogs::setText(Notice n, const std::string& text) {
    if (auto it = open_.find(n); it != open_.end())
        it->second.text = text;
}

std::vector<Notice> SimulationDialogs::openFor(std::int64_t afterMs) const {
    std::vector<Notice> due;
    const std::int64_t now = runMs_();
    // The I/O failure notice is never answered automatically. Otherwise a notice shown at 10000 ms
    // with afterMs 5000 is due from 15000 ms on.
    for (const auto& [n, open] : open_)
        if (n != Notice::IOFailure && now - open.shownMs >= afterMs)
            due.push_back(n);
    return due;
}

void SimulationDialogs::answered(Notice n, NoticeAnswer a) {
    err_ << "answer " << stamp() << " " << nameOf(n) << ": " << buttonText(n, a) << '\n';
}

} // namespace quorvel::app
