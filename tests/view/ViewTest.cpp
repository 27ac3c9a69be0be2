// The browser view's parts without a browser: what the page is sent (JSON of the state and the
// chart, the patient's name only with its right), the sessions and the log-in limits, who may
// log in, and the feed that hands each viewer the chart from where its copy ends.
#include "app/NewSite.h"
#include "common/Secrets.h"
#include "i18n/Dictionary.h"
#include "people/AccessRights.h"
#include "people/PasswordHash.h"
#include "store/DataModules.h"
#include "support/TempDir.h"
#include "view/PageTexts.h"
#include "view/Sessions.h"
#include "view/SiteAccounts.h"
#include "view/ViewFeed.h"
#include "view/ViewModel.h"
#include "view/tls/Certificate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel::view {
namespace {

namespace v = app::view;
using control::LedState;
using control::RunLed;

app::StationView openRun() {
    app::StationView view;
    app::SessionView s;
    s.open = true;
    s.title = "Short Demo #12";
    s.patient = "DOE JANE";
    app::applyEvent(view, v::Session{s});
    app::applyEvent(view, v::Led{RunLed::Run, LedState::On});
    app::applyEvent(view, v::Text{v::TextField::ElapsedClock, "00:42:10"});
    app::applyEvent(view, v::NoticeShown{control::Notice::DoorOpenPressurized, ""});
    return view;
}

TEST(ViewModel, JsonStringsAreEscapedForAnyPlace) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\ttab", "\"line\\nnext\\ttab\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"</script><b>&", "\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\""},
        {"\xc3\xb1", "\"\xc3\xb1\""}, // UTF-8 passes as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

TEST(ViewModel, ThePatientsNameOnlyWithTheRightAndWhileARunIsOpen) {
    app::StationView view = openRun();
    const std::string with = StateJson(view, {"Chamber 1", true, true});
    const std::string without = StateJson(view, {"Chamber 1", true, false});
    EXPECT_NE(with.find("\"patient\":\"DOE JANE\""), std::string::npos) << with;
    EXPECT_EQ(without.find("DOE"), std::string::npos) << without;
    EXPECT_NE(without.find("\"title\":\"Short Demo #12\""), std::string::npos);
    EXPECT_NE(with.find("\"elapsed\":\"00:42:10\""), std::string::npos);
    // The door alarm goes out with the dialog's caption and lines, as the console shows it.
    EXPECT_NE(with.find("\"caption\":\"Chamber Door\""), std::string::npos) << with;
    EXPECT_NE(with.find("door open alarm"), std::string::npos) << with;

    app::SessionView closed;
    closed.patient = "DOE JANE";
    app::applyEvent(view, v::Session{closed});
    EXPECT_EQ(StateJson(view, {"Chamber 1", true, true}).find("DOE"), std::string::npos);
}

// A chamber without a temperature or oxygen input shows no value for it, as the console hides
// the box: never a "0.0" that reads like a measurement.
TEST(ViewModel, NoValueForAnInputTheChamberDoesNotHave) {
    app::StationView view = openRun();
    app::applyEvent(view, v::Text{v::TextField::Temperature, "0.0"});
    app::applyEvent(view, v::Text{v::TextField::Oxygen, "0.0"});
    const std::string with = StateJson(view, {"C", true, false});
    EXPECT_NE(with.find("\"temperature\":\"0.0\""), std::string::npos) << with;
    EXPECT_NE(with.find("\"oxygenInput\":true"), std::string::npos) << with;
    StateInfo bare{"C", true, false};
    bare.temperatureInput = false;
    bare.oxygenInput = false;
    const std::string without = StateJson(view, bare);
    for (const char* part : {"\"temperature\":\"\"", "\"oxygen\":\"\"",
                             "\"temperatureInput\":false", "\"oxygenInput\":false"})
        EXPECT_NE(without.find(part), std::string::npos) << part << " in " << without;
}

TEST(ViewModel, RunStateFromTheLamps) {
    const struct {
        RunLed lit;
        LedState state;
        bool open;
        const char* expected;
    } cases[] = {
        {RunLed::Run, LedState::Off, false, "Idle"},
        {RunLed::Run, LedState::Off, true, "Open"},
        {RunLed::Run, LedState::On, true, "Running"},
        {RunLed::Hold, LedState::Blinking, true, "Hold"},
        {RunLed::Abort, LedState::On, true, "Aborted"},
        {RunLed::Complete, LedState::On, true, "Complete"},
    };
    for (const auto& c : cases) {
        app::StationView view;
        view.session.open = c.open;
        view.leds.at(static_cast<std::size_t>(c.lit)) = c.state;
        EXPECT_EQ(RunStateName(view), c.expected);
    }
    EXPECT_NE(StateJson(app::StationView{}, {"C", false, false}).find("\"state\":\"Unknown\""),
              std::string::npos)
        << "without the control the state is not guessed";
}

TEST(ViewModel, TheChartInSecondsWholeOrFromASample) {
    app::ChartView chart;
    chart.profile = {{0, 1}, {0.5 / 24, 2.4}};
    chart.measured = {{{0, 1.0}, false}, {{1.0 / 86400, 1.1}, true}, {{2.0 / 86400, 1.2}, true}};
    chart.pressureAxis = {1, 3};
    chart.timeAxis = {0, 1.0 / 24};
    const std::string whole = ChartJson(chart, 0, 7);
    EXPECT_NE(whole.find("\"plan\":[[0,1],[1800,2.4]]"), std::string::npos) << whole;
    EXPECT_NE(whole.find("\"samples\":[[0,1,0],[1,1.1,1],[2,1.2,1]]"), std::string::npos) << whole;
    EXPECT_NE(whole.find("\"timeAxis\":[0,3600]"), std::string::npos) << whole;
    const std::string tail = ChartJson(chart, 2, 7);
    EXPECT_EQ(tail.find("\"plan\""), std::string::npos) << tail;
    EXPECT_NE(tail.find("\"from\":2"), std::string::npos);
    EXPECT_NE(tail.find("\"samples\":[[2,1.2,1]]"), std::string::npos) << tail;
}

TEST(ViewFeed, EachViewerGetsTheWholeChartOnceThenOnlyNewSamples) {
    ViewFeed feed("Chamber 1");
    app::StationView view = openRun();
    app::applyEvent(view, v::ChartPlan{{{0, 1}, {0.1, 2}}, {}, {}, {1, 3}, {0, 0.1}, 5});
    app::applyEvent(view, v::ChartSamples{{{{0, 1}, true}}, {1, 3}, {0, 0.1}});
    feed.publish(view, true, true);

    std::uint64_t generation = 0;
    std::size_t samples = 0;
    ViewFeed::Update u = feed.next(0, generation, samples, false, 0);
    EXPECT_NE(u.chart.find("\"plan\""), std::string::npos);
    EXPECT_EQ(samples, 1U);
    EXPECT_EQ(u.state.find("DOE"), std::string::npos);

    // Nothing new: no update before the timeout.
    EXPECT_EQ(feed.next(u.sequence, generation, samples, false, 0).sequence, u.sequence);

    app::applyEvent(view, v::ChartSamples{{{{0.01, 1.5}, true}}, {1, 3}, {0, 0.1}});
    feed.publish(view, true, false);
    u = feed.next(u.sequence, generation, samples, true, 0);
    EXPECT_EQ(u.chart.find("\"plan\""), std::string::npos) << u.chart;
    EXPECT_NE(u.chart.find("\"from\":1"), std::string::npos) << u.chart;
    EXPECT_NE(u.state.find("DOE JANE"), std::string::npos);

    // A new run empties the samples: the whole chart again.
    app::applyEvent(view, v::ChartCleared{});
    feed.publish(view, true, false);
    u = feed.next(u.sequence, generation, samples, false, 0);
    EXPECT_NE(u.chart.find("\"plan\""), std::string::npos) << u.chart;
    EXPECT_EQ(samples, 0U);

    feed.stop();
    EXPECT_TRUE(feed.next(u.sequence, generation, samples, false, 1000).stopped);
}

TEST(Sessions, EndAfterIdleTimeLifetimeOrClose) {
    ManualClock clock;
    Sessions sessions({1000, 5000, 3}, clock);
    const std::string a = sessions.open({1, "A", false});
    EXPECT_EQ(a.size(), 64U);
    EXPECT_NE(sessions.open({1, "A", false}), a) << "every log-in gets a new token";
    clock.advanceMs(900);
    ASSERT_TRUE(sessions.touch(a));
    EXPECT_EQ(sessions.touch(a)->userName, "A");
    for (int i = 0; i < 5; ++i) {
        clock.advanceMs(900); // kept alive by use, up to the lifetime (at 5400 ms)
        EXPECT_EQ(sessions.touch(a).has_value(), i < 4) << i;
    }
    const std::string b = sessions.open({2, "B", true});
    clock.advanceMs(1000);
    EXPECT_FALSE(sessions.touch(b)) << "idle for the idle time";
    const std::string c = sessions.open({3, "C", true});
    sessions.close(c);
    EXPECT_FALSE(sessions.touch(c));
    EXPECT_FALSE(sessions.touch("")) << "no token, no session";
}

TEST(Sessions, TheOldestGivesWayWhenFull) {
    ManualClock clock;
    Sessions sessions({60000, 600000, 2}, clock);
    const std::string a = sessions.open({1, "A", false});
    clock.advanceMs(10);
    const std::string b = sessions.open({2, "B", false});
    clock.advanceMs(10);
    const std::string c = sessions.open({3, "C", false});
    EXPECT_FALSE(sessions.touch(a));
    EXPECT_TRUE(sessions.touch(b));
    EXPECT_TRUE(sessions.touch(c));
}

TEST(LoginLimiter, WaitsAfterTheFreeFailuresAndForgetsOnSuccess) {
    ManualClock clock;
    LoginLimiter limiter({3, 60000, 10000, 2}, clock);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(limiter.waitMs("10.0.0.1"), 0) << i;
        limiter.failed("10.0.0.1");
    }
    EXPECT_EQ(limiter.waitMs("10.0.0.1"), 10000);
    EXPECT_EQ(limiter.waitMs("10.0.0.2"), 0) << "per address";
    clock.advanceMs(10000);
    EXPECT_EQ(limiter.waitMs("10.0.0.1"), 0);
    limiter.failed("10.0.0.1");
    EXPECT_EQ(limiter.waitMs("10.0.0.1"), 10000) << "still within the window: waits again";
    limiter.succeeded("10.0.0.1");
    EXPECT_EQ(limiter.waitMs("10.0.0.1"), 0);
    // The table is bounded: a flood of addresses pushes out the oldest only.
    limiter.failed("a");
    clock.advanceMs(1);
    limiter.failed("b");
    clock.advanceMs(1);
    limiter.failed("c");
    for (int i = 0; i < 2; ++i)
        limiter.failed("c");
    EXPECT_EQ(limiter.waitMs("c"), 10000);
}

TEST(SiteAccounts, TheViewRightLetsInThePatientRightShowsTheName) {
    test::TempDir dir;
    const std::string site = dir.file("site");
    CreateSite(site, NewSiteOptions{true});
    const Secrets secrets = LoadSecrets(site);
    store::TDataModules dm(site);
    dm.OpenDatabase(secrets.databaseKey);
    const struct {
        const char* name;
        const char* password;
        int rights;
    } users[] = {
        {"VIEWER", "V1", people::kPreviousRunsRight},
        {"NURSE", "N1", people::kPreviousRunsRight | people::kPatientDataRight},
        {"EDITOR", "E1", people::kEditorRight | people::kOpenRunRight | people::kPatientDataRight}};
    for (const auto& u : users) {
        auto st = dm.db().prepare("INSERT INTO UserInfo (UserName, Password, Name, Surname, "
                                  "AccessRight) VALUES (?, ?, 'T', 'U', ?)");
        st.bind(1, u.name);
        st.bind(2, people::HashPassword(u.password));
        st.bind(3, static_cast<std::int64_t>(u.rights));
        st.step();
    }
    SiteAccounts accounts(dm.db(), secrets.demoUser);
    const struct {
        const char* name;
        std::string password;
        LoginCheck check;
        bool patientData;
    } cases[] = {
        {"VIEWER", "V1", LoginCheck::Accepted, false},
        {"viewer", "V1", LoginCheck::Accepted, false}, // names without regard to case
        {"NURSE", "N1", LoginCheck::Accepted, true},
        {"EDITOR", "E1", LoginCheck::NoRight, true},
        {"VIEWER", "v1", LoginCheck::Refused, false},
        {"VIEWER", "", LoginCheck::Refused, false},
        {"NOBODY", "V1", LoginCheck::Refused, false},
        {secrets.demoUser.c_str(), secrets.demoUser, LoginCheck::Accepted, true},
        {secrets.serviceUser.c_str(), secrets.databaseKey, LoginCheck::Refused, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.password);
        const LoginAnswer a = accounts.check(c.name, c.password);
        EXPECT_EQ(a.check, c.check);
        if (a.check != LoginCheck::Refused)
            EXPECT_EQ(a.session.patientData, c.patientData);
    }
    // A site not made as a demo site has no demo account.
    SiteAccounts noDemo(dm.db(), "");
    EXPECT_EQ(noDemo.check(secrets.demoUser, secrets.demoUser).check, LoginCheck::Refused);
}

TEST(PageTexts, EveryTextOfThePageHasItsJapaneseAndSpanish) {
    std::map<std::string, std::vector<std::string>> rows;
    for (const auto& row : i18n::ShippedTranslations())
        rows.emplace(row.at(0), row);
    for (const char* const* t = PageTexts::pageTexts(); *t; ++t) {
        const auto it = rows.find(*t);
        ASSERT_NE(it, rows.end()) << *t;
        EXPECT_FALSE(it->second.at(2).empty()) << *t;
        EXPECT_FALSE(it->second.at(3).empty()) << *t;
    }
    const PageTexts spanish(3);
    EXPECT_EQ(spanish.translate("Chamber pressure"), "Presi\u00f3n de la c\u00e1mara");
    EXPECT_NE(spanish.json().find("\"Chamber pressure\":"), std::string::npos);
    EXPECT_EQ(PageTexts(0).json(), "{}") << "English needs no table";
    // The notices go out in the site's language.
    app::StationView view;
    app::applyEvent(view, v::NoticeShown{control::Notice::GasChangeStart, ""});
    const std::string state = StateJson(view, {"C", true, false, &spanish});
    EXPECT_EQ(state.find("START AIR BREAK"), std::string::npos) << state;
}

// The chamber's certificate is made whole or not at all, group-readable for the view's account,
// and never written over or through what already stands at its place.
TEST(Certificate, MadeWholeAndNeverOverAnExistingFileOrLink) {
    test::TempDir dir;
    const std::string pem = dir.file("ViewCertificate.pem");
    std::string error;
    ASSERT_TRUE(MakeSelfSignedCertificate(pem, ThisMachine(), error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(pem.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::ifstream in(pem);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    EXPECT_NE(text.str().find("-----END CERTIFICATE-----"), std::string::npos);
    // A second making leaves the first as it is; a link planted at the place is not followed.
    EXPECT_FALSE(MakeSelfSignedCertificate(pem, ThisMachine(), error));
    std::ifstream again(pem);
    std::stringstream same;
    same << again.rdbuf();
    EXPECT_EQ(same.str(), text.str());
    const std::string target = dir.file("elsewhere");
    const std::string link = dir.file("Planted.pem");
    std::filesystem::create_symlink(target, link);
    EXPECT_FALSE(MakeSelfSignedCertificate(link, ThisMachine(), error));
    EXPECT_FALSE(std::filesystem::exists(target));
    // Nothing is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 2);
}

} // namespace
} // namespace quorvel::view
