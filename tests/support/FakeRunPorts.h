// Recording fakes of the run engine's ports, shared by the control, app and scenario tests.
#pragma once

#include "control/ChamberIo.h"
#include "control/MessageDialog.h"
#include "control/NoticeDialogs.h"
#include "control/RunScreen.h"
#include "control/TicketQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvel::test {

// A chamber with a first-order pressure response: the compression valve fills it, the vent
// valve empties it. Good enough to let the controllers hold a profile.
class FakeChamber final : public control::ChamberIo {
public:
    // Reported to the run engine as it stands; a test may set another board kind.
    control::BoardKind kind = control::BoardKind::Simulated;
    double psi = 0; // the chamber's true pressure
    // What the transducer adds to it: a real one reads a little above 0 at the surface.
    double offsetPsi = 0;
    // The transducer range that chamberPressurePercent scales against: with 0 to 30, a reading of
    // 15 psi is 50 %.
    double minPsi = 0, maxPsi = 30;
    // Valve openings in percent, as last set by the engine; step() reads them.
    double comp = 0, vent = 0;
    bool watchdog = false;
    // Off by default: psi then changes only when a test sets it, and step() does nothing.
    bool physics = false;
    // A signal not listed reads false, because operator[] inserts a default value on first use.
    std::map<control::Signal, bool> signals{{control::Signal::DI_DoorLocked, false},
                                            {control::Signal::DI_EndTreatment, true},
                                            {control::Signal::DI_PatReq, true},
                                            {control::Signal::DI_DCOK, true},
                                            {control::Signal::DI_TurnOff, true}};
    // Counts refresh() calls, so a test can see how often the engine polled the board.
    int refreshes = 0;

    // Moves the chamber on by `seconds` under the present valve openings.
    void step(double seconds) {
        if (!physics)
            return;
        // A valve opened a few percent passes next to nothing against the supply (otherwise
        // the 5 % floor of the descent would hold the chamber near 1 psi for ever).
        const double in = std::max(comp - 5.0, 0.0) / 95.0 * 6.0 * (35.0 - psi) / 35.0; // psi/s
        // The outflow grows with the pressure: vent at 100 and 10 psi removes 3 psi/s.
        const double out = vent / 100.0 * 3.0 * std::max(psi, 0.0) / 10.0;
        // The new pressure is kept between 0 and 40 psi.
        psi = std::clamp(psi + (in - out) * seconds, 0.0, 40.0);
    }

    control::BoardKind boardKind() const override { return kind; }
    double chamberPressurePsi() override { return psi + offsetPsi; }
    double chamberPressurePercent() override {
        // With offsetPsi 0.2, psi 14.8 and the 0 to 30 range, this gives 50 %.
        return (psi + offsetPsi - minPsi) * 100.0 / (maxPsi - minPsi);
    }
    // The 0 to 100 % range maps to 0 to 10 V.
    double chamberPressureVoltage() override { return chamberPressurePercent() / 10.0; }
    double rangeMinPsi() const override { return minPsi; }
    double rangeMaxPsi() const override { return maxPsi; }
    double compValveOutput() override { return comp; }
    double ventValveOutput() override { return vent; }
    void setCompValveOutput(double p) override { comp = p; }
    void setVentValveOutput(double p) override { vent = p; }
    bool signalState(control::Signal s) override { return signals[s]; }
    void setSignalState(control::Signal s, bool on) override { signals[s] = on; }
    void setWatchdogPulse(bool on) override { watchdog = on; }
    bool watchdogPulse() override { return watchdog; }
    void refresh() override { ++refreshes; }
    // ok drives all three status reads: setting it false makes statusOk and niStatusOk fail
    // together and statusText return "read error".
    bool statusOk() override { return ok; }
    std::string statusText() override { return ok ? "" : "read error"; }
    bool niStatusOk() override { return ok; }
    double chamberTemperature() override { return temperature; }
    double oxygenConcentration() override { return oxygen; }

    bool ok = true;
    double temperature = 70, oxygen = 21;
};

class RecordingScreen final : public control::RunScreen {
public:
    // Each map keeps the last value the engine set for each button; a button never set has no
    // entry.
    std::map<control::RunButton, bool> enabled, visible, down;
    std::map<control::RunButton, std::string> captions;
    std::map<control::RunLed, control::LedState> leds;
    std::string segmentCaption, setpoint, elapsed, segmentClock;
    // True until the engine first calls setSessionActionsEnabled.
    bool sessionActions = true;

    void setLed(control::RunLed l, control::LedState s) override { leds[l] = s; }
    void setLedColour(control::RunLed, control::LedColour) override {}
    void setEnabled(control::RunButton b, bool e) override { enabled[b] = e; }
    void setVisible(control::RunButton b, bool v) override { visible[b] = v; }
    void setCaption(control::RunButton b, const std::string& c) override { captions[b] = c; }
    void setDown(control::RunButton b, bool d) override { down[b] = d; }
    void setSessionActionsEnabled(bool e) override { sessionActions = e; }
    void setBusy(bool) override {}
    void setSegmentCaption(const std::string& c) override { segmentCaption = c; }
    void setSetpointText(const std::string& t) override { setpoint = t; }
    void setElapsedClock(const std::string& t) override { elapsed = t; }
    void setSegmentClock(const std::string& t) override { segmentClock = t; }
};

// Any error the test did not announce with expect() fails the test.
class StrictMessages final : public control::MessageDialog {
public:
    std::vector<std::string> shown;
    // A multiset, so the same message can be expected several times, and each expect() allows
    // exactly one showing.
    std::multiset<std::string> expected;

    void expect(const std::string& titleAndText) { expected.insert(titleAndText); }
    void ShowError(const std::string& title, const std::string& text) override {
        // Messages are matched as title and text joined by "|", the form that expect() takes.
        const std::string m = title + "|" + text;
        shown.push_back(m);
        auto it = expected.find(m);
        if (it == expected.end())
            ADD_FAILURE() << "unexpected error dialog: " << m;
        else
            expected.erase(it);
    }
    void ShowInfo(const std::string& title, const std::string& text) override {
        // Info dialogs are recorded but never fail the test.
        shown.push_back(title + "|" + text);
    }
};

class RecordingNotices final : public control::NoticeDialogs {
public:
    std::vector<std::pair<control::Notice, std::string>> shown;
    // visible tracks what is on screen now, while shown keeps every show in order, repeats
    // included.
    std::set<control::Notice> visible;
    void show(control::Notice n, const std::string& text) override {
        shown.emplace_back(n, text);
        visible.insert(n);
    }
    void hide(control::Notice n) override { visible.erase(n); }
    void setText(control::Notice n, const std::string& t) override { texts[n] = t; }
    std::map<control::Notice, std::string> texts;
    // Every countdown value is kept in order for each notice, so a test can check the sequence it
    // counted through.
    std::map<control::Notice, std::vector<int>> countdowns;
    void setCountdown(control::Notice n, int seconds) override { countdowns[n].push_back(seconds); }
    // How many times a notice was shown, not whether it is visible now.
    int count(control::Notice n) const {
        return static_cast<int>(
            std::count_if(shown.begin(), shown.end(), [n](const auto& s) { return s.first == n; }));
    }
    bool isVisible(control::Notice n) const override { return visible.count(n) > 0; }
};

class RecordingTickets final : public control::TicketQueue {
public:
    std::vector<std::string> lines;
    // Only counts the calls; lines already queued stay in lines.
    int cancels = 0;
    void queueLine(const std::string& line) override { lines.push_back(line); }
    void cancelPendingJobs() override { ++cancels; }
    // True when any queued line starts with prefix; rfind at position 0 tests for a prefix.
    bool contains(const std::string& prefix) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
};

} // namespace quorvel::test
