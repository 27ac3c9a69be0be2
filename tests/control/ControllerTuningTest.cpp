/*
 * Tests ControllerTuning, which drives a TuningPlant through pressurizing, a compression test and
 * a vent test. It proposes PID gains from the measured ultimate gain and period of each valve, and
 * it writes them to PID_Configuration only when confirm is called. Chamber simulates the plant.
 * Rig owns a chamber, the tuning, and a new database holding the old gains, and it steps the
 * chamber and then the tuning one second at a time while a measuring phase lasts. Each fault must
 * abort with its own text, leave outputs idle and keep the old gains. Confirmed gains must leave
 * audit rows, or be refused when the trail cannot be written.
 */
#include "control/ControllerTuning.h"
#include "store/AuditTrail.h"
#include "store/Schema.h"
#include "store/SqlDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quorvel;
using namespace quorvel::control;

namespace {

// A chamber of the right kind for the test: gas in with the compression opening, out with the
// vent opening and the pressure, valves that follow their command with a one-second lag, and a
// transducer with a little noise. Each tick of the procedure is one second of it.
struct Chamber final : TuningPlant {
    // p is the pressure in psi, and comp and vent are the actual valve openings, which trail
    // compCmd and ventCmd.
    double p = 0.05, comp = 0, vent = 0, compCmd = 0, ventCmd = 0;
    double inPerPercent = 0.005;
    bool door = false, board = true, frozen = false, idle = false;
    std::string alarmText;
    unsigned noise = 1;
    std::function<void(Chamber&)> disturb;

    void prepareOutputs() override { idle = false; }
    // Idle means compression shut and vent at 50. Tests read the idle flag to check that every
    // ending leaves the outputs idle.
    void idleOutputs() override {
        idle = true;
        compCmd = 0;
        ventCmd = 50;
    }
    bool doorOpen() override { return door; }
    bool boardOk() override { return board; }
    std::string alarm() override { return alarmText; }
    double pressurePsi() override {
        // A fixed-seed linear congruential step, so every run sees the same noise. (noise >> 16) %
        // 100 gives 0 to 99, and shifting and scaling turns that into -0.02 to about +0.02 psi.
        noise = noise * 1103515245u + 12345u;
        return p + (static_cast<int>((noise >> 16) % 100) - 50) / 50.0 * 0.02;
    }
    double rangeMinPsi() override { return 0; }
    double rangeMaxPsi() override { return 50; }
    void setCompValve(double v) override { compCmd = v; }
    void setVentValve(double v) override { ventCmd = v; }

    void second() {
        // The disturbance runs before the physics, so a fault takes effect in the same second. A
        // frozen chamber skips the physics and keeps its pressure.
        if (disturb)
            disturb(*this);
        if (frozen)
            return;
        // Ten 0.1-second substeps: each valve closes 10% of the gap to its command per substep.
        // Pressure rises with the compression opening, falls with the vent opening times sqrt(p +
        // 1), and never goes below 0.
        for (int i = 0; i < 10; ++i) {
            comp += (compCmd - comp) * 0.1;
            vent += (ventCmd - vent) * 0.1;
            p += (inPerPercent * comp - 0.0007 * vent * std::sqrt(std::max(p, 0.0) + 1)) * 0.1;
            p = std::max(p, 0.0);
        }
    }
};

struct Rig {
    Chamber chamber;
    ControllerTuning tuning{chamber};
    test::TempDir dir;
    store::Database db;
    // Matches the row the constructor inserts, so expectGains(stored(), old) shows the table was
    // left alone.
    PidGains old{400, 0.1, 0.5, 500, 0.2, 0};
    double maxPsi = 0;

    Rig() {
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        db.exec("INSERT INTO PID_Configuration (Comp_P, Comp_I, Comp_D, Vent_P, Vent_I, Vent_D) "
                "VALUES (400, 0.1, 0.5, 500, 0.2, 0)");
    }
    void run(int seconds, const ControllerTuning::Settings& s = {}) {
        // Start must succeed. The loop stops after the given seconds or as soon as the phase
        // leaves the three measuring phases, and it records the peak pressure.
        ASSERT_TRUE(tuning.start(s, old)) << tuning.error();
        for (int i = 0;
             i < seconds && (tuning.phase() == ControllerTuning::Phase::Pressurizing ||
                             tuning.phase() == ControllerTuning::Phase::CompressionTest ||
                             tuning.phase() == ControllerTuning::Phase::VentTest);
             ++i) {
            chamber.second();
            maxPsi = std::max(maxPsi, chamber.p);
            tuning.tick();
        }
    }
    PidGains stored() {
        PidGains g;
        EXPECT_TRUE(ReadPidGains(db, g));
        return g;
    }
};

void expectGains(const PidGains& a, const PidGains& b) {
    EXPECT_DOUBLE_EQ(a.compP, b.compP);
    EXPECT_DOUBLE_EQ(a.compI, b.compI);
    EXPECT_DOUBLE_EQ(a.compD, b.compD);
    EXPECT_DOUBLE_EQ(a.ventP, b.ventP);
    EXPECT_DOUBLE_EQ(a.ventI, b.ventI);
    EXPECT_DOUBLE_EQ(a.ventD, b.ventD);
}

} // namespace

TEST(ControllerTuning, MeasuresBothValvesAndWritesOnlyOnConfirmation) {
    Rig r;
    r.run(3600);
    ASSERT_EQ(r.tuning.phase(), ControllerTuning::Phase::Done) << r.tuning.error();
    EXPECT_TRUE(r.chamber.idle);
    // The peak stays within 1.5 psi above 14.7 throughout the run.
    EXPECT_LE(r.maxPsi, 14.7 + 1.5);
    for (const auto* f : {&r.tuning.compression(), &r.tuning.vent()}) {
        EXPECT_GT(f->ultimateGain, 0);
        EXPECT_GT(f->periodSeconds, 2);
    }
    const PidGains g = r.tuning.proposed();
    // Both valves must have produced a positive proposal.
    EXPECT_GT(g.compP, 0);
    EXPECT_GT(g.compI, 0);
    EXPECT_GT(g.ventP, 0);
    // The rule: pValue 33333 / (3.15 Ku), no derivative, iValue 1 / (0.31 Pu) for the vent.
    EXPECT_NEAR(g.compP, 100000.0 / 3 / (3.15 * r.tuning.compression().ultimateGain), 1e-6);
    EXPECT_EQ(g.compD, 0);
    EXPECT_NEAR(g.ventI, 1 / (0.31 * r.tuning.vent().periodSeconds), 1e-9);
    // Refused: the technician closes the table; the row keeps the old gains.
    expectGains(r.stored(), r.old);
    ASSERT_TRUE(r.tuning.confirm(r.db));
    expectGains(r.stored(), g);
}

TEST(ControllerTuning, EveryFaultEndsWithIdleOutputsAndTheOldGains) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> arrange;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"door opens",
         [](Rig& r) {
             // The counter lives in the mutable lambda, so the door opens in the 120th simulated
             // second.
             r.chamber.disturb = [n = 0](Chamber& c) mutable {
                 if (++n == 120)
                     c.door = true;
             };
         },
         ControllerTuning::kDoorText},
        {"board fails",
         [](Rig& r) {
             r.chamber.disturb = [n = 0](Chamber& c) mutable {
                 if (++n == 150)
                     c.board = false;
             };
         },
         ControllerTuning::kBoardText},
        {"alarm input",
         [](Rig& r) {
             r.chamber.disturb = [n = 0](Chamber& c) mutable {
                 if (++n == 100)
                     c.alarmText = "END Rx";
             };
         },
         "END Rx"},
        {"band exceeded",
         [](Rig& r) {
             r.chamber.disturb = [n = 0](Chamber& c) mutable {
                 if (++n == 100)
                     c.p += 3; // a manual valve opened
             };
         },
         ControllerTuning::kBandText},
        {"cannot reach", [](Rig& r) { r.chamber.inPerPercent = 0.0002; },
         ControllerTuning::kReachText},
        {"no oscillation",
         [](Rig& r) {
             r.chamber.disturb = [](Chamber& c) {
                 // Once at the hold the pressure answers no valve (a blocked line).
                 c.frozen = c.frozen || c.p > 14.6;
             };
         },
         ControllerTuning::kNoOscillationText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.arrange(r);
        r.run(3600);
        EXPECT_EQ(r.tuning.phase(), ControllerTuning::Phase::Aborted);
        EXPECT_EQ(r.tuning.error(), c.error);
        EXPECT_TRUE(r.chamber.idle);
        // An aborted tuning has nothing to confirm, so confirm returns false.
        EXPECT_FALSE(r.tuning.confirm(r.db));
        expectGains(r.stored(), r.old);
    }
    // The time limit, and the technician's Abort.
    Rig limited;
    ControllerTuning::Settings s;
    // A 120-second limit ends the run with kTimeText before the measurements finish.
    s.timeLimitSeconds = 120;
    limited.run(3600, s);
    EXPECT_EQ(limited.tuning.error(), ControllerTuning::kTimeText);
    EXPECT_TRUE(limited.chamber.idle);
    Rig aborted;
    aborted.run(50);
    // Aborting after 50 seconds, mid-run, still idles the outputs and keeps the old gains.
    aborted.tuning.abort();
    EXPECT_EQ(aborted.tuning.phase(), ControllerTuning::Phase::Aborted);
    EXPECT_TRUE(aborted.chamber.idle);
    expectGains(aborted.stored(), aborted.old);
}

TEST(ControllerTuning, DoesNotStartWithTheDoorOpenOrTheBoardFailing) {
    for (int which = 0; which < 2; ++which) {
        Chamber c;
        (which == 0 ? c.door : c.board) = which == 0;
        ControllerTuning t(c);
        EXPECT_FALSE(t.start({}, {}));
        EXPECT_EQ(t.error(),
                  which == 0 ? ControllerTuning::kDoorText : ControllerTuning::kBoardText);
        EXPECT_EQ(c.compCmd, 0);
    }
}

// The confirmed gains leave one row each in the trail; a trail that cannot be written refuses
// them and the table keeps the old ones.
TEST(ControllerTuning, ConfirmedGainsLeaveTheirRowsOrAreRefused) {
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "trail writable" : "trail refuses");
        Rig r;
        // The trail gets a key of kAuditKeyBytes bytes, its marker file in the test folder, and a
        // clock that returns a fixed stamp, so rows are predictable.
        auto trail = std::make_shared<store::AuditTrail>(
            r.db, std::string(store::kAuditKeyBytes, 'k'), r.dir.file(store::kAuditMarkerFileName),
            "SN-1", [] {
                return store::AuditStamp{"2026-12-13 10:00:00", "2026-12-13T09:00:00Z"};
            });
        ASSERT_EQ(trail->open(), "");
        trail->setActor({"TECH", 7});
        store::AttachAuditTrail(r.db, trail);
        r.run(3600);
        ASSERT_EQ(r.tuning.phase(), ControllerTuning::Phase::Done) << r.tuning.error();
        if (!writable) {
            // The trigger aborts every insert into AuditTrail. confirm must throw AuditWriteError,
            // and the gains row must still hold the old values afterwards.
            r.db.exec("CREATE TRIGGER refuse BEFORE INSERT ON AuditTrail BEGIN "
                      "SELECT RAISE(ABORT, 'the disk is full'); END");
            EXPECT_THROW(r.tuning.confirm(r.db), store::AuditWriteError);
            expectGains(r.stored(), r.old);
        } else {
            ASSERT_TRUE(r.tuning.confirm(r.db));
            const auto rows = store::ReadAuditRows(r.db, {});
            // One row for each gain that changed: the vent's derivative stays 0 and has none.
            ASSERT_EQ(rows.size(), 5u);
            for (const auto& row : rows) {
                EXPECT_EQ(row.kind, "Controller gains");
                EXPECT_NE(row.what.find(" (tuning)"), std::string::npos) << row.what;
                EXPECT_EQ(row.userName, "TECH");
            }
            // Rows follow the gain order: the three compression gains, then Vent_P at index 3 and
            // Vent_I. Comp_D counts as changed because it goes from 0.5 to 0.
            EXPECT_EQ(rows[0].what, "Comp_P (tuning)");
            EXPECT_EQ(rows[0].from, "400");
            EXPECT_EQ(rows[3].what, "Vent_P (tuning)");
        }
        // The trail is detached inside each pass, before the Rig and its database are destroyed.
        store::DetachAuditTrail(r.db);
    }
}
