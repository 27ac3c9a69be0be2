// Opening the Patients screen on a site with 10,000 patients: the list of the "Active" filter,
// its caption and the first patient's details, runs and diagnosis lists.
#include "app/NewSite.h"
#include "common/Secrets.h"
#include "people/Icd9Codes.h"
#include "people/Patients.h"
#include "ui/patients/TF_PatientsForm.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

constexpr int kPatients = 10000;

// Each run builds its own site and patients before the loop, so only the form's opening is timed.
void OpenPatientsScreen(benchmark::State& state) {
    std::string tmpl = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    const std::string site = tmpl + "/site";
    CreateSite(site, NewSiteOptions{true});
    store::Database db;
    db.open(site + "/ostrel.mdb", LoadSecrets(site).databaseKey);
    // The ICD-9 code table is filled for the screen's diagnosis lists.
    people::CreateICD9Codes(db);
    {
        store::Transaction tx(db);
        // i % 10 != 0 marks patients 0, 10, 20… inactive, so 9,000 of the 10,000 are active.
        auto insert = db.prepare("INSERT INTO Trainees (Identifier, Trainee_ID, DateAdded, Active, "
                                 "PFirstLevel, PSecondLevel, Insurance) VALUES (?, ?, "
                                 "'2024-01-01 08:00:00', ?, '927', '03', 'MEDICARE')");
        for (int i = 0; i < kPatients; ++i) {
            insert.reset();
            insert.bindAll({"PATIENT " + std::to_string(i), i, i % 10 != 0});
            insert.run();
        }
        auto run = db.prepare("INSERT INTO Run_Trainees VALUES (?, ?, 0)");
        // Adds 20,000 runs, binding 1 + r % kPatients as the second value, which covers 1..10000
        // twice. For example, r = 1 and r = 10001 both give 2.
        for (int r = 1; r <= 20000; ++r) {
            run.reset();
            run.bindAll({r, 1 + r % kPatients});
            run.run();
            db.exec("INSERT INTO Runs (RunNumber) VALUES (?)", {r});
        }
        tx.commit();
    }
    ManualClock clock;
    // The form reaches the database through a lambda returning it by reference, and gets the
    // manual clock.
    ui::TF_PatientsForm form({[&]() -> store::Database& { return db; }, &clock, false});
    for (auto _ : state) {
        // Only prepareShow is timed; finishShow runs with timing paused.
        form.prepareShow();
        state.PauseTiming();
        form.finishShow();
        state.ResumeTiming();
    }
    // Errors from the removal are ignored through ec.
    std::error_code ec;
    fs::remove_all(tmpl, ec);
}

} // namespace

BENCHMARK(OpenPatientsScreen)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
