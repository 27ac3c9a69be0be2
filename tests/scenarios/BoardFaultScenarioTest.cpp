// The board's reads start failing at each phase of a treatment on the chamber model: before Run,
// during compression, the hold, decompression, a stop, and a restored run. Each time the run is
// under manual control in the tick that first sees the failure (a frozen reading must never steer
// the valves), the I/O failure notice is up, the valves are shut and stay so with the electric
// valves off, and every record so far is kept, with the run still named for a restore.
#include "ConsoleRig.h"

#include "control/RunText.h"

#include <gtest/gtest.h>

using namespace quorvel;
using control::Notice;

namespace {

struct Observed {
    std::int64_t failedMs = -1, manualMs = -1, noticeMs = -1;
    // The valve commands when the failure is first seen under manual control, and whether any
    // command changed after that (a controller steering on a frozen reading).
    double comp = -1, vent = -1;
    bool valvesMoved = false;
    bool electricAfter = false;
};

// Looks at the console after every tick.
std::function<void()> observe(test::ConsoleStart& c, Observed& o) {
    return [&c, &o] {
        const std::int64_t now = c.engine->state().ElapsedMs;
        control::ChamberIo& io = c.board->io();
        if (o.failedMs < 0 && !io.statusOk())
            o.failedMs = now;
        if (o.manualMs < 0 && c.engine->state().ManualMode)
            o.manualMs = now;
        if (o.noticeMs < 0 && c.notices.isVisible(Notice::IOFailure))
            o.noticeMs = now;
        if (o.manualMs >= 0 && o.failedMs >= 0) {
            if (o.comp < 0) {
                o.comp = io.compValveOutput();
                o.vent = io.ventValveOutput();
            }
            o.valvesMoved =
                o.valvesMoved || io.compValveOutput() != o.comp || io.ventValveOutput() != o.vent;
            o.electricAfter = o.electricAfter || io.signalState(control::Signal::DO_Electric);
        }
    };
}

void expectSafeAndKept(test::ConsoleSite& s, const Observed& o, int run) {
    ASSERT_GE(o.failedMs, 0);
    EXPECT_EQ(o.manualMs, o.failedMs) << "manual control in the tick that sees the failure";
    EXPECT_EQ(o.noticeMs, o.failedMs);
    EXPECT_EQ(o.comp, 0) << "no gas goes in on a board that cannot be read";
    EXPECT_FALSE(o.valvesMoved);
    EXPECT_FALSE(o.electricAfter);
    for (const char* f : {"PTGV.txt", "Alarms.txt", "Notes.txt", "rundata.txt"}) {
        const std::string text = s.dir.read(std::string("site/") + f);
        EXPECT_EQ(control::WholeRecordsLength(text), text.size()) << f;
    }
    const auto events = s.codes("PTGV.txt");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "COMP");
    EXPECT_EQ(s.runInfoRunNo(), run) << "the run can still be taken up after a restart";
}

struct Phase {
    const char* name;
    std::vector<std::string> script; // "--at" words, the failure among them
};

} // namespace

TEST(BoardFaultScenario, ReadsFailAtEveryPhaseOfARun) {
    {
        SCOPED_TRACE("before Run");
        // A treatment never starts on a board that cannot be read: Run refuses and says why.
        test::ConsoleSite site;
        test::ConsoleStart c(site);
        c.prepare("Short Demo", "DOE JANE");
        ASSERT_TRUE(c.board->failIo());
        app::SimulationParts p = c.parts();
        EXPECT_EQ(c.treat({}, &p), app::kSimNotOpened) << c.log.str();
        ASSERT_EQ(c.messages.shown.size(), 1u);
        EXPECT_EQ(c.messages.shown[0].rfind("I/O Error|The I/O system reports a failure", 0), 0u)
            << c.messages.shown[0];
        EXPECT_FALSE(c.engine->isRunning());
        EXPECT_TRUE(site.codes("PTGV.txt").empty());
    }
    // "Short Demo": compression to 120 s, holds to 420 s, decompression to 540 s.
    const std::vector<Phase> phases = {
        {"compression", {"--at", "60", "io-fail", "--at", "90", "ack=io-failure"}},
        {"hold", {"--at", "200", "io-fail", "--at", "230", "ack=io-failure"}},
        {"decompression", {"--at", "470", "io-fail", "--at", "500", "ack=io-failure"}},
        {"stop", {"--at", "60", "stop", "--at", "80", "io-fail", "--at", "110", "ack=io-failure"}},
    };
    for (const Phase& ph : phases) {
        SCOPED_TRACE(ph.name);
        test::ConsoleSite site;
        test::ConsoleStart c(site);
        c.prepare("Short Demo", "DOE JANE");
        Observed o;
        app::SimulationParts p = c.parts();
        p.afterTick = observe(c, o);
        EXPECT_EQ(c.treat(ph.script, &p), app::kSimShutDown) << c.log.str();
        expectSafeAndKept(site, o, c.flow->runNumber());
    }
}

TEST(BoardFaultScenario, ReadsFailOnARestoredRun) {
    test::ConsoleSite site;
    auto console = std::make_unique<test::ConsoleStart>(site);
    console->prepare("Short Demo", "DOE JANE");
    bool lost = false;
    try {
        console->treat({}, nullptr, 250);
    } catch (const test::PowerLost&) {
        lost = true;
    }
    ASSERT_TRUE(lost);
    const int run = console->flow->runNumber();
    const double heldPsi = test::chamberModelPsi();
    console.reset();
    site.clock.advanceMs(30 * 1000);

    console = std::make_unique<test::ConsoleStart>(site, true);
    test::ConsoleStart& c = *console;
    ASSERT_TRUE(c.board->failIo());
    test::RestoreAnswers answers;
    const app::RecoveryResult r = c.restore(answers, heldPsi);
    ASSERT_TRUE(r.outcome.restored()) << r.outcome.reason;
    Observed o;
    app::SimulationParts p = c.parts();
    p.restored = true;
    p.afterTick = observe(c, o);
    const std::int64_t at = c.engine->state().ElapsedMs / 1000 + 20;
    EXPECT_EQ(c.treat({"--at", std::to_string(at), "ack=io-failure", "--auto-after", "never"}, &p),
              app::kSimShutDown)
        << c.log.str();
    // A restored run is under manual control from the start; the failure shows at once.
    ASSERT_GE(o.failedMs, 0);
    EXPECT_GE(o.manualMs, 0);
    EXPECT_LE(o.manualMs, o.failedMs);
    EXPECT_EQ(o.noticeMs, o.failedMs);
    EXPECT_FALSE(o.valvesMoved);
    EXPECT_FALSE(o.electricAfter);
    const auto alarms = site.codes("Alarms.txt");
    EXPECT_EQ(std::count(alarms.begin(), alarms.end(), "PWRFF"), 1);
    EXPECT_EQ(site.runInfoRunNo(), run);
}

// The chamber model's transducer near the surface (the idle valve openings let a little gas
// in): it reads 0.05 psi above the chamber, within +-0.02 psi, and is never quite still.
TEST(BoardFaultScenario, TheTransducerReadsHighAndNoisy) {
    test::ConsoleSite site;
    test::ConsoleStart c(site);
    double lo = 1e9, hi = -1e9;
    for (int i = 0; i < 200; ++i) {
        c.board->advance(500);
        const double error = c.board->io().chamberPressurePsi() - test::chamberModelPsi();
        lo = std::min(lo, error);
        hi = std::max(hi, error);
    }
    EXPECT_LT(test::chamberModelPsi(), 0.5);
    EXPECT_GE(lo, 0.03 - 1e-6);
    EXPECT_LE(hi, 0.07 + 1e-6);
    EXPECT_GT(hi - lo, 0.02);
}
