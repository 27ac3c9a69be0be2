// One start of the console on a site, built as the console and the simulator build it: the site's
// database and settings, the chamber model as the board (with its transducer offset and noise),
// the treatment station over it with its start-up outputs, and the users. A power loss drops a
// start without any clean-up; the next start may restore the run.
#pragma once

#include "ScenarioRig.h"
#include "app/NewSite.h"
#include "app/RunRecovery.h"
#include "app/RunSettings.h"
#include "app/SiteStartup.h"
#include "app/TreatmentStation.h"
#include "common/SitePaths.h"
#include "control/RunImport.h"
#include "control/RunInfoFile.h"
#include "control/SafetyMonitor.h"
#include "io/DynamicLibrary.h"
#include "people/Users.h"
#include "sim/Simulation.h"
#include "sim/SimulationBoard.h"
#include "sim/SimulationDialogs.h"
#include "store/DataModules.h"
#include "support/FakeRunPorts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>

namespace quorvel::test {

struct PowerLost {};

// The model's controls, for what the board does not expose.
inline const io::DynamicLibrary& chamberModel() {
    static const io::DynamicLibrary lib(QUORVEL_CHAMBER_MODEL_LIB);
    return lib;
}
inline double chamberModelPsi() {
    double (*get)(const char*) = nullptr;
    chamberModel().resolve("chamber_model_get", get);
    return get ? get("pressure_psig") : -1;
}
// A chamber at the surface, a board without failures (the model lives as long as the process).
inline void resetChamberModel() {
    void (*reset)() = nullptr;
    chamberModel().resolve("fake_nidaqmx_reset", reset);
    if (reset)
        reset();
}

// A new demo site with two users and three patients, the chamber model as its board.
struct ConsoleSite {
    TempDir dir;
    std::string site = dir.file("site");
    ManualClock clock{DateTime{2024, 3, 11, 8, 0, 0, 0}};

    ConsoleSite() {
        ::setenv("QUORVEL_NIDAQMX_LIB", QUORVEL_CHAMBER_MODEL_LIB, 1);
        resetChamberModel();
        CreateSite(site, NewSiteOptions{true});
        store::TDataModules dm(site);
        dm.OpenDatabase(LoadSecrets(site).databaseKey);
        int n = 1;
        for (const char* p : {"DOE JANE", "ROE RICHARD", "POE ANNA"})
            dm.db().exec("INSERT INTO Trainees (TraineeNumber, Identifier, DateAdded) "
                         "VALUES (?, ?, '2024-03-01 09:00:00')",
                         {n++, std::string(p)});
    }
    ~ConsoleSite() { ::unsetenv("QUORVEL_NIDAQMX_LIB"); }

    std::int64_t count(const std::string& sql, const std::vector<store::SqlValue>& v = {}) {
        store::TDataModules dm(site);
        dm.OpenDatabase(LoadSecrets(site).databaseKey);
        return dm.db().scalar(sql, v)->asInt();
    }
    std::vector<control::RunRecord> records(const char* file) {
        return control::ParseRunRecords(dir.read(std::string("site/") + file));
    }
    std::vector<std::string> codes(const char* file) {
        std::vector<std::string> out;
        for (const auto& r : records(file))
            if (r.text != "AT") // progress entries at the print interval
                out.push_back(r.text);
        return out;
    }
    int runInfoRunNo() {
        return control::ReadRunInfo(IniFile(SitePaths(site).configurationFile())).info.RunNo;
    }
};

struct RestoreAnswers final : control::RestoreDialogs {
    int failures = 0;
    std::vector<bool> powerReturns;
    void RestoreRunFailed(const std::string&, const std::string&, const std::string&) override {
        ++failures;
    }
    bool ConfirmDepressurised(const std::string&) override { return true; }
    void PowerReturn(bool inRange, const std::string&, const std::string&,
                     const std::string&) override {
        powerReturns.push_back(inRange);
    }
};

struct QuietMessages final : control::MessageDialog {
    std::vector<std::string> shown;
    void ShowError(const std::string& t, const std::string& x) override {
        shown.push_back(t + "|" + x);
    }
    void ShowInfo(const std::string& t, const std::string& x) override {
        shown.push_back(t + "|" + x);
    }
};

// The texts of the station's display tick: how often it ran and the pressure it last showed.
struct RecordingStationDisplay final : app::StationDisplay {
    int pressureTexts = 0;
    std::string pressure;
    void setChamberPressureText(const std::string& t) override {
        ++pressureTexts;
        pressure = t;
    }
};

struct ConsoleStart {
    ConsoleSite& s;
    std::ostringstream log;
    store::TDataModules dm;
    SiteStartupResult started;
    app::RunSettings settings;
    std::unique_ptr<app::SimulationBoard> board;
    RecordingScreen screen;
    QuietMessages messages;
    control::RunEngine* engine = nullptr;
    app::SimulationDialogs notices{log, [this] { return engine ? engine->state().ElapsedMs : 0; }};
    RecordingTickets tickets;
    control::SafetyScreen safetyScreen;
    RecordingStationDisplay display;
    ScriptedQuestions questions;
    std::unique_ptr<app::TreatmentStation> station;
    control::SafetyMonitor* monitor = nullptr;
    app::DataModulesSessionStore* store = nullptr;
    app::SessionFlow* flow = nullptr;
    std::unique_ptr<people::Users> users;
    bool shutDown = false;
    app::SimulationStats stats;

    // `restoring`: the start after a power loss, whose outputs wait for restore().
    explicit ConsoleStart(ConsoleSite& site, bool restoring = false) : s(site), dm(site.site) {
        started = OpenSite(s.site, dm, s.clock);
        if (!started.ok())
            throw std::runtime_error("the site does not open: " + started.message);
        settings = app::LoadRunSettings(started.settings, dm);
        std::string error;
        board = app::MakeSimulationBoard("model", s.site, started.settings, dm, s.clock, error);
        if (!board)
            throw std::runtime_error(error);
        station = std::make_unique<app::TreatmentStation>(
            s.site, dm, started.settings, settings,
            app::TreatmentStation::Board{board->system(), board->io()},
            app::TreatmentStation::Ports{s.clock, screen, safetyScreen, notices, messages,
                                         questions, display, [this] { shutDown = true; },
                                         &tickets});
        engine = &station->engine();
        monitor = &station->monitor();
        store = &station->store();
        flow = &station->flow();
        users = std::make_unique<people::Users>(
            dm.db(),
            people::BuiltInAccounts{started.secrets.serviceUser, started.secrets.databaseKey,
                                    started.secrets.demoUser, started.secrets.demoSite},
            false);
        if (!restoring) {
            RestoreAnswers none;
            station->startUp(false, none);
        }
    }

    bool login(const std::string& name, const std::string& password) {
        if (users->Login(name, password).outcome != people::LoginOutcome::Accepted)
            return false;
        // The console's own step after every log-in.
        station->userLoggedIn(static_cast<int>(users->CurrentUserID()));
        return true;
    }
    void logout() { users->LogOut(); }

    // The Run Information and Open Profile answers of the next Open.
    void prepare(const std::string& profile, const std::string& patient,
                 const std::string& note = "") {
        auto found = profiles::FindProfileByName(store->db(), profile);
        ASSERT_TRUE(found) << profile;
        questions.profile = app::ProfileChoice{static_cast<int>(found->profileNo), profile};
        questions.info = {};
        auto st = store->db().prepare("SELECT TraineeNumber FROM Trainees WHERE Identifier = ?");
        st.bind(1, patient);
        ASSERT_TRUE(st.step()) << patient;
        questions.info.chamber.add({patient, static_cast<int>(st.getInt(0))}, nullptr, nullptr);
        questions.info.note.text = note;
    }

    app::SimulationParts parts() {
        auto advance = [this](std::int64_t ms) { board->advance(ms); };
        app::SimulationParts p{s.clock, &s.clock,    *station, advance,
                               log,     board.get(), &notices, &shutDown};
        p.powerLoss = [] { throw PowerLost{}; };
        return p;
    }

    // Open, Run, the run with `script` ("--at" words), and "Main Menu" (the simulated operator).
    int treat(const std::vector<std::string>& script, app::SimulationParts* custom = nullptr,
              std::int64_t crashAt = -1) {
        std::vector<std::string> args = {"--site", s.site, "--profile", "-"};
        args.insert(args.end(), script.begin(), script.end());
        std::string error;
        auto options = app::ParseSimArgs(args, error);
        EXPECT_TRUE(options) << error;
        if (!options)
            return -1;
        options->crashAtSeconds = crashAt;
        app::SimulationParts p = custom ? *custom : parts();
        return app::RunSimulation(p, *options, &stats);
    }

    // The start after a power loss: the chamber held its pressure while the console was dark.
    app::RecoveryResult restore(RestoreAnswers& answers, double heldPsi) {
        board->holdPressure(heldPsi);
        station->startUp(true, answers, [this](int id) { users->RestoreLogin(id); });
        return {station->restoreOutcome(), station->powerReturn()};
    }
};

} // namespace quorvel::test
