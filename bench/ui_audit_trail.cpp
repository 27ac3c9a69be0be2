// Opening the Audit Trail screen on a trail of 100,000 rows: the model over every row (the
// screen's default filter takes them all), the rows of the first and the last screenful, and,
// apart, the check of the whole chain.
#include "app/NewSite.h"
#include "app/SiteAudit.h"
#include "common/Secrets.h"
#include "ui/records/TF_AuditTrailForm.h"

#include <QApplication>
#include <QDate>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

// The model benchmark fails unless its row count equals this, so every appended row must fall
// inside the screen's default filter.
constexpr int kRows = 100000;

// Builds a new site in a fresh temporary folder and fills its audit trail with kRows entries. It
// keeps the database open for both benchmarks, and the destructor closes it and deletes the whole
// folder.
struct TrailSite {
    std::string tmpl;
    std::string site;
    store::Database db;
    std::string key;
    TrailSite() {
        // mkdtemp replaces the trailing XXXXXX in place, which is why it writes through
        // tmpl.data(). tmpl keeps the created folder so the destructor can remove everything under
        // it.
        tmpl = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        site = tmpl + "/site";
        CreateSite(site, NewSiteOptions{true});
        const Secrets secrets = LoadSecrets(site);
        // The decoded key is kept because VerifyAuditChain checks the chain with it later.
        key = *store::AuditKeyFromHex(secrets.auditKey);
        db.open(site + "/ostrel.mdb", secrets.databaseKey);
        const std::string today = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
        int n = 0;
        // Every entry gets today's local 08:00 stamp and a UTC stamp of today, so the model's
        // 30-day range covers all rows.
        store::AuditTrail trail(db, key, AuditMarkerPath(site), "SN-1", [&] {
            ++n;
            return store::AuditStamp{today + " 08:00:00", today + "T07:00:00Z"};
        });
        trail.open();
        // All kRows appends commit together at tx.commit().
        store::Transaction tx(db);
        // Kinds and users vary by index: i = 0, 3, 6… are "Log-in" and the rest "Configuration";
        // odd i is ANNA with 3, even i is BEN with 4.
        for (int i = 0; i < kRows; ++i)
            trail.append(
                {i % 3 ? "Configuration" : "Log-in", "Field " + std::to_string(i), "1", "2"},
                {i % 2 ? "ANNA" : "BEN", i % 2 ? 3 : 4});
        tx.commit();
        // Called after the commit, so the marker is synced once the rows are already stored.
        trail.syncMarker();
    }
    ~TrailSite() {
        db.close();
        std::error_code ec;
        fs::remove_all(tmpl, ec);
    }
};

// This function-local static is built on the first call, by whichever benchmark runs first, so the
// 100,000-row setup stays outside every timed loop. Both benchmarks share it until program exit.
TrailSite& trailSite() {
    static TrailSite s;
    return s;
}

// What the screen does when it opens, but the chain check: the lists, the model and the rows
// in view.
void OpenAuditTrailModel(benchmark::State& state) {
    TrailSite& s = trailSite();
    ui::AuditTrailModel model;
    for (auto _ : state) {
        // The range runs from today minus 30 days through today, with the last two filter fields
        // empty.
        const auto today = QDate::currentDate();
        model.load(s.db, {today.addDays(-30).toString("yyyy-MM-dd").toStdString(),
                          today.toString("yyyy-MM-dd").toStdString(), "", ""});
        // Reads the first and last 15 rows in every column. For example, r = 0 reads row 0 and row
        // rowCount() − 1, which is 99999. DoNotOptimize keeps the reads from being dropped.
        for (int r = 0; r < 15; ++r)
            for (int c = 0; c < model.columnCount(); ++c) {
                benchmark::DoNotOptimize(model.data(model.index(r, c), Qt::DisplayRole));
                benchmark::DoNotOptimize(
                    model.data(model.index(model.rowCount() - 1 - r, c), Qt::DisplayRole));
            }
        // Both lists are built inside the timed loop and their results are discarded.
        store::AuditUserNames(s.db);
        store::AuditKinds(s.db);
        if (model.rowCount() != kRows)
            state.SkipWithError("not every row is listed");
    }
}

void VerifyAuditChain(benchmark::State& state) {
    TrailSite& s = trailSite();
    for (auto _ : state) {
        const auto v = store::VerifyAuditTrail(s.db, s.key, AuditMarkerPath(s.site));
        if (!v.ok())
            state.SkipWithError(v.problem.c_str());
    }
}

} // namespace

// 10 iterations in each of 5 repetitions, reported in milliseconds.
BENCHMARK(OpenAuditTrailModel)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);
BENCHMARK(VerifyAuditChain)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

int main(int argc, char** argv) {
    // Set before QApplication is constructed, so widgets are created without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
