/*
 * Assembles a complete console with no screen and runs one scripted treatment on it. It picks a
 * manual or scaled clock and opens the site. Before anything is written, it checks that the
 * profile, its segments, the patient and the user exist. It then builds the board, the run engine
 * with stream-backed messages and tickets, the safety monitor, the optional diagnostic logs and
 * the session flow. It hands them all to RunSimulation and prints a summary of the deviations. On
 * every return after the board is made, and on any exception, the board's outputs are made safe.
 */
#include "app/Simulator.h"

#include "app/RunSettings.h"
#include "app/SessionFlow.h"
#include "app/SimulationBoard.h"
#include "app/SimulationDialogs.h"
#include "app/SiteStartup.h"
#include "control/IoSystemChamber.h"
#include "control/LoggerRunLog.h"
#include "control/RunScreen.h"
#include "control/RunText.h"
#include "profiles/ProfileStore.h"

#include <cstdio>
#include <memory>
#include <ostream>

namespace quorvel::app {

namespace {

// The safety monitor needs a screen; this one adds nothing to the base class.
class NullSafetyScreen final : public control::SafetyScreen {};

// The simulated operator: the patient given on the command line, the chosen profile, no check
// list, oxygen with masks.
class SimQuestions final : public SessionQuestions {
public:
    explicit SimQuestions(std::ostream& err) : err_(err) {}
    std::optional<people::ChamberEntry> patient;
    ProfileChoice profile;
    bool checkPressureShown = false;

    // Never cancels. Without a patient the run starts with an empty chamber list.
    std::optional<RunInformationAnswer> RunInformation(int) override {
        RunInformationAnswer a;
        if (patient)
            a.chamber.add(*patient, nullptr, nullptr);
        return a;
    }
    // RunSimulator fills `profile` before the flow asks for it.
    std::optional<ProfileChoice> OpenProfile() override { return profile; }
    // The check list is declined, so CheckList's answer is never the one that counts in a
    // simulated run.
    bool AskForCheckList(const std::string&) override { return false; }
    bool CheckList() override { return true; }
    // The defaults: oxygen as the primary gas, given by mask.
    TreatmentOptions ChooseTreatmentOptions() override { return {}; }
    void CheckPressure(const std::string& text) override {
        // The flag lets a caller see that the dialog appeared; the text goes to the error stream.
        checkPressureShown = true;
        err_ << "Check Pressure: " << text << '\n';
    }
    void OrvikPressureDials(const std::string&) override {}

private:
    std::ostream& err_;
};

int fail(std::ostream& err, const std::string& message, int code) {
    err << "quorvel-sim: " << message << '\n';
    return code;
}

} // namespace

int RunSimulator(const SimOptions& opts, Clock& systemClock, std::ostream& out, std::ostream& err,
                 SimulationStats* statsOut) {
    const SimOptions* options = &opts;
    // Declared outside the try block: whatever goes wrong, the outputs end in their safe state.
    std::unique_ptr<SimulationBoard> board;
    try {
        // The manual clock starts at the system's current time. A positive speed replaces it with
        // a clock scaled over the system clock, and then the manual clock is never advanced.
        ManualClock manualClock(systemClock.nowMs());
        std::unique_ptr<ScaledClock> scaledClock;
        Clock* clock = &manualClock;
        if (options->speed > 0) {
            scaledClock = std::make_unique<ScaledClock>(systemClock, options->speed);
            clock = scaledClock.get();
        }

        store::TDataModules dm(options->site);
        const SiteStartupResult site = OpenSite(options->site, dm, *clock);
        if (!site.ok())
            return fail(err, "the site " + options->site + " does not open: " + site.message,
                        kSimNotOpened);

        // Everything that can refuse the run is checked before a row is written.
        store::Database& db = dm.db();
        const auto profile = profiles::FindProfileByName(db, options->profile);
        if (!profile)
            return fail(err, "there is no profile \"" + options->profile + "\"", kSimNotOpened);
        const auto segments = db.scalar(
            "SELECT COUNT(*) FROM Profile_Segments WHERE Profile_No = ? AND Profile_Type = 0",
            {profile->profileNo});
        if (!segments || segments->asInt() == 0)
            return fail(err, "the profile \"" + options->profile + "\" has no segments",
                        kSimNotOpened);
        SimQuestions questions(err);
        questions.profile = {static_cast<int>(profile->profileNo), profile->name};
        if (!options->patient.empty()) {
            // The patient is named by identifier and enters the chamber under its TraineeNumber.
            auto st = db.prepare("SELECT TraineeNumber FROM Trainees WHERE Identifier = ?");
            st.bind(1, options->patient);
            if (!st.step())
                return fail(err, "there is no patient \"" + options->patient + "\"", kSimNotOpened);
            questions.patient =
                people::ChamberEntry{options->patient, static_cast<int>(st.getInt(0))};
        }
        // -1 means no user was given; any other number must be a row of UserInfo.
        if (options->user != -1 &&
            db.scalar("SELECT COUNT(*) FROM UserInfo WHERE ID = ?", {options->user})->asInt() == 0)
            return fail(err, "there is no user " + std::to_string(options->user), kSimNotOpened);

        RunSettings settings = LoadRunSettings(site.settings, dm);
        // A given system type overrides the site's in the engine, session and safety settings
        // alike.
        if (options->systemType >= 0)
            settings.engine.SystemType = settings.session.SystemType = settings.safety.SystemType =
                options->systemType;
        std::string boardError;
        board = MakeSimulationBoard(options->board, options->site, site.settings, dm, *clock,
                                    boardError);
        if (!board)
            return fail(err, boardError, kSimNotOpened);

        control::NullRunScreen screen;
        StreamMessages messages(err);
        control::RunEngine* enginePtr = nullptr;
        // The notices read the run clock through enginePtr, captured by reference, because the
        // engine is made afterwards; until then they see 0 ms.
        SimulationDialogs notices(err,
                                  [&] { return enginePtr ? enginePtr->state().ElapsedMs : 0; });
        StreamTicketQueue tickets(out);
        // In the display-only mode no valve command ever reaches the board.
        const bool displayOnly = settings.engine.SystemType == 2;
        control::DisplayOnlyChamber displayOnlyIo(board->io());
        control::ChamberIo& runIo =
            displayOnly ? static_cast<control::ChamberIo&>(displayOnlyIo) : board->io();
        control::RunEngine engine(
            {*clock, runIo, screen, messages, notices, tickets, realFileSystem(), options->site},
            settings.engine);
        enginePtr = &engine;
        engine.setFlowTable(settings.flowTable);
        bool shutDown = false;
        NullSafetyScreen safetyScreen;
        control::SafetyMonitor monitor({*clock, engine, runIo, screen, notices, safetyScreen,
                                        [&shutDown] { shutDown = true; }},
                                       settings.safety);
        engine.setMonitor(&monitor);
        // The site's diagnostic logs, when it keeps them, over the board's I/O system.
        std::unique_ptr<io::T_Logger> logger;
        std::unique_ptr<control::LoggerRunLog> runLog;
        // Logging is possible only when the board's I/O is an IoSystemChamber, since the logger
        // reads that system directly.
        if (auto* chamber = dynamic_cast<control::IoSystemChamber*>(&board->io());
            chamber && (site.settings.stateLoggerEnabled || site.settings.ioLoggerEnabled)) {
            logger = std::make_unique<io::T_Logger>(options->site, site.settings.ioLoggerEnabled,
                                                    site.settings.stateLoggerEnabled,
                                                    chamber->system(), realFileSystem(), *clock);
            runLog = std::make_unique<control::LoggerRunLog>(*logger, engine);
            engine.setStateLog(runLog.get());
        }
        // The outputs are idled once before the flow touches the run.
        engine.IdleOutputs();
        DataModulesSessionStore store(dm);
        SessionFlow flow(store, engine, runIo, screen, messages, questions, *clock,
                         settings.session, options->user);
        SimulationParts parts{*clock,
                              options->speed > 0 ? nullptr : &manualClock,
                              engine,
                              flow,
                              [&board](std::int64_t ms) { board->advance(ms); },
                              err,
                              board.get(),
                              &monitor,
                              &notices,
                              &shutDown};
        control::OrvikLiteAcquisition acquisition(
            {engine, monitor, notices, screen, runIo, [&flow] { return flow.actionRun(); }},
            site.settings.orvikLiteBeginPressure);
        // The Orvik Lite acquisition and direct board I/O are handed over only in display-only
        // mode, where runIo never passes valve commands on.
        if (displayOnly) {
            parts.acquisition = &acquisition;
            parts.handIo = &board->io();
        }
        SimulationStats local;
        SimulationStats& stats = statsOut ? *statsOut : local;
        const int code = RunSimulation(parts, *options, &stats);
        // The summary is printed only once RunSimulation has recorded a completion time. Times are
        // shown in run seconds.
        if (stats.completedAtMs >= 0) {
            char line[512];
            const double limit = settings.engine.DeviationEmergencyLimit;
            std::snprintf(line, sizeof line,
                          "quorvel-sim: run %d completed at %s; treatment pressure reached at %s; "
                          "largest deviation from the setpoint %.2f psi in holds, %.2f psi "
                          "elsewhere (emergency limit %s psi)\n",
                          flow.runNumber(), control::TimeText(stats.completedAtMs / 1000).c_str(),
                          stats.treatmentPressureAtMs < 0
                              ? "-"
                              : control::TimeText(stats.treatmentPressureAtMs / 1000).c_str(),
                          stats.maxHoldDeviationPsi, stats.maxOtherDeviationPsi,
                          limit == -9999999 ? "unset" : control::FloatText(limit).c_str());
            err << line;
        }
        if (!shutDown)
            engine.IdleOutputs();
        // The monitor and the run log are locals destroyed before the engine, so the engine lets
        // go of them first.
        engine.setMonitor(nullptr);
        engine.setStateLog(nullptr);
        board->shutdown();
        out.flush();
        return code;
    } catch (const std::exception& e) {
        if (board)
            board->shutdown();
        return fail(err, std::string("stopped: ") + e.what(), 1);
    }
}

} // namespace quorvel::app
