// A run with stops, a manual period and notes loses power after every k-th file operation (what
// was not synced is gone; optionally a torn half of the last write stays); the console starts
// again, restores the run and completes it. Every record made durable before the loss is there
// exactly once and in order, a torn line is never read as a record, and the run completes.
#include "control/RunEngine.h"
#include "control/RunImport.h"
#include "control/RunInfoFile.h"
#include "control/RunRestore.h"
#include "control/RunText.h"
#include "store/Schema.h"
#include "support/CrashFileSystem.h"
#include "support/FakeRunPorts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

using namespace quorvel;
using namespace quorvel::control;

namespace {

const std::string kSite = "/site";
const std::string kConfig = "/site/Configuration.ini";

struct NoDialogs final : RestoreDialogs {
    int failures = 0;
    void RestoreRunFailed(const std::string&, const std::string&, const std::string&) override {
        ++failures;
    }
    bool ConfirmDepressurised(const std::string&) override { return true; }
    void PowerReturn(bool, const std::string&, const std::string&, const std::string&) override {}
};

RunPoint pt(double psi, bool oxygen) {
    RunPoint p;
    p.Pressure = psi;
    p.FlowRate = 100;
    p.Oxygen = oxygen;
    p.IsProfilePoint = true;
    p.PrintInterval = 30;
    return p;
}

// One start of the console on `fs`; the engine is dropped without clean-up when the power fails.
struct Console {
    ManualClock& clock;
    test::FakeChamber chamber;
    NullRunScreen screen;
    test::RecordingTickets tickets;
    test::RecordingNotices notices;
    struct Quiet final : MessageDialog {
        void ShowError(const std::string&, const std::string&) override {}
        void ShowInfo(const std::string&, const std::string&) override {}
    } messages;
    IniRunInfoWriter writer;
    RunEngine engine;

    Console(FileSystem& fs, ManualClock& c, double psi)
        : clock(c), writer(kConfig, fs, kSite, messages),
          engine({clock, chamber, screen, messages, notices, tickets, fs, kSite}, settings()) {
        chamber.physics = true;
        chamber.psi = psi;
        engine.setRunInfoWriter(&writer);
        engine.setAmbientReferencePsi(0.5);
    }
    static EngineSettings settings() {
        EngineSettings s;
        s.CompI = s.VentI = 0.02;
        s.DeviationEmergencyLimit = 1.5;
        return s;
    }
    void tick() {
        clock.advanceMs(1000);
        chamber.step(1);
        engine.RunTick();
    }
    std::int64_t now() const { return engine.state().ElapsedMs / 1000; }
};

// The operator's script in run seconds.
void act(Console& c, std::int64_t t) {
    RunEngine& e = c.engine;
    switch (t) {
    case 20:
        e.RequestStop();
        break;
    case 45:
        e.RequestResume();
        break;
    case 70:
        e.AddNote(e.NoteTimeText(), "mask checked");
        break;
    case 140:
        e.ToManual();
        c.chamber.physics = false; // the operator holds the pressure by hand
        break;
    case 165:
        c.chamber.physics = true;
        e.ToAutomatic();
        break;
    case 175:
        e.AddNote(e.NoteTimeText(), "patient comfortable");
        break;
    default:
        break;
    }
}

// Runs the treatment from its start; the power may fail at any file operation.
void runFromStart(Console& c, std::int64_t& lastActed) {
    RunPointList l;
    l.clear(0);
    l.appendSegment(60, pt(10, false));
    l.appendSegment(120, pt(10, true));
    l.appendSegment(60, pt(0, false));
    c.engine.LoadPoints(l, "Short");
    c.engine.OpenRunFiles(false);
    RunStart start;
    start.head.runNumber = 7;
    c.engine.Start(start);
    for (int i = 0; i < 1000 && !c.engine.state().RunComplete; ++i) {
        c.tick();
        for (; lastActed < c.now(); ++lastActed)
            act(c, lastActed + 1);
    }
}

const std::set<std::string> kCodes = {"COMP", "DSCND", "DECMP", "HOLD", "STOP",  "RSUME", "AT",
                                      "MANU", "AUTO",  "EOC",   "POK",  "PWRFF", "PWRON", "ENDRx"};

// Every record of a file read back is one the run could have written.
void expectWellFormed(const std::string& name, const std::string& text, long k, bool restored) {
    const std::regex time("\\d\\d:\\d\\d:\\d\\d");
    const std::regex number("-?\\d+(\\.\\d+)? *");
    // A restored run's files are whole records; a run that was not taken up may end in a torn
    // one, which the next Open empties and no reader takes for a record.
    if (restored) {
        ASSERT_EQ(WholeRecordsLength(text), text.size()) << name << " k=" << k;
    }
    for (const auto& r : ParseRunRecords(text.substr(0, WholeRecordsLength(text)))) {
        if (name == "rundata.txt") {
            EXPECT_TRUE(r.time == "0" || r.time == "1" || r.time == "2") << name << " k=" << k;
            EXPECT_TRUE(std::regex_match(r.text, number)) << name << " k=" << k;
            EXPECT_TRUE(std::regex_match(r.value, number)) << name << " k=" << k;
            continue;
        }
        EXPECT_TRUE(std::regex_match(r.time, time)) << name << " k=" << k << " " << r.time;
        if (name == "Notes.txt")
            EXPECT_TRUE(r.text == "mask checked" || r.text == "patient comfortable")
                << "k=" << k << " " << r.text;
        else
            EXPECT_TRUE(kCodes.count(r.text)) << name << " k=" << k << " " << r.text;
        EXPECT_TRUE(std::regex_match(r.value, number)) << name << " k=" << k << " " << r.value;
    }
}

} // namespace

TEST(RestoreAfterPowerLoss, EveryFileOperationOfARun) {
    test::TempDir dbDir;
    store::Database db;
    db.open(dbDir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
    store::CreateSchema(db);
    db.exec("INSERT INTO Runs (RunNumber, ExecutionTime, CreatorID, Profile_Name) VALUES "
            "(7, '2024-03-09 10:00:00', -1, 'Short')");
    const std::map<std::string, std::string> site = {{kConfig, "[Configuration]\r\n"}};

    // The whole run once, to know how many file operations it makes.
    long total = 0;
    {
        test::CrashFileSystem fs;
        fs.reset(site);
        ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
        Console c(fs, clock, 0);
        std::int64_t acted = 0;
        runFromStart(c, acted);
        ASSERT_TRUE(c.engine.state().RunComplete)
            << c.engine.state().CurrentPoint << " " << static_cast<int>(c.engine.state().Request)
            << " " << c.engine.state().ManualMode << " " << c.chamber.psi << " "
            << c.engine.state().ElapsedMs;
        total = fs.operations();
    }
    ASSERT_GT(total, 100);

    int tried = 0, restored = 0, survived = 0;
    for (long k = 1; k <= total; ++k) {
        for (bool torn : {false, true}) {
            ++tried;
            test::CrashFileSystem fs;
            fs.reset(site);
            fs.crashAfter(k);
            ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
            double psi = 0;
            std::int64_t acted = 0;
            {
                Console c(fs, clock, 0);
                try {
                    runFromStart(c, acted);
                } catch (const test::PowerLoss&) {
                }
                psi = c.chamber.psi;
            }
            const auto durable = fs.survivors(false);
            fs.reset(fs.survivors(torn));
            clock.advanceMs(45 * 1000); // the console is dark for 45 seconds

            Console c(fs, clock, psi); // the chamber held its pressure
            NoDialogs dialogs;
            IniFile ini(kConfig, fs);
            RestoreContext ctx{
                ini,      db,        fs,       kSite,   clock,     ChamberModel::Standard,
                c.engine, c.chamber, c.screen, dialogs, c.messages};
            const RestoreOutcome o = RestoreRun(ctx);
            EXPECT_EQ(dialogs.failures, 0) << "k=" << k << " " << o.reason;
            bool completed = false;
            if (o.restored()) {
                ++restored;
                c.engine.ContinueRestoredRun();
                c.chamber.physics = false;
                for (int i = 0; i < 5; ++i)
                    c.tick();
                c.chamber.physics = true;
                if (!c.engine.ToAutomatic()) {
                    // "Power Return": the operator first brings the chamber into the range of
                    // the segment by hand.
                    const RunState& s = c.engine.state();
                    c.chamber.psi = c.engine.points().endPressure(s.CurrentPoint);
                    EXPECT_TRUE(c.engine.ToAutomatic()) << "k=" << k;
                }
                if (c.engine.state().Request == ControlRequest::Stopped)
                    c.engine.RequestResume();
                for (int i = 0; i < 5000 && !c.engine.state().RunComplete; ++i)
                    c.tick();
                completed = c.engine.state().RunComplete;
                EXPECT_TRUE(completed)
                    << "k=" << k << " torn=" << torn << " point " << c.engine.state().CurrentPoint
                    << "/" << c.engine.points().PointCount() << " request "
                    << static_cast<int>(c.engine.state().Request) << " manual "
                    << c.engine.state().ManualMode << " psi " << c.chamber.psi << " endrx "
                    << c.engine.state().EndRxActive << " finished "
                    << c.engine.state().ProfileFinished << "\n"
                    << c.engine.points().toRunProfileText();
            } else {
                // Nothing to take up: the loss came before Run wrote its information (the
                // chamber not yet under control: nothing but the start event), or after the end
                // of the profile.
                const auto events = ParseRunRecords(
                    durable.count(kSite + "/PTGV.txt") ? durable.at(kSite + "/PTGV.txt") : "");
                const bool started = events.size() > 1;
                const bool ended = std::any_of(events.begin(), events.end(),
                                               [](const RunRecord& r) { return r.text == "EOC"; });
                EXPECT_TRUE(!started || ended) << "k=" << k << " torn=" << torn;
                completed = true;
            }
            // Every record durable before the loss is still there, once and in order, and
            // whatever follows is whole records only.
            bool ok = completed;
            for (const char* name : {"PTGV.txt", "Alarms.txt", "Notes.txt", "rundata.txt"}) {
                const std::string path = kSite + "/" + name;
                const std::string before = durable.count(path) ? durable.at(path) : "";
                const std::string after = fs.readAll(path).value_or("");
                EXPECT_EQ(after.compare(0, before.size(), before), 0) << name << " k=" << k;
                ok = ok && after.compare(0, before.size(), before) == 0;
                expectWellFormed(name, after, k, o.restored());
            }
            if (o.restored()) {
                const auto alarms = ParseRunRecords(fs.readAll(kSite + "/Alarms.txt").value());
                const auto pwroff =
                    std::count_if(alarms.begin(), alarms.end(),
                                  [](const RunRecord& r) { return r.text == "PWRFF"; });
                EXPECT_EQ(pwroff, 1) << "k=" << k;
            }
            survived += ok ? 1 : 0;
        }
    }
    std::cout << "power losses tried: " << tried << ", run restored: " << restored
              << ", survived whole: " << survived << "\n";
    RecordProperty("crash_points_tried", tried);
    RecordProperty("crash_points_survived", survived);
    EXPECT_EQ(survived, tried);
    EXPECT_GT(restored, tried / 2);
}
