// The records screens and printouts at a busy site's size: the Previous Runs screen opened on a
// database of 10,000 runs and moved to another run; the PDF of a two-hour run's record; the
// activity report over 3,000 runs as a PDF.
#include "common/Units.h"
#include "records/Documents.h"
#include "records/ReportLayouts.h"
#include "records/Reports.h"
#include "store/Schema.h"
#include "ui/records/QtDocuments.h"
#include "ui/records/TF_PreviousRunsForm.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

// Builds a throwaway site in a fresh temporary folder: a database with 500 trainees and 10,000
// runs, each run linked to one trainee and carrying 25 events, plus one sample file. The
// destructor removes the whole folder.
struct BenchSite {
    std::string root;
    store::Database db;

    BenchSite() {
        std::string tmpl = (fs::temp_directory_path() / "quorvel-records-bench-XXXXXX").string();
        // mkdtemp writes the created name over the XXXXXX in the buffer itself, so root picks up
        // the real path. With no folder nothing else can be built, hence the abort.
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        root = tmpl;
        db.open(root + "/ostrel.mdb", "bench", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        // Every insert below shares this one transaction, committed after the last run.
        store::Transaction tx(db);
        db.exec("INSERT INTO UserInfo (ID, Name, Surname) VALUES (1, 'Ada', 'Okafor')");
        auto runRow = db.prepare("INSERT INTO Runs (RunNumber, ExecutionTime, CreatorID, "
                                 "Profile_Name, PrimaryGasSupply) VALUES (?, ?, 1, ?, 'N/A')");
        auto trainee = db.prepare("INSERT INTO Trainees (TraineeNumber, Identifier, Insurance) "
                                  "VALUES (?, ?, 'Medicare')");
        auto inRun = db.prepare("INSERT INTO Run_Trainees VALUES (?, ?, 0)");
        auto event = db.prepare("INSERT INTO PTGV VALUES (?, ?, ?, ?)");
        for (int p = 1; p <= 500; ++p) {
            // Resetting before each rebind lets one compiled statement serve every row.
            trainee.reset();
            trainee.bindAll({p, "PAT-" + std::to_string(p)});
            trainee.run();
        }
        for (int n = 1; n <= 10000; ++n) {
            // Six runs a day from 2019 on: 3,000 runs fill 500 days.
            const int day = (n - 1) / 6;
            char when[32];
            // The date arithmetic assumes 28-day months and 336-day years. Run 3000 falls on day
            // 499, the last day of the activity report's range, and run 3001 falls on the day
            // after, so the range holds exactly 3,000 runs. Hours run from 8 to 13.
            std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:00:00", 2019 + day / 336,
                          day / 28 % 12 + 1, day % 28 + 1, 8 + (n - 1) % 6);
            runRow.reset();
            runRow.bindAll({n, std::string(when), std::string("HBO 2.4 ATA 90")});
            runRow.run();
            inRun.reset();
            // Run n goes to trainee 1 + n % 500, so run 500 goes to trainee 1 and each trainee
            // ends up in 20 runs.
            inRun.bindAll({n, 1 + n % 500});
            inRun.run();
            // A two-hour treatment: an event every five minutes and the key events.
            for (int s = 0; s <= 7200; s += 300) {
                char t[16];
                std::snprintf(t, sizeof t, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
                // s goes from 0 to 7200 in steps of 300, giving 25 events per run: the four key
                // codes at 0, 600, 6600 and 7200 s, and AT for the other 21. A time of 6600 s
                // formats as 01:50:00.
                const char* code = s == 0      ? "COMP"
                                   : s == 600  ? "HOLD"
                                   : s == 6600 ? "DECMP"
                                   : s == 7200 ? "EOC"
                                               : "AT";
                event.reset();
                event.bindAll({n, std::string(t), std::string(code), std::string("2.40")});
                event.run();
            }
        }
        tx.commit();
        // The two-hour run's samples every five seconds, with two air breaks.
        fs::create_directories(root + "/RunData/2019.1");
        // The file is written after the commit. It holds 1,440 samples from 5 s to 7200 s, each as
        // three CRLF lines: 2 inside an air break and 1 otherwise, then 5, then the pressure.
        std::ofstream f(root + "/RunData/2019.1/rundata1.txt");
        for (int s = 5; s <= 7200; s += 5) {
            // Each break covers 60 samples, from 2405 to 2700 s and from 4505 to 4800 s.
            const bool air = (s > 2400 && s <= 2700) || (s > 4500 && s <= 4800);
            // Pressure rises linearly over the first 600 s and falls over the last 600. At 300 s
            // it is 1.0 + 1.4 × 0.5 = 1.7, and at 6900 s it is 2.4 − 0.7 = 1.7.
            const double p = s < 600    ? 1.0 + 1.4 * s / 600.0
                             : s > 6600 ? 2.4 - 1.4 * (s - 6600) / 600.0
                                        : 2.4;
            f << (air ? 2 : 1) << "\r\n5\r\n" << p << "\r\n";
        }
    }
    ~BenchSite() { fs::remove_all(root); }

    records::RecordSettings settings() const {
        records::RecordSettings s;
        s.site = root;
        s.pressureScale = kAta;
        return s;
    }
};

// The site is built on the first call and destroyed at program exit, so every benchmark here
// shares one database and one folder.
BenchSite& site() {
    static BenchSite s;
    return s;
}

// The database is passed as a getter that returns a reference to the shared site's database, while
// the settings are a copy. The viewer benchmarks pass no document engine.
ui::TF_PreviousRunsForm::Context context(records::DocumentEngine* engine) {
    ui::TF_PreviousRunsForm::Context c;
    c.db = []() -> store::Database& { return site().db; };
    c.settings = site().settings();
    c.engine = engine;
    return c;
}

void BM_OpenViewerOn10000Runs(benchmark::State& state) {
    for (auto _ : state) {
        ui::TF_PreviousRunsForm form(context(nullptr));
        form.prepare(std::nullopt);
        benchmark::DoNotOptimize(form.selectedRun());
    }
}
BENCHMARK(BM_OpenViewerOn10000Runs)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MoveToAnotherRun(benchmark::State& state) {
    ui::TF_PreviousRunsForm form(context(nullptr));
    form.prepare(std::nullopt);
    // The fixed seed makes every run visit the same sequence of rows. The indices fall between 0
    // and 9999, within the 10,000 runs stored.
    std::mt19937 random(7);
    for (auto _ : state) {
        form.selectRow(static_cast<int>(random() % 10000));
        benchmark::DoNotOptimize(form.selectedRun());
    }
}
BENCHMARK(BM_MoveToAnotherRun)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_RecordPdfOfATwoHourRun(benchmark::State& state) {
    ui::QtDocumentEngine engine;
    for (auto _ : state) {
        const auto out = records::WriteRecordPdf(engine, site().db, site().settings(), 1,
                                                 site().root, "run1.pdf");
        // A failed write marks the benchmark as errored instead of reporting a time for it.
        if (!out.ok)
            state.SkipWithError(out.message.c_str());
    }
}
BENCHMARK(BM_RecordPdfOfATwoHourRun)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ActivityReportOver3000Runs(benchmark::State& state) {
    ui::QtDocumentEngine engine;
    const records::Day from{2019, 1, 1}, to{2020, 6, 24};
    for (auto _ : state) {
        const auto rows = records::ActivityRows(site().db, from, to, kAta, "SN");
        // Any count other than 3,000 means the seeded dates no longer line up with the range.
        if (rows.size() != 3000)
            state.SkipWithError("the range should hold 3,000 runs");
        const records::ActivityHeader h{"Ticket", "", "", "", from, to, kAta};
        // The callback draws into the canvas that WritePdfAtomically supplies, so drawing and
        // writing are timed together.
        const auto out = records::WritePdfAtomically(
            engine, site().root, "activity.pdf", "Activity Report", true,
            [&](records::Canvas& c) { records::DrawActivityReport(c, h, rows); });
        if (!out.ok)
            state.SkipWithError(out.message.c_str());
    }
}
BENCHMARK(BM_ActivityReportOver3000Runs)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets Qt run without a display. It has to be set before the
    // QApplication is constructed, and that application has to exist before any form is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
