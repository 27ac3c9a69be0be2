/*
 * Turns one recorded view event back into the screen-port call it stands for. std::visit picks the
 * handler for the event's alternative, and each handler forwards the event's fields to the
 * matching port. Chart events go whole to chartEvent and session events to session. Both are
 * dropped when that callback is unset.
 */
#include "app/ViewPlayer.h"

namespace quorvel::app {

namespace {

// Merges the lambdas into one callable that overloads each of their call operators; the deduction
// guide below lets Overloaded{...} take its bases from the lambdas.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

void ViewPlayer::play(const ViewEvent& event) {
    control::RunScreen& s = ports_.screen;
    control::SafetyScreen& safety = ports_.safetyScreen;
    control::NoticeDialogs& n = ports_.notices;
    StationDisplay& d = ports_.display;
    // Passes the whole variant, not the alternative, so the chart side can pick the alternative
    // itself. With no chartEvent set, chart events are dropped.
    auto chart = [this, &event] {
        if (ports_.chartEvent)
            ports_.chartEvent(event);
    };
    // std::visit needs a handler for every ViewEvent alternative, so a new event type fails to
    // compile until a lambda is added here.
    std::visit(
        Overloaded{
            [&s](const view::Led& e) { s.setLed(e.led, e.state); },
            [&s](const view::LedColour& e) { s.setLedColour(e.led, e.colour); },
            [&s](const view::ButtonEnabled& e) { s.setEnabled(e.button, e.enabled); },
            [&s](const view::ButtonVisible& e) { s.setVisible(e.button, e.visible); },
            [&s](const view::ButtonCaption& e) { s.setCaption(e.button, e.caption); },
            [&s](const view::ButtonDown& e) { s.setDown(e.button, e.down); },
            [&s](const view::SessionActionsEnabled& e) { s.setSessionActionsEnabled(e.enabled); },
            [&s](const view::Busy& e) { s.setBusy(e.busy); },
            [&s, &safety, &d](const view::Text& e) {
                // Text goes to three ports: the run screen takes segment, setpoint and clock
                // texts, the display takes pressure and temperature, and the safety screen takes
                // oxygen.
                switch (e.field) {
                case view::TextField::SegmentCaption:
                    s.setSegmentCaption(e.text);
                    break;
                case view::TextField::Setpoint:
                    s.setSetpointText(e.text);
                    break;
                case view::TextField::ElapsedClock:
                    s.setElapsedClock(e.text);
                    break;
                case view::TextField::SegmentClock:
                    s.setSegmentClock(e.text);
                    break;
                case view::TextField::ChamberPressure:
                    d.setChamberPressureText(e.text);
                    break;
                case view::TextField::Temperature:
                    d.setTemperatureText(e.text);
                    break;
                case view::TextField::Oxygen:
                    safety.setOxygenText(e.text);
                    break;
                }
            },
            [&d](const view::InputLeds& e) {
                d.setInputLeds(e.doorOpen, e.endRx, e.patientRequest, e.dcOk);
            },
            [&safety](const view::BoxLook& e) { safety.setBoxLook(e.box, e.look); },
            [&safety](const view::HandCursor& e) { safety.setHandCursor(e.box, e.on); },
            [&safety](const view::AlarmSound& e) {
                // A negative volume means stop. The recorder sends -1 for stopAlarmSound and
                // clamps played volumes to zero or more.
                if (e.volume < 0)
                    safety.stopAlarmSound();
                else
                    safety.playAlarmSound(e.volume);
            },
            [&n](const view::NoticeShown& e) { n.show(e.notice, e.text); },
            [&n](const view::NoticeHidden& e) { n.hide(e.notice); },
            [&n](const view::NoticeText& e) { n.setText(e.notice, e.text); },
            [&n](const view::NoticeCountdown& e) { n.setCountdown(e.notice, e.seconds); },
            [this](const view::Message& e) {
                // The event's error flag chooses between the error and the information dialog.
                if (e.error)
                    ports_.messages.ShowError(e.title, e.text);
                else
                    ports_.messages.ShowInfo(e.title, e.text);
            },
            [&chart](const view::ChartPlan&) { chart(); },
            [&chart](const view::ChartSamples&) { chart(); },
            [&chart](const view::ChartCleared&) { chart(); },
            [this](const view::Session& e) {
                if (ports_.session)
                    ports_.session(e.session);
            },
        },
        event);
}

} // namespace quorvel::app
