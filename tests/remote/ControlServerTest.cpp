// The control's socket with real sockets in one thread: the test steps the server and its clients
// in turn, and a fake clock stands for the time between heartbeats.
#include "remote/ControlServer.h"
#include "remote/ControlClient.h"
#include "remote/StationCodec.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace quorvel::remote {
namespace {

namespace c = app::command;
namespace v = app::view;
using control::Notice;
using control::RunButton;
using control::RunLed;

// Frames one envelope for a RawClient to send. A failed appendFrame is recorded as a test failure,
// but the string is still returned so the case goes on.
std::string frame(const pb::Envelope& e) {
    std::string out;
    EXPECT_TRUE(appendFrame(e, out));
    return out;
}

// The defaults pass the handshake. The bad-client cases override the version or the role to build
// a Hello the server must refuse.
pb::Envelope helloEnvelope(std::uint32_t version = kProtocolVersion,
                           pb::Role role = pb::ROLE_CONSOLE) {
    pb::Envelope e;
    e.mutable_hello()->set_protocol_version(version);
    e.mutable_hello()->set_role(role);
    return e;
}

// A client speaking raw bytes, for what a ControlClient never sends.
class RawClient {
public:
    // Connects in the constructor. strncpy stops one byte short of the zeroed sun_path, so the
    // path stays terminated; a path that is too long would be cut short.
    explicit RawClient(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void send(const std::string& bytes) const {
        // MSG_NOSIGNAL stops a send to a socket the server already closed from raising SIGPIPE and
        // killing the test process. The ASSERT only returns from this method, not from the test.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Reads what is there; true once the server has closed its end.
    bool closedByServer() const {
        // Drains whatever is queued without blocking. A recv of 0 is an orderly close and
        // ECONNRESET is a drop with unread data. EAGAIN, meaning nothing has arrived yet, yields
        // false, so pumpUntil keeps stepping.
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n == 0)
                return true;
            if (n < 0)
                return errno == ECONNRESET;
        }
    }

private:
    int fd_ = -1;
};

class ControlServerTest : public ::testing::Test {
protected:
    ServerOptions options() const {
        // Every test starts from these options. The serial reaches clients through the handshake
        // and is checked in the first test.
        ServerOptions o;
        o.socketPath = socketPath;
        o.stationSerial = "QV-0042";
        return o;
    }
    void start(ServerOptions o) {
        // The server shares the fixture's fake clock, so its heartbeat timeouts only move when a
        // test advances the clock.
        server = std::make_unique<ControlServer>(std::move(o), clock);
        std::string error;
        ASSERT_TRUE(server->listen(error)) << error;
    }
    void start() { start(options()); }

    ControlClient* attach(ClientRole role = ClientRole::Console) {
        // `clients` owns the new client so that pumpUntil steps it too. The method returns only
        // once the client is synced, so callers can compare its view with the server's right away.
        clients.push_back(std::make_unique<ControlClient>(ClientOptions{role}, clock));
        ControlClient* client = clients.back().get();
        std::string error;
        EXPECT_TRUE(client->connect(socketPath, error)) << error;
        EXPECT_TRUE(pumpUntil([&] { return client->synced(); }));
        return client;
    }

    // Steps the server and the clients until `done`, within a bounded number of steps.
    bool pumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            // The first 50 rounds poll the server with a zero timeout so quick cases stay quick.
            // Later rounds pass 1, letting the server wait briefly for socket activity, so a hung
            // case ends after 500 rounds instead of blocking.
            server->poll(i < 50 ? 0 : 1);
            // Clients poll with zero: in one thread, a single server wait per round is enough.
            for (const auto& c : clients)
                c->poll(0);
            if (done())
                return true;
        }
        return false;
    }
    // Moves the fake clock a second at a time, stepping everyone in between.
    void advanceSeconds(int seconds, const std::vector<ControlClient*>& polled) {
        for (int s = 0; s < seconds; ++s) {
            clock.advanceMs(1000);
            // Three rounds per simulated second let a heartbeat go out, be read and be answered
            // before the next second. Only clients in `polled` run, so a client left out falls
            // silent the way a hung peer would.
            for (int i = 0; i < 3; ++i) {
                server->poll(0);
                for (ControlClient* c : polled)
                    c->poll(0);
            }
        }
    }

    test::TempDir dir;
    // Placed in a "run" subfolder, whose own mode TheSocketFileIsGuarded checks.
    std::string socketPath = dir.file("run/control.sock");
    // A fixed start keeps timestamps such as killedAt + 5000 exact.
    ManualClock clock{DateTime{2026, 12, 14, 9, 0, 0, 0}};
    std::unique_ptr<ControlServer> server;
    std::vector<std::unique_ptr<ControlClient>> clients;
};

app::StationView runningView() {
    // A view in mid-run with non-default LED, caption, text, notice, countdown and chart plan, so
    // an attaching console must receive real state, not defaults.
    app::StationView view;
    app::applyEvent(view, v::Led{RunLed::Run, control::LedState::On});
    app::applyEvent(view, v::ButtonCaption{RunButton::AutoManual, "MANUAL"});
    app::applyEvent(view, v::Text{v::TextField::ElapsedClock, "00:42:10"});
    app::applyEvent(view, v::NoticeShown{Notice::GasChangeStart, "START AIR BREAK"});
    app::applyEvent(view, v::NoticeCountdown{Notice::GasChangeStart, 12});
    app::applyEvent(view, v::ChartPlan{{{0, 1}, {0.1, 2.4}}, {}, {}, {1, 3}, {0, 0.1}, 5});
    return view;
}

// Each step appends one chart sample and varies the text, the countdown and Hold by the step
// number. For example, step 3 gives "00:42:13", countdown 8 and Hold enabled.
std::vector<app::ViewEvent> aFewChanges(int step) {
    return {
        v::Text{v::TextField::ElapsedClock, "00:42:" + std::to_string(10 + step)},
        v::ChartSamples{{{{0.03 + step * 1e-4, 2.4}, step % 2 == 0}}, {1, 3}, {0, 0.1}},
        v::NoticeCountdown{Notice::GasChangeStart, 11 - step},
        v::Message{false, "Note", "saved"},
        v::ButtonEnabled{RunButton::Hold, step % 2 == 1},
    };
}

TEST_F(ControlServerTest, ConsolesShareTheViewAndGetTheirOwnReplies) {
    start();
    // Set before any client attaches, so the first console's sync carries the running view.
    server->setView(runningView());
    std::vector<app::StationRequest> received;
    server->setRequestHandler([&](const app::StationRequest& r) {
        received.push_back(r);
        // What a command changes reaches the consoles before its reply.
        server->broadcast(v::Led{RunLed::Hold, control::LedState::Blinking});
        return app::CommandResult::Refused(app::Refusal::NotNow, "Flow", "Not during a hold");
    });

    auto first = attach();
    EXPECT_EQ(first->view(), server->view()) << "a console attaching mid-run sees the live run";
    EXPECT_EQ(first->stationSerial(), "QV-0042");
    // Steps 0 to 2 happen before the second console attaches: it must get them through its initial
    // sync, while the first gets them as broadcasts.
    for (int step = 0; step < 3; ++step)
        for (const auto& e : aFewChanges(step))
            server->broadcast(e);
    auto second = attach();
    for (int step = 3; step < 6; ++step)
        for (const auto& e : aFewChanges(step))
            server->broadcast(e);
    ASSERT_TRUE(pumpUntil(
        [&] { return first->view() == server->view() && second->view() == server->view(); }));
    // One sample per step over six steps. runningView's plan adds nothing to `measured`.
    EXPECT_EQ(server->view().chart.measured.size(), 6U);

    std::vector<std::pair<std::uint64_t, app::CommandResult>> firstReplies, secondReplies;
    first->setReplyHandler([&](std::uint64_t id, const app::CommandResult& r) {
        // Checked inside the reply, this proves the Blinking LED broadcast by the request handler
        // was applied before the reply arrived.
        EXPECT_EQ(first->view().leds[1], control::LedState::Blinking);
        firstReplies.emplace_back(id, r);
    });
    second->setReplyHandler(
        [&](std::uint64_t id, const app::CommandResult& r) { secondReplies.emplace_back(id, r); });
    // Two requests; only the second's id is kept, and replies are expected in request order, so
    // index 1 belongs to SetFlowRate.
    first->send({7, c::Hold{}});
    const std::uint64_t id = first->send({7, c::SetFlowRate{25}});
    ASSERT_TRUE(pumpUntil([&] { return firstReplies.size() == 2; }));
    ASSERT_EQ(received.size(), 2U);
    EXPECT_EQ(received[1].userId, 7);
    ASSERT_TRUE(std::holds_alternative<c::SetFlowRate>(received[1].command));
    EXPECT_EQ(std::get<c::SetFlowRate>(received[1].command).lpm, 25);
    EXPECT_EQ(firstReplies[1].first, id);
    EXPECT_EQ(firstReplies[1].second.refusal, app::Refusal::NotNow);
    EXPECT_EQ(firstReplies[1].second.text, "Not during a hold");
    // The second console still saw the handler's broadcast, but not the replies.
    EXPECT_TRUE(secondReplies.empty()) << "a reply goes to the console that asked";
    EXPECT_EQ(second->view(), server->view());
}

TEST_F(ControlServerTest, ALongRunsChartCrossesSeveralFrames) {
    start();
    app::StationView view = runningView();
    // Hours of samples: several times what one frame holds.
    v::ChartSamples many{{}, {0, 4}, {0, 0.3}};
    // 30000 samples, every third flagged false, with pressures repeating every 700 samples.
    for (int i = 0; i < 30000; ++i)
        many.samples.push_back({{i / 86400.0, 1 + (i % 700) / 300.0}, i % 3 != 0});
    // Applied to the local view first, so the server starts with 30000 measured samples.
    // Broadcasting the same batch again at the next step doubles it to 60000.
    app::applyEvent(view, many);
    server->setView(view);
    auto console = attach();
    // No pumping is needed here: attach already waited for a sync that had to span several frames.
    EXPECT_EQ(console->view(), server->view());
    server->broadcast(many);
    ASSERT_TRUE(pumpUntil([&] { return console->view() == server->view(); }));
    EXPECT_EQ(console->view().chart.measured.size(), 60000U);
}

TEST_F(ControlServerTest, ABadClientIsClosedAloneWhileAConsoleKeepsWorking) {
    ServerOptions o = options();
    // A 64 KiB backlog bound, which the deaf client below exceeds within 200 captions of 8000
    // characters (1.6 MB in all).
    o.maxUnsentBytes = 64 * 1024;
    start(o);
    int handled = 0;
    server->setRequestHandler([&](const app::StationRequest&) {
        ++handled;
        return app::CommandResult::Accepted();
    });
    auto console = attach();
    int replies = 0;
    console->setReplyHandler([&](std::uint64_t, const app::CommandResult&) { ++replies; });

    pb::Envelope request;
    encodeRequest({1, c::Hold{}}, 1, *request.mutable_request());
    pb::Envelope badNotice;
    badNotice.mutable_request()->mutable_answer_notice()->set_notice(static_cast<pb::Notice>(77));
    badNotice.mutable_request()->mutable_answer_notice()->set_answer(pb::NOTICE_ANSWER_OK);
    pb::Envelope event;
    encodeEvent(v::Busy{true}, *event.mutable_view_event());
    // A header with no payload: the server must refuse on the length alone rather than wait for a
    // body.
    std::string hugeHeader(4, '\0');
    hugeHeader[2] = 0x10; // 1 MiB
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"bytes that are no frame", std::string("\x05\0\0\0\xff\xff\xff\xff\xff", 9)},
        {"an oversized frame", hugeHeader},
        {"an empty envelope", std::string(4, '\0')},
        {"a request before Hello", frame(request)},
        {"another protocol version", frame(helloEnvelope(kProtocolVersion + 1))},
        {"no role", frame(helloEnvelope(kProtocolVersion, pb::ROLE_UNSPECIFIED))},
        {"Hello twice", frame(helloEnvelope()) + frame(helloEnvelope())},
        {"a view event from a client", frame(helloEnvelope()) + frame(event)},
        {"an unknown notice", frame(helloEnvelope()) + frame(badNotice)},
    };
    // Each case must end with the server closing the raw client. Then the console must still get a
    // broadcast, a reply and an equal view, showing that only the bad client was dropped.
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        // Destroyed at the end of each iteration, which closes its descriptor before the next
        // case.
        RawClient raw(socketPath);
        raw.send(bad.bytes);
        ASSERT_TRUE(pumpUntil([&] { return raw.closedByServer(); }));
        server->broadcast(v::Text{v::TextField::Setpoint, bad.name});
        console->send({1, c::Resume{}});
        const int before = replies;
        ASSERT_TRUE(pumpUntil([&] { return replies == before + 1; }));
        EXPECT_EQ(console->view(), server->view());
    }
    // One Resume per case is handled. No bad client's request reached the handler, including "a
    // request before Hello".
    EXPECT_EQ(handled, static_cast<int>(std::size(cases)));

    // A client that attaches and then reads nothing is dropped once its backlog passes the bound.
    RawClient deaf(socketPath);
    // As a view, the deaf client counts in attachedClients but is never a console.
    deaf.send(frame(helloEnvelope(kProtocolVersion, pb::ROLE_VIEW)));
    ASSERT_TRUE(pumpUntil([&] { return server->attachedClients() == 2; }));
    // Stops as soon as the server drops it. The letter changes with i, so each broadcast changes
    // the caption and must be queued.
    for (int i = 0; i < 200 && server->attachedClients() == 2; ++i) {
        server->broadcast(v::Text{v::TextField::SegmentCaption, std::string(8000, 'a' + i % 26)});
        server->poll(0);
        console->poll(0);
    }
    // Only the console is left, and the large broadcasts did not disconnect it.
    EXPECT_EQ(server->attachedClients(), 1U);
    EXPECT_TRUE(console->connected());
    ASSERT_TRUE(pumpUntil([&] { return console->view() == server->view(); }));
}

TEST_F(ControlServerTest, AViewClientsCommandsAreRefusedBeforeTheStation) {
    start();
    int handled = 0;
    server->setRequestHandler([&](const app::StationRequest&) {
        ++handled;
        return app::CommandResult::Accepted();
    });
    auto viewer = attach(ClientRole::View);
    std::optional<app::CommandResult> reply;
    viewer->setReplyHandler([&](std::uint64_t, const app::CommandResult& r) { reply = r; });
    // Refused with NoRight before reaching the handler. The viewer stays connected, because a
    // refused command is not a protocol error.
    viewer->send({1, c::EndRx{true}});
    ASSERT_TRUE(pumpUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->refusal, app::Refusal::NoRight);
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(viewer->connected());
}

TEST_F(ControlServerTest, ConsoleLostAfterFiveSilentSecondsAndBackWhenOneAttaches) {
    start();
    std::vector<std::pair<bool, std::int64_t>> reports;
    server->setConsoleHandler(
        [&](bool attached, std::int64_t atMs) { reports.emplace_back(attached, atMs); });
    auto console = attach();
    auto viewer = attach(ClientRole::View);

    // Heartbeats keep a quiet console attached.
    advanceSeconds(30, {console, viewer});
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(console->connected() && viewer->connected());

    // Killed: nothing for 5 s (a view client does not count), then "lost" at that moment.
    console->close();
    const std::int64_t killedAt = clock.nowMs();
    // The closed console is no longer polled. The viewer keeps talking, which must not count as a
    // console.
    advanceSeconds(4, {viewer});
    EXPECT_TRUE(reports.empty());
    advanceSeconds(1, {viewer});
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_FALSE(reports[0].first);
    EXPECT_EQ(reports[0].second, killedAt + 5000);
    EXPECT_FALSE(server->consoleAttached());

    // The clock stands still while attach pumps, so the attached report is stamped 5000 + 2500 =
    // 7500 ms after the kill.
    clock.advanceMs(2500);
    auto next = attach();
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_TRUE(reports[1].first);
    EXPECT_EQ(reports[1].second, killedAt + 7500);

    // Hung: still connected but silent. It is closed and reported lost 5 s after its last word.
    advanceSeconds(5, {viewer});
    ASSERT_EQ(reports.size(), 3U);
    EXPECT_FALSE(reports[2].first);
    EXPECT_EQ(server->attachedClients(), 1U);
    // Polling now sees the close the server made.
    EXPECT_FALSE(next->poll(0));
    EXPECT_EQ(next->closeReason(), "the control closed the connection");
}

TEST_F(ControlServerTest, TheSocketFileIsGuarded) {
    const std::string folder = dir.file("run");
    start();
    struct stat st {};
    ASSERT_EQ(::lstat(socketPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The socket is expected at 0660 and its folder at 0750.
    EXPECT_EQ(st.st_mode & 07777, 0660U);
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750U);

    // A second control finds the first one answering and leaves its socket alone.
    ControlServer second(options(), clock);
    std::string error;
    EXPECT_FALSE(second.listen(error));
    EXPECT_NE(error.find("already listens"), std::string::npos) << error;
    attach();

    // The socket of a control that died is replaced.
    server.reset();
    clients.clear();
    {
        // bind creates a socket file; closing without unlinking leaves a socket node with no
        // listener behind.
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, socketPath.c_str(), sizeof(a.sun_path) - 1);
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        ::close(stale);
    }
    // This listen must replace the stale file.
    start();
    attach();
    server.reset();
    clients.clear();

    // Anything else is never removed or used.
    dir.write("run/control.sock", "x");
    ControlServer blocked(options(), clock);
    EXPECT_FALSE(blocked.listen(error));
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
    EXPECT_EQ(dir.read("run/control.sock"), "x");
    // The cases run in order and build on each other: rmdir in the second needs the folder empty,
    // which the first case's unlink provides.
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* error;
    } refused[] = {
        {"a folder everyone may write to",
         [&] {
             ::unlink(socketPath.c_str());
             ::chmod(folder.c_str(), 0777);
         },
         "writable by everyone"},
        {"a link in place of the folder",
         [&] {
             ::rmdir(folder.c_str());
             ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0700), 0);
             ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), folder.c_str()), 0);
         },
         "not a folder"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        r.arrange();
        ControlServer s(options(), clock);
        error.clear();
        EXPECT_FALSE(s.listen(error));
        EXPECT_NE(error.find(r.error), std::string::npos) << error;
    }
}

// The child attaches as uid 65534 with the given group (and supplementary groups) in the given
// role; its exit status says how far it got.
int attachAsAnotherUser(const std::string& path, gid_t gid, std::vector<gid_t> more = {},
                        ClientRole role = ClientRole::Console) {
    // The parent gets the child's pid. The child never returns: it leaves through _exit, skipping
    // the parent's test state and exit handlers.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Groups first, then gid, then uid: once the uid is no longer root, the process could not
    // change its groups. Exit 10 marks a setup failure, distinct from the expected 0 and 1.
    if (::setgroups(more.size(), more.data()) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(10);
    // A real clock, since nothing steps a fake one in the child.
    SystemClock clock;
    ControlClient client({role}, clock);
    std::string error;
    // Refused at once, the Hello may already meet a closed socket: refused all the same. Not
    // reaching the socket at all (its file's mode) would prove nothing about the peer check.
    if (!client.connect(path, error))
        ::_exit(error.starts_with("connect ") ? 11 : 1);
    // The loop ends on a close (poll false), a sync or 10 s. Only a sync exits with 0.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (client.poll(20) && !client.synced() && std::chrono::steady_clock::now() < until) {
    }
    ::_exit(client.synced() ? 0 : 1);
}

TEST_F(ControlServerTest, PeersOfOtherUsersAreRefused) {
    // setgroups, setresgid and setresuid for another user need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    constexpr gid_t kConsoleGroup = 4242;
    constexpr gid_t kViewGroup = 4243;
    const struct {
        const char* name;
        std::optional<gid_t> allowedGroup;
        gid_t childGroup;
        int expected;
        std::optional<gid_t> viewGroup = std::nullopt;
        std::vector<gid_t> more = {};
        ClientRole role = ClientRole::Console;
    } cases[] = {
        {"another user, no group allowed", std::nullopt, kConsoleGroup, 1},
        {"another user outside the group", kConsoleGroup, kConsoleGroup + 1, 1},
        {"another user in the group", kConsoleGroup, kConsoleGroup, 0},
        // The view's user: its own group is the view group, the console group a supplementary
        // one. Whatever else it belongs to, it attaches as a view or not at all.
        {"a view user as a console", kConsoleGroup, kViewGroup, 1, kViewGroup, {kConsoleGroup}},
        {"a view user as a view",
         kConsoleGroup,
         kViewGroup,
         0,
         kViewGroup,
         {kConsoleGroup},
         ClientRole::View},
        {"a view group by supplementary membership, as a console",
         kConsoleGroup,
         kConsoleGroup,
         1,
         kViewGroup,
         {kViewGroup}},
        {"a view group alone admits views",
         std::nullopt,
         kViewGroup,
         0,
         kViewGroup,
         {},
         ClientRole::View},
    };
    // Lets another user pass through the temp dir on the way to the socket.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ServerOptions o = options();
        o.group = k.allowedGroup;
        o.viewGroup = k.viewGroup;
        // Reset before start, so the previous case's server frees the path.
        server.reset();
        start(o);
        // Open the path to everyone, so that only the peer check stands in the way.
        ASSERT_EQ(::chmod(dir.file("run").c_str(), 0755), 0);
        ASSERT_EQ(::chmod(socketPath.c_str(), 0666), 0);
        const int pid = attachAsAnotherUser(socketPath, k.childGroup, k.more, k.role);
        ASSERT_GT(pid, 0);
        int status = -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // Single-threaded on both sides, so the parent must keep stepping the server for the
        // child's Hello to be answered. After 15 s the child is killed, and the WIFEXITED check
        // then fails.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            server->poll(10);
        }
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), k.expected);
    }
}

} // namespace
} // namespace quorvel::remote
