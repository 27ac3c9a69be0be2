// Opening a site as the console's start-up does, on a database holding 10,000 runs: once a
// site is up to date (every start), once from an older layout (the first start after an
// update), and the bare opening of the encrypted file for comparison.
#include "app/NewSite.h"
#include "app/SiteStartup.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

// 10,000 runs spread over 2,000 patients.
constexpr int kRuns = 10000;
constexpr int kPatients = 2000;

// Keeps two copies of a site in one temporary folder. current is created fresh and filled; older
// is copied from it and rewound to an earlier layout. key comes from the created site's secrets
// and opens both copies.
struct BenchSite {
    std::string root;
    std::string current; // an up-to-date site
    std::string older;   // the same site in an older layout, copied before each upgrade
    std::string key;

    BenchSite() {
        std::string tmpl = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        root = tmpl;
        current = root + "/current";
        // fill runs before the copy, so older holds the same runs and differs only in layout.
        CreateSite(current, NewSiteOptions{true});
        key = LoadSecrets(current).databaseKey;
        fill();
        older = root + "/older";
        fs::copy(current, older, fs::copy_options::recursive);
        ageLayout();
    }
    // The error_code overload keeps the destructor from throwing if removal fails.
    ~BenchSite() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void fill() {
        store::Database db;
        db.open(current + "/ostrel.mdb", key);
        // One transaction holds every insert, and each prepared statement is reset and rebound for
        // each row.
        store::Transaction tx(db);
        store::Statement patient =
            db.prepare("INSERT INTO Trainees (Identifier, Trainee_ID, DateAdded) VALUES (?, ?, ?)");
        for (int p = 1; p <= kPatients; ++p) {
            patient.reset();
            patient.bindAll({"P" + std::to_string(p), p, "2023-01-01 08:00:00"});
            patient.run();
        }
        store::Statement run = db.prepare("INSERT INTO Runs VALUES (?, ?, -1, 1, 'Standard', "
                                          "'2.4 ata', 'Oxygen', 'Mask')");
        store::Statement people = db.prepare("INSERT INTO Run_Trainees VALUES (?, ?, ?)");
        store::Statement event = db.prepare("INSERT INTO PTGV VALUES (?, ?, ?, ?)");
        store::Statement tag = db.prepare("INSERT INTO Tags VALUES (?, ?, ?, ?)");
        store::Statement alarm = db.prepare("INSERT INTO Run_Alarms VALUES (?, ?, ?, ?)");
        const char* events[] = {"START", "TPR",    "ONAB",  "OFFAB", "ONAB",
                                "OFFAB", "DECOMP", "HOLDT", "SURF",  "END"};
        // Each run gets two Run_Trainees rows, ten events, one tag and one alarm, which makes
        // 100,000 events in all.
        for (int r = 1; r <= kRuns; ++r) {
            run.reset();
            run.bindAll({r, "2024-01-01 09:00:00"});
            run.run();
            people.reset();
            // The two trainees of run r are 1 + r % 2000 and 1 + 7r % 2000, with 0 and 1 in the
            // third column. For run 1 these are trainees 2 and 8.
            people.bindAll({r, 1 + r % kPatients, 0});
            people.run();
            people.reset();
            people.bindAll({r, 1 + (r * 7) % kPatients, 1});
            people.run();
            for (int e = 0; e < 10; ++e) {
                event.reset();
                // Event e falls at 10 + 5e minutes: 00:10:00 for the first and 00:55:00 for the
                // tenth.
                event.bindAll({r, "00:" + std::to_string(10 + e * 5) + ":00", events[e], "2.40"});
                event.run();
            }
            tag.reset();
            tag.bindAll({r, "00:30:00", "Patient comfortable", "2.40"});
            tag.run();
            alarm.reset();
            alarm.bindAll({r, "00:40:00", "LOWP", "2.31"});
            alarm.run();
        }
        // Cycle_Number is set to the number of runs stored.
        db.exec("UPDATE Configuration SET Cycle_Number = ?", {kRuns});
        tx.commit();
    }

    // Back to the layout of an older installation: old valve-limit columns, the digital lines
    // and patient columns added later missing, no diagnosis codes.
    void ageLayout() {
        store::Database db;
        db.open(older + "/ostrel.mdb", key);
        // The whole script runs between BEGIN and COMMIT. Trainees and Digital_IO are rebuilt
        // under temporary names and renamed back, and Configuration is recreated. The Trainees
        // rebuild keeps only its number, identifier and date added.
        db.execScript(
            "BEGIN; DROP TABLE ICD9Codes;"
            "DROP TABLE Configuration;"
            "CREATE TABLE Configuration (Cycle_Number INTEGER, Pressure_Scale INTEGER, "
            "Temperature_Scale INTEGER, Time_Scale INTEGER, PIDDeadBand REAL, "
            "CompValveLowLimit REAL, CompValveHighLimit REAL, VentValveHighLimit REAL, "
            "VentValveLowLimit REAL);"
            "INSERT INTO Configuration VALUES (10000, 4, 0, 0, 0.5, 5, 90, 80, 10);"
            "CREATE TABLE T (TraineeNumber INTEGER PRIMARY KEY AUTOINCREMENT, Identifier TEXT, "
            "DateAdded DATETIME);"
            "INSERT INTO T SELECT TraineeNumber, Identifier, DateAdded FROM Trainees;"
            "DROP TABLE Trainees; ALTER TABLE T RENAME TO Trainees;"
            "CREATE TABLE D (DI_DoorLocked BYTE, DI_EndTreatment BYTE, DI_PatReq BYTE, DI_DCOK "
            "BYTE, DO_AlarmBuzzer BYTE, DO_EOC BYTE, DO_WatchDog BYTE, DO_Apc BYTE, DO_Electric "
            "BYTE, DO_ShutDown BYTE);"
            "INSERT INTO D VALUES (0, 1, 2, 3, 0, 1, 6, 5, 2, 3);"
            "DROP TABLE Digital_IO; ALTER TABLE D RENAME TO Digital_IO; COMMIT;");
    }
};

// The site is built on the first call and removed at program exit, and all three benchmarks share
// it.
BenchSite& site() {
    static BenchSite s;
    return s;
}

void BM_OpenUpToDateSite(benchmark::State& state) {
    BenchSite& s = site();
    SystemClock clock;
    for (auto _ : state) {
        // Each iteration uses a fresh data module and closes it at the end, so every pass opens
        // the site from disk.
        store::TDataModules dm(s.current);
        const SiteStartupResult r = OpenSite(s.current, dm, clock);
        if (!r.ok())
            state.SkipWithError(r.message.c_str());
        dm.CloseDatabase();
    }
}

void BM_UpgradeOlderSite(benchmark::State& state) {
    BenchSite& s = site();
    SystemClock clock;
    const std::string work = s.root + "/work";
    for (auto _ : state) {
        // The upgrade changes the files, so each pass starts from a new copy of older, and the
        // copying is left out of the timing. remove_all with an error code ignores the missing
        // folder on the first pass.
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(work, ec);
        fs::copy(s.older, work, fs::copy_options::recursive);
        state.ResumeTiming();
        store::TDataModules dm(work);
        const SiteStartupResult r = OpenSite(work, dm, clock);
        if (!r.ok())
            state.SkipWithError(r.message.c_str());
        dm.CloseDatabase();
    }
}

// Times only the opening of the database file with its key, for comparison with the full start-up.
void BM_OpenEncryptedFileOnly(benchmark::State& state) {
    BenchSite& s = site();
    for (auto _ : state) {
        store::Database db;
        db.open(s.current + "/ostrel.mdb", s.key);
        benchmark::DoNotOptimize(db.isOpen());
    }
}

} // namespace

// Seven repetitions of each benchmark give a spread as well as a mean.
BENCHMARK(BM_OpenUpToDateSite)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_UpgradeOlderSite)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_OpenEncryptedFileOnly)->Unit(benchmark::kMillisecond)->Repetitions(7);

BENCHMARK_MAIN();
