/*
 * Drives the safety monitor and run engine through every alarm the recorder logs, looking after
 * each step as the station does, and reads the journal back through a database as history rows.
 * Rig owns the fakes, engine, monitor, journal and recorder; second() moves the manual clock one
 * second, ticks a running engine and looks, while answer() moves 200 ms, runs an operator command
 * and looks with ANNA as the one who answered. The tests check one entry per alarm with its times
 * and values, a re-alarm as a new entry, and that acknowledgements survive a power cut on a slow
 * disk.
 */
#include "app/AlarmRecorder.h"
#include "control/RunEngine.h"
#include "control/RunEngineTestAccess.h"
#include "control/SafetyMonitor.h"
#include "support/CrashFileSystem.h"
#include "support/FakeRunPorts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

using namespace quorvel;
using namespace quorvel::control;
using app::AlarmActor;
using store::AlarmKind;

namespace {

// A profile point at `pressure` psi with a fixed flow of 100; all three segments of startRun use
// it.
RunPoint pt(double pressure, bool oxygen = true) {
    RunPoint p;
    p.Pressure = pressure;
    p.FlowRate = 100;
    p.Oxygen = oxygen;
    p.IsProfilePoint = true;
    return p;
}

// The monitor and run of the monitor's own tests, with the recorder looking after each step as
// the station does.
struct Rig {
    test::TempDir dir;
    // Every expected time in these tests counts from 10:00:00: each second() adds 1000 ms and each
    // answer() 200 ms, and rows keep whole seconds.
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    test::FakeChamber chamber;
    test::RecordingScreen screen;
    test::StrictMessages messages;
    test::RecordingNotices notices;
    test::RecordingTickets tickets;
    SafetyScreen safetyScreen;
    EngineSettings settings;
    SafetySettings safety;
    std::unique_ptr<RunEngine> engine;
    std::unique_ptr<SafetyMonitor> monitor;
    std::unique_ptr<store::AlarmJournal> journal;
    std::unique_ptr<app::AlarmRecorder> recorder;
    bool restoredRunPending = false;
    bool answering = false;
    // Passed with every answer; an acknowledged row must show this id and name.
    const AlarmActor anna{3, "ANNA"};

    Rig() {
        safety.UseDCOKInput = true;
        safety.UseOxygenAI = true;
        safety.UseTemperatureAI = true;
        // The cases' values sit against these limits: 8.8 and 11.2 psi are 1.2 from the 10 psi
        // hold, between 1.0 and 1.5, while 8.2 is 1.8 off, past both; 95 lies between 90 and 100
        // and 105 above; oxygen 17 is under 19.
        safety.limits[static_cast<int>(SafetyAlarm::PressureDeviation)] = {1.0, 1.5};
        safety.limits[static_cast<int>(SafetyAlarm::ChamberTemperature)] = {90, 100};
        safety.limits[static_cast<int>(SafetyAlarm::SafeOxygenLowLevel)] = {kUnsetAlarmLimit, 19};
        settings.DeviationEmergencyLimit = 1.5;
        engine =
            std::make_unique<RunEngine>(RunEngine::Ports{clock, chamber, screen, messages, notices,
                                                         tickets, realFileSystem(), dir.path()},
                                        settings);
        monitor = std::make_unique<SafetyMonitor>(
            SafetyMonitor::Ports{clock, *engine, chamber, screen, notices, safetyScreen, {}},
            safety);
        // The engine calls into the monitor; the destructor clears this pointer first, because the
        // monitor, declared after the engine, is destroyed before it.
        engine->setMonitor(monitor.get());
        journal = std::make_unique<store::AlarmJournal>(
            realFileSystem(), dir.file(store::kAlarmJournalFileName), false);
        recorder = std::make_unique<app::AlarmRecorder>(*journal, clock);
    }
    ~Rig() { engine->setMonitor(nullptr); }

    // A hold at 10 psi, the chamber on its setpoint.
    void startRun() {
        RunPointList l;
        l.clear(0);
        l.appendSegment(300, pt(10));
        l.appendSegment(3600, pt(10));
        l.appendSegment(300, pt(0));
        engine->LoadPoints(l, "Test");
        engine->setAmbientReferencePsi(0.5);
        // Run files must be open before Start. Pressure on the setpoint and the door signal in its
        // clear state mean no alarm is up when the run begins.
        ASSERT_TRUE(engine->OpenRunFiles(false));
        chamber.psi = 10;
        chamber.signals[Signal::DI_DoorLocked] = false;
        RunStart s;
        s.head.runNumber = 7;
        engine->Start(s);
        // Forcing the state into the hold at 10 psi gives the pressure cases a fixed setpoint from
        // the first tick, with no 300 s ramp to wait through.
        auto& st = testState(*engine);
        st.CurrentPoint = 2;
        st.Kind = SegmentKind::Hold;
        st.Setpoint = 10;
    }
    void look(bool answer = false) {
        // The snapshot carries which inputs are in use, which notices show, whether a restored run
        // waits, and run number 7 only while the engine runs, so idle alarms record run 0.
        app::AlarmSources src{*monitor, *engine, chamber};
        src.useDcInput = safety.UseDCOKInput;
        src.useOxygen = safety.UseOxygenAI;
        src.useTemperature = safety.UseTemperatureAI;
        src.restoredRunPending = restoredRunPending;
        src.oxygenNoticeUp = notices.isVisible(Notice::OxygenLevel);
        src.patientRequestNoticeUp = notices.isVisible(Notice::PatientRequest);
        src.runNumber = engine->isRunning() ? 7 : 0;
        // Only answer() passes an actor; a plain look carries none.
        recorder->observe(app::TakeAlarmSnapshot(src),
                          answer ? std::optional<AlarmActor>(anna) : std::nullopt);
    }
    // One second: the run tick (or, at idle, the display tick's look) and the station's look.
    void second(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock.advanceMs(1000);
            // At idle nothing ticks the monitor: the station's display tick only looks.
            if (engine->isRunning())
                engine->RunTick();
            look();
        }
    }
    // An operator's answer, as the station carries out the command and then looks.
    void answer(const std::function<void()>& what) {
        // With a raise seen at 10:00:03 and one more second(), the answer lands at 10:00:04.200
        // and is stored as 10:00:04.
        clock.advanceMs(200);
        what();
        look(true);
    }
    std::vector<store::AlarmHistoryRow> history() {
        // Opens h.mdb in the temp folder, imports what the journal holds now and reads every row,
        // so each call shows the journal at that moment.
        store::Database db;
        db.open(dir.file("h.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::ImportAlarmJournal(db, journal->read());
        return store::ReadAlarmHistory(db, {});
    }
};

// One alarm's script; `acknowledge` and `clear` are called only when set, and a case with
// answerClears needs no clear step.
struct Case {
    const char* name;
    AlarmKind kind;
    bool inRun;
    std::function<void(Rig&)> raise;
    std::function<void(Rig&)> acknowledge; // null: the alarm has nothing to answer
    std::function<void(Rig&)> clear;
    // The answer ends the condition too (a request answered, a power return acknowledged).
    bool answerClears = false;
};

std::vector<Case> cases() {
    const auto deviationApart = [](Rig& r) { r.chamber.psi = 8.2; };
    return {
        {"deviation emergency", AlarmKind::DeviationEmergency, true, deviationApart,
         [](Rig& r) { r.answer([&] { r.monitor->Answer(Notice::Deviation); }); },
         [](Rig& r) {
             // The operator brings the chamber back by hand.
             r.chamber.psi = 10;
             // Clearing this case takes both the pressure back on 10 psi and the monitor told that
             // the treatment was ended by hand.
             r.monitor->manualEndedTreatment();
         }},
        {"low pressure", AlarmKind::LowPressure, true, [](Rig& r) { r.chamber.psi = 8.8; },
         [](Rig& r) { r.answer([&] { r.monitor->ValueBoxClick(ValueBox::Pressure); }); },
         [](Rig& r) { r.chamber.psi = 10; }},
        {"high pressure", AlarmKind::HighPressure, true, [](Rig& r) { r.chamber.psi = 11.2; },
         [](Rig& r) { r.answer([&] { r.monitor->ValueBoxClick(ValueBox::Pressure); }); },
         [](Rig& r) { r.chamber.psi = 10; }},
        {"temperature emergency", AlarmKind::TemperatureEmergency, true,
         [](Rig& r) { r.chamber.temperature = 105; },
         [](Rig& r) { r.answer([&] { r.monitor->ValueBoxClick(ValueBox::Temperature); }); },
         [](Rig& r) { r.chamber.temperature = 70; }},
        {"temperature warning", AlarmKind::TemperatureWarning, true,
         [](Rig& r) { r.chamber.temperature = 95; },
         [](Rig& r) { r.answer([&] { r.monitor->ValueBoxClick(ValueBox::Temperature); }); },
         [](Rig& r) { r.chamber.temperature = 70; }},
        {"low safe oxygen", AlarmKind::SafeOxygenLow, true, [](Rig& r) { r.chamber.oxygen = 17; },
         [](Rig& r) { r.answer([&] { r.monitor->Answer(Notice::OxygenLevel); }); },
         [](Rig& r) { r.chamber.oxygen = 21; }},
        {"door", AlarmKind::Door, true,
         [](Rig& r) { r.chamber.signals[Signal::DI_DoorLocked] = true; },
         [](Rig& r) { r.answer([&] { r.monitor->Answer(Notice::DoorOpenPressurized); }); },
         [](Rig& r) { r.chamber.signals[Signal::DI_DoorLocked] = false; }},
        {"DC supply in a run", AlarmKind::DcSupply, true,
         [](Rig& r) { r.chamber.signals[Signal::DI_DCOK] = false; },
         [](Rig& r) { r.answer([&] { r.monitor->Answer(Notice::DCWarning); }); },
         [](Rig& r) { r.chamber.signals[Signal::DI_DCOK] = true; }},
        {"DC supply at idle", AlarmKind::DcSupply, false,
         [](Rig& r) { r.chamber.signals[Signal::DI_DCOK] = false; }, nullptr,
         [](Rig& r) { r.chamber.signals[Signal::DI_DCOK] = true; }},
        {"board failure in a run", AlarmKind::BoardFailure, true,
         [](Rig& r) { r.chamber.ok = false; }, nullptr, [](Rig& r) { r.chamber.ok = true; }},
        {"board failure at idle", AlarmKind::BoardFailure, false,
         [](Rig& r) { r.chamber.ok = false; }, nullptr, [](Rig& r) { r.chamber.ok = true; }},
        {"patient request", AlarmKind::PatientRequest, true,
         [](Rig& r) { r.chamber.signals[Signal::DI_PatReq] = false; },
         [](Rig& r) {
             // The input returns before the answer, so the one answer acknowledges and ends the
             // request.
             r.chamber.signals[Signal::DI_PatReq] = true;
             r.answer([&] { r.monitor->Answer(Notice::PatientRequest); });
         },
         nullptr, true},
        {"power loss", AlarmKind::PowerLoss, true, [](Rig& r) { r.restoredRunPending = true; },
         [](Rig& r) {
             r.answer([&] {
                 // The flag goes down in the rig, which feeds the snapshot, and in the monitor,
                 // before the look that records the answer.
                 r.restoredRunPending = false;
                 r.monitor->setRestoredRunPending(false);
             });
         },
         nullptr, true},
        {"console lost in a run", AlarmKind::ConsoleLost, true,
         [](Rig& r) { r.monitor->setConsoleLost(true); }, nullptr,
         [](Rig& r) { r.monitor->setConsoleLost(false); }},
        {"console lost at idle", AlarmKind::ConsoleLost, false,
         [](Rig& r) { r.monitor->setConsoleLost(true); }, nullptr,
         [](Rig& r) { r.monitor->setConsoleLost(false); }},
    };
}

} // namespace

// Every alarm raised, acknowledged and cleared, in a run and out of one: one entry each, with
// its onset values, the one who answered and when it cleared.
TEST(AlarmRecorder, EveryAlarmRaisedAcknowledgedAndCleared) {
    // Each case gets a fresh rig. Two quiet seconds reach 10:00:02, the raise is seen on the next
    // second at 10:00:03, and the answer comes at 10:00:04.200.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Rig r;
        if (c.inRun)
            r.startRun();
        r.second(2);
        // Nothing may come from the quiet seconds, so every row below belongs to the case.
        ASSERT_TRUE(r.history().empty());
        c.raise(r);
        r.second(2);
        auto rows = r.history();
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0].kind, c.kind);
        EXPECT_EQ(rows[0].priority, store::AlarmKindPriority(c.kind));
        EXPECT_EQ(rows[0].onset, "2024-03-09 10:00:03");
        EXPECT_EQ(rows[0].runNumber, c.inRun ? 7 : 0);
        // The chamber pressure is always among the onset values; a setpoint only when a run is
        // under way.
        ASSERT_TRUE(rows[0].values.chamberPsi);
        EXPECT_EQ(rows[0].values.setpointPsi.has_value(), c.inRun);
        EXPECT_TRUE(rows[0].acknowledged.empty());
        EXPECT_TRUE(rows[0].cleared.empty());
        if (c.acknowledge) {
            c.acknowledge(r);
            rows = r.history();
            ASSERT_EQ(rows.size(), 1U);
            EXPECT_EQ(rows[0].acknowledged, "2024-03-09 10:00:04");
            EXPECT_EQ(rows[0].ackUserName, "ANNA");
            EXPECT_EQ(rows[0].ackUserId, 3);
            // Answers that end the condition, the patient request and the power loss, close the
            // entry at once; the others leave it open.
            EXPECT_EQ(rows[0].cleared.empty(), !c.answerClears);
        }
        // Three more seconds with the condition still present must leave the entry open.
        r.second(3);
        if (c.clear) {
            EXPECT_TRUE(r.history()[0].cleared.empty()) << "the condition is still there";
            c.clear(r);
            r.second(2);
        }
        rows = r.history();
        ASSERT_EQ(rows.size(), 1U) << "cleared once, raised once";
        EXPECT_FALSE(rows[0].cleared.empty());
        if (!c.acknowledge)
            EXPECT_TRUE(rows[0].acknowledged.empty());
        // Once cleared, the recorder holds no open entry of this kind.
        EXPECT_EQ(r.recorder->openEntry(c.kind), 0);
    }
}

// An acknowledged deviation still there ten seconds later comes back: the answered entry ends and
// a new one begins; what the console does by itself acknowledges nothing.
TEST(AlarmRecorder, ARealarmIsANewEntryAndOnlyAnAnswerAcknowledges) {
    Rig r;
    r.startRun();
    // The answer comes at 10:00:02.200 with the pressure left at 8.2 psi; twelve seconds later the
    // deviation is still there, so a second entry opens with no answer and the answered one is
    // closed.
    r.second();
    r.chamber.psi = 8.2;
    r.second();
    r.answer([&] { r.monitor->Answer(Notice::Deviation); });
    r.second(12);
    auto rows = r.history();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].kind, AlarmKind::DeviationEmergency);
    EXPECT_EQ(rows[0].ackUserName, "ANNA");
    EXPECT_FALSE(rows[0].cleared.empty());
    EXPECT_EQ(rows[1].kind, AlarmKind::DeviationEmergency);
    EXPECT_TRUE(rows[1].cleared.empty());

    // The patient request answered by Main Menu's closing of its notice: cleared, not answered.
    Rig menu;
    menu.startRun();
    menu.chamber.signals[Signal::DI_PatReq] = false;
    menu.second();
    // The notice is hidden as the menu does and the look carries no actor, so the entry closes
    // with no acknowledgement.
    menu.notices.hide(Notice::PatientRequest);
    menu.look();
    rows = menu.history();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_TRUE(rows[0].acknowledged.empty());
    EXPECT_FALSE(rows[0].cleared.empty());
}

namespace {

// The station's disk as its journal's writer thread sees it: each sync takes a while, and once
// the power is cut every operation fails, leaving what the crash file system kept.
class SlowDisk final : public FileSystem {
public:
    // /site is made and synced first, so the folder survives any cut.
    SlowDisk() {
        disk_.createDirectories("/site");
        disk_.syncFolder("/site");
    }
    // After the cut every open for appending, write, sync and folder change fails, while reads
    // still see the crash file system.
    void cut() {
        const std::lock_guard<std::mutex> lock(mutex_);
        cut_ = true;
    }
    // What the crash file system keeps, with `torn` passed through to it.
    std::map<std::string, std::string> survivors(bool torn) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return disk_.survivors(torn);
    }

    std::unique_ptr<AppendFile> openAppend(const std::string& path, bool truncate) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (cut_)
            return nullptr;
        return std::make_unique<File>(*this, disk_.openAppend(path, truncate));
    }
    bool replaceAtomically(const std::string& path, std::string_view contents) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return !cut_ && disk_.replaceAtomically(path, contents);
    }
    std::optional<std::string> readAll(const std::string& path) const override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return disk_.readAll(path);
    }
    bool exists(const std::string& path) const override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return disk_.exists(path);
    }
    bool isDirectory(const std::string& path) const override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return disk_.isDirectory(path);
    }
    bool createDirectories(const std::string& path) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return !cut_ && disk_.createDirectories(path);
    }
    bool removeFile(const std::string& path) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return !cut_ && disk_.removeFile(path);
    }
    bool syncFolder(const std::string& path) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return !cut_ && disk_.syncFolder(path);
    }
    std::vector<std::string> list(const std::string& folder) const override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return disk_.list(folder);
    }

private:
    class File final : public AppendFile {
    public:
        File(SlowDisk& disk, std::unique_ptr<AppendFile> file)
            : disk_(disk), file_(std::move(file)) {}
        bool append(std::string_view data) override {
            const std::lock_guard<std::mutex> lock(disk_.mutex_);
            return !disk_.cut_ && file_->append(data);
        }
        bool sync() override {
            // The sleep comes before the lock, so a lagging sync never holds the mutex that cut()
            // and the other calls need.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const std::lock_guard<std::mutex> lock(disk_.mutex_);
            return !disk_.cut_ && file_->sync();
        }
        // close goes through even after the cut.
        void close() override {
            const std::lock_guard<std::mutex> lock(disk_.mutex_);
            file_->close();
        }

    private:
        SlowDisk& disk_;
        std::unique_ptr<AppendFile> file_;
    };

    // Mutable so the const reads can lock; it guards both the crash file system and cut_ between
    // the writer thread and the test thread.
    mutable std::mutex mutex_;
    test::CrashFileSystem disk_;
    bool cut_ = false;
};

} // namespace

// The station's journal writes in the background, so a tick never waits for the disk; the power
// is cut the moment each step is done, before its writer thread has caught up. An onset or a
// clearing may go with the cut, an acknowledgement never: the answer's command returns once it
// is on the disk with its onset. The next start finds the console not ended and tells the
// power loss.
TEST(AlarmRecorder, APowerCutAfterEachStepKeepsEveryAcknowledgement) {
    // Only cases with an answer are run; each is cut after its onset, its answer or its clearing,
    // with and without torn survivors.
    enum class Step { Onset, Acknowledgement, Clearing };
    for (const Case& c : cases()) {
        if (!c.acknowledge)
            continue;
        for (const Step cutAfter : {Step::Onset, Step::Acknowledgement, Step::Clearing}) {
            for (const bool torn : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " cut after step " +
                             std::to_string(static_cast<int>(cutAfter)) + (torn ? " torn" : ""));
                Rig r;
                SlowDisk disk;
                // The recorder is dropped before the journal it was built on is replaced, and
                // rebuilt on the new one.
                r.recorder.reset();
                r.journal =
                    std::make_unique<store::AlarmJournal>(disk, "/site/alarms.journal", true);
                r.recorder = std::make_unique<app::AlarmRecorder>(*r.journal, r.clock);
                // The start is flushed so it is on the disk before any step; no end follows it, so
                // the next start has to count it as unclean.
                r.recorder->consoleStarted();
                r.journal->flush();
                if (c.inRun)
                    r.startRun();
                r.second();
                c.raise(r);
                r.second();
                // Onset at 10:00:02 (one second, the raise, one second) and the answer at
                // 10:00:02.200.
                if (cutAfter != Step::Onset) {
                    c.acknowledge(r);
                    if (cutAfter == Step::Clearing) {
                        if (c.clear)
                            c.clear(r);
                        r.second(2);
                    }
                }
                // The cut comes straight after the step; the recorder and journal are then
                // destroyed on a disk that refuses every write.
                disk.cut();
                r.recorder.reset();
                r.journal.reset();

                // The next start, on what the disk kept.
                test::CrashFileSystem after;
                // The next start reads only what survived, on a clock still at the rig's time.
                after.reset(disk.survivors(torn));
                store::AlarmJournal journal(after, "/site/alarms.journal", false);
                app::AlarmRecorder next(journal, r.clock);
                next.consoleStarted();
                store::Database db;
                db.open(r.dir.file("after.mdb"), "k", store::Database::Mode::CreateIfMissing);
                const auto imported = store::ImportAlarmJournal(db, journal.read());
                EXPECT_EQ(imported.uncleanStartsMs.size(), 1U) << "the power loss is told";
                const auto rows = store::ReadAlarmHistory(db, {});
                // An onset may be lost with the cut, so zero rows or one of the case's kind.
                if (cutAfter == Step::Onset) {
                    ASSERT_LE(rows.size(), 1U);
                    if (!rows.empty())
                        EXPECT_EQ(rows[0].kind, c.kind);
                    continue;
                }
                ASSERT_EQ(rows.size(), 1U);
                EXPECT_EQ(rows[0].kind, c.kind);
                EXPECT_EQ(rows[0].ackUserName, "ANNA");
                EXPECT_EQ(rows[0].acknowledged, "2024-03-09 10:00:02");
                // Cut after the answer: cleared only if the answer itself ended the condition.
                // After a clearing only the answer is checked.
                if (cutAfter == Step::Acknowledgement)
                    EXPECT_EQ(rows[0].cleared.empty(), !c.answerClears);
            }
        }
    }
}
