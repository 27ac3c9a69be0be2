// The wound-care import of one patient file of 10,000 lines on a site's encrypted database, as
// the import timer does it: read the file, one transaction for its lines, delete the file. Half
// the lines are patients already known (an update), half are new.
#include "app/NewSite.h"
#include "app/WoundCare.h"
#include "common/Secrets.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

constexpr int kLines = 10000;

std::string line(int n, int visit) {
    return std::to_string(100000 + n) + ",Last" + std::to_string(n) + ",First,M,19700101,MR" +
           std::to_string(n) + ",RX" + std::to_string(visit) + ",12," + std::to_string(visit) +
           "\r\n";
}

void ImportTenThousandLines(benchmark::State& state) {
    std::string tmpl = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    const std::string site = tmpl + "/site";
    CreateSite(site, NewSiteOptions{true});
    store::Database db;
    db.open(site + "/ostrel.mdb", LoadSecrets(site).databaseKey);
    const std::string in = site + "/WoundCare/In";
    fs::create_directories(in);
    SystemClock clock;
    app::WoundCareImport import(
        in, [&]() -> store::Database* { return &db; }, clock, [](const std::string&) {});
    std::string text;
    for (int i = 0; i < kLines; ++i)
        text += line(i, 1);
    // The first half is known from an earlier file.
    (void)app::ImportPatientText(db, text.substr(0, text.size() / 2), clock.now());
    for (auto _ : state) {
        state.PauseTiming();
        db.exec("DELETE FROM Trainees WHERE TotalPresOrdered = 12 AND Trainee_ID >= ?",
                {100000 + kLines / 2});
        std::ofstream(in + "/patients.txt", std::ios::binary) << text;
        if (import.tick() != app::WoundCareImport::Step::Waiting)
            state.SkipWithError("the first tick did not wait");
        state.ResumeTiming();
        if (import.tick() != app::WoundCareImport::Step::Imported)
            state.SkipWithError("the file was not imported");
    }
    std::error_code ec;
    fs::remove_all(tmpl, ec);
}

} // namespace

BENCHMARK(ImportTenThousandLines)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
