// What the treatment station shows, as data: every lamp, button, caption, clock, value box, the
// notices waiting for an answer and the run's measured chart. The station produces it; a screen
// only draws it. A view changes by `ViewEvent`s, one per screen call of the run, so a screen
// that attaches late gets the whole view (as the events that rebuild it) and then each change.
#pragma once

#include "control/NoticeDialogs.h"
#include "control/RunChartData.h"
#include "control/RunScreen.h"
#include "control/SafetyMonitor.h"

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::app {

inline constexpr int kRunLedCount = 4;
inline constexpr int kRunButtonCount = static_cast<int>(control::RunButton::MainMenu) + 1;
inline constexpr int kValueBoxCount = 2;

struct ButtonView {
    bool enabled = true;
    bool visible = true;
    bool down = false;
    // Empty: the button's own caption.
    std::string caption;
    friend bool operator==(const ButtonView&, const ButtonView&) = default;
};

struct NoticeView {
    control::Notice notice = control::Notice::TreatmentEvent;
    std::string text;
    // Seconds left of a notice that closes by itself, -1 when none.
    int countdown = -1;
    friend bool operator==(const NoticeView&, const NoticeView&) = default;
};

// One measured point of the run's chart: x in days from the run's start, y in the run's
// pressure unit, on the gas then breathed.
struct ChartSample {
    control::ChartXY at;
    bool oxygen = true;
    friend bool operator==(const ChartSample&, const ChartSample&) = default;
};

// The run's chart as the station computes it: the plan, its marks, the power-failure bars, the
// measured samples since the run started, and the axes.
struct ChartView {
    std::vector<control::ChartXY> profile;
    std::vector<control::ChartXY> marks;
    std::vector<control::ChartXY> powerBars;
    std::vector<ChartSample> measured;
    control::AxisRange pressureAxis;
    control::AxisRange timeAxis;
    std::int64_t sampleIntervalSeconds = 0;
    friend bool operator==(const ChartView&, const ChartView&) = default;
};

// The session the station has open, and what a screen's run dialogs need of it (a screen in
// another process cannot ask the engine).
struct SessionView {
    // A treatment is opened: the run panel is shown.
    bool open = false;
    // The profile's name and the run number ("Name #12"), and the first person on the chamber
    // list (shown in the chart's title when the site says so).
    std::string title;
    std::string patient;
    int pressureScale = 0;
    // 1: degrees Celsius, otherwise Fahrenheit.
    int temperatureScale = 0;
    // The board's pressure range (psi), for the profile previews' scale.
    double pressureMinEU = 0;
    double pressureMaxEU = 0;
    // The flow and rate dialogs: the current values and how far they go.
    int flowRate = 0;
    int flowLowest = 0;
    double segmentRate = 0;
    double rateLowest = 0;
    double rateHighest = 0;
    double rateStep = 0;
    // What a note begun now is timed at (the run's clock, or the time of day).
    std::string noteTime;
    // The user the opened session's commands go for (the built-in account's id included; only
    // while `open`): a console that attaches to an opened run shows it in this user's name
    // without a log-in.
    std::int64_t user = -2;
    // The session is one a restore took up (no Open or Run before a log-in).
    bool restored = false;
    // The power-return notice of a restored run (title, then its lines, one per line) until the
    // operator acknowledges it; empty otherwise.
    std::string powerReturnNotice;
    // The opened run's number, and whether its check list was filled at Open (what a console's
    // export of the completed run needs once Main Menu has saved it).
    int runNumber = 0;
    bool checkListFilled = false;
    friend bool operator==(const SessionView&, const SessionView&) = default;
};

struct StationView {
    SessionView session;
    std::array<control::LedState, kRunLedCount> leds{};
    std::array<control::LedColour, kRunLedCount> ledColours{};
    std::array<ButtonView, kRunButtonCount> buttons{};
    bool sessionActionsEnabled = true;
    bool busy = false;
    std::string segmentCaption;
    std::string setpointText;
    std::string elapsedClock;
    std::string segmentClock;

    std::string chamberPressureText;
    std::string temperatureText;
    bool doorOpen = false;
    bool endRx = false;
    bool patientRequest = false;
    bool dcOk = false;

    std::array<control::BoxLook, kValueBoxCount> boxLooks{};
    std::array<bool, kValueBoxCount> handCursors{};
    std::string oxygenText;
    // The alarm sound's volume 0..65535, -1 silent.
    int alarmVolume = -1;

    // In the order they were shown; at most one of each kind.
    std::vector<NoticeView> notices;
    ChartView chart;

    const NoticeView* notice(control::Notice n) const;
    friend bool operator==(const StationView&, const StationView&) = default;
};

namespace view {

struct Led {
    control::RunLed led;
    control::LedState state;
};
struct LedColour {
    control::RunLed led;
    control::LedColour colour;
};
struct ButtonEnabled {
    control::RunButton button;
    bool enabled;
};
struct ButtonVisible {
    control::RunButton button;
    bool visible;
};
struct ButtonCaption {
    control::RunButton button;
    std::string caption;
};
struct ButtonDown {
    control::RunButton button;
    bool down;
};
struct SessionActionsEnabled {
    bool enabled;
};
struct Busy {
    bool busy;
};
enum class TextField {
    SegmentCaption,
    Setpoint,
    ElapsedClock,
    SegmentClock,
    ChamberPressure,
    Temperature,
    Oxygen
};
struct Text {
    TextField field;
    std::string text;
};
struct InputLeds {
    bool doorOpen, endRx, patientRequest, dcOk;
};
struct BoxLook {
    control::ValueBox box;
    control::BoxLook look;
};
struct HandCursor {
    control::ValueBox box;
    bool on;
};
// -1: silence.
struct AlarmSound {
    int volume;
};
struct NoticeShown {
    control::Notice notice;
    std::string text;
};
struct NoticeHidden {
    control::Notice notice;
};
struct NoticeText {
    control::Notice notice;
    std::string text;
};
struct NoticeCountdown {
    control::Notice notice;
    int seconds;
};
// An operator message (errors and information the run reports); not kept in the view.
struct Message {
    bool error;
    std::string title;
    std::string text;
};
// The chart's plan and axes changed (load, stop, rate, hold moved, a new run): the whole chart
// but its measured samples.
struct ChartPlan {
    std::vector<control::ChartXY> profile;
    std::vector<control::ChartXY> marks;
    std::vector<control::ChartXY> powerBars;
    control::AxisRange pressureAxis;
    control::AxisRange timeAxis;
    std::int64_t sampleIntervalSeconds;
};
// New measured samples, with the axes they stretched.
struct ChartSamples {
    std::vector<ChartSample> samples;
    control::AxisRange pressureAxis;
    control::AxisRange timeAxis;
};
// The measured samples emptied (Open, a run's start).
struct ChartCleared {};
struct Session {
    SessionView session;
};

} // namespace view

using ViewEvent =
    std::variant<view::Led, view::LedColour, view::ButtonEnabled, view::ButtonVisible,
                 view::ButtonCaption, view::ButtonDown, view::SessionActionsEnabled, view::Busy,
                 view::Text, view::InputLeds, view::BoxLook, view::HandCursor, view::AlarmSound,
                 view::NoticeShown, view::NoticeHidden, view::NoticeText, view::NoticeCountdown,
                 view::Message, view::ChartPlan, view::ChartSamples, view::ChartCleared,
                 view::Session>;

// The one definition of what an event does to a view: the station's own view and every copy a
// screen keeps follow it.
void applyEvent(StationView& view, const ViewEvent& event);

// The events that make a fresh view into `view` (a screen attaching while a run goes on).
std::vector<ViewEvent> eventsToBuild(const StationView& view);

} // namespace quorvel::app
