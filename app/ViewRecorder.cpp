/*
 * Implements the screen ports by turning each call into a ViewEvent, folding it into view_ with
 * applyEvent and then telling every watcher, so view_ holds exactly what the watchers have been
 * sent. Chart calls first reach the station's chart. The recorder then publishes the plan, or only
 * the measured samples not yet sent (counted by publishedSamples_), and repeats the call on the
 * screen chart when one is set. Every chart method does nothing while chart_ is null.
 */
#include "app/ViewRecorder.h"

#include <algorithm>

namespace quorvel::app {

int ViewRecorder::watch(Watcher watcher) {
    // Ids only increase, so an id is not handed out twice while the counter stays in range.
    const int id = nextWatcherId_++;
    watchers_.emplace_back(id, std::move(watcher));
    return id;
}

void ViewRecorder::unwatch(int id) {
    // An unknown id leaves the list unchanged.
    std::erase_if(watchers_, [id](const auto& w) { return w.first == id; });
}

void ViewRecorder::publish(const ViewEvent& event) {
    // The view is updated before anyone is told, so a watcher that reads view() already sees this
    // event.
    applyEvent(view_, event);
    // A copy of the list: a watcher may stop watching while it is told.
    const auto watchers = watchers_;
    // Because the loop runs over a copy, a watcher removed during the loop still gets this event,
    // and one added during it does not.
    for (const auto& [id, w] : watchers)
        w(event);
}

void ViewRecorder::setLed(control::RunLed led, control::LedState state) {
    publish(view::Led{led, state});
}
void ViewRecorder::setLedColour(control::RunLed led, control::LedColour colour) {
    publish(view::LedColour{led, colour});
}
void ViewRecorder::setEnabled(control::RunButton button, bool enabled) {
    publish(view::ButtonEnabled{button, enabled});
}
void ViewRecorder::setVisible(control::RunButton button, bool visible) {
    publish(view::ButtonVisible{button, visible});
}
void ViewRecorder::setCaption(control::RunButton button, const std::string& caption) {
    publish(view::ButtonCaption{button, caption});
}
void ViewRecorder::setDown(control::RunButton button, bool down) {
    publish(view::ButtonDown{button, down});
}
void ViewRecorder::setSessionActionsEnabled(bool enabled) {
    publish(view::SessionActionsEnabled{enabled});
}
void ViewRecorder::setSession(const SessionView& session) {
    // Unchanged session data publishes nothing, so publishSession can be called freely.
    if (session != view_.session)
        publish(view::Session{session});
}

void ViewRecorder::setBusy(bool busy) {
    publish(view::Busy{busy});
}
void ViewRecorder::setSegmentCaption(const std::string& caption) {
    publish(view::Text{view::TextField::SegmentCaption, caption});
}
void ViewRecorder::setSetpointText(const std::string& text) {
    publish(view::Text{view::TextField::Setpoint, text});
}
void ViewRecorder::setElapsedClock(const std::string& text) {
    publish(view::Text{view::TextField::ElapsedClock, text});
}
void ViewRecorder::setSegmentClock(const std::string& text) {
    publish(view::Text{view::TextField::SegmentClock, text});
}

void ViewRecorder::setBoxLook(control::ValueBox box, control::BoxLook look) {
    publish(view::BoxLook{box, look});
}
void ViewRecorder::setHandCursor(control::ValueBox box, bool on) {
    publish(view::HandCursor{box, on});
}
void ViewRecorder::setOxygenText(const std::string& text) {
    publish(view::Text{view::TextField::Oxygen, text});
}
void ViewRecorder::playAlarmSound(int volume) {
    // Clamped so that -1 stays reserved for stop: playAlarmSound(-5) publishes volume 0, which the
    // player plays rather than stops.
    publish(view::AlarmSound{std::max(0, volume)});
}
void ViewRecorder::stopAlarmSound() {
    publish(view::AlarmSound{-1});
}

void ViewRecorder::show(control::Notice notice, const std::string& text) {
    publish(view::NoticeShown{notice, text});
}
void ViewRecorder::hide(control::Notice notice) {
    publish(view::NoticeHidden{notice});
}
bool ViewRecorder::isVisible(control::Notice notice) const {
    // Answered from the recorded view, not from any screen.
    return view_.notice(notice) != nullptr;
}
void ViewRecorder::setText(control::Notice notice, const std::string& text) {
    publish(view::NoticeText{notice, text});
}
void ViewRecorder::setCountdown(control::Notice notice, int seconds) {
    publish(view::NoticeCountdown{notice, seconds});
}

void ViewRecorder::ShowError(const std::string& title, const std::string& text) {
    publish(view::Message{true, title, text});
}
void ViewRecorder::ShowInfo(const std::string& title, const std::string& text) {
    publish(view::Message{false, title, text});
}

void ViewRecorder::setChamberPressureText(const std::string& text) {
    publish(view::Text{view::TextField::ChamberPressure, text});
}
void ViewRecorder::setTemperatureText(const std::string& text) {
    publish(view::Text{view::TextField::Temperature, text});
}
void ViewRecorder::setInputLeds(bool doorOpen, bool endRx, bool patientRequest, bool dcOk) {
    publish(view::InputLeds{doorOpen, endRx, patientRequest, dcOk});
}

void ViewRecorder::publishChartPlan() {
    if (!chart_)
        return;
    publish(view::ChartPlan{chart_->profile(), chart_->marks(), chart_->powerBars(),
                            chart_->pressureAxis(), chart_->timeAxis(),
                            chart_->sampleIntervalSeconds()});
}

void ViewRecorder::publishNewSamples() {
    if (!chart_)
        return;
    const std::vector<control::ChartXY>& measured = chart_->measured();
    // Example: after 10 samples were sent, the series now holds 4. A ChartCleared goes out, the
    // count resets, and all 4 samples follow as a new batch.
    if (measured.size() < publishedSamples_) {
        // The series was emptied behind our back: start it again.
        publish(view::ChartCleared{});
        publishedSamples_ = 0;
    }
    if (measured.size() == publishedSamples_)
        return;
    // The last gas band decides the flag, and it is true when there are no bands. Every sample in
    // the batch gets the same flag.
    const bool oxygen = chart_->gasBands().empty() || chart_->gasBands().back().oxygen;
    view::ChartSamples e{{}, chart_->pressureAxis(), chart_->timeAxis()};
    // Example: 3 already sent and 5 measured. Indices 3 and 4 are sent and the count becomes 5.
    for (std::size_t i = publishedSamples_; i < measured.size(); ++i)
        e.samples.push_back({measured[i], oxygen});
    publishedSamples_ = measured.size();
    publish(std::move(e));
}

void ViewRecorder::profileChanged() {
    if (!chart_)
        return;
    // The station's chart changes first so the published plan reflects it. The screen chart is
    // told last, and only when chart_ is set.
    chart_->profileChanged();
    publishChartPlan();
    if (screenChart_)
        screenChart_->profileChanged();
}

void ViewRecorder::update(std::int64_t deltaMs, double setpoint) {
    if (!chart_)
        return;
    chart_->update(deltaMs, setpoint);
    publishNewSamples();
    if (screenChart_)
        screenChart_->update(deltaMs, setpoint);
}

void ViewRecorder::runStarted(bool oxygen) {
    if (!chart_)
        return;
    chart_->runStarted(oxygen);
    // Watchers drop the old series before the new plan arrives. The samples are then sent in case
    // the chart already holds some after runStarted.
    publish(view::ChartCleared{});
    publishedSamples_ = 0;
    publishChartPlan();
    publishNewSamples();
    if (screenChart_)
        screenChart_->runStarted(oxygen);
}

void ViewRecorder::clearChart() {
    if (!chart_)
        return;
    // Unlike profileChanged, update and runStarted, this reaches the station's chart only.
    chart_->clearRun();
    publish(view::ChartCleared{});
    publishedSamples_ = 0;
    publishChartPlan();
}

void ViewRecorder::restoreChartStarted() {
    if (!chart_)
        return;
    // Clears the series and republishes the plan. The replayed samples then arrive one by one
    // through addReplayedSample.
    chart_->restoreStarted();
    publish(view::ChartCleared{});
    publishedSamples_ = 0;
    publishChartPlan();
}

void ViewRecorder::addReplayedSample(double atSeconds, double pressure, int flag) {
    if (!chart_)
        return;
    // Each replayed sample is published at once as a batch of whatever the series gained.
    chart_->addReplayed(atSeconds, pressure, flag);
    publishNewSamples();
}

} // namespace quorvel::app
