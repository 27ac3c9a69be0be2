/*
 * Turns each run change the engine reports into button states, visibility, captions, clocks, the
 * setpoint text and lamps on the RunScreen held by reference. The presenter keeps no state besides
 * that reference: each call overwrites only the properties it names, so the screen after a call
 * depends on the calls before it. Several methods put the Resume caption back to "Resume" because
 * resumeBlinked may have left it blank. The automatic variants all start from automaticControl and
 * then differ only in the buttons they add.
 */
#include "control/RunPresenter.h"

#include "control/RunEngine.h"
#include "control/RunText.h"

namespace quorvel::control {

// Applies one enabled state to every listed button in list order; an empty list changes nothing.
void RunPresenter::setButtons(std::initializer_list<RunButton> buttons, bool enabled) {
    for (RunButton b : buttons)
        screen_.setEnabled(b, enabled);
}

// For example remaining = true and number = 3 gives "Remaining Time - 3"; false gives "Segment
// Time - 3".
void RunPresenter::showSegmentCaption(bool remaining, int number) {
    screen_.setSegmentCaption(std::string(remaining ? "Remaining Time" : "Segment Time") + " - " +
                              std::to_string(number));
}

void RunPresenter::started(bool autoManualOffered, std::int64_t elapsedSeconds) {
    screen_.setVisible(RunButton::MainMenu, false);
    if (autoManualOffered)
        screen_.setEnabled(RunButton::AutoManual, true);
    setButtons({RunButton::IncTime, RunButton::DecTime, RunButton::IncPres, RunButton::DecPres},
               false);
    screen_.setEnabled(RunButton::AddNote, true);
    setButtons({RunButton::Open, RunButton::Editor, RunButton::Run}, false);
    screen_.setVisible(RunButton::Resume, false);
    screen_.setCaption(RunButton::Resume, "Resume");
    screen_.setVisible(RunButton::Hold, true);
    screen_.setEnabled(RunButton::Hold, true);
    screen_.setEnabled(RunButton::EndRx, true);
    // Always "Segment Time - 1"; a hold's "Remaining Time" caption comes only from segmentBegun.
    showSegmentCaption(false, 1);
    screen_.setElapsedClock(TimeText(elapsedSeconds));
    screen_.setEnabled(RunButton::FlowRate, true);
}

// Only a hold sets the segment clock here; the other kinds leave it showing what it showed before.
void RunPresenter::segmentBegun(SegmentKind kind, int number, std::int64_t holdSeconds) {
    switch (kind) {
    case SegmentKind::Decompression:
        showSegmentCaption(false, number);
        // A decompression disables the flow rate along with the time and pressure buttons; a
        // compression leaves only the flow rate enabled.
        setButtons({RunButton::FlowRate, RunButton::IncTime, RunButton::DecTime, RunButton::IncPres,
                    RunButton::DecPres},
                   false);
        screen_.setEnabled(RunButton::Hold, true);
        break;
    case SegmentKind::Compression:
        showSegmentCaption(false, number);
        screen_.setEnabled(RunButton::FlowRate, true);
        setButtons({RunButton::IncTime, RunButton::DecTime, RunButton::IncPres, RunButton::DecPres},
                   false);
        screen_.setEnabled(RunButton::Hold, true);
        break;
    case SegmentKind::Hold:
        showSegmentCaption(true, number);
        setButtons({RunButton::IncTime, RunButton::DecTime, RunButton::IncPres, RunButton::DecPres,
                    RunButton::FlowRate},
                   true);
        // Hold is disabled while already holding and enabled again by either moving segment.
        screen_.setEnabled(RunButton::Hold, false);
        screen_.setSegmentClock(TimeText(holdSeconds));
        break;
    }
}

// Hides and disables Hold, shows an enabled Resume, and disables END Rx for as long as the run is
// stopped.
void RunPresenter::stopped(SegmentKind kind) {
    screen_.setEnabled(RunButton::Resume, true);
    screen_.setVisible(RunButton::Resume, true);
    screen_.setCaption(RunButton::Resume, "Resume");
    // The flow rate stays adjustable only when the stop came during a compression.
    screen_.setEnabled(RunButton::FlowRate, kind == SegmentKind::Compression);
    screen_.setEnabled(RunButton::AverageRate, true);
    screen_.setVisible(RunButton::Hold, false);
    screen_.setEnabled(RunButton::Hold, false);
    screen_.setEnabled(RunButton::EndRx, false);
    // A stopped setpoint moves with the pressure buttons; the time buttons are for holds.
    setButtons({RunButton::IncTime, RunButton::DecTime}, false);
    setButtons({RunButton::IncPres, RunButton::DecPres}, true);
}

// Time and pressure buttons come back only in a hold; the flow rate in a hold or a compression.
void RunPresenter::resumed(SegmentKind kind, bool endRxTaken) {
    screen_.setVisible(RunButton::Resume, false);
    screen_.setCaption(RunButton::Resume, "Resume");
    screen_.setVisible(RunButton::Hold, true);
    screen_.setEnabled(RunButton::Hold, true);
    screen_.setEnabled(RunButton::AverageRate, false);
    const bool hold = kind == SegmentKind::Hold;
    setButtons({RunButton::IncTime, RunButton::DecTime, RunButton::IncPres, RunButton::DecPres},
               hold);
    screen_.setEnabled(RunButton::FlowRate, hold || kind == SegmentKind::Compression);
    // When END Rx was taken, the button keeps the disabled state that stopped() left it in.
    if (!endRxTaken)
        screen_.setEnabled(RunButton::EndRx, true);
}

// AutoManual and AddNote are not listed, so they keep whatever state they had.
void RunPresenter::manual() {
    screen_.setCaption(RunButton::AutoManual, "In Manual");
    screen_.setDown(RunButton::AutoManual, true);
    setButtons({RunButton::Resume, RunButton::Hold, RunButton::EndRx, RunButton::IncTime,
                RunButton::DecTime, RunButton::IncPres, RunButton::DecPres, RunButton::FlowRate,
                RunButton::AverageRate},
               false);
}

// Shared by all four automatic variants: lime Run lamp, "In Auto" caption, and the button shown
// released.
void RunPresenter::automaticControl() {
    screen_.setLedColour(RunLed::Run, LedColour::Lime);
    screen_.setCaption(RunButton::AutoManual, "In Auto");
    screen_.setDown(RunButton::AutoManual, false);
}

// Adds no button changes, so the buttons stay as manual() left them.
void RunPresenter::automaticAtTheEnd() {
    automaticControl();
}

// Gives the stopped layout again, but enables the flow rate whatever kind of segment was
// interrupted.
void RunPresenter::automaticWhileStopped() {
    automaticControl();
    screen_.setEnabled(RunButton::EndRx, false);
    screen_.setVisible(RunButton::Hold, false);
    screen_.setVisible(RunButton::Resume, true);
    screen_.setEnabled(RunButton::Resume, true);
    setButtons({RunButton::FlowRate, RunButton::AverageRate}, true);
}

void RunPresenter::automaticAfterEndRx() {
    automaticControl();
    screen_.setEnabled(RunButton::EndRx, false);
    screen_.setEnabled(RunButton::Hold, true);
    screen_.setEnabled(RunButton::Resume, false);
}

// A hold keeps its countdown on the segment clock; any other kind is shown from zero.
void RunPresenter::automatic(SegmentKind kind) {
    automaticControl();
    const bool hold = kind == SegmentKind::Hold;
    if (!hold)
        screen_.setSegmentClock("00:00:00");
    setButtons({RunButton::IncTime, RunButton::DecTime, RunButton::IncPres, RunButton::DecPres},
               hold);
    screen_.setEnabled(RunButton::EndRx, true);
    screen_.setEnabled(RunButton::Hold, !hold);
    screen_.setCaption(RunButton::Resume, "Resume");
    // Enabled for holds and compressions, disabled for decompressions.
    screen_.setEnabled(RunButton::FlowRate, kind != SegmentKind::Decompression);
}

// Resume is enabled but hidden, so it appears usable only if a later call shows it.
void RunPresenter::endRxTaken() {
    screen_.setSegmentClock("00:00:00");
    screen_.setSegmentCaption("Segment Time");
    setButtons({RunButton::IncTime, RunButton::DecTime, RunButton::IncPres, RunButton::DecPres,
                RunButton::FlowRate},
               false);
    screen_.setEnabled(RunButton::Hold, true);
    screen_.setVisible(RunButton::Hold, true);
    screen_.setEnabled(RunButton::Resume, true);
    screen_.setVisible(RunButton::Resume, false);
    screen_.setCaption(RunButton::Resume, "Resume");
}

void RunPresenter::runEnded(const std::string& surfaceSetpoint) {
    screen_.setSegmentCaption("Segment Time");
    screen_.setSetpointText(surfaceSetpoint);
}

// Hold stays visible but disabled, and Run is disabled with END Rx.
void RunPresenter::completed() {
    screen_.setVisible(RunButton::Resume, false);
    screen_.setCaption(RunButton::Resume, "Resume");
    screen_.setVisible(RunButton::Hold, true);
    screen_.setEnabled(RunButton::Hold, false);
    setButtons({RunButton::EndRx, RunButton::Run}, false);
}

void RunPresenter::endRxRequested() {
    setButtons({RunButton::EndRx, RunButton::FlowRate, RunButton::AverageRate}, false);
}

// These four methods move only the AutoManual button's pressed state; its caption keeps what the
// last manual or automatic call wrote.
void RunPresenter::manualForced() {
    screen_.setDown(RunButton::AutoManual, true);
}

void RunPresenter::automaticForced() {
    screen_.setDown(RunButton::AutoManual, false);
}

void RunPresenter::manualRefused() {
    screen_.setDown(RunButton::AutoManual, false);
}

// A refused return to automatic control leaves the button pressed, which is how manual control
// shows it.
void RunPresenter::automaticRefused() {
    screen_.setDown(RunButton::AutoManual, true);
}

void RunPresenter::autoManualOffered(bool offered) {
    screen_.setEnabled(RunButton::AutoManual, offered);
}

// The caption and the enabled state flip together; when inactive, the flow rate is enabled
// whatever the segment kind.
void RunPresenter::smartValve(bool active) {
    screen_.setCaption(RunButton::FlowRate, active ? "SV Active" : "Flow Rate");
    screen_.setEnabled(RunButton::FlowRate, !active);
}

void RunPresenter::outputsStarting(bool busy) {
    screen_.setBusy(busy);
}

void RunPresenter::cycleEnded() {
    screen_.setVisible(RunButton::MainMenu, true);
}

void RunPresenter::elapsed(std::int64_t seconds) {
    screen_.setElapsedClock(TimeText(seconds));
}

void RunPresenter::segmentClock(std::int64_t seconds) {
    screen_.setSegmentClock(TimeText(seconds));
}

// A blank caption is the "off" half of the blink; the other methods reset it to "Resume" so a
// blink cannot leave it empty.
void RunPresenter::resumeBlinked(bool blankNow) {
    screen_.setCaption(RunButton::Resume, blankNow ? "" : "Resume");
}

void RunPresenter::setpoint(const std::string& text) {
    screen_.setSetpointText(text);
}

// Each pressure button is set on its own, so one direction can be allowed while the other is not.
void RunPresenter::pressureButtons(bool decreaseAllowed, bool increaseAllowed) {
    screen_.setEnabled(RunButton::DecPres, decreaseAllowed);
    screen_.setEnabled(RunButton::IncPres, increaseAllowed);
}

void RunPresenter::lamp(RunLed which, LedState state) {
    screen_.setLed(which, state);
}

// Disables Resume, Hold and END Rx again on every tick, whatever was enabled in the meantime.
void RunPresenter::manualTick() {
    setButtons({RunButton::Resume, RunButton::Hold, RunButton::EndRx}, false);
}

// Unlike manual(), this also disables Open, Editor and Run and explicitly enables AddNote and
// AutoManual, since after a restore nothing else has set them.
void RunPresenter::restoredInManual() {
    screen_.setDown(RunButton::AutoManual, true);
    screen_.setCaption(RunButton::AutoManual, "In Manual");
    setButtons({RunButton::Resume, RunButton::Hold, RunButton::EndRx, RunButton::IncPres,
                RunButton::DecPres, RunButton::IncTime, RunButton::DecTime, RunButton::FlowRate,
                RunButton::AverageRate, RunButton::Open, RunButton::Editor, RunButton::Run},
               false);
    screen_.setEnabled(RunButton::AddNote, true);
    screen_.setEnabled(RunButton::AutoManual, true);
    screen_.setVisible(RunButton::MainMenu, false);
}

} // namespace quorvel::control
