/*
 * Keeps a StationView in step with the station through events. applyEvent changes one part of a
 * view per event. eventsToBuild goes the other way: it lists the events that, applied in order to
 * a fresh view, give back the whole view. The two must stay matched, since a field that applyEvent
 * sets but eventsToBuild never sends would be missing from a late screen's copy. Run LEDs, buttons
 * and value boxes are stored in arrays indexed by their enum values.
 */
#include "app/StationView.h"

#include <algorithm>

namespace quorvel::app {

namespace {

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Uses the enum's value as the array position, which relies on its values counting up from zero
// below the matching count constant.
int index(control::RunLed led) {
    return static_cast<int>(led);
}
int index(control::RunButton button) {
    return static_cast<int>(button);
}
int index(control::ValueBox box) {
    return static_cast<int>(box);
}

// Maps a text field to the view's string. nullptr comes back only for a value outside the enum,
// and the Text handler then ignores the event.
std::string* textField(StationView& v, view::TextField field) {
    switch (field) {
    case view::TextField::SegmentCaption:
        return &v.segmentCaption;
    case view::TextField::Setpoint:
        return &v.setpointText;
    case view::TextField::ElapsedClock:
        return &v.elapsedClock;
    case view::TextField::SegmentClock:
        return &v.segmentClock;
    case view::TextField::ChamberPressure:
        return &v.chamberPressureText;
    case view::TextField::Temperature:
        return &v.temperatureText;
    case view::TextField::Oxygen:
        return &v.oxygenText;
    }
    return nullptr;
}

// The first notice of that kind, or nullptr; applyEvent keeps at most one of each kind.
NoticeView* findNotice(StationView& v, control::Notice n) {
    auto it = std::find_if(v.notices.begin(), v.notices.end(),
                           [n](const NoticeView& x) { return x.notice == n; });
    return it == v.notices.end() ? nullptr : &*it;
}

} // namespace

// The same lookup as findNotice, for read-only callers.
const NoticeView* StationView::notice(control::Notice n) const {
    auto it = std::find_if(notices.begin(), notices.end(),
                           [n](const NoticeView& x) { return x.notice == n; });
    return it == notices.end() ? nullptr : &*it;
}

void applyEvent(StationView& v, const ViewEvent& event) {
    std::visit(
        Overloaded{
            [&v](const view::Led& e) { v.leds[index(e.led)] = e.state; },
            [&v](const view::LedColour& e) { v.ledColours[index(e.led)] = e.colour; },
            [&v](const view::ButtonEnabled& e) { v.buttons[index(e.button)].enabled = e.enabled; },
            [&v](const view::ButtonVisible& e) { v.buttons[index(e.button)].visible = e.visible; },
            [&v](const view::ButtonCaption& e) { v.buttons[index(e.button)].caption = e.caption; },
            [&v](const view::ButtonDown& e) { v.buttons[index(e.button)].down = e.down; },
            [&v](const view::SessionActionsEnabled& e) { v.sessionActionsEnabled = e.enabled; },
            [&v](const view::Busy& e) { v.busy = e.busy; },
            [&v](const view::Text& e) {
                if (std::string* s = textField(v, e.field))
                    *s = e.text;
            },
            [&v](const view::InputLeds& e) {
                v.doorOpen = e.doorOpen;
                v.endRx = e.endRx;
                v.patientRequest = e.patientRequest;
                v.dcOk = e.dcOk;
            },
            [&v](const view::BoxLook& e) { v.boxLooks[index(e.box)] = e.look; },
            [&v](const view::HandCursor& e) { v.handCursors[index(e.box)] = e.on; },
            [&v](const view::AlarmSound& e) { v.alarmVolume = e.volume; },
            [&v](const view::NoticeShown& e) {
                // Shown again while up: its text changes, its place in the order stays.
                if (NoticeView* n = findNotice(v, e.notice)) {
                    n->text = e.text;
                    n->countdown = -1;
                } else {
                    // A new notice goes to the end, which keeps the notices in the order they were
                    // shown.
                    v.notices.push_back({e.notice, e.text, -1});
                }
            },
            [&v](const view::NoticeHidden& e) {
                // Removes the notice of that kind; if none is shown, nothing changes.
                std::erase_if(v.notices,
                              [&e](const NoticeView& n) { return n.notice == e.notice; });
            },
            [&v](const view::NoticeText& e) {
                // Text and countdown events for a notice that is not shown are dropped; they never
                // add the notice.
                if (NoticeView* n = findNotice(v, e.notice))
                    n->text = e.text;
            },
            [&v](const view::NoticeCountdown& e) {
                if (NoticeView* n = findNotice(v, e.notice))
                    n->countdown = e.seconds;
            },
            [](const view::Message&) {},
            [&v](const view::ChartPlan& e) {
                // The plan and axes are replaced, but the measured samples stay, so a plan change
                // during a run keeps what was already measured.
                v.chart.profile = e.profile;
                v.chart.marks = e.marks;
                v.chart.powerBars = e.powerBars;
                v.chart.pressureAxis = e.pressureAxis;
                v.chart.timeAxis = e.timeAxis;
                v.chart.sampleIntervalSeconds = e.sampleIntervalSeconds;
            },
            [&v](const view::ChartSamples& e) {
                // Samples are appended, never replaced; the axes become the ones these samples
                // stretched.
                v.chart.measured.insert(v.chart.measured.end(), e.samples.begin(), e.samples.end());
                v.chart.pressureAxis = e.pressureAxis;
                v.chart.timeAxis = e.timeAxis;
            },
            [&v](const view::ChartCleared&) { v.chart.measured.clear(); },
            [&v](const view::Session& e) { v.session = e.session; },
        },
        event);
}

// Session comes first, and the chart's events come last in the order plan, clear, samples.
std::vector<ViewEvent> eventsToBuild(const StationView& v) {
    // Every element, not only those that differ from a fresh view: a screen's own first look
    // need not be the view's.
    using control::RunButton;
    using control::RunLed;
    std::vector<ViewEvent> out;
    out.emplace_back(view::Session{v.session});
    for (int i = 0; i < kRunLedCount; ++i) {
        const auto led = static_cast<RunLed>(i);
        out.emplace_back(view::LedColour{led, v.ledColours[i]});
        out.emplace_back(view::Led{led, v.leds[i]});
    }
    for (int i = 0; i < kRunButtonCount; ++i) {
        const auto b = static_cast<RunButton>(i);
        const ButtonView& bv = v.buttons[i];
        out.emplace_back(view::ButtonVisible{b, bv.visible});
        out.emplace_back(view::ButtonEnabled{b, bv.enabled});
        out.emplace_back(view::ButtonDown{b, bv.down});
        // An empty caption means the button's own caption, so no event is sent for it.
        if (!bv.caption.empty())
            out.emplace_back(view::ButtonCaption{b, bv.caption});
    }
    out.emplace_back(view::SessionActionsEnabled{v.sessionActionsEnabled});
    out.emplace_back(view::Busy{v.busy});
    // Pairs each text field with its string, the same mapping textField uses for applying.
    const std::pair<view::TextField, const std::string*> texts[] = {
        {view::TextField::SegmentCaption, &v.segmentCaption},
        {view::TextField::Setpoint, &v.setpointText},
        {view::TextField::ElapsedClock, &v.elapsedClock},
        {view::TextField::SegmentClock, &v.segmentClock},
        {view::TextField::ChamberPressure, &v.chamberPressureText},
        {view::TextField::Temperature, &v.temperatureText},
        {view::TextField::Oxygen, &v.oxygenText},
    };
    for (const auto& [field, text] : texts)
        out.emplace_back(view::Text{field, *text});
    out.emplace_back(view::InputLeds{v.doorOpen, v.endRx, v.patientRequest, v.dcOk});
    for (int i = 0; i < kValueBoxCount; ++i) {
        const auto box = static_cast<control::ValueBox>(i);
        out.emplace_back(view::BoxLook{box, v.boxLooks[i]});
        out.emplace_back(view::HandCursor{box, v.handCursors[i]});
    }
    out.emplace_back(view::AlarmSound{v.alarmVolume});
    for (const NoticeView& n : v.notices) {
        out.emplace_back(view::NoticeShown{n.notice, n.text});
        // A countdown is sent only when one runs; NoticeShown already leaves it at -1.
        if (n.countdown >= 0)
            out.emplace_back(view::NoticeCountdown{n.notice, n.countdown});
    }
    const ChartView& c = v.chart;
    out.emplace_back(view::ChartPlan{c.profile, c.marks, c.powerBars, c.pressureAxis, c.timeAxis,
                                     c.sampleIntervalSeconds});
    // The clear comes before the samples because ChartSamples appends. For example, a screen that
    // already holds 5 samples, rebuilt from a view with 3, ends with exactly 3.
    out.emplace_back(view::ChartCleared{});
    if (!c.measured.empty())
        out.emplace_back(view::ChartSamples{c.measured, c.pressureAxis, c.timeAxis});
    return out;
}

} // namespace quorvel::app
