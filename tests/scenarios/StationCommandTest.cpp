// The station's one way in and its view: every command checked where it runs (the user, the
// right, the run's state), whoever sends it; and a screen that attaches in the middle of a run
// and then follows the changes sees exactly what the station shows.
#include "ConsoleRig.h"
#include "app/StationView.h"
#include "people/AccessRights.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using app::CommandResult;
using app::Refusal;
namespace cmd = app::command;

TEST(StationCommands, TheUserTheRightAndTheRunsStateAreCheckedAtTheStation) {
    test::ConsoleSite site;
    test::ConsoleStart c(site);
    ASSERT_TRUE(c.login(c.started.secrets.serviceUser, c.started.secrets.databaseKey));
    std::int64_t ben = 0, nobody = 0;
    for (auto [name, id, rights] :
         {std::tuple<const char*, std::int64_t*, int>{"BEN", &ben, people::kOpenRunRight},
          std::tuple<const char*, std::int64_t*, int>{"NOBODY", &nobody, 0}}) {
        const auto r = c.users->AddUser({name, name, "Operator", "pw1234", "pw1234", rights});
        ASSERT_EQ(r.outcome, people::UserEditOutcome::Saved);
        *id = r.id;
    }
    c.logout();
    app::TreatmentStation& station = *c.station;
    auto as = [&](std::int64_t user, app::StationCommand command) {
        return station.execute({user, std::move(command)});
    };

    // A user without Open && Run is refused with a reason, and a command in the name of
    // somebody not logged in is refused without one.
    ASSERT_TRUE(c.login("NOBODY", "pw1234"));
    c.prepare("Short Demo", "DOE JANE");
    const CommandResult noRight = as(nobody, cmd::Open{});
    EXPECT_EQ(noRight.refusal, Refusal::NoRight);
    EXPECT_FALSE(noRight.text.empty());
    EXPECT_EQ(as(ben, cmd::Open{}).refusal, Refusal::NotLoggedIn);
    EXPECT_FALSE(c.flow->opened());

    // BEN opens and runs; run buttons before the run and a stale answer are refused.
    c.logout();
    ASSERT_TRUE(c.login("BEN", "pw1234"));
    c.prepare("Short Demo", "DOE JANE");
    ASSERT_TRUE(as(ben, cmd::Open{}).accepted());
    EXPECT_EQ(as(ben, cmd::Hold{}).refusal, Refusal::NotNow);
    EXPECT_EQ(as(ben, cmd::AnswerNotice{control::Notice::Deviation}).refusal, Refusal::NotNow);
    ASSERT_TRUE(as(ben, cmd::Run{}).accepted());
    for (int i = 0; i < 30; ++i) {
        c.board->advance(1000);
        c.s.clock.advanceMs(1000);
        station.displayTick();
        station.profileTick();
    }
    EXPECT_EQ(as(nobody, cmd::Hold{}).refusal, Refusal::NotLoggedIn);
    // The run's user logs in again from a console that attached anew (its database closed for
    // the run): taken, and nobody else.
    EXPECT_TRUE(as(ben, cmd::LogIn{}).accepted());
    EXPECT_EQ(as(nobody, cmd::LogIn{}).refusal, Refusal::NotNow);
    // Manual and END Rx ask first: without the confirmation nothing is taken.
    const CommandResult manual = as(ben, cmd::Manual{});
    EXPECT_EQ(manual.refusal, Refusal::NeedsConfirmation);
    EXPECT_EQ(manual.title, "Manual Mode");
    EXPECT_FALSE(c.engine->state().ManualMode);
    EXPECT_EQ(as(ben, cmd::EndRx{}).refusal, Refusal::NeedsConfirmation);
    EXPECT_FALSE(c.engine->state().EndRxActive);
    EXPECT_TRUE(as(ben, cmd::AddNote{"", "patient comfortable"}).accepted());
    EXPECT_EQ(as(ben, cmd::SetFlowRate{401}).refusal, Refusal::NotNow);
    EXPECT_EQ(as(ben, cmd::ToggleSimulatedInput{0}).refusal, Refusal::NotNow)
        << "the chamber model is not the simulated board";
    ASSERT_TRUE(as(ben, cmd::EndRx{true}).accepted());
    EXPECT_EQ(as(ben, cmd::EndRx{true}).refusal, Refusal::NotNow) << "taken once";
}

TEST(StationCommands, ARestoredSessionGoesOnButOpensNothingUntilSomebodyLogsIn) {
    test::ConsoleSite site;
    {
        test::ConsoleStart c(site);
        ASSERT_TRUE(c.login(c.started.secrets.serviceUser, c.started.secrets.databaseKey));
        c.prepare("Short Demo", "DOE JANE");
        EXPECT_THROW(c.treat({}, nullptr, 300), test::PowerLost);
    }
    test::ConsoleStart c(site, true);
    test::RestoreAnswers answers;
    const double held = test::chamberModelPsi();
    ASSERT_TRUE(c.restore(answers, held).outcome.restored());
    app::TreatmentStation& station = *c.station;
    const std::int64_t user = station.currentUserId();
    // The restored run is the operator's to steer...
    EXPECT_TRUE(station.execute({user, cmd::AcknowledgePowerReturn{}}).accepted());
    // ...and its chart is there for a screen that attaches now: the samples written before the
    // power loss, in the run's unit, none of them at zero.
    const app::ChartView& chart = station.view().chart;
    ASSERT_GT(chart.measured.size(), 3u);
    for (const app::ChartSample& s : chart.measured)
        EXPECT_GT(s.at.pressure, 0.0);
    // The run goes on to its end and is saved; a new one needs somebody to log in.
    app::SimulationParts p = c.parts();
    p.restored = true;
    ASSERT_EQ(c.treat({}, &p), app::kSimCompleted) << c.log.str();
    EXPECT_FALSE(c.flow->opened());
    c.prepare("Short Demo", "DOE JANE");
    EXPECT_EQ(station.execute({user, cmd::Open{}}).refusal, Refusal::NoRight);
    ASSERT_TRUE(c.login(c.started.secrets.serviceUser, c.started.secrets.databaseKey));
    EXPECT_TRUE(station.execute({station.currentUserId(), cmd::Open{}}).accepted());
}

TEST(StationView, AScreenAttachedMidRunFollowsTheStationExactly) {
    test::ConsoleSite site;
    test::ConsoleStart c(site);
    ASSERT_TRUE(c.login(c.started.secrets.serviceUser, c.started.secrets.databaseKey));
    c.prepare("Short Demo", "DOE JANE");
    app::TreatmentStation& station = *c.station;
    app::StationView late;
    int watch = 0, ticks = 0, noticesSeen = 0;
    std::size_t samplesAtAttach = 0;
    app::SimulationParts p = c.parts();
    p.afterTick = [&] {
        if (++ticks == 240) {
            // Attach: the whole view first, then every change.
            for (const app::ViewEvent& e : app::eventsToBuild(station.view()))
                app::applyEvent(late, e);
            EXPECT_EQ(late, station.view());
            samplesAtAttach = late.chart.measured.size();
            watch = station.watchView([&](const app::ViewEvent& e) {
                app::applyEvent(late, e);
                noticesSeen += std::holds_alternative<app::view::NoticeShown>(e);
            });
        }
        if (watch) {
            EXPECT_EQ(late, station.view()) << "after tick " << ticks;
            // The screen beside the station follows the same view.
            for (const auto& [led, state] : c.screen.leds)
                EXPECT_EQ(state, station.view().leds[static_cast<int>(led)]);
            EXPECT_EQ(c.screen.elapsed, station.view().elapsedClock);
        }
    };
    ASSERT_EQ(c.treat({"--at", "420", "patient-request", "--at", "421", "ack=patient-request"}, &p),
              app::kSimCompleted)
        << c.log.str();
    station.unwatchView(watch);
    EXPECT_GT(samplesAtAttach, 2u);
    EXPECT_GT(late.chart.measured.size(), samplesAtAttach);
    EXPECT_GE(noticesSeen, 1) << "the patient's request after the screen attached";
    EXPECT_EQ(late.notice(control::Notice::PatientRequest), nullptr) << "answered";
    // The measured line follows the chamber model, not a sensor stuck at zero.
    double peak = 0;
    for (const app::ChartSample& s : late.chart.measured)
        peak = std::max(peak, s.at.pressure);
    EXPECT_GT(peak, 1.0);
}

} // namespace
} // namespace quorvel
