// The station's side of its view: it stands in for every screen port of the run (run screen,
// safety screen, notices, messages, the display tick, the chart), keeps the `StationView` those
// calls make, and hands each change as a `ViewEvent` to whoever watches (the console's screen,
// a remote console, a test). The notices' visibility the run asks about is the view's own, so
// the run does not depend on which screen, if any, shows it.
#pragma once

#include "app/StationDisplay.h"
#include "app/StationView.h"
#include "control/MessageDialog.h"
#include "control/RunChartData.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel::app {

class ViewRecorder final : public control::RunScreen,
                           public control::SafetyScreen,
                           public control::NoticeDialogs,
                           public control::MessageDialog,
                           public control::RunChart,
                           public StationDisplay {
public:
    using Watcher = std::function<void(const ViewEvent&)>;

    // The chart is computed over the engine's plan and state once it is attached (the engine
    // takes this recorder as its screen when it is made).
    void attachEngine(const control::RunEngine& engine) { chart_.emplace(engine); }

    const StationView& view() const { return view_; }
    // Every change from now on; returns the watcher's id for `unwatch`.
    int watch(Watcher watcher);
    void unwatch(int id);

    // The session's part of the view (the station publishes it when it changes).
    void setSession(const SessionView& session);

    // RunScreen
    void setLed(control::RunLed led, control::LedState state) override;
    void setLedColour(control::RunLed led, control::LedColour colour) override;
    void setEnabled(control::RunButton button, bool enabled) override;
    void setVisible(control::RunButton button, bool visible) override;
    void setCaption(control::RunButton button, const std::string& caption) override;
    void setDown(control::RunButton button, bool down) override;
    void setSessionActionsEnabled(bool enabled) override;
    void setBusy(bool busy) override;
    void setSegmentCaption(const std::string& caption) override;
    void setSetpointText(const std::string& text) override;
    void setElapsedClock(const std::string& text) override;
    void setSegmentClock(const std::string& text) override;

    // SafetyScreen
    void setBoxLook(control::ValueBox box, control::BoxLook look) override;
    void setHandCursor(control::ValueBox box, bool on) override;
    void setOxygenText(const std::string& text) override;
    void playAlarmSound(int volume) override;
    void stopAlarmSound() override;

    // NoticeDialogs
    void show(control::Notice notice, const std::string& text) override;
    void hide(control::Notice notice) override;
    bool isVisible(control::Notice notice) const override;
    void setText(control::Notice notice, const std::string& text) override;
    void setCountdown(control::Notice notice, int seconds) override;

    // MessageDialog
    void ShowError(const std::string& title, const std::string& text) override;
    void ShowInfo(const std::string& title, const std::string& text) override;

    // StationDisplay
    void setChamberPressureText(const std::string& text) override;
    void setTemperatureText(const std::string& text) override;
    void setInputLeds(bool doorOpen, bool endRx, bool patientRequest, bool dcOk) override;

    // RunChart (the engine's): the chart is computed here, once, for every screen.
    void profileChanged() override;
    void update(std::int64_t deltaMs, double setpoint) override;
    void runStarted(bool oxygen) override;
    // Open empties the previous run's line; a restored run starts empty and gets its samples
    // so far from its data file.
    void clearChart();
    void restoreChartStarted();
    void addReplayedSample(double atSeconds, double pressure, int flag);
    // The screen's own chart, told of the same calls while it still computes its own series.
    void setScreenChart(control::RunChart* chart) { screenChart_ = chart; }
    const control::RunChartData* chartData() const { return chart_ ? &*chart_ : nullptr; }

private:
    void publish(const ViewEvent& event);
    void publishChartPlan();
    void publishNewSamples();

    StationView view_;
    std::optional<control::RunChartData> chart_;
    control::RunChart* screenChart_ = nullptr;
    std::size_t publishedSamples_ = 0;
    std::vector<std::pair<int, Watcher>> watchers_;
    int nextWatcherId_ = 1;
};

} // namespace quorvel::app
