// quorvel-control as its consoles meet it: the program started on a site of the simulated board,
// consoles attached over its socket, a treatment opened and run by their commands; consoles that
// go away, come back late and attach two at a time; and the control itself killed in the middle
// of the run and started again, taking the run up.
#include "app/NewSite.h"
#include "common/Clock.h"
#include "common/Secrets.h"
#include "control/RunImport.h"
#include "people/AccessRights.h"
#include "remote/ControlClient.h"
#include "store/DataModules.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace quorvel;
namespace cmd = app::command;

namespace {

constexpr int kSpeed = 10;

pid_t spawnControl(const std::string& site, const std::string& socket, const std::string& log) {
    return test::spawnProgram(
        "quorvel-control", {"--site", site, "--socket", socket, "--speed", std::to_string(kSpeed)},
        log);
}

using test::readTextFile;

// A console: attached, its view in step, the replies it got.
struct Console {
    SystemClock clock;
    remote::ControlClient client{remote::ClientOptions{}, clock};
    std::map<std::uint64_t, app::CommandResult> replies;

    Console() {
        client.setReplyHandler(
            [this](std::uint64_t id, const app::CommandResult& r) { replies[id] = r; });
    }
    bool attach(const std::string& socket) {
        std::string error;
        for (int i = 0; i < 200; ++i) {
            if (client.connect(socket, error)) {
                for (int j = 0; j < 100 && client.connected() && !client.synced(); ++j)
                    client.poll(50);
                if (client.synced())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The station's answer to a command (nullopt when none came within 5 s).
    std::optional<app::CommandResult> ask(app::StationCommand command) {
        const std::uint64_t id = client.send({people::kBuiltInUserId, std::move(command)});
        for (int i = 0; i < 100 && id && client.connected(); ++i) {
            client.poll(50);
            if (auto it = replies.find(id); it != replies.end())
                return it->second;
        }
        return std::nullopt;
    }
    void follow(int ms) {
        for (int i = 0; i < ms / 20 && client.connected(); ++i)
            client.poll(20);
    }
};

struct ControlProcess : ::testing::Test {
    test::TempDir dir;
    std::string site = dir.file("site");
    std::string socket = dir.file("run/control.socket");
    std::string log = dir.file("control.log");
    pid_t pid = -1;

    void SetUp() override {
        ASSERT_EQ(::access(test::programPath("quorvel-control").c_str(), X_OK), 0);
        CreateSite(site, NewSiteOptions{true});
        store::TDataModules dm(site);
        dm.OpenDatabase(LoadSecrets(site).databaseKey);
        dm.db().exec("INSERT INTO Trainees (TraineeNumber, Identifier, DateAdded) "
                     "VALUES (1, 'DOE JANE', '2024-03-01 09:00:00')");
        std::filesystem::create_directories(dir.file("run"));
        std::filesystem::permissions(dir.file("run"), std::filesystem::perms::owner_all);
    }
    void TearDown() override { stop(SIGTERM); }
    void start() { pid = spawnControl(site, socket, log); }
    int stop(int signal) {
        if (pid <= 0)
            return -1;
        ::kill(pid, signal);
        const int code = test::waitForExit(pid);
        pid = -1;
        return code;
    }
    int profileNo(const std::string& name) {
        store::TDataModules dm(site);
        dm.OpenDatabase(LoadSecrets(site).databaseKey);
        return static_cast<int>(
            dm.db()
                .scalar("SELECT Profile_No FROM Profile WHERE Profile_Name = ?", {name})
                ->asInt());
    }
    std::int64_t count(const std::string& sql) {
        store::TDataModules dm(site);
        dm.OpenDatabase(LoadSecrets(site).databaseKey);
        return dm.db().scalar(sql)->asInt();
    }
    std::size_t samples() {
        return control::ParseRunRecords(readTextFile(site + "/rundata.txt")).size();
    }
};

cmd::OpenAnswers shortDemo(int profile) {
    cmd::OpenAnswers a;
    a.profile = {profile, "Short Demo"};
    a.chamber = {{"DOE JANE", 1}};
    a.note.text = "through the control";
    return a;
}

TEST_F(ControlProcess, ATreatmentGoesOnWhatEverItsConsolesDo) {
    start();
    Console a, b;
    ASSERT_TRUE(a.attach(socket)) << readTextFile(log);
    ASSERT_TRUE(b.attach(socket));

    // Nobody has logged in: not even the built-in account's commands are taken.
    const auto unannounced = a.ask(cmd::Open{shortDemo(profileNo("Short Demo"))});
    ASSERT_TRUE(unannounced);
    EXPECT_EQ(unannounced->refusal, app::Refusal::NotLoggedIn);
    EXPECT_FALSE(a.client.view().session.open);
    ASSERT_TRUE(a.ask(cmd::LogIn{})->accepted());

    // Open without answers is cancelled (nobody to ask); with them it opens.
    ASSERT_TRUE(a.ask(cmd::Open{}));
    EXPECT_FALSE(a.ask(cmd::Open{})->accepted());
    auto opened = a.ask(cmd::Open{shortDemo(profileNo("Short Demo"))});
    ASSERT_TRUE(opened && opened->accepted()) << readTextFile(log);
    ASSERT_TRUE(a.ask(cmd::Run{})->accepted()) << readTextFile(log);

    // Two consoles see the same view (each as the events reach it).
    bool same = false;
    for (int i = 0; i < 50 && !same; ++i) {
        a.follow(40);
        b.follow(40);
        same = a.client.view() == b.client.view();
    }
    EXPECT_TRUE(same);

    // Console A crashes; nobody answers for a while; the run goes on and its samples with it.
    a.client.close("crashed");
    const std::size_t before = samples();
    b.client.close("crashed");
    std::this_thread::sleep_for(std::chrono::seconds(7));
    EXPECT_GT(samples(), before) << "the run went on without a console";
    EXPECT_NE(readTextFile(log).find("no console answers during a run"), std::string::npos)
        << readTextFile(log);

    // A console started now gets the live run: its chart since the start.
    Console late;
    ASSERT_TRUE(late.attach(socket));
    EXPECT_GE(late.client.view().chart.measured.size(), 3u);
    // ... and the session it belongs to, for the run screen and its title.
    const app::SessionView& session = late.client.view().session;
    EXPECT_TRUE(session.open);
    EXPECT_EQ(session.user, people::kBuiltInUserId);
    EXPECT_EQ(session.patient, "DOE JANE");
    EXPECT_EQ(session.title.rfind("Short Demo #", 0), 0u) << session.title;
    EXPECT_EQ(late.client.view().leds[static_cast<int>(control::RunLed::Run)],
              control::LedState::On);
    late.follow(500);
    EXPECT_NE(readTextFile(log).find("a console is attached again"), std::string::npos);

    // The control killed in the middle of the run: started again, it takes the run up.
    const std::size_t beforeKill = samples();
    EXPECT_EQ(stop(SIGKILL), 128 + SIGKILL);
    start();
    Console again;
    ASSERT_TRUE(again.attach(socket)) << readTextFile(log);
    EXPECT_NE(readTextFile(log).find("an interrupted run was restored"), std::string::npos)
        << readTextFile(log);
    EXPECT_GE(again.client.view().chart.measured.size(), beforeKill);
    // The restored session is its user's, without the rights of a log-in.
    EXPECT_TRUE(again.client.view().session.open);
    EXPECT_TRUE(again.client.view().session.restored);
    // The restored run goes on in manual control until the operator takes automatic back.
    ASSERT_TRUE(again.ask(cmd::AcknowledgePowerReturn{}));
    const auto automatic = again.ask(cmd::Automatic{});
    ASSERT_TRUE(automatic && automatic->accepted()) << readTextFile(log);
    // To its end (Main Menu offered again), then saved by Main Menu.
    auto mainMenuOffered = [&again] {
        return again.client.view().buttons[static_cast<int>(control::RunButton::MainMenu)].visible;
    };
    // An attentive operator answers each notice that comes up, and opens the door once the
    // treatment is complete (the simulated board's door lamp).
    bool doorOpened = false;
    for (int i = 0; i < 120 && !mainMenuOffered(); ++i) {
        again.follow(1000);
        for (const app::NoticeView& n : std::vector(again.client.view().notices))
            again.ask(cmd::AnswerNotice{n.notice, control::NoticeAnswer::Ok});
        if (!doorOpened && again.client.view().leds[static_cast<int>(control::RunLed::Complete)] ==
                               control::LedState::On)
            doorOpened = again.ask(cmd::ToggleSimulatedInput{0})
                             .value_or(app::CommandResult::Refused(app::Refusal::NotNow))
                             .accepted();
    }
    ASSERT_TRUE(mainMenuOffered())
        << again.client.view().elapsedClock << " " << again.client.view().segmentCaption << " "
        << static_cast<int>(again.client.view().leds[0]) << " connected "
        << again.client.connected() << " " << again.client.closeReason() << " complete "
        << static_cast<int>(again.client.view().leds[3]) << " notices "
        << again.client.view().notices.size() << " "
        << (again.client.view().notices.empty()
                ? 0
                : static_cast<int>(again.client.view().notices[0].notice))
        << "\n"
        << readTextFile(log);
    EXPECT_NE(again.client.view().leds[static_cast<int>(control::RunLed::Complete)],
              control::LedState::Off);
    ASSERT_TRUE(again.ask(cmd::MainMenu{})->accepted()) << readTextFile(log);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Runs WHERE Profile_Name = 'Short Demo'"), 1);
    EXPECT_EQ(stop(SIGTERM), 0);
}

} // namespace
