// The run screen as the engine drives it: LEDs, buttons, captions, value boxes and clocks. The
// engine only says what each element shows; the screen decides how it looks.
#pragma once

#include <string>

namespace quorvel::control {

enum class RunLed { Run, Hold, Abort, Complete };
enum class LedState { Off, On, Blinking };
enum class LedColour { Lime, White };

enum class RunButton {
    Open,
    Editor,
    Run,
    Hold,
    Resume,
    EndRx,
    AutoManual,
    IncPres,
    DecPres,
    IncTime,
    DecTime,
    FlowRate,
    AverageRate,
    AddNote,
    MainMenu, // the main-menu group of the run screen
};

class RunScreen {
public:
    virtual ~RunScreen() = default;

    virtual void setLed(RunLed led, LedState state) = 0;
    virtual void setLedColour(RunLed led, LedColour colour) = 0;
    virtual void setEnabled(RunButton button, bool enabled) = 0;
    virtual void setVisible(RunButton button, bool visible) = 0;
    virtual void setCaption(RunButton button, const std::string& caption) = 0;
    // The toggle state of btn_AutoManual.
    virtual void setDown(RunButton button, bool down) = 0;
    // The disabling of the session actions (log-out, users, set-up) during a run.
    virtual void setSessionActionsEnabled(bool enabled) = 0;
    // Hourglass cursor and operator input held back while the valves start up.
    virtual void setBusy(bool busy) = 0;

    // Caption of the segment group ("Segment Time - 3", "Remaining Time - 2").
    virtual void setSegmentCaption(const std::string& caption) = 0;
    virtual void setSetpointText(const std::string& text) = 0;
    // "hh:mm:ss" of the run and of the segment.
    virtual void setElapsedClock(const std::string& text) = 0;
    virtual void setSegmentClock(const std::string& text) = 0;
};

// A screen that shows nothing, for runs without one.
class NullRunScreen final : public RunScreen {
public:
    void setLed(RunLed, LedState) override {}
    void setLedColour(RunLed, LedColour) override {}
    void setEnabled(RunButton, bool) override {}
    void setVisible(RunButton, bool) override {}
    void setCaption(RunButton, const std::string&) override {}
    void setDown(RunButton, bool) override {}
    void setSessionActionsEnabled(bool) override {}
    void setBusy(bool) override {}
    void setSegmentCaption(const std::string&) override {}
    void setSetpointText(const std::string&) override {}
    void setElapsedClock(const std::string&) override {}
    void setSegmentClock(const std::string&) override {}
};

} // namespace quorvel::control
