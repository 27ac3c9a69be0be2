// The central records at a hospital's size, on a PostgreSQL server of the benchmark's own (as
// the tests start it): 10 chambers x 10 years of runs from a generator (6,000 runs a chamber,
// their events, patients and samples), then
//   - a month's activity report for all chambers, read by the reporting role;
//   - one run pushed on the socket (a real "Short Demo" treatment, and the same run
//     with a two-hour treatment's 1,440 samples's rows and samples, made
//     through the site's own save path, delivered and taken off the outbox);
//   - a chamber catching up after a week's outage (35 such runs waiting).
// Each figure is the median of several rounds. Usage: bench_central_records [SAMPLES-PER-RUN]
// (the generated history's samples a run, 200 unless given).
#include "central/CentralPusher.h"
#include "central/CentralReports.h"
#include "central/CentralSchema.h"
#include "central/CentralWriter.h"
#include "control/RunImport.h"
#include "scenarios/ScenarioRig.h"
#include "store/CentralOutbox.h"
#include "support/PostgresServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace quorvel;
using Steady = std::chrono::steady_clock;

namespace {

double ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string list(const std::vector<double>& v) {
    std::string s;
    for (double x : v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.1f", s.empty() ? "" : " ", x);
        s += buf;
    }
    return s;
}

// 10 chambers x 6,000 runs over ten years, made on the server: each run's events as a real
// treatment leaves them (compression, progress entries every five minutes, hold, decompression,
// end), its patient, and `samples` samples.
void generateHistory(central::PgConnection& c, int samples) {
    c.execScript(R"SQL(
INSERT INTO quorvel.chambers (serial, role)
  SELECT 'GEN-' || lpad(ch::text, 2, '0'), 'quorvel_ch_gen_' || ch FROM generate_series(1, 10) ch;
INSERT INTO quorvel.runs (chamber, run_number, execution_time, creator_id, profile_no,
                          profile_name, description, primary_gas, air_break, events, samples)
  SELECT 'GEN-' || lpad(ch::text, 2, '0'), n,
         timestamp '2015-01-01 07:00:00' + (n - 1) * interval '14 hours 36 minutes'
           + ch * interval '7 minutes',
         1, 3, 'USN Table 6', 'generated', 'Oxygen', 'Mask', 24, 0
  FROM generate_series(1, 10) ch, generate_series(1, 6000) n;
INSERT INTO quorvel.run_records (chamber, run_number, kind, seq, time, explanation, depth)
  SELECT r.chamber, r.run_number, 'E', e.seq,
         to_char(r.execution_time + e.at, 'HH24:MI:SS'), e.code, e.depth
  FROM quorvel.runs r,
       (SELECT 1 seq, interval '0' at, 'COMP' code, '1.00' depth
        UNION ALL SELECT 2, interval '10 minutes', 'HOLD', '2.80'
        UNION ALL SELECT 2 + k, k * interval '5 minutes' + interval '10 minutes', 'AT', '2.80'
          FROM generate_series(1, 20) k
        UNION ALL SELECT 23, interval '115 minutes', 'DECMP', '2.80'
        UNION ALL SELECT 24, interval '125 minutes', 'EOC', '1.00') e
  WHERE r.chamber LIKE 'GEN-%';
INSERT INTO quorvel.run_people (chamber, run_number, seq, trainee_number, is_attendant,
                                hospital_id, identifier, last_name, first_name, birth_date,
                                insurance, primary_codes, secondary_codes)
  SELECT chamber, run_number, 1, run_number % 400, false, 'H' || (run_number % 400),
         'PATIENT ' || (run_number % 400), 'LAST', 'FIRST', '1970-01-01', 'INS',
         ARRAY['250', '10', '1'], ARRAY['', '', '']
  FROM quorvel.runs WHERE chamber LIKE 'GEN-%';
)SQL");
    c.exec("INSERT INTO quorvel.run_samples (chamber, run_number, seq, time, code, value) "
           "SELECT r.chamber, r.run_number, s, to_char(r.execution_time + s * interval '5 "
           "seconds', 'HH24:MI:SS'), 'P', '2.80' FROM quorvel.runs r, generate_series(1, "
           "$1::integer) s WHERE r.chamber LIKE 'GEN-%'",
           {std::to_string(samples)});
    c.exec("UPDATE quorvel.runs SET samples = $1::integer WHERE chamber LIKE 'GEN-%'",
           {std::to_string(samples)});
    c.execScript("ANALYZE");
}

// A chamber's site whose template run is a whole "USN Table 6" treatment through the save path;
// copies of it under new run numbers, each queued with the template's samples.
struct BenchChamber {
    test::ScenarioRig rig;
    test::FakeChamber io;
    int templateRun = 0;
    std::string samples;
    int next = 1000;

    BenchChamber() {
        io.physics = true;
        rig.build(io, control::EngineSettings{}, -1);
        const bool chosen = rig.choose("Short Demo");
        const auto opened = rig.flow->actionOpen();
        templateRun = rig.flow->runNumber();
        const bool running = rig.flow->actionRun();
        if (!chosen || opened != app::OpenResult::Opened || !running)
            std::fprintf(stderr, "bench_central_records: the template run did not start\n");
        for (int t = 0; t < 8 * 3600 && !rig.engine->state().RunComplete; ++t) {
            rig.clock.advanceMs(1000);
            io.step(1);
            rig.engine->RunTick();
        }
        rig.flow->btn_MainMenuClick();
        store::Database& db = rig.store->db();
        const std::string exec =
            db.scalar("SELECT ExecutionTime FROM Runs WHERE RunNumber = ?", {templateRun})
                ->asText();
        DateTime started;
        DateTime::fromSqlText(exec, started);
        samples = rig.site.read(control::RunDataFolder(".", started).substr(2) + "/rundata" +
                                std::to_string(templateRun) + ".txt");
        store::CreateCentralOutbox(db);
    }

    // The template's samples repeated to `count` samples five seconds apart.
    std::string longSamples(size_t count) const {
        const auto base = control::ParseRunRecords(samples);
        std::string out;
        for (size_t i = 0; i < count; ++i) {
            const control::RunRecord& r = base[i % base.size()];
            const size_t t = i * 5;
            char time[16];
            std::snprintf(time, sizeof time, "%02zu:%02zu:%02zu", t / 3600, t / 60 % 60, t % 60);
            out.append(time).append("\r\n").append(r.text).append("\r\n");
            out.append(r.value).append("\r\n");
        }
        return out;
    }

    // Queues `n` copies of the template run; returns their numbers.
    std::vector<int> queue(int n) { return queue(n, samples); }
    std::vector<int> queue(int n, const std::string& payload) {
        store::Database& db = rig.store->db();
        std::vector<int> runs;
        store::Transaction tx(db);
        for (int i = 0; i < n; ++i) {
            const int run = next++;
            for (const char* table : {"Runs", "PTGV", "Tags", "Run_Alarms", "Run_Trainees"}) {
                const auto cols = db.columns(table);
                std::string list, select;
                for (const auto& col : cols) {
                    list += (list.empty() ? "" : ", ") + col;
                    select += (select.empty() ? "" : ", ") + (col == "RunNumber" ? "?" : col);
                }
                std::string sql = "INSERT INTO ";
                sql.append(table).append(" (").append(list).append(") SELECT ").append(select);
                sql.append(" FROM ").append(table).append(" WHERE RunNumber = ? ORDER BY rowid");
                db.exec(sql, {run, templateRun});
            }
            store::EnqueueOutbox(db, store::kOutboxRun, run, payload);
            runs.push_back(run);
        }
        tx.commit();
        return runs;
    }
};

} // namespace

int main(int argc, char** argv) {
    const int samplesPerRun = argc > 1 ? std::atoi(argv[1]) : 200;
    test::PostgresServer server;
    if (!server.up()) {
        std::fprintf(stderr, "bench_central_records: %s\n", server.why().c_str());
        return 77;
    }
    central::PgConnection admin(server.conninfo(server.superuser()), server.superPassword());
    central::UpgradeCentralSchema(admin);
    central::AddReader(admin, "quorvel_report", "report-pw");
    BenchChamber chamber;
    if (control::ParseRunRecords(chamber.samples).empty()) {
        std::fprintf(stderr, "bench_central_records: the template run left no samples\n");
        return 1;
    }
    auto t0 = Steady::now();
    generateHistory(admin, samplesPerRun);
    const auto count = [&](const char* sql) { return admin.exec(sql).integer(0, 0); };
    std::printf("history: %lld runs, %lld events, %lld samples, made in %.1f s\n",
                count("SELECT count(*) FROM quorvel.runs"),
                count("SELECT count(*) FROM quorvel.run_records"),
                count("SELECT count(*) FROM quorvel.run_samples"), ms(Steady::now() - t0) / 1000);

    // A month's activity report for all chambers.
    {
        central::PgConnection reader(server.conninfo("quorvel_report"), "report-pw");
        const records::Day from = *records::ParseDay("2020-06-01");
        const records::Day to = *records::ParseDay("2020-06-30");
        std::vector<double> times;
        size_t rows = 0;
        for (int i = 0; i < 7; ++i) {
            t0 = Steady::now();
            rows = central::CentralActivityRows(reader, from, to, kPsi).size();
            times.push_back(ms(Steady::now() - t0));
        }
        std::printf("activity report, one month, all chambers (%zu rows): median %.1f ms [%s]\n",
                    rows, median(times), list(times).c_str());
    }

    const std::string serial = "QV-BENCH";
    central::AddChamber(admin, serial, "bench-pw");
    central::PgConnection pg(server.conninfo(central::ChamberRoleName(serial)), "bench-pw");

    // One run pushed: delivered and taken off the outbox, as the pusher does it.
    for (const std::string& payload : {chamber.samples, chamber.longSamples(1440)}) {
        chamber.queue(9, payload);
        std::vector<double> times;
        store::Database& db = chamber.rig.store->db();
        while (auto entry = store::OldestOutboxEntry(db)) {
            t0 = Steady::now();
            central::Deliver(pg, db, serial, *entry);
            store::RemoveOutboxEntry(db, entry->seq);
            times.push_back(ms(Steady::now() - t0));
        }
        const auto n = control::ParseRunRecords(payload).size();
        std::printf("one run pushed (%zu samples): median %.1f ms [%s]\n", n, median(times),
                    list(times).c_str());
    }

    // A week's outage: 35 runs waiting, the pusher started, until the outbox is empty.
    {
        std::vector<double> times;
        for (int round = 0; round < 3; ++round) {
            const std::string s = "QV-WEEK" + std::to_string(round);
            central::AddChamber(admin, s, "week-pw");
            chamber.queue(35, chamber.longSamples(1440));
            central::PusherTiming timing;
            timing.idlePoll = std::chrono::milliseconds(20);
            central::CentralPusher pusher(
                chamber.rig.site.file("ostrel.mdb"), "scenario",
                {server.conninfo(central::ChamberRoleName(s)), s, "week-pw"}, timing);
            t0 = Steady::now();
            pusher.start();
            while (store::OutboxSize(chamber.rig.store->db()) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            times.push_back(ms(Steady::now() - t0));
        }
        std::printf("a week's outage caught up (35 runs of 1,440 samples): median %.1f ms [%s]\n",
                    median(times), list(times).c_str());
    }
    return 0;
}
