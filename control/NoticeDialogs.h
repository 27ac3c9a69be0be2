// The small always-on-top dialogs a run raises (alarms, countdowns, notices). They never block
// the run: the engine shows or hides one, and an operator's answer comes back as a call on the
// engine that the next tick reads.
#pragma once

#include <string>

namespace quorvel::control {

enum class Notice {
    IOFailure,
    Deviation,
    CheckPressure,
    PatientRequest,
    DoorOpenPressurized,
    DoorOpenUnpressurized,
    DCWarning,
    GasChangeStart, // "START AIR BREAK"
    GasChangeEnd,   // "END AIR BREAK"
    AirBreakStartCountdown,
    AirBreakEndCountdown,
    DecompressionCountdown,
    OxygenLevel,
    TreatmentEvent,
    AbortManualMode,
    AbortStopMode,
    StopModeTooLong,
    ManualComplete,
    ValveChanged,
    OrvikProfileEnd,
};

class NoticeDialogs {
public:
    virtual ~NoticeDialogs() = default;
    // `text` carries what varies: the seconds of a countdown, the event of "Treatment Event",
    // the oxygen message, the I/O error text.
    virtual void show(Notice notice, const std::string& text) = 0;
    virtual void hide(Notice notice) = 0;
    virtual bool isVisible(Notice notice) const = 0;
    // A visible dialog's changing part (a countdown's seconds) without showing it again.
    virtual void setText(Notice /*notice*/, const std::string& /*text*/) {}
    // The seconds left of a notice that closes by itself (the "Treatment Event" notice: the
    // line that reads "10" when it is shown). The monitor hides it when they run out.
    virtual void setCountdown(Notice /*notice*/, int /*seconds*/) {}
};

} // namespace quorvel::control
