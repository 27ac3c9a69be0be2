/*
 * Runs one or more headless treatments on a site and returns the simulator's exit code. It first
 * locks the site and opens it. It then checks the operator's rights, the profile, the patient and
 * the user before any run row is written. Next it builds a simulated board and a TreatmentStation
 * whose screens, dialogs and questions write to the error stream, and optionally restores an
 * interrupted run. RunSimulation then runs each treatment; a summary line is printed for each
 * completed run, and the worst figures over all runs go to `statsOut`. The clock is a ManualClock,
 * or a ScaledClock over the system clock when speed > 0.
 */
#include "sim/Simulator.h"

#include "app/RunRecovery.h"
#include "app/RunSettings.h"
#include "app/SessionFlow.h"
#include "app/SiteStartup.h"
#include "app/TreatmentStation.h"
#include "app/WoundCare.h"
#include "common/SiteLock.h"
#include "common/SitePaths.h"
#include "common/Units.h"
#include "control/RunImport.h"
#include "control/RunInfoFile.h"
#include "control/RunRestore.h"
#include "control/RunScreen.h"
#include "control/RunText.h"
#include "control/TicketSender.h"
#include "people/AccessRights.h"
#include "profiles/ProfileStore.h"
#include "sim/SimulationBoard.h"
#include "sim/SimulationDialogs.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <ostream>
#include <unistd.h>

namespace quorvel::app {

namespace {

// Overrides nothing, so the SafetyScreen base behaviour applies.
class NullSafetyScreen final : public control::SafetyScreen {};

// The simulated operator: the patient given on the command line, the chosen profile, no check
// list, oxygen with masks.
class SimQuestions final : public SessionQuestions {
public:
    // Gives fixed answers. RunSimulator fills in `patient` and `profile` before the station asks
    // for them.
    explicit SimQuestions(std::ostream& err) : err_(err) {}
    std::optional<people::ChamberEntry> patient;
    ProfileChoice profile;
    // Set once the Check Pressure message has been written.
    bool checkPressureShown = false;

    // Without a patient the answer has an empty chamber list.
    std::optional<RunInformationAnswer> RunInformation(int) override {
        RunInformationAnswer a;
        if (patient)
            a.chamber.add(*patient, nullptr, nullptr);
        return a;
    }
    std::optional<ProfileChoice> OpenProfile() override { return profile; }
    bool AskForCheckList(const std::string&) override { return false; }
    bool CheckList() override { return true; }
    TreatmentOptions ChooseTreatmentOptions() override { return {}; }
    void CheckPressure(const std::string& text) override {
        checkPressureShown = true;
        err_ << "Check Pressure: " << text << '\n';
    }
    void OrvikPressureDials(const std::string&) override {}

private:
    std::ostream& err_;
};

// The restore dialogs answered as an operator would: the chamber is depressurised, the power
// return is acknowledged.
class SimRestoreDialogs final : public control::RestoreDialogs {
public:
    explicit SimRestoreDialogs(std::ostream& err) : err_(err) {}
    void RestoreRunFailed(const std::string& text1, const std::string& text2,
                          const std::string&) override {
        err_ << "Restore: " << text1 << ' ' << text2 << '\n';
    }
    // Always confirms that the chamber is depressurised, so a restore is never held up by this
    // question.
    bool ConfirmDepressurised(const std::string&) override { return true; }
    void PowerReturn(bool, const std::string& title, const std::string& text1,
                     const std::string& text2) override {
        err_ << title << ": " << text1 << ' ' << text2 << '\n';
    }

private:
    std::ostream& err_;
};

// Where the interrupted run's records stop (its start plus the samples' seconds), or -1 when the
// configuration names no run.
struct InterruptedRun {
    std::int64_t recordsEndMs = -1;
    std::optional<double> lastPressure; // display unit
};

InterruptedRun FindInterruptedRun(const std::string& site, store::Database& db) {
    InterruptedRun r;
    IniFile ini(SitePaths(site).configurationFile());
    const int run = control::ReadRunInfo(ini).info.RunNo;
    if (run == 0)
        return r;
    const auto exec = db.scalar(
        "SELECT ExecutionTime FROM Runs WHERE RunNumber = ? ORDER BY rowid DESC LIMIT 1", {run});
    DateTime start;
    if (!exec || exec->isNull() || !DateTime::fromSqlText(exec->asText(), start))
        return r;
    const std::string rundata =
        realFileSystem().readAll(joinPath(site, "rundata.txt")).value_or("");
    r.recordsEndMs = start.toLocalMs() + control::RecordedSeconds(rundata).value_or(0) * 1000;
    const auto samples = control::ParseRunRecords(rundata);
    if (!samples.empty())
        r.lastPressure = control::ParseDecimal(samples.back().value);
    return r;
}

// Returns `code` so that callers can write `return fail(...)`.
int fail(std::ostream& err, const std::string& message, int code) {
    err << "quorvel-sim: " << message << '\n';
    return code;
}

} // namespace

int RunSimulator(const SimOptions& opts, Clock& systemClock, std::ostream& out, std::ostream& err,
                 SimulationStats* statsOut, RecordPdfWriter* recordPdf) {
    const SimOptions* options = &opts;
    // Declared outside the try block: whatever goes wrong, the outputs end in their safe state.
    std::unique_ptr<SimulationBoard> board;
    try {
        // The manual clock starts at system time; speed > 0 replaces it with a scaled clock below.
        ManualClock manualClock(systemClock.nowMs());
        std::unique_ptr<ScaledClock> scaledClock;
        Clock* clock = &manualClock;
        if (options->speed > 0) {
            scaledClock = std::make_unique<ScaledClock>(systemClock, options->speed);
            clock = scaledClock.get();
        }

        // The simulator writes runs into the site (and may drive its board): never beside the
        // console or another program on the same site.
        SiteLock lock;
        if (!lock.acquire(options->site, "quorvel-sim"))
            return fail(err, lock.problem(), kSimNotOpened);
        store::TDataModules dm(options->site);
        const SiteStartupResult site = OpenSite(options->site, dm, *clock);
        if (!site.ok())
            return fail(err, "the site " + options->site + " does not open: " + site.message,
                        kSimNotOpened);
        // On the chamber's own board a treatment is someone's work: the operator given must be
        // a user who may open and run profiles (the built-in account has no such row).
        if (options->board == "site" && site.settings.ioSystem != io::kDemoBoard) {
            const auto rights =
                dm.db().scalar("SELECT AccessRight FROM UserInfo WHERE ID = ?", {options->user});
            if (!rights || rights->isNull() || (rights->asInt() & people::kOpenRunRight) == 0)
                return fail(err,
                            "on the site's own board --user must name a user (by ID) who holds "
                            "the Open && Run right; " +
                                std::to_string(options->user) + " does not",
                            kSimNotOpened);
        }

        store::Database& db = dm.db();
        InterruptedRun interrupted;
        if (options->restore) {
            // The console starts again after the outage: the clock goes on from where the
            // run's records stop.
            interrupted = FindInterruptedRun(options->site, db);
            if (interrupted.recordsEndMs >= 0) {
                // Example: records that end at 10:30:00 with a 60 s outage restart the clock at
                // 10:31:00. A scaled clock is rebuilt with that start, so later readings are that
                // start plus scaled elapsed time.
                const std::int64_t start = interrupted.recordsEndMs + options->outageSeconds * 1000;
                manualClock.set(DateTime::fromLocalMs(start));
                if (scaledClock) {
                    scaledClock = std::make_unique<ScaledClock>(systemClock, options->speed, start);
                    clock = scaledClock.get();
                }
            }
        }
        SimQuestions questions(err);
        // These checks are skipped only for a single restored run, which matches the rule in
        // ParseSimArgs that allows leaving out `--profile` there.
        if (!options->restore || options->runs > 1) {
            // Everything that can refuse the run is checked before a row is written.
            const auto profile = profiles::FindProfileByName(db, options->profile);
            if (!profile)
                return fail(err, "there is no profile \"" + options->profile + "\"", kSimNotOpened);
            // A profile with no type-0 segments is refused here, before any run starts.
            const auto segments = db.scalar(
                "SELECT COUNT(*) FROM Profile_Segments WHERE Profile_No = ? AND Profile_Type = 0",
                {profile->profileNo});
            if (!segments || segments->asInt() == 0)
                return fail(err, "the profile \"" + options->profile + "\" has no segments",
                            kSimNotOpened);
            questions.profile = {static_cast<int>(profile->profileNo), profile->name};
            if (!options->patient.empty()) {
                auto st = db.prepare("SELECT TraineeNumber FROM Trainees WHERE Identifier = ?");
                st.bind(1, options->patient);
                if (!st.step())
                    return fail(err, "there is no patient \"" + options->patient + "\"",
                                kSimNotOpened);
                questions.patient =
                    people::ChamberEntry{options->patient, static_cast<int>(st.getInt(0))};
            }
            if (options->user != -1 &&
                db.scalar("SELECT COUNT(*) FROM UserInfo WHERE ID = ?", {options->user})->asInt() ==
                    0)
                return fail(err, "there is no user " + std::to_string(options->user),
                            kSimNotOpened);
        }

        RunSettings settings = LoadRunSettings(site.settings, dm);
        if (options->systemType)
            settings.engine.SystemType = *options->systemType;
        std::string boardError;
        board = MakeSimulationBoard(options->board, options->site, site.settings, dm, *clock,
                                    boardError,
                                    TransducerError{options->sensorOffsetPsi,
                                                    options->sensorNoisePsi, options->sensorSeed});
        if (!board)
            return fail(err, boardError, kSimNotOpened);

        control::NullRunScreen screen;
        StreamMessages messages(err);
        control::RunEngine* enginePtr = nullptr;
        // Lines are stamped with the engine's elapsed run time. The engine exists only once the
        // station has been built, so the lambda reads `enginePtr` and returns 0 until then.
        SimulationDialogs notices(err,
                                  [&] { return enginePtr ? enginePtr->state().ElapsedMs : 0; });
        StreamTicketQueue stream(out);
        bool shutDown = false;
        NullSafetyScreen safetyScreen;
        StationDisplay display;
        // The ticket on standard output and, with --printer, on that printer as well.
        StartupSettings startup = site.settings;
        startup.printer = options->printer;
        // Made before the station and gone after it: the station's "Main Menu" calls it.
        std::unique_ptr<WoundCareInterface> woundCare;
        TreatmentStation station(options->site, dm, startup, settings,
                                 {board->system(), board->io()},
                                 {*clock, screen, safetyScreen, notices, messages, questions,
                                  display, [&shutDown] { shutDown = true; }, &stream},
                                 options->user);
        control::RunEngine& engine = station.engine();
        enginePtr = &engine;
        // A site with the wound-care interface exports each completed run as "Main Menu" does.
        if (auto config = WoundCareConfigOf(site.settings, options->site)) {
            woundCare = std::make_unique<WoundCareInterface>(
                *config, options->site, [&dm]() -> store::Database* { return &dm.db(); }, *clock,
                [&err](const std::string& line) {
                    err << "quorvel-sim: wound care: " << line << '\n';
                });
            if (recordPdf)
                woundCare->setPdfWriter(recordPdf);
            station.flow().setCompletedRunHook(woundCare->completedRunHook());
        }
        // The ticket queue is started only when a printer queue was named.
        if (!options->printer.empty())
            station.tickets().start();
        // The manual clock is passed only when no scaled clock runs. The callback advances the
        // board's simulation by the given milliseconds.
        SimulationParts parts{*clock,   options->speed > 0 ? nullptr : &manualClock,
                              station,  [&board](std::int64_t ms) { board->advance(ms); },
                              err,      board.get(),
                              &notices, &shutDown};
        // A power loss ends the process at once: no clean-up, nothing flushed that was not.
        parts.powerLoss = [] { ::kill(::getpid(), SIGKILL); };
        // The restarted console finds the chamber where the run left it.
        if (options->restore && interrupted.lastPressure)
            board->holdPressure(
                ConvertPressure(settings.engine.PressureScale, kPsi, *interrupted.lastPressure));
        SimRestoreDialogs dialogs(err);
        // If the restore fails, the station is cleaned up and the board shut down before
        // returning. The message tells a failed restore apart from there being no interrupted run
        // at all.
        const bool restored = station.startUp(options->restore, dialogs);
        if (options->restore) {
            if (!restored) {
                station.finalCleanup(false);
                board->shutdown();
                return fail(err,
                            station.restoreOutcome().status ==
                                    control::RestoreOutcome::Status::Failed
                                ? "the interrupted run could not be restored: " +
                                      station.restoreOutcome().reason
                                : std::string("there is no interrupted run to restore"),
                            kSimNotRestored);
            }
            err << "quorvel-sim: run " << station.restoreOutcome().runNumber << " restored after "
                << station.restoreOutcome().outageSeconds << " s without power\n";
            parts.restored = true;
        }
        SimulationStats local;
        SimulationStats& stats = statsOut ? *statsOut : local;
        SimulationStats worst;
        int code = kSimCompleted;
        int completed = 0;
        // The loop stops after the first run that does not return kSimCompleted, or once a
        // shutdown has been asked for.
        for (int i = 0; i < options->runs && code == kSimCompleted && !shutDown; ++i) {
            if (i > 0) {
                // The operator takes the patient out and gets the next one in: a minute at the
                // surface with the outputs idle.
                parts.restored = false;
                // Sixty steps of 1000 ms move the clock and the board forward together by one
                // minute.
                for (int s = 0; s < 60; ++s) {
                    if (parts.manualClock)
                        parts.manualClock->advanceMs(1000);
                    else
                        clock->sleepMs(1000);
                    board->advance(1000);
                }
            }
            SimulationStats one;
            code = RunSimulation(parts, *options, &one);
            // Each field keeps its maximum over every run, including runs that did not complete,
            // because it is updated before the `continue`; the figures may come from different
            // runs.
            worst.maxHoldDeviationPsi =
                std::max(worst.maxHoldDeviationPsi, one.maxHoldDeviationPsi);
            worst.maxOtherDeviationPsi =
                std::max(worst.maxOtherDeviationPsi, one.maxOtherDeviationPsi);
            worst.treatmentPressureAtMs =
                std::max(worst.treatmentPressureAtMs, one.treatmentPressureAtMs);
            worst.completedAtMs = std::max(worst.completedAtMs, one.completedAtMs);
            worst.maxSurfacingLagPsi = std::max(worst.maxSurfacingLagPsi, one.maxSurfacingLagPsi);
            worst.maxRampRateErrorPsiPerMin =
                std::max(worst.maxRampRateErrorPsiPerMin, one.maxRampRateErrorPsiPerMin);
            worst.compValveTravel = std::max(worst.compValveTravel, one.compValveTravel);
            worst.ventValveTravel = std::max(worst.ventValveTravel, one.ventValveTravel);
            // Only completed runs (completedAtMs ≥ 0) get a summary line and an alarm count.
            if (one.completedAtMs < 0)
                continue;
            const auto alarmRecords = control::ReadAlarmRecords(realFileSystem(), options->site);
            const int alarms = static_cast<int>(alarmRecords.size());
            // Only these three record texts count as deviation alarms; `alarms` counts every alarm
            // record.
            for (const control::RunRecord& r : alarmRecords)
                if (r.text == "DEVTN" || r.text == "LOWP" || r.text == "HIGP")
                    ++one.deviationAlarms;
            worst.deviationAlarms = std::max(worst.deviationAlarms, one.deviationAlarms);
            char line[640];
            // -9999999 is printed as "unset" rather than as a number.
            const double limit = settings.engine.DeviationEmergencyLimit;
            std::snprintf(line, sizeof line,
                          "quorvel-sim: run %d completed at %s; treatment pressure reached at %s; "
                          "largest deviation from the setpoint %.2f psi in holds, %.2f psi "
                          "elsewhere (emergency limit %s psi); %d alarm%s\n",
                          station.flow().runNumber(),
                          control::TimeText(one.completedAtMs / 1000).c_str(),
                          one.treatmentPressureAtMs < 0
                              ? "-"
                              : control::TimeText(one.treatmentPressureAtMs / 1000).c_str(),
                          one.maxHoldDeviationPsi, one.maxOtherDeviationPsi,
                          limit == -9999999 ? "unset" : control::FloatText(limit).c_str(), alarms,
                          alarms == 1 ? "" : "s");
            err << line;
            if (code == kSimCompleted)
                ++completed;
        }
        // Over several runs the figures are the worst of them.
        stats = worst;
        if (options->runs > 1)
            err << "quorvel-sim: " << completed << " of " << options->runs
                << " treatments completed\n";
        // The outputs are idled only if no shutdown has happened. Cleanup, board shutdown and the
        // flush of the ticket stream follow in that order.
        if (!shutDown)
            engine.IdleOutputs();
        station.finalCleanup(false);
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
