// The central records against a real PostgreSQL server started by the test: chambers whose runs
// are treated through the site's own save path (the scenario rig on a simulated chamber) and
// delivered by the pusher, checked row by row against each console's own database and archive.
#include "central/CentralRecords.h"
#include "central/CentralPusher.h"
#include "central/CentralReports.h"
#include "central/CentralSchema.h"
#include "central/CentralWriter.h"
#include "central/PgConnection.h"
#include "central/SiteHistory.h"
#include "control/RunImport.h"
#include "people/RunSetup.h"
#include "records/Reports.h"
#include "scenarios/ScenarioRig.h"
#include "store/AlarmHistory.h"
#include "store/AuditTrail.h"
#include "store/CentralOutbox.h"
#include "support/ChildProcess.h"
#include "support/CupsDaemon.h"
#include "support/PostgresServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace quorvel;
using central::PgConnection;
using central::PgError;

namespace {

constexpr const char* kReader = "quorvel_report";
constexpr const char* kReaderPassword = "report-pw-7";

std::string chamberPassword(const std::string& serial) {
    return "pw-" + serial;
}

// One server for the whole file; every test uses chambers of its own serials.
class Central : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::PostgresServer();
        if (server_->up()) {
            PgConnection c = admin();
            central::UpgradeCentralSchema(c);
            central::AddReader(c, kReader, kReaderPassword);
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_->up())
            GTEST_SKIP() << server_->why();
        try {
            (void)admin();
        } catch (const PgError&) {
            server_->start(); // an earlier test failed while the server was stopped
        }
    }
    static PgConnection admin() {
        return PgConnection(server_->conninfo(server_->superuser()), server_->superPassword());
    }
    static PgConnection as(const std::string& role, const std::string& password) {
        return PgConnection(server_->conninfo(role), password);
    }
    static test::PostgresServer* server_;
};
test::PostgresServer* Central::server_ = nullptr;

// A chamber's console: its site with its own database, joined to the central records, and a
// patient known to the hospital by `hospitalId`.
struct Chamber {
    std::string serial;
    test::ScenarioRig rig;
    test::FakeChamber io;

    Chamber(std::string s, const std::string& hospitalId, const std::string& birth,
            bool joined = true)
        : serial(std::move(s)) {
        {
            store::Database db;
            db.open(rig.site.file("ostrel.mdb"), "scenario");
            if (joined)
                store::CreateCentralOutbox(db);
            db.exec("UPDATE Trainees SET Trainee_ID = ?, LastName = 'DOE', FirstName = 'JANE', "
                    "BirthDate = ? WHERE TraineeNumber = 1",
                    {hospitalId, birth});
        }
        io.physics = true;
        rig.build(io, control::EngineSettings{}, -1);
        EXPECT_TRUE(rig.choose("Short Demo"));
    }

    // A whole "Short Demo" treatment: a note a minute in, a patient request for ten seconds,
    // Main Menu. Returns the run's number.
    int treat() {
        EXPECT_EQ(rig.flow->actionOpen(), app::OpenResult::Opened);
        const int run = rig.flow->runNumber();
        EXPECT_TRUE(rig.flow->actionRun());
        int ticks = 0;
        while (!rig.engine->state().RunComplete && ticks < 3600) {
            rig.clock.advanceMs(1000);
            io.step(1);
            rig.engine->RunTick();
            ++ticks;
            if (ticks == 60)
                rig.engine->AddNote(rig.engine->NoteTimeText(), "all well");
            if (ticks == 120 || ticks == 130)
                io.signals[control::Signal::DI_PatReq] = ticks == 120;
        }
        EXPECT_TRUE(rig.engine->state().RunComplete);
        EXPECT_EQ(rig.flow->btn_MainMenuClick(), app::MainMenuResult::Saved);
        rig.clock.advanceMs(3600 * 1000); // the next patient an hour later
        return run;
    }

    central::CentralLink link(const test::PostgresServer& server) const {
        return {server.conninfo(central::ChamberRoleName(serial)), serial, chamberPassword(serial)};
    }

    std::int64_t waiting() {
        store::Database db;
        db.open(rig.site.file("ostrel.mdb"), "scenario");
        return store::OutboxSize(db);
    }

    bool waitEmpty(int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (waiting() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

central::PusherTiming fastTiming() {
    central::PusherTiming t;
    t.idlePoll = std::chrono::milliseconds(50);
    t.firstBackoff = std::chrono::milliseconds(50);
    t.maxBackoff = std::chrono::milliseconds(400);
    t.connectTimeoutSeconds = 2;
    return t;
}

using Rows = std::vector<std::vector<std::string>>;

Rows localRows(store::Database& db, const std::string& sql, int run) {
    Rows rows;
    auto st = db.prepare(sql);
    st.bind(1, run);
    while (st.step()) {
        std::vector<std::string> row;
        row.reserve(static_cast<size_t>(st.columnCount()));
        for (int c = 0; c < st.columnCount(); ++c)
            row.push_back(st.isNull(c) ? std::string() : st.getText(c));
        rows.push_back(std::move(row));
    }
    return rows;
}

Rows centralRows(PgConnection& c, const std::string& sql, const std::string& chamber, int run) {
    Rows rows;
    const central::PgResult r = c.exec(sql, {chamber, std::to_string(run)});
    for (int i = 0; i < r.rows(); ++i) {
        std::vector<std::string> row;
        row.reserve(static_cast<size_t>(r.columns()));
        for (int k = 0; k < r.columns(); ++k)
            row.push_back(r.text(i, k));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Every row of the run in the central database is the console's own, in its order, once.
void expectRunAsOnConsole(PgConnection& c, Chamber& ch, int run) {
    SCOPED_TRACE(ch.serial + " run " + std::to_string(run));
    store::Database& db = ch.rig.store->db();
    EXPECT_EQ(centralRows(c,
                          "SELECT to_char(execution_time, 'YYYY-MM-DD HH24:MI:SS'), profile_name, "
                          "primary_gas FROM quorvel.runs WHERE chamber = $1 AND run_number = $2",
                          ch.serial, run),
              localRows(db,
                        "SELECT ExecutionTime, Profile_Name, PrimaryGasSupply FROM Runs WHERE "
                        "RunNumber = ?",
                        run));
    const struct {
        const char* kind;
        const char* table;
    } kinds[] = {{"E", "PTGV"}, {"N", "Tags"}, {"A", "Run_Alarms"}};
    for (const auto& k : kinds) {
        const Rows local = localRows(db,
                                     std::string("SELECT Time, Explanation, Depth FROM ") +
                                         k.table + " WHERE RunNumber = ? ORDER BY rowid",
                                     run);
        EXPECT_EQ(centralRows(c,
                              std::string("SELECT time, explanation, depth FROM "
                                          "quorvel.run_records WHERE chamber = $1 AND "
                                          "run_number = $2 AND kind = '") +
                                  k.kind + "' ORDER BY seq",
                              ch.serial, run),
                  local)
            << k.table;
        if (std::string(k.table) != "Run_Alarms")
            EXPECT_FALSE(local.empty()) << k.table;
    }
    // The samples as the console's archive keeps them.
    const std::string exec =
        db.scalar("SELECT ExecutionTime FROM Runs WHERE RunNumber = ?", {run})->asText();
    DateTime started;
    ASSERT_TRUE(DateTime::fromSqlText(exec, started));
    const std::string archive = ch.rig.site.read(control::RunDataFolder(".", started).substr(2) +
                                                 "/rundata" + std::to_string(run) + ".txt");
    Rows samples;
    for (const control::RunRecord& r : control::ParseRunRecords(archive))
        samples.push_back({r.time, r.text, r.value});
    EXPECT_GT(samples.size(), 90u);
    EXPECT_EQ(centralRows(c,
                          "SELECT time, code, value FROM quorvel.run_samples WHERE chamber = $1 "
                          "AND run_number = $2 ORDER BY seq",
                          ch.serial, run),
              samples);
    EXPECT_EQ(centralRows(c,
                          "SELECT trainee_number::text, hospital_id FROM quorvel.run_people "
                          "WHERE chamber = $1 AND run_number = $2 ORDER BY seq",
                          ch.serial, run),
              localRows(db,
                        "SELECT RT.TraineeNumber, T.Trainee_ID FROM Run_Trainees RT JOIN "
                        "Trainees T ON T.TraineeNumber = RT.TraineeNumber WHERE RT.RunNumber = ? "
                        "ORDER BY RT.rowid",
                        run));
}

} // namespace

// Three chambers treat and push at once: every run arrives once with every record and sample,
// the patient they share is one central row, and the chamber that knows her by another birth
// date leaves a conflict, not a changed row. The month's activity report across chambers has
// each console's own rows with the chamber's serial.
TEST_F(Central, ThreeChambersPushInParallelAndEveryRunArrivesWhole) {
    std::vector<std::unique_ptr<Chamber>> chambers;
    for (const char* serial : {"QV-1001", "QV-1002", "QV-1003"}) {
        PgConnection c = admin();
        central::AddChamber(c, serial, chamberPassword(serial));
        const std::string birth =
            std::string(serial) == "QV-1003" ? "1971-05-02 00:00:00" : "1970-05-02 00:00:00";
        chambers.push_back(std::make_unique<Chamber>(serial, "880011", birth));
    }
    // The first chamber's first run is delivered before the others treat: its patient's row is
    // the central one.
    std::vector<std::vector<int>> runs(3);
    runs[0].push_back(chambers[0]->treat());
    {
        central::CentralPusher first(chambers[0]->rig.site.file("ostrel.mdb"), "scenario",
                                     chambers[0]->link(*server_), fastTiming());
        first.start();
        ASSERT_TRUE(chambers[0]->waitEmpty(20));
    }
    std::vector<std::thread> treating;
    for (size_t i = 0; i < 3; ++i)
        treating.emplace_back([&, i] {
            for (int k = 0; k < 2; ++k)
                runs[i].push_back(chambers[i]->treat());
        });
    std::vector<std::unique_ptr<central::CentralPusher>> pushers;
    for (auto& ch : chambers) {
        pushers.push_back(std::make_unique<central::CentralPusher>(
            ch->rig.site.file("ostrel.mdb"), "scenario", ch->link(*server_), fastTiming()));
        pushers.back()->start();
    }
    for (auto& t : treating)
        t.join();
    for (auto& ch : chambers)
        ASSERT_TRUE(ch->waitEmpty(30)) << ch->serial;
    pushers.clear();

    PgConnection c = admin();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(
            c.exec("SELECT count(*) FROM quorvel.runs WHERE chamber = $1", {chambers[i]->serial})
                .integer(0, 0),
            static_cast<long long>(runs[i].size()));
        for (int run : runs[i])
            expectRunAsOnConsole(c, *chambers[i], run);
    }
    const central::PgResult patient = c.exec("SELECT first_chamber, birth_date FROM "
                                             "quorvel.patients WHERE hospital_id = '880011'");
    ASSERT_EQ(patient.rows(), 1);
    EXPECT_EQ(patient.text(0, 0), "QV-1001");
    EXPECT_EQ(patient.text(0, 1), "1970-05-02 00:00:00");
    const central::PgResult conflicts =
        c.exec("SELECT chamber, field, central_value, chamber_value FROM "
               "quorvel.patient_conflicts WHERE hospital_id = '880011'");
    ASSERT_EQ(conflicts.rows(), 1); // once, though both of its runs brought it
    EXPECT_EQ(conflicts.text(0, 0), "QV-1003");
    EXPECT_EQ(conflicts.text(0, 1), "birth date");
    EXPECT_EQ(conflicts.text(0, 3), "1971-05-02 00:00:00");

    // The reader's activity report: each chamber's rows are its console's own.
    PgConnection reader = as(kReader, kReaderPassword);
    const records::Day day = *records::ParseDay("2024-03-01");
    const records::Day last = *records::ParseDay("2024-03-31");
    const auto all = central::CentralActivityRows(reader, day, last, kPsi);
    EXPECT_EQ(all.size(), 7u);
    for (auto& ch : chambers) {
        const auto own = records::ActivityRows(ch->rig.store->db(), day, last, kPsi, ch->serial);
        std::vector<records::ActivityRow> fromCentral;
        for (const auto& r : all)
            if (r.serial == ch->serial)
                fromCentral.push_back(r);
        ASSERT_EQ(fromCentral.size(), own.size()) << ch->serial;
        for (size_t i = 0; i < own.size(); ++i) {
            EXPECT_EQ(fromCentral[i].runNumber, own[i].runNumber);
            EXPECT_EQ(fromCentral[i].patient, own[i].patient);
            EXPECT_EQ(fromCentral[i].date, own[i].date);
            EXPECT_EQ(fromCentral[i].reach, own[i].reach);
            EXPECT_EQ(fromCentral[i].end, own[i].end);
            EXPECT_EQ(fromCentral[i].treatmentPressure, own[i].treatmentPressure);
            EXPECT_EQ(fromCentral[i].billingSegments, own[i].billingSegments);
        }
    }
    EXPECT_EQ(central::CentralRunsOfPatient(reader, "880011").size(), 7u);

    // The printed record of a run from the central database is the console's own.
    const auto runsOfPatient = central::CentralRunsOfHospitalId(reader, "880011");
    ASSERT_EQ(runsOfPatient.size(), 7u);
    EXPECT_EQ(runsOfPatient.front(), std::make_pair(std::string("QV-1001"), runs[0][0]));
    for (size_t i = 0; i < 3; ++i) {
        records::RecordSettings rs;
        rs.site = chambers[i]->rig.site.path();
        rs.serial = chambers[i]->serial;
        const int run = runs[i].back();
        const auto own = records::LoadTreatmentRecord(chambers[i]->rig.store->db(), rs, run);
        const auto fromCentral =
            central::LoadCentralTreatmentRecord(reader, rs, chambers[i]->serial, run);
        ASSERT_TRUE(own && fromCentral);
        EXPECT_EQ(fromCentral->summary.executionTime, own->summary.executionTime);
        EXPECT_EQ(fromCentral->summary.profileName, own->summary.profileName);
        EXPECT_EQ(fromCentral->summary.patient, own->summary.patient);
        EXPECT_EQ(fromCentral->cycleTime, own->cycleTime);
        auto codes = [](const std::vector<records::StoredRecord>& v) {
            std::vector<std::string> out;
            out.reserve(v.size());
            for (const auto& r : v)
                out.push_back(r.time + " " + r.code + " " + r.depth);
            return out;
        };
        EXPECT_EQ(codes(fromCentral->details.events), codes(own->details.events));
        EXPECT_EQ(codes(fromCentral->details.notes), codes(own->details.notes));
        EXPECT_EQ(codes(fromCentral->details.alarms), codes(own->details.alarms));
        EXPECT_EQ(fromCentral->chart.pressure.size(), own->chart.pressure.size());
        EXPECT_GT(own->chart.pressure.size(), 90u);
        EXPECT_FALSE(fromCentral->chart.damaged);
    }
    EXPECT_FALSE(
        central::LoadCentralTreatmentRecord(reader, records::RecordSettings{}, "QV-1001", 999));

    // quorvel-report as the billing office runs it: the reader's password from libpq's passfile.
    if (!std::filesystem::exists(test::programPath("quorvel-report")))
        return; // a build without the console's printing
    test::TempDir office;
    const std::string passfile = office.file("pgpass");
    std::ofstream(passfile) << "*:*:*:" << kReader << ":" << kReaderPassword << "\n";
    ::chmod(passfile.c_str(), 0600);
    ::setenv("PGPASSFILE", passfile.c_str(), 1);
    const std::string site = office.file("site");
    ASSERT_EQ(test::waitForExit(test::spawnProgram("quorvel-admin", {"init", site, "--demo"},
                                                   office.file("log"))),
              0);
    auto report = [&](std::vector<std::string> args, const std::string& pdf) {
        args.insert(args.begin(), {"--central", server_->conninfo(kReader)});
        args.insert(args.end(), {"--pdf", office.file(pdf)});
        return test::waitForExit(test::spawnProgram("quorvel-report", args, office.file("log")));
    };
    auto pdfText = [&](const std::string& pdf) {
        test::SpawnWait({"pdftotext", "-layout", office.file(pdf), office.file(pdf + ".txt")});
        return test::readTextFile(office.file(pdf + ".txt"));
    };
    ASSERT_EQ(report({"activity", site, "--from", "2024-03-01", "--to", "2024-03-31"}, "a.pdf"), 0)
        << test::readTextFile(office.file("log"));
    const std::string activity = pdfText("a.pdf");
    for (const char* serial : {"QV-1001", "QV-1002", "QV-1003"})
        EXPECT_NE(activity.find(serial), std::string::npos) << serial;
    ASSERT_EQ(report({"records", site, "--patient", "880011"}, "r.pdf"), 0)
        << test::readTextFile(office.file("log"));
    EXPECT_NE(pdfText("r.pdf").find("QV-1003"), std::string::npos);
    EXPECT_EQ(report({"record", site, "QV-1002", "999"}, "none.pdf"), 1);
    ::unsetenv("PGPASSFILE");
}

// A central outage while runs are saved, then the pusher's backend killed in the middle of its
// transaction, then the whole server stopped at once (no shutdown) in the middle of another one
// and started again: every run arrives once, in the outbox's order, nothing lost or doubled.
TEST_F(Central, OutagesAndCrashesLoseNothingAndDoubleNothing) {
    const std::string serial = "QV-2001";
    const std::string role = central::ChamberRoleName(serial);
    {
        PgConnection c = admin();
        central::AddChamber(c, serial, chamberPassword(serial));
    }
    Chamber ch(serial, "770022", "1980-01-01 00:00:00");
    std::vector<int> runs;
    runs.reserve(6);
    for (int i = 0; i < 2; ++i)
        runs.push_back(ch.treat());
    central::CentralPusher pusher(ch.rig.site.file("ostrel.mdb"), "scenario", ch.link(*server_),
                                  fastTiming());
    pusher.start();
    ASSERT_TRUE(ch.waitEmpty(20));

    // The outage: the runs treated meanwhile wait in the outbox, and why is kept.
    ASSERT_TRUE(server_->stop("fast"));
    for (int i = 0; i < 4; ++i)
        runs.push_back(ch.treat());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ch.waiting(), 4);
    EXPECT_GT(pusher.counters().failures, 0);
    {
        store::Database db;
        db.open(ch.rig.site.file("ostrel.mdb"), "scenario");
        const central::CentralLinkState state = central::ReadCentralLinkState(db);
        EXPECT_EQ(state.waiting, 4);
        EXPECT_FALSE(state.lastError.empty()); // why, for the Configuration screen
        EXPECT_EQ(state.lastError.find(chamberPassword(serial)), std::string::npos);
    }
    pusher.stop();
    ASSERT_TRUE(server_->start());

    // Holds the samples' table so that the pusher's next delivery stops half-way through its
    // transaction; returns once it waits there.
    auto holdMidTransaction = [&](std::optional<PgConnection>& holder,
                                  std::optional<central::PgTransaction>& tx) {
        for (int i = 0; i < 100 && !holder; ++i) {
            try {
                holder.emplace(admin());
            } catch (const PgError&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100)); // still recovering
            }
        }
        ASSERT_TRUE(holder);
        tx.emplace(*holder);
        holder->exec("LOCK TABLE quorvel.run_samples IN EXCLUSIVE MODE");
        pusher.start();
        for (int i = 0; i < 200; ++i) {
            PgConnection look = admin();
            if (look.exec("SELECT 1 FROM pg_stat_activity WHERE usename = $1 AND "
                          "wait_event_type = 'Lock'",
                          {role})
                    .rows() > 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        FAIL() << "the pusher never reached the samples";
    };

    // The pusher's backend killed mid-transaction (the postmaster then restarts every backend).
    {
        std::optional<PgConnection> holder;
        std::optional<central::PgTransaction> tx;
        holdMidTransaction(holder, tx);
        PgConnection look = admin();
        const central::PgResult r =
            look.exec("SELECT pid FROM pg_stat_activity WHERE usename = $1", {role});
        ASSERT_GT(r.rows(), 0);
        for (int i = 0; i < r.rows(); ++i)
            ::kill(static_cast<pid_t>(r.integer(i, 0)), SIGKILL);
        tx.reset();
    }
    pusher.stop();
    // The whole server gone at once in the middle of the next delivery.
    {
        std::optional<PgConnection> holder;
        std::optional<central::PgTransaction> tx;
        holdMidTransaction(holder, tx);
        ASSERT_TRUE(server_->stop("immediate"));
        tx.reset();
    }
    ASSERT_TRUE(server_->start());

    ASSERT_TRUE(ch.waitEmpty(60));
    pusher.stop();
    PgConnection c = admin();
    const central::PgResult got = c.exec(
        "SELECT run_number FROM quorvel.runs WHERE chamber = $1 ORDER BY received, run_number",
        {serial});
    ASSERT_EQ(got.rows(), static_cast<int>(runs.size()));
    for (int i = 0; i < got.rows(); ++i)
        EXPECT_EQ(got.integer(i, 0), runs[static_cast<size_t>(i)]); // in the outbox's order
    for (int run : runs)
        expectRunAsOnConsole(c, ch, run);

    // Delivering an entry again (the central commit done, the outbox row not yet removed)
    // writes nothing.
    store::OutboxEntry again{0, store::kOutboxRun, runs[0], std::string(), 0};
    PgConnection chamberRole = as(role, chamberPassword(serial));
    const auto result = central::Deliver(chamberRole, ch.rig.store->db(), serial, again);
    EXPECT_TRUE(result.alreadyThere);
    expectRunAsOnConsole(c, ch, runs[0]);

    // The console's database put back from a backup: a new run under a number the central
    // database already holds is noted as a conflict, and the central run is left as it was.
    ch.rig.store->db().exec("UPDATE Runs SET ExecutionTime = '2024-04-01 08:00:00' WHERE "
                            "RunNumber = ?",
                            {runs[1]});
    store::OutboxEntry reused{0, store::kOutboxRun, runs[1], std::string(), 0};
    EXPECT_TRUE(central::Deliver(chamberRole, ch.rig.store->db(), serial, reused).conflict);
    const central::PgResult conflicts =
        c.exec("SELECT chamber_start::text FROM quorvel.run_conflicts WHERE chamber = $1 AND "
               "run_number = $2::integer",
               {serial, std::to_string(runs[1])});
    ASSERT_EQ(conflicts.rows(), 1);
    EXPECT_EQ(conflicts.text(0, 0), "2024-04-01 08:00:00");
}

// Compact & Repair (or a restore) puts a new database file in the old one's place while the
// pusher runs: the runs saved afterwards still go out.
TEST_F(Central, RunsSavedAfterTheDatabaseFileWasReplacedStillGoOut) {
    const std::string serial = "QV-6001";
    {
        PgConnection c = admin();
        central::AddChamber(c, serial, chamberPassword(serial));
    }
    Chamber ch(serial, "770066", "1975-05-05 00:00:00");
    const int first = ch.treat();
    central::CentralPusher pusher(ch.rig.site.file("ostrel.mdb"), "scenario", ch.link(*server_),
                                  fastTiming());
    pusher.start();
    ASSERT_TRUE(ch.waitEmpty(20));
    // A copy made beside it and renamed over it, as the compaction does.
    ch.rig.store->close();
    const std::string db = ch.rig.site.file("ostrel.mdb");
    std::filesystem::copy_file(db, db + ".new");
    std::filesystem::rename(db + ".new", db);
    const int second = ch.treat();
    EXPECT_TRUE(ch.waitEmpty(20));
    pusher.stop();
    PgConnection c = admin();
    for (int run : {first, second})
        expectRunAsOnConsole(c, ch, run);
}

// A chamber that joins after years of treatments: what it kept before goes out too, with the
// samples of each run's archive, and patients before the runs that name them.
TEST_F(Central, ASiteThatJoinsLaterSendsWhatItKeptBefore) {
    const std::string serial = "QV-7001";
    {
        PgConnection c = admin();
        central::AddChamber(c, serial, chamberPassword(serial));
    }
    Chamber ch(serial, "770077", "1962-02-02 00:00:00", false);
    const int first = ch.treat();
    const int second = ch.treat();
    {
        store::Database& db = ch.rig.store->db();
        store::CreateCentralOutbox(db);
        const central::QueuedHistory q =
            central::QueueSiteHistory(ch.rig.site.path(), ch.rig.store->db());
        EXPECT_EQ(q.runs, 2);
        EXPECT_GE(q.patients, 1);
    }
    central::CentralPusher pusher(ch.rig.site.file("ostrel.mdb"), "scenario", ch.link(*server_),
                                  fastTiming());
    pusher.start();
    ASSERT_TRUE(ch.waitEmpty(20));
    pusher.stop();
    PgConnection c = admin();
    for (int run : {first, second})
        expectRunAsOnConsole(c, ch, run);
}

// A chamber's role reads and writes its own rows only; the reporting role only reads.
TEST_F(Central, RolesReachOnlyWhatTheyMay) {
    PgConnection c = admin();
    central::AddChamber(c, "QV-3001", chamberPassword("QV-3001"));
    central::AddChamber(c, "QV-3002", chamberPassword("QV-3002"));
    c.exec("INSERT INTO quorvel.runs (chamber, run_number, events, samples) VALUES "
           "('QV-3001', 1, 0, 0), ('QV-3002', 1, 0, 0)");
    PgConnection a = as(central::ChamberRoleName("QV-3001"), chamberPassword("QV-3001"));

    const central::PgResult seen = a.exec("SELECT chamber FROM quorvel.runs");
    ASSERT_EQ(seen.rows(), 1);
    EXPECT_EQ(seen.text(0, 0), "QV-3001");
    EXPECT_EQ(a.exec("SELECT count(*) FROM quorvel.chambers").integer(0, 0), 1);

    const std::vector<std::string> refused = {
        std::string("INSERT INTO quorvel.runs (chamber, run_number, events, samples) VALUES "
                    "('QV-3002', 2, 0, 0)"),
        "INSERT INTO quorvel.run_samples (chamber, run_number, seq) VALUES ('QV-3002', 1, 1)",
        "UPDATE quorvel.runs SET profile_name = 'x' WHERE chamber = 'QV-3002'",
        "UPDATE quorvel.runs SET profile_name = 'x' WHERE chamber = 'QV-3001'",
        "DELETE FROM quorvel.runs WHERE chamber = 'QV-3002'",
        "SELECT * FROM quorvel.patients",
        "SELECT * FROM quorvel.patient_conflicts",
        "INSERT INTO quorvel.chambers (serial, role) VALUES ('QV-9', 'x')",
        "DROP TABLE quorvel.runs",
    };
    for (const std::string& sql : refused) {
        try {
            a.exec(sql);
            ADD_FAILURE() << "allowed: " << sql;
        } catch (const PgError& e) {
            EXPECT_TRUE(e.refused()) << sql << ": " << e.sqlState() << " " << e.what();
        }
    }
    // A wrong password is no way in.
    EXPECT_THROW(as(central::ChamberRoleName("QV-3001"), "wrong"), PgError);

    PgConnection reader = as(kReader, kReaderPassword);
    EXPECT_GE(reader.exec("SELECT count(*) FROM quorvel.runs").integer(0, 0), 2);
    for (const std::string& sql :
         {std::string("INSERT INTO quorvel.runs (chamber, run_number, events, samples) VALUES "
                      "('QV-3001', 5, 0, 0)"),
          std::string("DELETE FROM quorvel.runs"),
          std::string("SELECT quorvel.merge_patient("
                      "'1', 'a', 'b', 'c')")}) {
        try {
            reader.exec(sql);
            ADD_FAILURE() << "allowed: " << sql;
        } catch (const PgError& e) {
            EXPECT_TRUE(e.refused()) << sql << ": " << e.what();
        }
    }
    // Upgrading a database at the newest step runs nothing.
    EXPECT_EQ(central::UpgradeCentralSchema(c), 0);
    EXPECT_EQ(central::CentralSchemaVersion(c), central::CentralSchemaNewest());
}

// The connection string a site keeps: never a password, and TLS with the server's name checked
// whenever it leaves the machine.
TEST(CentralConninfo, PasswordsRefusedAndHostsVerified) {
    struct Case {
        const char* conninfo;
        bool accepted;
        const char* expected; // the string used, when accepted
    } cases[] = {
        {"host=/run/postgresql dbname=quorvel user=c1", true,
         "host=/run/postgresql dbname=quorvel user=c1"},
        {"host=db.hospital.example dbname=quorvel", true,
         "host=db.hospital.example dbname=quorvel sslmode=verify-full"},
        {"host=db.hospital.example sslmode=verify-full", true,
         "host=db.hospital.example sslmode=verify-full"},
        {"hostaddr=10.0.0.5 dbname=quorvel", true,
         "hostaddr=10.0.0.5 dbname=quorvel sslmode=verify-full"},
        {"postgresql://db.hospital.example/quorvel", true,
         "postgresql://db.hospital.example/quorvel sslmode=verify-full"},
        {"host=db.hospital.example sslmode=require", false, ""},
        {"host=/run/postgresql,db.hospital.example sslmode=disable", false, ""},
        {"host=/run/postgresql password=secret", false, ""},
        {"postgresql://u:secret@db.hospital.example/quorvel", false, ""},
        {"host='unterminated", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conninfo);
        if (c.accepted)
            EXPECT_EQ(central::CheckConninfo(c.conninfo).conninfo, c.expected);
        else
            EXPECT_THROW(central::CheckConninfo(c.conninfo), std::invalid_argument);
    }
}

// quorvel-admin's central commands as an administrator uses them: the schema brought up to date,
// a chamber's role made from an owner-only password file, a site joined (its password in the
// site's secrets, not beside the connection string), its state read back; passwords on the
// command line or in files others can read are refused.
TEST_F(Central, AdminCommandsJoinASite) {
    test::TempDir work;
    const std::string passfile = work.file("pgpass");
    {
        std::ofstream(passfile) << "*:*:*:" << server_->superuser() << ":"
                                << server_->superPassword() << "\n";
    }
    ::chmod(passfile.c_str(), 0600);
    ::setenv("PGPASSFILE", passfile.c_str(), 1);
    const std::string adminInfo = server_->conninfo(server_->superuser());
    auto admin = [&](const std::vector<std::string>& args) {
        return test::waitForExit(test::spawnProgram("quorvel-admin", args, work.file("log")));
    };
    EXPECT_EQ(admin({"central", "upgrade", adminInfo}), 0);
    EXPECT_EQ(admin({"central", "init", adminInfo}), 1); // already made
    EXPECT_EQ(admin({"central", "init", adminInfo + " password=x"}), 2);

    const std::string pw = work.file("chamber.pw");
    work.write("chamber.pw", "chamber-secret-4\n");
    ::chmod(pw.c_str(), 0644);
    EXPECT_EQ(admin({"central", "add-chamber", adminInfo, "QV-4001", "--password-file", pw}), 2);
    ::chmod(pw.c_str(), 0600);
    EXPECT_EQ(admin({"central", "add-chamber", adminInfo, "QV-4001", "--password-file", pw}), 0);
    EXPECT_EQ(admin({"central", "add-chamber", adminInfo, "QV-4001", "chamber-secret-4"}), 2);

    const std::string site = work.file("site");
    ASSERT_EQ(admin({"init", site, "--demo"}), 0);
    const std::string chamberInfo = server_->conninfo(central::ChamberRoleName("QV-4001"));
    ASSERT_EQ(admin({"central", "join", site, chamberInfo, "QV-4001", "--password-file", pw}), 0);
    EXPECT_EQ(test::readTextFile(site + "/Central.ini").find("chamber-secret-4"),
              std::string::npos);
    EXPECT_NE(test::readTextFile(site + "/Secrets.ini").find("chamber-secret-4"),
              std::string::npos);
    EXPECT_EQ(test::readTextFile(work.file("log")).find("chamber-secret-4"), std::string::npos);
    const auto link = central::LoadCentralLink(site);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->chamber, "QV-4001");
    EXPECT_EQ(link->password, "chamber-secret-4");
    PgConnection joined(link->conninfo, link->password);
    EXPECT_EQ(joined.user(), central::ChamberRoleName("QV-4001"));
    EXPECT_EQ(admin({"central", "status", site}), 0);
    ::unsetenv("PGPASSFILE");
}

// The alarm history and the audit trail go out from the transactions that write them: an alarm
// arrives at its onset and is completed by its acknowledgement and clearing, every audit row
// arrives once and as written.
TEST_F(Central, AlarmsAndAuditRowsArriveAndComplete) {
    const std::string serial = "QV-5001";
    {
        PgConnection c = admin();
        central::AddChamber(c, serial, chamberPassword(serial));
    }
    Chamber ch(serial, "660033", "1990-02-03 00:00:00");
    store::Database& db = ch.rig.store->db();
    using Type = store::AlarmJournalRecord::Type;
    auto record = [](Type type, std::int64_t id, std::int64_t ms) {
        store::AlarmJournalRecord r;
        r.type = type;
        r.id = id;
        r.timeMs = ms;
        r.kind = store::AlarmKind::PatientRequest;
        r.runNumber = 1;
        r.userId = 4;
        r.userName = "ada";
        return r;
    };
    const std::int64_t t0 = 1'710'000'000'000;
    store::ImportAlarmJournal(db, {record(Type::Onset, 1, t0), record(Type::Onset, 2, t0 + 500)});
    store::AuditTrail trail(
        db, std::string(store::kAuditKeyBytes, 'k'), ch.rig.site.file("AuditTrail.mark"), serial,
        [] {
            return store::AuditStamp{"2024-03-09 10:00:00", "2024-03-09T09:00:00Z"};
        });
    ASSERT_EQ(trail.open(), "");
    trail.append({"Configuration", "Ambient Limit", "2.5", "2.7"}, {"ada", 4});
    trail.append({"Profile", "Short Demo", "", "saved"}, {"ada", 4});
    EXPECT_EQ(ch.waiting(), 4);
    // A patient made on the console goes out too (with the audit row of the making).
    const std::int64_t made =
        people::CreatePatient(db, "ROE RICHARD", 551100, DateTime{2024, 3, 9, 11, 0, 0, 0});
    EXPECT_GE(ch.waiting(), 5);

    central::CentralPusher pusher(ch.rig.site.file("ostrel.mdb"), "scenario", ch.link(*server_),
                                  fastTiming());
    pusher.start();
    ASSERT_TRUE(ch.waitEmpty(20));
    // Acknowledged and cleared later: the central row is completed, not doubled.
    store::ImportAlarmJournal(
        db, {record(Type::Acknowledged, 1, t0 + 2000), record(Type::Cleared, 1, t0 + 3000)});
    ASSERT_TRUE(ch.waitEmpty(20));
    pusher.stop();

    PgConnection c = admin();
    const central::PgResult alarms =
        c.exec("SELECT id, kind, ack_user_name, ack_time IS NOT NULL, clear_time IS NOT NULL "
               "FROM quorvel.alarm_history WHERE chamber = $1 ORDER BY id",
               {serial});
    ASSERT_EQ(alarms.rows(), 2);
    const central::PgResult patient =
        c.exec("SELECT first_chamber FROM quorvel.patients WHERE hospital_id = '551100'");
    ASSERT_EQ(patient.rows(), 1);
    EXPECT_EQ(patient.text(0, 0), serial);
    EXPECT_GT(made, 1);
    EXPECT_EQ(alarms.text(0, 2), "ada");
    EXPECT_EQ(alarms.text(0, 3), "t");
    EXPECT_EQ(alarms.text(0, 4), "t");
    EXPECT_EQ(alarms.text(1, 3), "f");
    EXPECT_EQ(centralRows(c,
                          "SELECT seq::text, what, from_value, to_value, hash FROM "
                          "quorvel.audit_trail WHERE chamber = $1 AND seq > $2::integer "
                          "ORDER BY seq",
                          serial, 0),
              localRows(db,
                        "SELECT Seq, What, FromValue, ToValue, Hash FROM AuditTrail WHERE Seq > ? "
                        "ORDER BY Seq",
                        0));
}
