// A whole console without screens for scenario tests: a site folder with a real database, the
// engine and the session flow over a chamber, driven by a manual clock.
#pragma once

#include "app/SessionFlow.h"
#include "profiles/BuiltinProfiles.h"
#include "profiles/ProfileStore.h"
#include "store/Schema.h"
#include "support/FakeRunPorts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace quorvel::test {

// Answers every question the session flow asks with fixed replies: profile and run information
// come from the fields, the check list is skipped, and a Check Pressure prompt records a test
// failure.
struct ScriptedQuestions final : app::SessionQuestions {
    std::optional<app::ProfileChoice> profile;
    app::RunInformationAnswer info;
    // The run number is ignored, so every run gets the same answer.
    std::optional<app::RunInformationAnswer> RunInformation(int) override { return info; }
    std::optional<app::ProfileChoice> OpenProfile() override { return profile; }
    bool AskForCheckList(const std::string&) override { return false; }
    bool CheckList() override { return true; }
    app::TreatmentOptions ChooseTreatmentOptions() override { return {}; }
    void CheckPressure(const std::string&) override { ADD_FAILURE() << "Check Pressure shown"; }
    void OrvikPressureDials(const std::string&) override {}
};

// build must run before choose or count, because both go through store, which is empty until then.
struct ScenarioRig {
    TempDir site;
    // A fixed start makes clock-derived values predictable, such as a run's execution time of
    // 2024-03-09 10:00:00.
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    RecordingScreen screen;
    StrictMessages messages;
    RecordingNotices notices;
    RecordingTickets tickets;
    ScriptedQuestions questions;
    std::unique_ptr<app::FileSessionStore> store;
    std::unique_ptr<control::RunEngine> engine;
    control::SafetySettings inputs; // no oxygen analyser, no DC supply input
    std::unique_ptr<app::SessionFlow> flow;

    // A site with the schema, a configuration row in `scale`, a patient and the built-in profiles.
    explicit ScenarioRig(PressureScale scale = kPsi) {
        // This database handle goes out of scope when the constructor returns, before build opens
        // the same file through the session store.
        store::Database db;
        db.open(site.file("ostrel.mdb"), "scenario", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        db.exec("INSERT INTO Configuration (Cycle_Number, Pressure_Scale, Time_Scale, "
                "PIDDeadBand, SmartValveEnabled) VALUES (0, ?, 0, 0, 0)",
                {StoredPressureScale(scale)});
        db.exec("INSERT INTO Trainees (TraineeNumber, Identifier) VALUES (1, 'DOE JANE')");
        profiles::InstallBuiltinProfiles(db, clock);
    }

    // The store and engine are created before the flow because the flow is given both. A user of
    // -1 is the default.
    void build(control::ChamberIo& io, control::EngineSettings settings, int user = -1) {
        store = std::make_unique<app::FileSessionStore>(site.file("ostrel.mdb"), "scenario");
        engine = std::make_unique<control::RunEngine>(
            control::RunEngine::Ports{clock, io, screen, messages, notices, tickets,
                                      realFileSystem(), site.path()},
            settings);
        flow = std::make_unique<app::SessionFlow>(*store, *engine, io, screen, messages, questions,
                                                  clock, app::SessionSettings{}, inputs, user);
    }

    bool choose(const std::string& profileName) {
        auto found = profiles::FindProfileByName(store->db(), profileName);
        // When the name is not found, questions stay untouched and the scenario should stop.
        if (!found)
            return false;
        questions.profile = app::ProfileChoice{static_cast<int>(found->profileNo), profileName};
        // Each call adds one more occupant, so calling choose twice seats the patient twice.
        questions.info.chamber.add({"DOE JANE", 1}, nullptr, nullptr);
        return true;
    }

    // Reads the single value of a one-row query, such as COUNT(*), as an integer.
    std::int64_t count(const std::string& sql, const std::vector<store::SqlValue>& v = {}) {
        return store->db().scalar(sql, v)->asInt();
    }
};

} // namespace quorvel::test
