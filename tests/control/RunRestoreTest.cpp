#include "control/RunRestore.h"
#include "control/RunFiles.h"
#include "control/RunImport.h"
#include "control/RunInfoFile.h"
#include "control/RunText.h"
#include "control/SafetyMonitor.h"
#include "store/Schema.h"
#include "support/FakeRunPorts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;
using namespace quorvel::control;

namespace {

struct RecordingRestoreDialogs final : RestoreDialogs {
    int failures = 0;
    std::vector<bool> answers; // answers to "Are you certain ...?", then YES
    std::vector<bool> powerReturns;
    void RestoreRunFailed(const std::string&, const std::string&, const std::string&) override {
        ++failures;
    }
    bool ConfirmDepressurised(const std::string&) override {
        if (answers.empty())
            return true;
        const bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void PowerReturn(bool inRange, const std::string&, const std::string&,
                     const std::string&) override {
        powerReturns.push_back(inRange);
    }
};

RunPoint pt(double psi, bool oxygen = true) {
    RunPoint p;
    p.Pressure = psi;
    p.FlowRate = 100;
    p.Oxygen = oxygen;
    p.IsProfilePoint = true;
    return p;
}

// One console: a site folder with database and configuration file, an engine over a fake chamber.
struct Console {
    const std::string folder;
    ManualClock& clock;
    test::FakeChamber chamber;
    test::RecordingScreen screen;
    test::StrictMessages messages;
    test::RecordingNotices notices;
    test::RecordingTickets tickets;
    RecordingRestoreDialogs dialogs;
    store::Database db;
    IniFile ini;
    IniRunInfoWriter writer;
    std::unique_ptr<RunEngine> engine;
    SafetyScreen safetyScreen;
    std::unique_ptr<SafetyMonitor> monitor;

    Console(const std::string& f, ManualClock& c)
        : folder(f), clock(c), ini(f + "/Configuration.ini"),
          writer(f + "/Configuration.ini", realFileSystem(), f, messages) {
        chamber.physics = true;
        db.open(folder + "/ostrel.mdb", "k", store::Database::Mode::CreateIfMissing);
        EngineSettings s;
        s.CompI = s.VentI = 0.02;
        s.DeviationEmergencyLimit = 1.5;
        engine =
            std::make_unique<RunEngine>(RunEngine::Ports{clock, chamber, screen, messages, notices,
                                                         tickets, realFileSystem(), folder},
                                        s);
        engine->setRunInfoWriter(&writer);
        engine->setAmbientReferencePsi(0.5);
    }
    // The safety monitors with half-minute air-break countdowns.
    void attachMonitor() {
        SafetySettings s;
        s.DecompressionWarning = 0;
        monitor = std::make_unique<SafetyMonitor>(
            SafetyMonitor::Ports{clock, *engine, chamber, screen, notices, safetyScreen, [] {}}, s);
        engine->setMonitor(monitor.get());
    }
    // The operator's OK on a notice.
    void closeNotice(Notice n) {
        notices.hide(n);
        monitor->Answer(n);
    }
    void tick(int seconds) {
        for (int i = 0; i < seconds && !engine->state().RunComplete; ++i) {
            clock.advanceMs(1000);
            chamber.step(1);
            engine->RunTick();
        }
    }
    RestoreOutcome restore(int systemType = 0) {
        RestoreContext ctx{ini,     db,      realFileSystem(),
                           folder,  clock,   static_cast<ChamberModel>(systemType),
                           *engine, chamber, screen,
                           dialogs, messages};
        return RestoreRun(ctx);
    }
};

// A site whose run 7 (compression to 20 psi in 10 min, 20 min hold, 10 min decompression) is
// interrupted by a power loss after `runSeconds`.
struct RestoreRig {
    test::TempDir site;
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};

    RestoreRig() {
        store::Database db;
        db.open(site.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        db.exec("INSERT INTO Runs (RunNumber, ExecutionTime, CreatorID, Profile_Name) VALUES "
                "(7, '2024-03-09 10:00:00', -1, 'HBO')");
        site.write("Configuration.ini", "[Configuration]\r\nSystemType=0\r\n");
    }
    bool monitored = false;
    std::optional<RunPointList> planned;
    RunPointList plan() const {
        RunPointList l;
        l.clear(0);
        l.appendSegment(600, pt(20));
        l.appendSegment(1200, pt(20));
        l.appendSegment(600, pt(0, false));
        return l;
    }
    // Runs and then loses power: the console object is dropped without any clean-up.
    void runThenLosePower(int runSeconds, const std::function<void(Console&)>& during = {}) {
        Console c(site.path(), clock);
        if (monitored)
            c.attachMonitor();
        c.engine->LoadPoints(planned ? *planned : plan(), "HBO");
        c.engine->OpenRunFiles(false);
        RunStart start;
        start.head.runNumber = 7;
        c.engine->Start(start);
        if (during)
            during(c);
        c.tick(runSeconds);
    }
};

// Replaces line `line` of block `block` of the plan, in both copies, with the check value of the
// restore information following: the value itself is what restore must judge.
void editPlan(RestoreRig& r, int block, int line, const std::string& text) {
    std::string plan = r.site.read("runprofile.txt");
    size_t at = 0;
    for (int i = 0; i < block * 7 + line; ++i)
        at = plan.find("\r\n", at) + 2;
    plan.replace(at, plan.find("\r\n", at) - at, text);
    r.site.write("runprofile.txt", plan);
    r.site.write("runprofile.restore", plan);
    IniFile(r.site.file("Configuration.ini"))
        .WriteString(kRunInfoSection, "ProfileStamp", ProfileStamp(plan));
}

void setInfo(RestoreRig& r, const char* key, const std::string& value) {
    IniFile(r.site.file("Configuration.ini")).WriteString(kRunInfoSection, key, value);
}

std::vector<std::string> codes(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& r : ParseRunRecords(text))
        out.push_back(r.text);
    return out;
}

} // namespace

// Three minutes without power eight minutes into a 20-minute hold: the plan shows the hold so
// far, the drop to the bottom of the scale for the outage, the way back and the rest of the hold;
// the run goes on under manual control until the operator takes it back, and then completes.
TEST(RunRestore, OutageDrawnIntoTheHoldAndTheRunCompletes) {
    RestoreRig rig;
    rig.runThenLosePower(600 + 480 + 30);
    const auto before = ParseRunRecords(rig.site.read("PTGV.txt"));
    rig.clock.advanceMs(180 * 1000);

    Console c(rig.site.path(), rig.clock);
    c.chamber.psi = 19.9; // the chamber held its pressure while the console was dark
    const RestoreOutcome o = c.restore();
    ASSERT_TRUE(o.restored()) << o.reason;
    EXPECT_EQ(o.runNumber, 7);
    EXPECT_NEAR(static_cast<double>(o.outageSeconds), 180, 5);
    EXPECT_EQ(c.dialogs.powerReturns, std::vector<bool>{true});

    const RunPointList& p = c.engine->points();
    const RunState& s = c.engine->state();
    const int k = s.CurrentPoint;
    // k-4: the hold so far, k-3: step down, k-2: the outage, k-1: step up, k: the rest.
    ASSERT_GE(k, 5);
    EXPECT_EQ(p.at(k - 3).Duration, 0);
    EXPECT_DOUBLE_EQ(p.at(k - 2).Pressure, 0);
    EXPECT_TRUE(p.at(k - 2).Curve);
    EXPECT_EQ(p.at(k - 2).Duration, o.outageSeconds);
    EXPECT_EQ(p.at(k - 1).Duration, 0);
    EXPECT_TRUE(p.at(k).Curve);
    EXPECT_DOUBLE_EQ(p.at(k).Pressure, 20);
    EXPECT_EQ(p.at(k - 4).Duration + p.at(k).Duration, 1200);
    EXPECT_NEAR(p.at(k - 4).Duration, 480 + 30, 40);
    EXPECT_TRUE(p.at(k + 1).IsProfilePoint);
    for (int i = k - 3; i <= k; ++i)
        EXPECT_FALSE(p.at(i).IsProfilePoint) << i;
    EXPECT_EQ(s.Kind, SegmentKind::Hold);
    EXPECT_TRUE(s.ManualMode);
    EXPECT_EQ(c.screen.captions[RunButton::AutoManual], "In Manual");
    EXPECT_FALSE(c.chamber.signals[control::Signal::DO_Electric]);

    // Records: everything from before, then the two power records; the outage as a sample.
    const auto after = ParseRunRecords(rig.site.read("PTGV.txt"));
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(codes(rig.site.read("Alarms.txt")), (std::vector<std::string>{"PWRFF", "PWRON"}));
    const auto samples = ParseRunRecords(rig.site.read("rundata.txt"));
    EXPECT_EQ(samples.back().time, "0");
    EXPECT_EQ(samples.back().text, std::to_string(o.outageSeconds));
    // The section now counts in the plan with the outage.
    const StoredRunInfo info = ReadRunInfo(c.ini);
    EXPECT_EQ(info.info.RunNo, 7);
    EXPECT_EQ(info.info.SegmentNo, k);
    EXPECT_EQ(*info.profileStamp, ProfileStamp(rig.site.read("runprofile.txt")));

    c.engine->ContinueRestoredRun();
    c.chamber.physics = false; // the operator holds the pressure by hand
    c.tick(10);
    c.chamber.physics = true;
    ASSERT_TRUE(c.engine->ToAutomatic());
    c.tick(3600);
    EXPECT_TRUE(c.engine->state().RunComplete);
    EXPECT_EQ(ReadRunInfo(c.ini).info.RunNo, 0);
}

// A stop that was going on comes back as a stop: its time so far at the value it held, the
// outage, and the stop counting again from the restore; the held profile value survives as
// written.
TEST(RunRestore, StoppedRunComesBackStopped) {
    RestoreRig rig;
    rig.runThenLosePower(300, [](Console& c) {
        c.tick(200);
        ASSERT_TRUE(c.engine->RequestStop());
    });
    rig.clock.advanceMs(60 * 1000);
    Console c(rig.site.path(), rig.clock);
    c.chamber.psi = 6.5;
    const StoredRunInfo stored = ReadRunInfo(c.ini);
    ASSERT_TRUE(stored.info.Hold);
    const RestoreOutcome o = c.restore();
    ASSERT_TRUE(o.restored()) << o.reason;
    const RunState& s = c.engine->state();
    EXPECT_EQ(s.Request, ControlRequest::Stopped);
    EXPECT_EQ(s.StopTimeMs, 0);
    EXPECT_DOUBLE_EQ(s.StopProfileValue, stored.info.ProfileHoldPressure);
    EXPECT_EQ(c.engine->led(RunLed::Hold), LedState::Blinking);
    const RunPointList& p = c.engine->points();
    const int k = s.CurrentPoint;
    // k-5: the segment so far, k-4: the stop at the value reached, then the outage as before.
    EXPECT_EQ(p.at(k - 4).Duration, stored.info.HoldTime);
    EXPECT_DOUBLE_EQ(p.at(k - 4).Pressure, p.at(k - 3).Pressure);
    EXPECT_DOUBLE_EQ(p.at(k).Pressure, p.at(k - 4).Pressure);
    EXPECT_EQ(p.at(k - 5).Duration + p.at(k).Duration, 600);
    EXPECT_EQ(s.Kind, SegmentKind::Compression);
}

TEST(RunRestore, HoldPressureKeepsItsDecimalsAndCommaReads) {
    test::TempDir d;
    IniFile ini(d.file("c.ini"));
    RunInfo r;
    r.RunNo = 3;
    r.Hold = true;
    r.ProfileHoldPressure = 2.05;
    WriteRunInfoSection(ini, r, "");
    EXPECT_EQ(ini.ReadString(kRunInfoSection, "ProfileHoldPressure", ""), "2.05");
    EXPECT_DOUBLE_EQ(ReadRunInfo(ini).info.ProfileHoldPressure, 2.05);
    ini.WriteString(kRunInfoSection, "ProfileHoldPressure", "2,05");
    EXPECT_DOUBLE_EQ(ReadRunInfo(ini).info.ProfileHoldPressure, 2.05);
    EXPECT_TRUE(ReadRunInfo(ini).info.Hold);
}

// Nothing named, a display-only chamber, a run without its record, damaged run files: never a
// guess. The failure dialogs come back until the operator answers YES, RunNo becomes 0, and every
// record already written stays as it was.
TEST(RunRestore, RefusesWhatItCannotTrust) {
    struct Case {
        const char* name;
        std::function<void(RestoreRig&)> damage;
        int systemType;
        RestoreOutcome::Status expected;
    };
    const std::vector<Case> cases = {
        {"no run named",
         [](RestoreRig& r) {
             IniFile(r.site.file("Configuration.ini")).WriteInteger(kRunInfoSection, "RunNo", 0);
         },
         0, RestoreOutcome::Status::NothingToRestore},
        {"display only", nullptr, 2, RestoreOutcome::Status::NothingToRestore},
        {"no Runs record",
         [](RestoreRig& r) {
             store::Database db;
             db.open(r.site.file("ostrel.mdb"), "k");
             db.exec("DELETE FROM Runs");
         },
         0, RestoreOutcome::Status::Failed},
        {"profile cut in a block",
         [](RestoreRig& r) {
             const std::string p = r.site.read("runprofile.txt");
             r.site.write("runprofile.txt", p.substr(0, p.size() - 9));
             r.site.write("runprofile.restore", p.substr(0, p.size() - 9));
         },
         0, RestoreOutcome::Status::Failed},
        {"profile not numbers",
         [](RestoreRig& r) {
             std::string p = r.site.read("runprofile.txt");
             p.replace(p.find("600"), 3, "6x0");
             r.site.write("runprofile.txt", p);
             r.site.write("runprofile.restore", p);
         },
         0, RestoreOutcome::Status::Failed},
        {"profile of another run",
         [](RestoreRig& r) {
             r.site.write("runprofile.txt", "0\r\n1\r\n1\r\n60\r\n3\r\n100\r\n0\r\n");
             r.site.write("runprofile.restore", "0\r\n1\r\n1\r\n60\r\n3\r\n100\r\n0\r\n");
         },
         0, RestoreOutcome::Status::Failed},
        {"samples not numbers",
         [](RestoreRig& r) {
             r.site.write("rundata.txt", r.site.read("rundata.txt") + "1\r\nfive\r\n3.0\r\n");
         },
         0, RestoreOutcome::Status::Failed},
        // A run number that names a run already saved: its records are in the database, or its
        // samples in the archive.
        {"run saved already (its events stored)",
         [](RestoreRig& r) {
             store::Database db;
             db.open(r.site.file("ostrel.mdb"), "k");
             db.exec("INSERT INTO PTGV (RunNumber, Time, Explanation, Depth) VALUES "
                     "(7, '00:00:00', 'COMP', '1.00')");
         },
         0, RestoreOutcome::Status::Failed},
        {"run saved already (its samples archived)",
         [](RestoreRig& r) { r.site.write("RunData/2024.3/rundata7.txt", "1\r\n5\r\n2.40\r\n"); },
         0, RestoreOutcome::Status::Failed},
        // Values no run of this console writes, each with a valid check value.
        {"pressure 1e300", [](RestoreRig& r) { editPlan(r, 0, 4, "1e300"); }, 0,
         RestoreOutcome::Status::Failed},
        {"pressure -50", [](RestoreRig& r) { editPlan(r, 0, 4, "-50"); }, 0,
         RestoreOutcome::Status::Failed},
        {"hexadecimal pressure", [](RestoreRig& r) { editPlan(r, 0, 4, "0x1.4p+4"); }, 0,
         RestoreOutcome::Status::Failed},
        {"pressure inf", [](RestoreRig& r) { editPlan(r, 0, 4, "inf"); }, 0,
         RestoreOutcome::Status::Failed},
        {"duration 2e9 s", [](RestoreRig& r) { editPlan(r, 1, 3, "2000000000"); }, 0,
         RestoreOutcome::Status::Failed},
        {"no duration at all",
         [](RestoreRig& r) {
             for (int block = 0; block < 3; ++block)
                 editPlan(r, block, 3, "0");
         },
         0, RestoreOutcome::Status::Failed},
        {"flow 5000 l/min", [](RestoreRig& r) { editPlan(r, 1, 5, "5000"); }, 0,
         RestoreOutcome::Status::Failed},
        {"no check value of the plan",
         [](RestoreRig& r) {
             IniFile(r.site.file("Configuration.ini")).DeleteKey(kRunInfoSection, "ProfileStamp");
         },
         0, RestoreOutcome::Status::Failed},
        {"hexadecimal held pressure",
         [](RestoreRig& r) {
             setInfo(r, "Hold", "1");
             setInfo(r, "ProfileHoldPressure", "0x1p4");
         },
         0, RestoreOutcome::Status::Failed},
        {"held pressure 1e300", [](RestoreRig& r) { setInfo(r, "ProfileHoldPressure", "1e300"); },
         0, RestoreOutcome::Status::Failed},
        {"negative stop time", [](RestoreRig& r) { setInfo(r, "HoldTime", "-5"); }, 0,
         RestoreOutcome::Status::Failed},
        // 2,200,000,000 seconds would wrap a 32-bit outage segment.
        {"outage of 2.2e9 s", [](RestoreRig& r) { r.clock.advanceMs(2200000000LL * 1000); }, 0,
         RestoreOutcome::Status::Failed},
    };
    for (const Case& tc : cases) {
        RestoreRig rig;
        rig.runThenLosePower(700);
        if (tc.damage)
            tc.damage(rig);
        const std::string events = rig.site.read("PTGV.txt");
        const std::string samples = rig.site.read("rundata.txt");
        Console c(rig.site.path(), rig.clock);
        c.dialogs.answers = {false, false}; // NO twice, then YES
        const RestoreOutcome o = c.restore(tc.systemType);
        EXPECT_EQ(o.status, tc.expected) << tc.name;
        EXPECT_EQ(c.dialogs.failures, tc.expected == RestoreOutcome::Status::Failed ? 3 : 0)
            << tc.name;
        EXPECT_EQ(ReadRunInfo(c.ini).info.RunNo, 0) << tc.name;
        EXPECT_EQ(rig.site.read("PTGV.txt"), events) << tc.name;
        EXPECT_EQ(rig.site.read("rundata.txt"), samples) << tc.name;
        EXPECT_FALSE(c.engine->isRunning()) << tc.name;
        // The records of a run that could not be taken up are kept aside: the next Open empties
        // the run files.
        const std::string aside = "RunData/Unrestored/7-20240309-" +
                                  TimeText(rig.clock.now().secondOfDay()).erase(5, 1).erase(2, 1);
        if (tc.expected == RestoreOutcome::Status::Failed &&
            tc.name != std::string("outage of 2.2e9 s")) {
            EXPECT_EQ(rig.site.read(aside + "/PTGV.txt"), events) << tc.name;
            EXPECT_EQ(rig.site.read(aside + "/rundata.txt"), samples) << tc.name;
        }
    }
}

// The power failed between the new profile and its restore information, and in the middle of
// a record: restore reads the plan the information counts in, and cuts the torn record off
// before anything is appended after it.
TEST(RunRestore, ProfileAheadOfItsInformationAndATornRecord) {
    RestoreRig rig;
    rig.runThenLosePower(700);
    const std::string plan = rig.site.read("runprofile.txt");
    // A plan with two more points than the information knows of.
    RunPointList l = rig.plan();
    ASSERT_TRUE(l.insertStop(1, 100, 30, 5, 5));
    rig.site.write("runprofile.txt", l.toRunProfileText());
    const std::string events = rig.site.read("PTGV.txt");
    rig.site.write("PTGV.txt", events + "00:11:40\r\nST");
    rig.clock.advanceMs(30 * 1000);

    Console c(rig.site.path(), rig.clock);
    c.chamber.psi = 20;
    const RestoreOutcome o = c.restore();
    ASSERT_TRUE(o.restored()) << o.reason;
    const RunPointList& p = c.engine->points();
    // The interrupted segment is the hold of the plan the information belonged to.
    const int k = c.engine->state().CurrentPoint;
    EXPECT_EQ(p.at(k - 4).Duration + p.at(k).Duration, 1200);
    EXPECT_EQ(rig.site.read("PTGV.txt"), events);
    (void)plan;
}

// The operator closes the air-break countdown 25 s before the oxygen hold ends: "ONAB" is written
// then and the plan keeps the break at its length. The power fails during that early part of the
// break, after the next sample and before it. The restored run goes on breathing air (the rest of
// the oxygen segment takes the recorded gas) and never writes a second "ONAB".
TEST(RunRestore, AnEarlyAirBreakIsNotStartedTwice) {
    for (int afterBreak : {12, 2}) {
        SCOPED_TRACE(afterBreak);
        RestoreRig rig;
        rig.monitored = true;
        RunPointList l;
        l.clear(0);
        l.appendSegment(600, pt(20));
        l.appendSegment(600, pt(20));
        l.appendSegment(300, pt(20, false));
        l.appendSegment(600, pt(20));
        l.appendSegment(600, pt(0));
        rig.planned = l;
        rig.runThenLosePower(0, [&](Console& c) {
            c.tick(1175);
            ASSERT_TRUE(c.notices.isVisible(Notice::AirBreakStartCountdown));
            c.closeNotice(Notice::AirBreakStartCountdown);
            c.tick(afterBreak);
        });
        auto onab = [&] {
            const auto all = codes(rig.site.read("PTGV.txt"));
            return std::count(all.begin(), all.end(), "ONAB");
        };
        ASSERT_EQ(onab(), 1);
        rig.clock.advanceMs(20 * 1000);

        Console c(rig.site.path(), rig.clock);
        c.attachMonitor();
        c.chamber.psi = 20;
        const RestoreOutcome o = c.restore();
        ASSERT_TRUE(o.restored()) << o.reason;
        const RunState& s = c.engine->state();
        EXPECT_FALSE(s.GasOxygen);
        EXPECT_FALSE(c.engine->points().at(s.CurrentPoint + 1).Oxygen);
        c.engine->ContinueRestoredRun();
        c.chamber.physics = false;
        c.tick(5);
        c.chamber.physics = true;
        ASSERT_TRUE(c.engine->ToAutomatic());
        // An attentive operator closes every countdown that comes up.
        int countdowns = 0;
        for (int i = 0; i < 2400 && !c.engine->state().RunComplete; ++i) {
            c.tick(1);
            for (Notice n : {Notice::AirBreakStartCountdown, Notice::AirBreakEndCountdown})
                if (c.notices.isVisible(n)) {
                    c.closeNotice(n);
                    ++countdowns;
                }
        }
        EXPECT_TRUE(c.engine->state().RunComplete);
        EXPECT_EQ(onab(), 1);
        const auto all = codes(rig.site.read("PTGV.txt"));
        EXPECT_EQ(std::count(all.begin(), all.end(), "OFFAB"), 1);
        EXPECT_EQ(countdowns, 1); // the end of the break only
    }
}

// The gas when the records stop: the last sample's colour, unless a gas change was written after
// it, in run time or (TimeScale 1) in time of day, also across midnight.
TEST(RunRestore, RecordedGasTakesTheNewerOfSampleAndEvent) {
    const std::string samples = "1\r\n5\r\n20\r\n1\r\n5\r\n20\r\n"; // oxygen, 10 s in
    const DateTime start{2024, 3, 9, 23, 59, 55, 0};
    struct Case {
        const char* name;
        std::string rundata, events;
        int timeScale;
        std::optional<bool> gas;
    };
    const std::vector<Case> cases = {
        {"nothing recorded", "", "", 0, std::nullopt},
        {"samples only", samples, "00:00:00\r\nCOMP\r\n0\r\n", 0, true},
        {"break after the sample", samples, "00:00:12\r\nONAB\r\n20\r\n", 0, false},
        {"break before the sample", samples + "2\r\n5\r\n20\r\n", "00:00:12\r\nONAB\r\n20\r\n", 0,
         false},
        {"old break, oxygen again", samples, "00:00:03\r\nONAB\r\n20\r\n", 0, true},
        {"time of day past midnight", samples, "00:00:07\r\nONAB\r\n20\r\n", 1, false},
        {"time of day before the sample", samples, "23:59:58\r\nONAB\r\n20\r\n", 1, true},
    };
    for (const Case& c : cases) {
        const auto s = RecordedSeconds(c.rundata);
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(RecordedGas(c.rundata, c.events, c.timeScale, start, *s), c.gas) << c.name;
    }
}

// A point a manual period put at a transducer reading just below the surface is one this console
// writes: the run is taken up.
TEST(RunRestore, APointJustBelowTheSurfaceIsRestored) {
    RestoreRig rig;
    rig.runThenLosePower(700);
    editPlan(rig, 2, 4, "-0.3");
    Console c(rig.site.path(), rig.clock);
    c.chamber.psi = 20;
    const RestoreOutcome o = c.restore();
    EXPECT_TRUE(o.restored()) << o.reason;
    EXPECT_EQ(c.dialogs.failures, 0);
}
