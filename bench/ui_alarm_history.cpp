// The alarm history: opening its screen on 100,000 entries (the model over every entry of the
// screen's default 30 days and the entries of the first and the last screenful), and what an
// alarm's onset costs the tick that notices it: the station's look at its alarms with the line
// handed to the journal's writer thread, against the same look writing the line durably itself.
#include "../tests/support/FakeRunPorts.h"
#include "app/AlarmRecorder.h"
#include "app/NewSite.h"
#include "common/Secrets.h"
#include "control/RunEngine.h"
#include "control/SafetyMonitor.h"
#include "ui/records/TF_AlarmHistoryForm.h"

#include <QApplication>
#include <QDate>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

// Number of alarm entries imported. Each entry is stored as an onset and a clearing.
constexpr int kEntries = 100000;

// Creates a unique folder with mkdtemp and, on destruction, removes it and everything in it,
// ignoring errors.
struct TempFolder {
    std::string path;
    TempFolder() {
        path = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
        if (!::mkdtemp(path.data()))
            throw std::runtime_error("mkdtemp failed");
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// tmp is declared before site, whose initialiser reads tmp.path, so the folder exists before the
// site path is built.
struct HistorySite {
    TempFolder tmp;
    std::string site = tmp.path + "/site";
    store::Database db;
    HistorySite() {
        CreateSite(site, NewSiteOptions{true});
        db.open(site + "/ostrel.mdb", LoadSecrets(site).databaseKey);
        const QDate today = QDate::currentDate();
        // Entries start at local midnight 20 days ago and come every 15 s. 100,000 of them span
        // about 17.4 days, so all fall inside the screen's 30-day default.
        const std::int64_t start =
            DateTime{today.year(), today.month(), today.day(), 0, 0, 0, 0}.toLocalMs() -
            std::int64_t{20} * 86400000;
        std::vector<store::AlarmJournalRecord> records;
        records.reserve(kEntries * 2);
        for (int i = 0; i < kEntries; ++i) {
            store::AlarmJournalRecord r;
            r.id = i + 1;
            r.timeMs = start + std::int64_t{i} * 15000;
            // Kinds cycle through every alarm kind. runNumber i / 50 puts 50 entries on each of
            // 2,000 run numbers.
            r.kind = static_cast<store::AlarmKind>(i % store::kAlarmKindCount);
            r.runNumber = i / 50;
            r.values.chamberPsi = 14.7;
            records.push_back(r);
            // After the onset is pushed, the same record is changed to a Cleared record 5 s later
            // and pushed again, giving 200,000 records.
            r.type = store::AlarmJournalRecord::Type::Cleared;
            r.timeMs += 5000;
            records.push_back(r);
        }
        store::ImportAlarmJournal(db, records);
    }
};

HistorySite& historySite() {
    static HistorySite s;
    return s;
}

void OpenAlarmHistoryModel(benchmark::State& state) {
    HistorySite& s = historySite();
    ui::AlarmHistoryModel model;
    for (auto _ : state) {
        const auto today = QDate::currentDate();
        // The range runs from 30 days back to today, written as yyyy-MM-dd.
        model.load(s.db, {today.addDays(-30).toString("yyyy-MM-dd").toStdString(),
                          today.toString("yyyy-MM-dd").toStdString(), 0, std::nullopt});
        // Reads every column of the first 15 and the last 15 rows, as a screen showing either end
        // would.
        for (int r = 0; r < 15; ++r)
            for (int c = 0; c < model.columnCount(); ++c) {
                benchmark::DoNotOptimize(model.data(model.index(r, c), Qt::DisplayRole));
                benchmark::DoNotOptimize(
                    model.data(model.index(model.rowCount() - 1 - r, c), Qt::DisplayRole));
            }
        // There are 200,000 records, but the check expects 100,000 rows: one row per entry.
        if (model.rowCount() != kEntries)
            state.SkipWithError("not every entry is listed");
    }
}

// Discards every message, so no dialog can block the loop.
struct QuietMessages final : control::MessageDialog {
    void ShowError(const std::string&, const std::string&) override {}
    void ShowInfo(const std::string&, const std::string&) override {}
};

// A monitor at idle over a fake board whose DC supply fails and returns on alternate looks: every
// look writes an onset or a clearing.
void AlarmLook(benchmark::State& state) {
    // Arg 1 hands each line to the journal's writer thread; Arg 0 makes the look write the line
    // itself.
    const bool background = state.range(0) != 0;
    TempFolder tmp;
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    test::FakeChamber chamber;
    test::RecordingScreen screen;
    QuietMessages messages;
    test::RecordingNotices notices;
    test::RecordingTickets tickets;
    control::SafetyScreen safetyScreen;
    control::RunEngine engine(control::RunEngine::Ports{clock, chamber, screen, messages, notices,
                                                        tickets, realFileSystem(), tmp.path},
                              control::EngineSettings{});
    control::SafetySettings safety;
    // The safety settings and the alarm sources below are both set to use the DC input.
    safety.UseDCOKInput = true;
    control::SafetyMonitor monitor(
        control::SafetyMonitor::Ports{clock, engine, chamber, screen, notices, safetyScreen, {}},
        safety);
    store::AlarmJournal journal(realFileSystem(), tmp.path + "/alarms.journal", background);
    app::AlarmRecorder recorder(journal, clock);
    bool fault = false;
    for (auto _ : state) {
        // fault flips on every iteration, so 200 looks give 100 drops of DI_DCOK and 100 returns,
        // each 500 ms after the previous one.
        fault = !fault;
        chamber.setSignalState(control::Signal::DI_DCOK, !fault);
        clock.advanceMs(500);
        app::AlarmSources src{monitor, engine, chamber};
        src.useDcInput = true;
        recorder.observe(app::TakeAlarmSnapshot(src), std::nullopt);
    }
    // Runs after the timed loop, so waiting for queued lines is not counted.
    journal.flush();
}

} // namespace

BENCHMARK(OpenAlarmHistoryModel)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);
// Each argument runs 200 looks, five times over; writer_thread is the argument's name in the
// report.
BENCHMARK(AlarmLook)
    ->ArgName("writer_thread")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(5);

int main(int argc, char** argv) {
    // The offscreen platform lets the Qt model run without a display, and it must be set before
    // the QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
