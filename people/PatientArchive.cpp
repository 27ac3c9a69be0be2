#include "people/PatientArchive.h"

#include "common/Clock.h"

#include <algorithm>
#include <map>
#include <set>

namespace quorvel::people {

namespace {

constexpr const char* kEol = "\r\n";

// One item per line: a line break inside a text would split it.
std::string item(std::string s) {
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

std::string textOf(const store::Statement& st, int col) {
    return st.isNull(col) ? std::string() : item(st.getText(col));
}

struct RunLink {
    int runNumber = 0;
    bool attendant = false;
};

std::vector<RunLink> runsOf(store::Database& db, std::int64_t trainee) {
    auto st = db.prepare("SELECT RunNumber, isAttendant FROM Run_Trainees WHERE TraineeNumber = ? "
                         "ORDER BY rowid");
    st.bind(1, trainee);
    std::vector<RunLink> out;
    while (st.step())
        out.push_back({static_cast<int>(st.getInt(0)), !st.isNull(1) && st.getInt(1) != 0});
    return out;
}

// The run's records of one table: count, then Time;Explanation;Depth.
void appendRecords(std::string& out, store::Database& db, const char* table, int run) {
    auto st = db.prepare(std::string("SELECT Time, Explanation, Depth FROM ") + table +
                         " WHERE RunNumber = ? ORDER BY rowid");
    st.bind(1, run);
    std::vector<std::string> lines;
    while (st.step())
        lines.push_back(textOf(st, 0) + ";" + textOf(st, 1) + ";" + textOf(st, 2));
    out += std::to_string(lines.size()) + kEol;
    for (const auto& l : lines)
        out += l + kEol;
}

std::string runDataFile(const std::string& programFolder, const std::string& executionTime,
                        int run) {
    DateTime t;
    if (!DateTime::fromSqlText(executionTime, t))
        return {};
    return joinPath(joinPath(joinPath(programFolder, "RunData"),
                             std::to_string(t.year) + "." + std::to_string(t.month)),
                    "rundata" + std::to_string(run) + ".txt");
}

// duration;gas;pressure of each whole three-line record (gas state, seconds, pressure).
std::vector<std::string> runDataLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const bool last = end == std::string::npos;
        std::string l = text.substr(pos, last ? std::string::npos : end - pos);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(l);
        if (last)
            break;
        pos = end + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    std::vector<std::string> out;
    for (size_t i = 0; i + 2 < lines.size(); i += 3)
        out.push_back(lines[i + 1] + ";" + (lines[i] != "0" ? "-1" : "0") + ";" + lines[i + 2]);
    return out;
}

struct Collected {
    std::string text;
    std::set<int> runs;
    std::map<int, std::string> dataFiles; // run -> its run data file, when one exists
    std::string missingPatient;
};

Collected collect(store::Database& db, const ArchiveRequest& request, FileSystem& fs) {
    Collected c;
    std::string& out = c.text;
    out += item(request.serialNumber) + kEol;
    out += std::to_string(request.patients.size()) + kEol;
    for (const std::int64_t number : request.patients) {
        auto p = db.prepare("SELECT TraineeNumber, Identifier, DateAdded, Trainee_ID FROM "
                            "Trainees WHERE TraineeNumber = ?");
        p.bind(1, number);
        if (!p.step()) {
            c.missingPatient = std::to_string(number);
            return c;
        }
        out += textOf(p, 0) + ";" + textOf(p, 1) + ";" + textOf(p, 2) + ";" + textOf(p, 3) + kEol;
        const auto links = runsOf(db, number);
        out += std::to_string(links.size()) + kEol;
        for (const RunLink& link : links) {
            c.runs.insert(link.runNumber);
            auto r = db.prepare("SELECT ExecutionTime, Description, Profile_No, Profile_Name FROM "
                                "Runs WHERE RunNumber = ? LIMIT 1");
            r.bind(1, link.runNumber);
            std::string exec, description, profileNo, profileName;
            if (r.step()) {
                exec = textOf(r, 0);
                description = textOf(r, 1);
                profileNo = textOf(r, 2);
                profileName = textOf(r, 3);
            }
            for (const std::string& field :
                 {std::to_string(link.runNumber), std::string(link.attendant ? "-1" : "0"), exec,
                  description, profileNo})
                out.append(field).append(";");
            out.append(profileName).append(kEol);
            appendRecords(out, db, "Run_Alarms", link.runNumber);
            appendRecords(out, db, "PTGV", link.runNumber);
            appendRecords(out, db, "Tags", link.runNumber);
            std::vector<std::string> samples;
            const std::string file = runDataFile(request.programFolder, exec, link.runNumber);
            if (!file.empty())
                if (auto data = fs.readAll(file)) {
                    samples = runDataLines(*data);
                    c.dataFiles[link.runNumber] = file;
                }
            out += std::to_string(samples.size()) + kEol;
            for (const auto& s : samples)
                out += s + kEol;
        }
    }
    return c;
}

} // namespace

std::string ExtractText(store::Database& db, const ArchiveRequest& request, FileSystem& fs) {
    return collect(db, request, fs).text;
}

ArchiveResult ArchivePatients(store::Database& db, const ArchiveRequest& request, FileSystem& fs,
                              const ArchiveStepHook& beforeStep) {
    ArchiveResult result;
    if (request.patients.empty()) {
        result.error = "Select at least one patient to extract";
        return result;
    }
    // 1. Everything read first.
    Collected c;
    try {
        c = collect(db, request, fs);
    } catch (const store::SqlError& e) {
        result.error = std::string("The records could not be read: ") + e.what();
        return result;
    }
    if (!c.missingPatient.empty()) {
        result.error = "Patient " + c.missingPatient + " is no longer in the database.";
        return result;
    }
    // 2. The archive durable under its name before anything is deleted.
    if (!fs.isDirectory(request.folder)) {
        result.error = "The folder " + request.folder + " does not exist.";
        return result;
    }
    const std::string file = joinPath(request.folder, kExtractFileName);
    if (!fs.replaceAtomically(file, c.text)) {
        result.error = "The file " + file + " could not be written.";
        return result;
    }
    result.file = file;
    // 3. One transaction: a run stays while another patient not archived is linked to it.
    std::set<int> deleted;
    try {
        store::Transaction tx(db);
        const auto step = [&](const std::string& name) {
            if (beforeStep)
                beforeStep(name);
        };
        for (const std::int64_t number : request.patients) {
            if (request.removePatients) {
                step("Trainees");
                db.exec("DELETE FROM Trainees WHERE TraineeNumber = ?", {number});
            }
            step("Run_Trainees");
            db.exec("DELETE FROM Run_Trainees WHERE TraineeNumber = ?", {number});
        }
        for (const int run : c.runs) {
            if (db.scalar("SELECT 1 FROM Run_Trainees WHERE RunNumber = ? LIMIT 1", {run})) {
                ++result.runsKept;
                continue;
            }
            for (const char* table : {"Runs", "Run_Alarms", "PTGV", "Tags"}) {
                step(table);
                db.exec(std::string("DELETE FROM ") + table + " WHERE RunNumber = ?", {run});
            }
            deleted.insert(run);
        }
        step("commit");
        tx.commit();
    } catch (const store::SqlError& e) {
        result.error = std::string("Nothing was deleted: ") + e.what();
        result.runsKept = 0;
        return result;
    }
    result.runsDeleted = static_cast<int>(deleted.size());
    // 4. The run data files of the runs that left the database.
    for (const int run : deleted) {
        const auto it = c.dataFiles.find(run);
        if (it != c.dataFiles.end() && !fs.removeFile(it->second))
            result.leftFiles.push_back(it->second);
    }
    result.ok = true;
    return result;
}

bool ShowArchiveButtons(const IniFile& ini) {
    return ini.ReadBool("Patients", "ShowArchiveButtons", false);
}

} // namespace quorvel::people
