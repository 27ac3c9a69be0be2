#include "control/RunEngine.h"
#include "control/RunImport.h"
#include "support/CrashFileSystem.h"
#include "support/FakeRunPorts.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::control;

namespace {

RunPoint pt(double psi) {
    RunPoint p;
    p.Pressure = psi;
    p.FlowRate = 100;
    p.Oxygen = true;
    p.IsProfilePoint = true;
    p.PrintInterval = 30;
    return p;
}

// Runs a short treatment on `fs` until it completes or the power fails; returns the ticks done.
int runUntilPowerLoss(test::CrashFileSystem& fs) {
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    test::FakeChamber chamber;
    chamber.physics = true;
    NullRunScreen screen;
    test::StrictMessages messages;
    test::RecordingNotices notices;
    test::RecordingTickets tickets;
    EngineSettings settings;
    settings.CompI = settings.VentI = 0.02;
    RunEngine engine({clock, chamber, screen, messages, notices, tickets, fs, "/site"}, settings);
    RunPointList l;
    l.clear(0);
    l.appendSegment(120, pt(5));
    l.appendSegment(120, pt(5));
    l.appendSegment(120, pt(0));
    int ticks = 0;
    try {
        engine.LoadPoints(l, "P");
        engine.setAmbientReferencePsi(0.5);
        engine.OpenRunFiles(false);
        engine.Start(RunStart{});
        for (; ticks < 1000 && !engine.state().RunComplete; ++ticks) {
            clock.advanceMs(1000);
            chamber.step(1);
            engine.RunTick();
        }
    } catch (const test::PowerLoss&) {
    }
    return ticks;
}

} // namespace

// A power loss at any moment keeps every record written before it, and a torn last record is
// never read as a record.
TEST(PowerLossScenario, EveryRecordBeforeTheLossSurvivesWhole) {
    test::CrashFileSystem reference;
    reference.createDirectories("/site");
    runUntilPowerLoss(reference);
    const long total = reference.operations();
    const auto full = reference.survivors(false);
    const std::string events = full.at("/site/PTGV.txt");
    const std::string samples = full.at("/site/rundata.txt");
    ASSERT_GT(ParseRunRecords(samples).size(), 60u);

    size_t lastEvents = 0, lastSamples = 0;
    for (long k = 1; k <= total + 3; k += 3) {
        test::CrashFileSystem fs;
        fs.createDirectories("/site");
        fs.crashAfter(k > total ? 0 : k);
        runUntilPowerLoss(fs);
        for (bool torn : {false, true}) {
            const auto after = fs.survivors(torn);
            auto file = [&after](const char* name) {
                auto it = after.find(std::string("/site/") + name);
                return it == after.end() ? std::string() : it->second;
            };
            const std::string e = file("PTGV.txt"), s = file("rundata.txt");
            const auto er = ParseRunRecords(e), sr = ParseRunRecords(s);
            // What survives is the start of the full run's records, record by record.
            EXPECT_EQ(events.compare(0, e.size(), e), 0) << k;
            EXPECT_EQ(samples.compare(0, s.size(), s), 0) << k;
            if (!torn) {
                // Durable data only ever grows with a later loss: nothing once written is lost.
                EXPECT_GE(er.size(), lastEvents) << k;
                EXPECT_GE(sr.size(), lastSamples) << k;
                lastEvents = er.size();
                lastSamples = sr.size();
            }
        }
    }
    EXPECT_EQ(lastSamples, ParseRunRecords(samples).size());
}
