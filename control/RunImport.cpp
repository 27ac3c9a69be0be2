#include "control/RunImport.h"

#include "common/Units.h"
#include "control/RunFiles.h"
#include "control/RunText.h"
#include "store/CentralOutbox.h"

#include <cstdio>

namespace quorvel::control {

namespace {

constexpr size_t kMaxLine = 4096;

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            break; // a line without its end was torn by a power loss
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = nl + 1;
    }
    return lines;
}

std::string readFile(FileSystem& fs, const std::string& path) {
    auto text = fs.readAll(path);
    return text ? *text : std::string();
}

} // namespace

std::vector<RunRecord> ParseRunRecords(const std::string& text) {
    const std::vector<std::string> lines = splitLines(text);
    std::vector<RunRecord> records;
    for (size_t i = 0; i + 2 < lines.size(); i += 3) {
        if (lines[i].size() > kMaxLine || lines[i + 1].size() > kMaxLine ||
            lines[i + 2].size() > kMaxLine)
            continue;
        records.push_back({lines[i], lines[i + 1], lines[i + 2]});
    }
    return records;
}

std::string DepthInAta(PressureScale pressureScale, const std::string& value) {
    const auto v = ParseDecimal(value);
    if (!v)
        return value; // kept as written rather than lost
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", ConvertPressure(pressureScale, kAta, *v));
    return buf;
}

std::string RateInAtaPerMinute(PressureScale pressureScale, const std::string& value) {
    const auto v = ParseDecimal(value);
    if (!v)
        return value;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f",
                  *v * pressureUnit(kAta).factor / pressureUnit(pressureScale).factor);
    return buf;
}

std::vector<RunRecord> ReadAlarmRecords(FileSystem& fs, const std::string& folder) {
    return ParseRunRecords(readFile(fs, joinPath(folder, RunFiles::fileName(RunFile::Alarms))));
}

RunImportResult ImportRunRecords(store::Database& db, FileSystem& fs, const std::string& folder,
                                 int runNumber, PressureScale pressureScale) {
    RunImportResult result;
    const auto alarms = ReadAlarmRecords(fs, folder);
    const auto notes =
        ParseRunRecords(readFile(fs, joinPath(folder, RunFiles::fileName(RunFile::Notes))));
    const auto events =
        ParseRunRecords(readFile(fs, joinPath(folder, RunFiles::fileName(RunFile::Events))));

    store::Transaction tx(db);
    // Every run writes at least its "COMP" event, so PTGV rows of the run mean an earlier import
    // committed; doing it again would store every record twice.
    const auto done = db.scalar("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?", {runNumber});
    if (done && done->asInt() > 0) {
        result.recordsStored = true;
        result.alreadyImported = true;
        return result;
    }
    auto insert = [&](const char* sql, const RunRecord& r, const std::string& depth) {
        db.exec(sql, {runNumber, r.time, r.text, depth});
    };
    for (const RunRecord& r : alarms)
        insert("INSERT INTO Run_Alarms (RunNumber, Time, Explanation, Depth) VALUES (?, ?, ?, ?)",
               r, DepthInAta(pressureScale, r.value));
    for (const RunRecord& r : notes)
        insert("INSERT INTO Tags (RunNumber, Time, Explanation, Depth) VALUES (?, ?, ?, ?)", r,
               DepthInAta(pressureScale, r.value));
    // A hold-time change records its sign and a flow-rate change litres per minute: neither is a
    // pressure, so neither goes through the unit conversion. A rate change is a rate.
    auto eventValue = [pressureScale](const RunRecord& r) {
        if (r.text == "HOLDT" || r.text == "VENT")
            return r.value;
        if (r.text == "CRATE" || r.text == "DRATE")
            return RateInAtaPerMinute(pressureScale, r.value);
        return DepthInAta(pressureScale, r.value);
    };
    for (const RunRecord& r : events)
        insert("INSERT INTO PTGV (RunNumber, Time, Explanation, Depth) VALUES (?, ?, ?, ?)", r,
               eventValue(r));
    // A site that sends its records to the central database queues the run with its samples
    // (which live in files here, not in the database) in the same transaction.
    if (store::HasCentralOutbox(db))
        store::EnqueueOutbox(db, store::kOutboxRun, runNumber,
                             RunSamplesText(fs, folder, pressureScale));
    tx.commit();
    result.recordsStored = true;
    result.alarms = static_cast<int>(alarms.size());
    result.notes = static_cast<int>(notes.size());
    result.events = static_cast<int>(events.size());
    return result;
}

namespace {

// Writes `<stem>.txt` unless a file of that name holds something else: an archived run's file is
// never written over (a run number can come round again, for one after a database was put back
// from a backup). The samples then go beside it as `<stem>-2.txt`, `<stem>-3.txt`, ... and
// `kept` turns false so that the operator hears of it. False when nothing could be written.
bool keepArchive(FileSystem& fs, const std::string& target, const std::string& stem,
                 const std::string& contents, bool& kept) {
    const std::string path = joinPath(target, stem + ".txt");
    if (!fs.exists(path))
        return fs.replaceAtomically(path, contents);
    if (fs.readAll(path) == contents)
        return true; // written by an earlier save of this run
    kept = false;
    for (int k = 2; k < 1000; ++k) {
        const std::string beside = joinPath(target, stem + "-" + std::to_string(k) + ".txt");
        if (!fs.exists(beside))
            return fs.replaceAtomically(beside, contents);
    }
    return false;
}

} // namespace

std::string RunDataFolder(const std::string& folder, const DateTime& executionTime) {
    return joinPath(joinPath(folder, "RunData"),
                    std::to_string(executionTime.year) + "." + std::to_string(executionTime.month));
}

std::string RunSamplesText(FileSystem& fs, const std::string& folder, PressureScale pressureScale) {
    const auto samples =
        ParseRunRecords(readFile(fs, joinPath(folder, RunFiles::fileName(RunFile::RunData))));
    std::string out;
    out.reserve(samples.size() * 16);
    for (const RunRecord& s : samples) {
        out.append(s.time).append("\r\n").append(s.text).append("\r\n");
        out.append(DepthInAta(pressureScale, s.value)).append("\r\n");
    }
    return out;
}

bool SaveRunData(FileSystem& fs, const std::string& folder, int runNumber,
                 const DateTime& executionTime, PressureScale pressureScale, bool withMonitorFile) {
    if (!fs.createDirectories(joinPath(folder, "RunData")))
        return false;
    const std::string target = RunDataFolder(folder, executionTime);
    if (!fs.createDirectories(target))
        return false;
    const std::string out = RunSamplesText(fs, folder, pressureScale);
    const std::string n = std::to_string(runNumber);
    bool kept = true;
    if (!keepArchive(fs, target, "rundata" + n, out, kept))
        return false;
    if (withMonitorFile) {
        const auto monitor = fs.readAll(joinPath(folder, RunFiles::fileName(RunFile::Monitor)));
        if (!keepArchive(fs, target, "ostrel" + n, monitor ? *monitor : std::string(), kept))
            return false;
    }
    return kept;
}

} // namespace quorvel::control
