// The station's start-up outputs and final clean-up on a real board: the chamber model (the
// stand-in NI library) records every write, so the order the chamber sees is checked, with the
// five-second waits between the steps.
#include "app/TreatmentStation.h"
#include "ConsoleRig.h"
#include "store/AlarmHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <map>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::chamberModel;

// The board's outputs as last written through the NI library, by channel.
using Outputs = std::map<std::string, std::string>;

std::vector<std::string> modelLog() {
    int (*size)() = nullptr;
    int (*entry)(int, char*, int) = nullptr;
    chamberModel().resolve("fake_nidaqmx_log_size", size);
    chamberModel().resolve("fake_nidaqmx_log_entry", entry);
    std::vector<std::string> out;
    char buf[256];
    for (int i = 0, n = size(); i < n; ++i)
        if (entry(i, buf, sizeof buf) >= 0)
            out.emplace_back(buf);
    return out;
}

void clearModelLog() {
    void (*clear)() = nullptr;
    chamberModel().resolve("fake_nidaqmx_log_clear", clear);
    clear();
}

// The outputs written so far: "DAQmxWrite... <channel> <value>".
Outputs written(const std::vector<std::string>& log, Outputs from = {}) {
    for (const std::string& e : log) {
        if (e.rfind("DAQmxWrite", 0) != 0)
            continue;
        const auto a = e.find(' ');
        const auto b = e.rfind(' ');
        from[e.substr(a + 1, b - a - 1)] = e.substr(b + 1);
    }
    return from;
}

// The run's clock, noting the board's outputs whenever the station waits.
class WaitWatchingClock final : public Clock {
public:
    explicit WaitWatchingClock(ManualClock& c) : c_(c) {}
    struct Wait {
        std::int64_t ms;
        Outputs outputs;
    };
    std::vector<Wait> waits;
    std::int64_t nowMs() const override { return c_.nowMs(); }
    std::int64_t steadyMs() const override { return c_.steadyMs(); }
    void sleepMs(std::int64_t ms) override {
        waits.push_back({ms, written(modelLog())});
        c_.sleepMs(ms);
    }

private:
    ManualClock& c_;
};

struct Station {
    test::ConsoleSite& site;
    WaitWatchingClock clock{site.clock};
    store::TDataModules dm{site.site};
    SiteStartupResult started = OpenSite(site.site, dm, site.clock);
    app::RunSettings settings = app::LoadRunSettings(started.settings, dm);
    std::unique_ptr<app::SimulationBoard> board;
    std::ostringstream log;
    control::NullRunScreen screen;
    control::SafetyScreen safetyScreen;
    app::SimulationDialogs notices{log, [] { return std::int64_t{0}; }};
    test::QuietMessages messages;
    test::ScriptedQuestions questions;
    app::StationDisplay display;
    std::unique_ptr<app::TreatmentStation> station;

    explicit Station(test::ConsoleSite& s, const char* boardKind = "model") : site(s) {
        // The system power relay is wired only where the turn-off logic is used.
        started.settings.useShutdownLogic = true;
        std::string error;
        // The simulated board as the console drives it: its chamber follows the setpoint
        // without a transducer error.
        const app::TransducerError sensor = std::string(boardKind) == "demo"
                                                ? app::TransducerError{0, 0, 1}
                                                : app::TransducerError{};
        board = app::MakeSimulationBoard(boardKind, site.site, started.settings, dm, site.clock,
                                         error, sensor);
        if (!board)
            throw std::runtime_error(error);
        station = std::make_unique<app::TreatmentStation>(
            site.site, dm, started.settings, settings,
            app::TreatmentStation::Board{board->system(), board->io()},
            app::TreatmentStation::Ports{clock, screen, safetyScreen, notices, messages, questions,
                                         display});
    }

    // What the board was last told, by signal and valve.
    int level(const Outputs& o, io::DigitalSignal s) const {
        // The watchdog shares the analog device; the other outputs sit on the output device.
        const std::string device = s == io::DigitalSignal::DO_WatchDog ? "Dev1" : "Dev2";
        const auto it =
            o.find(device + "/line" + std::to_string(board->system().Signal(s).Channel));
        return it == o.end() ? -1 : std::stoi(it->second);
    }
    double valvePercent(const Outputs& o, int slot) const {
        const io::T_AnalogChannel ch = board->system().AnalogOutput(slot);
        const auto it = o.find("Dev1/ao" + std::to_string(ch.Channel_No));
        if (it == o.end())
            return -1;
        return (std::stod(it->second) - ch.Min_Voltage) / (ch.Max_Voltage - ch.Min_Voltage) * 100;
    }
    double comp(const Outputs& o) const { return valvePercent(o, board->system().CompValveSlot()); }
    double vent(const Outputs& o) const { return valvePercent(o, board->system().VentValveSlot()); }
};

using io::DigitalSignal;

TEST(TreatmentStation, StartUpAndFinalCleanupOnARealBoard) {
    for (const bool turnOff : {false, true}) {
        SCOPED_TRACE(turnOff ? "computer turned off" : "program ended");
        test::ConsoleSite site;
        Station s(site);
        test::RestoreAnswers answers;
        clearModelLog();
        ASSERT_FALSE(s.station->startUp(false, answers));

        // The shut-down relay held, electric valves and watchdog off, the vent at its default
        // opening, for five seconds before the idle outputs.
        ASSERT_EQ(s.clock.waits.size(), 1u);
        const Outputs& first = s.clock.waits[0].outputs;
        EXPECT_EQ(s.clock.waits[0].ms, 5000);
        EXPECT_EQ(s.level(first, DigitalSignal::DO_ShutDown), 1);
        EXPECT_EQ(s.level(first, DigitalSignal::DO_Electric), 0);
        EXPECT_EQ(s.level(first, DigitalSignal::DO_WatchDog), 0);
        EXPECT_NEAR(s.comp(first), 0, 0.01);
        EXPECT_NEAR(s.vent(first), s.settings.engine.DefaultVent, 0.01);
        const Outputs idle = written(modelLog());
        EXPECT_EQ(s.level(idle, DigitalSignal::DO_ShutDown), 1);
        EXPECT_EQ(s.level(idle, DigitalSignal::DO_Electric), 0);
        EXPECT_EQ(s.level(idle, DigitalSignal::DO_SystemPower), 0);
        EXPECT_NEAR(s.comp(idle), 4, 0.01);
        EXPECT_NEAR(s.vent(idle), 50, 0.01);

        // A few seconds of the board's cycle between the two.
        s.board->advance(3000);
        clearModelLog();
        s.station->finalCleanup(turnOff);
        // Valves half open with the watchdog and electric valves off while the shut-down relay
        // still holds; only after the wait is it released.
        ASSERT_EQ(s.clock.waits.size(), 2u);
        const Outputs& halfOpen = s.clock.waits[1].outputs;
        EXPECT_EQ(s.clock.waits[1].ms, 5000);
        EXPECT_EQ(s.level(halfOpen, DigitalSignal::DO_WatchDog), 0);
        EXPECT_EQ(s.level(halfOpen, DigitalSignal::DO_Electric), 0);
        EXPECT_EQ(s.level(halfOpen, DigitalSignal::DO_ShutDown), 1);
        EXPECT_EQ(s.level(halfOpen, DigitalSignal::DO_SystemPower), 0);
        EXPECT_NEAR(s.comp(halfOpen), 50, 0.01);
        EXPECT_NEAR(s.vent(halfOpen), 50, 0.01);
        const Outputs end = written(modelLog());
        EXPECT_EQ(s.level(end, DigitalSignal::DO_ShutDown), 0);
        EXPECT_EQ(s.level(end, DigitalSignal::DO_SystemPower), turnOff ? 1 : 0);

        // The console's close and its destruction both end the station: the sequence runs once.
        clearModelLog();
        s.station->finalCleanup(true);
        EXPECT_TRUE(written(modelLog()).empty());
        EXPECT_EQ(s.clock.waits.size(), 2u);
    }
}

TEST(TreatmentStation, RestoredStartKeepsThePressurizedChamberClosed) {
    test::ConsoleSite site;
    double heldPsi = 0;
    {
        // A treatment under way when the power fails, in its hold.
        test::ConsoleStart c(site);
        c.prepare("Short Demo", "DOE JANE");
        EXPECT_THROW(c.treat({}, nullptr, 250), test::PowerLost);
        heldPsi = test::chamberModelPsi();
    }
    ASSERT_GT(heldPsi, 5);
    site.clock.advanceMs(30 * 1000);

    Station s(site);
    s.board->holdPressure(heldPsi);
    test::RestoreAnswers answers;
    clearModelLog();
    ASSERT_TRUE(s.station->startUp(true, answers));
    EXPECT_EQ(answers.failures, 0);
    ASSERT_EQ(s.clock.waits.size(), 1u);
    // Nothing vents the chamber while the start-up outputs are set: both valves stay closed,
    // the relay holds, the electric valves and the watchdog wait for the operator.
    const Outputs& atWait = s.clock.waits[0].outputs;
    EXPECT_EQ(s.level(atWait, DigitalSignal::DO_ShutDown), 1);
    EXPECT_EQ(s.level(atWait, DigitalSignal::DO_Electric), 0);
    EXPECT_EQ(s.level(atWait, DigitalSignal::DO_WatchDog), 0);
    int valveWrites = 0;
    for (const std::string& e : modelLog())
        if (e.rfind("DAQmxWriteAnalogScalarF64", 0) == 0) {
            ++valveWrites;
            EXPECT_NEAR(std::stod(e.substr(e.rfind(' ') + 1)), 0, 0.01) << e;
        }
    EXPECT_GE(valveWrites, 4);
    EXPECT_TRUE(s.station->engine().isRunning());
    EXPECT_TRUE(s.station->powerReturn().RestoredRunPending);
    EXPECT_NEAR(test::chamberModelPsi(), heldPsi, 0.5);
    s.station->finalCleanup(false);
}

// The simulated operator's run goes through the station as the console's timers do: two display
// ticks a second show the chamber pressure from the first second to the end, in every run of the
// session.
// The console's simulated board follows the setpoint and forgets it with the process: restored,
// its chamber is where the run's last record left it, not at the surface (which made the restore
// draw a pressurization that never happened).
TEST(TreatmentStation, ARestoreOnTheSimulatedBoardFindsTheChamberWhereTheRunLeftIt) {
    test::ConsoleSite site;
    double heldPsi = 0;
    {
        test::ConsoleStart c(site);
        c.prepare("Short Demo", "DOE JANE");
        EXPECT_THROW(c.treat({}, nullptr, 250), test::PowerLost);
        heldPsi = test::chamberModelPsi();
    }
    ASSERT_GT(heldPsi, 5);
    site.clock.advanceMs(30 * 1000);

    Station s(site, "demo");
    ASSERT_EQ(s.board->system().BoardType(), io::kDemoBoard);
    test::RestoreAnswers answers;
    ASSERT_TRUE(s.station->startUp(true, answers));
    EXPECT_TRUE(s.station->restoreOutcome().inRange) << "the chamber held its pressure";
    EXPECT_NEAR(s.board->io().chamberPressurePsi(), heldPsi, 0.5);
}

TEST(TreatmentStation, SimulatedRunsGoThroughTheStationsDisplayTick) {
    test::ConsoleSite site;
    test::ConsoleStart c(site);
    ASSERT_TRUE(c.login(c.started.secrets.serviceUser, c.started.secrets.databaseKey));
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        c.prepare("Short Demo", "DOE JANE");
        const int before = c.display.pressureTexts;
        ASSERT_EQ(c.treat({}), app::kSimCompleted) << c.log.str();
        const std::int64_t seconds = c.stats.completedAtMs / 1000;
        EXPECT_GE(c.display.pressureTexts - before, 2 * seconds - 2);
        // Completed: the chamber is back near the surface, in the display unit.
        const PressureScale unit = c.engine->settings().PressureScale;
        EXPECT_NEAR(std::stod(c.display.pressure), pressureUnit(unit).offset,
                    ConvertPressure(kPsi, unit, 1.0) - ConvertPressure(kPsi, unit, 0.0))
            << c.display.pressure;
    }
}

// The alarm history's journal cannot be written (a folder stands in its place): the treatment
// goes on and is saved, and the operator is told once, not at every tick.
TEST(TreatmentStation, AnAlarmJournalTheDiskRefusesIsShownOnceAndTheRunGoesOn) {
    test::ConsoleSite site;
    std::filesystem::create_directories(site.site + "/" + store::kAlarmJournalFileName);
    test::ConsoleStart c(site);
    ASSERT_TRUE(c.login(c.started.secrets.serviceUser, c.started.secrets.databaseKey));
    c.prepare("Short Demo", "DOE JANE");
    ASSERT_EQ(c.treat({}), app::kSimCompleted) << c.log.str();
    const auto shown = std::count(c.messages.shown.begin(), c.messages.shown.end(),
                                  std::string("I/O Error|Unable to write to alarms.journal"));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM PTGV WHERE Explanation = 'EOC' AND RunNumber = 1"),
              1);
}

} // namespace
} // namespace quorvel
