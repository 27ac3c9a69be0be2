// quorvel-sim: runs a treatment profile on a site without screens, the way the console would,
// and prints the ticket on standard output.
#include "app/RunSettings.h"
#include "app/SessionFlow.h"
#include "app/Simulation.h"
#include "app/SimulationScript.h"
#include "app/SiteStartup.h"
#include "control/RunScreen.h"
#include "profiles/ProfileStore.h"
#include "app/SimulationBoard.h"

#include <iostream>
#include <memory>

using namespace quorvel;

namespace {

// The notices a run raises are written to the error stream; nobody answers them.
class StreamNotices final : public control::NoticeDialogs {
public:
    void show(control::Notice n, const std::string& text) override {
        std::cerr << "notice " << static_cast<int>(n) << (text.empty() ? "" : ": " + text) << '\n';
    }
    void hide(control::Notice) override {}
    bool isVisible(control::Notice) const override { return false; }
};

// The simulated operator: the patient given on the command line, the chosen profile, no check
// list, oxygen with masks.
class SimQuestions final : public app::SessionQuestions {
public:
    std::optional<people::ChamberEntry> patient;
    app::ProfileChoice profile;
    bool checkPressureShown = false;

    std::optional<app::RunInformationAnswer> RunInformation(int) override {
        app::RunInformationAnswer a;
        if (patient)
            a.chamber.add(*patient, nullptr, nullptr);
        return a;
    }
    std::optional<app::ProfileChoice> OpenProfile() override { return profile; }
    bool AskForCheckList(const std::string&) override { return false; }
    bool CheckList() override { return true; }
    app::TreatmentOptions ChooseTreatmentOptions() override { return {}; }
    void CheckPressure(const std::string& text) override {
        checkPressureShown = true;
        std::cerr << "Check Pressure: " << text << '\n';
    }
    void OrvikPressureDials(const std::string&) override {}
};

int fail(const std::string& message, int code) {
    std::cerr << "quorvel-sim: " << message << '\n';
    return code;
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options =
        app::ParseSimArgs(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "quorvel-sim: " << error << '\n' << app::SimUsage();
        return 64;
    }
    try {
        SystemClock systemClock;
        ManualClock manualClock(systemClock.nowMs());
        std::unique_ptr<app::ScaledClock> scaledClock;
        Clock* clock = &manualClock;
        if (options->speed > 0) {
            scaledClock = std::make_unique<app::ScaledClock>(systemClock, options->speed);
            clock = scaledClock.get();
        }

        store::TDataModules dm(options->site);
        const SiteStartupResult site = OpenSite(options->site, dm, *clock);
        if (!site.ok())
            return fail("the site " + options->site + " does not open: " + site.message,
                        app::kSimNotOpened);

        // Everything that can refuse the run is checked before a row is written.
        store::Database& db = dm.db();
        const auto profile = profiles::FindProfileByName(db, options->profile);
        if (!profile)
            return fail("there is no profile \"" + options->profile + "\"", app::kSimNotOpened);
        const auto segments = db.scalar(
            "SELECT COUNT(*) FROM Profile_Segments WHERE Profile_No = ? AND Profile_Type = 0",
            {profile->profileNo});
        if (!segments || segments->asInt() == 0)
            return fail("the profile \"" + options->profile + "\" has no segments",
                        app::kSimNotOpened);
        SimQuestions questions;
        questions.profile = {static_cast<int>(profile->profileNo), profile->name};
        if (!options->patient.empty()) {
            auto st = db.prepare("SELECT TraineeNumber FROM Trainees WHERE Identifier = ?");
            st.bind(1, options->patient);
            if (!st.step())
                return fail("there is no patient \"" + options->patient + "\"",
                            app::kSimNotOpened);
            questions.patient = people::ChamberEntry{options->patient,
                                                     static_cast<int>(st.getInt(0))};
        }
        if (options->user != -1 &&
            db.scalar("SELECT COUNT(*) FROM UserInfo WHERE ID = ?", {options->user})->asInt() == 0)
            return fail("there is no user " + std::to_string(options->user), app::kSimNotOpened);

        const app::RunSettings settings = app::LoadRunSettings(site.settings, dm);
        std::string boardError;
        std::unique_ptr<app::SimulationBoard> board =
            app::MakeSimulationBoard(options->board, options->site, site.settings, dm, *clock,
                              boardError);
        if (!board)
            return fail(boardError, app::kSimNotOpened);

        control::NullRunScreen screen;
        app::StreamMessages messages(std::cerr);
        StreamNotices notices;
        app::StreamTicketQueue tickets(std::cout);
        control::RunEngine engine({*clock, board->io(), screen, messages, notices, tickets,
                                   realFileSystem(), options->site},
                                  settings.engine);
        engine.setFlowTable(settings.flowTable);
        engine.IdleOutputs();
        app::DataModulesSessionStore store(dm);
        app::SessionFlow flow(store, engine, board->io(), screen, messages, questions, *clock,
                              settings.session, options->user);
        app::SimulationParts parts{*clock, options->speed > 0 ? nullptr : &manualClock, engine,
                                   flow, [&board](std::int64_t ms) { board->advance(ms); },
                                   std::cerr};
        const int code = app::RunSimulation(parts, *options);
        engine.IdleOutputs();
        board->shutdown();
        std::cout.flush();
        return code;
    } catch (const std::exception& e) {
        return fail(std::string("stopped: ") + e.what(), 1);
    }
}
