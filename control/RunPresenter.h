// What the run screen offers the operator at each change of the run: which buttons may be
// pressed, which show, and their captions. The engine names the change; the rules for the screen
// live here, so that the engine keeps the state machine and the control law.
#pragma once

#include "control/RunScreen.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace quorvel::control {

enum class SegmentKind;

class RunPresenter {
public:
    explicit RunPresenter(RunScreen& screen) : screen_(screen) {}

    // The run started: Main Menu and the profile's buttons go, the run's buttons are offered
    // (automatic/manual only where `autoManualOffered`), with the first segment's caption and
    // the elapsed clock (a run may start part-way into its first segment).
    void started(bool autoManualOffered, std::int64_t elapsedSeconds);
    // Segment `number` began: its caption, the buttons its kind allows, and for a hold the
    // clock counting down its `holdSeconds`.
    void segmentBegun(SegmentKind kind, int number, std::int64_t holdSeconds);
    // The operator stopped the run in a segment of `kind`.
    void stopped(SegmentKind kind);
    // The run goes on after a stop; END Rx, once taken, is not offered again.
    void resumed(SegmentKind kind, bool endRxTaken);
    // Manual control: only the way back to automatic control (and the note) stays.
    void manual();
    // Automatic control again, in the run's state at that moment.
    void automaticWhileStopped();
    void automaticAfterEndRx();
    void automatic(SegmentKind kind);
    // A treatment brought to its end by hand was taken back: nothing of the profile is left.
    void automaticAtTheEnd();

    // END Rx taken: the final descent runs with nothing left to change but a stop.
    void endRxTaken();
    // The run reached its end: the clock's caption without a segment number and the setpoint
    // at the bottom of the scale (`surfaceSetpoint`, display unit).
    void runEnded(const std::string& surfaceSetpoint);
    // The profile is done: the chamber vents to the surface and nothing of the run is left to
    // ask for.
    void completed();
    // The operator asked for END Rx: it, the flow and the average rate cannot be asked for again
    // while the engine takes it on the next tick.
    void endRxRequested();
    // Manual control taken without the operator (the board failed): the button shows it pressed
    // before the hand-over.
    void manualForced();
    // Automatic control taken back without the operator (the profile finished in manual).
    void automaticForced();
    // The switch to manual or back was refused: the button springs back to where it was.
    void manualRefused();
    void automaticRefused();
    // Whether the operator may switch between automatic and manual control from here on.
    void autoManualOffered(bool offered);
    // While the smart valve holds the chamber on the vent alone the flow rate is not adjustable.
    void smartValve(bool active);
    // The run's outputs are starting (busy) or have started.
    void outputsStarting(bool busy);
    // The door opened after the run: the way back to the main menu is offered again.
    void cycleEnded();
    // What changes from tick to tick, or on a time button: the clocks (seconds), the blinking
    // "Resume" of a stopped run, the setpoint text (display unit), the pressure buttons the
    // deviation from the chamber allows, and the lamps.
    void elapsed(std::int64_t seconds);
    void segmentClock(std::int64_t seconds);
    void resumeBlinked(bool blankNow);
    void setpoint(const std::string& text);
    void pressureButtons(bool decreaseAllowed, bool increaseAllowed);
    void lamp(RunLed which, LedState state);
    // Under manual control only the way back to automatic control ends it, whatever was pressed.
    void manualTick();
    // A run taken up after a power loss: manual control, and nothing but the note and the way
    // back to automatic control until an operator takes the run back.
    void restoredInManual();

private:
    void showSegmentCaption(bool remaining, int number);
    void automaticControl();
    void setButtons(std::initializer_list<RunButton> buttons, bool enabled);

    RunScreen& screen_;
};

} // namespace quorvel::control
