/*
 * Writes selected patients, their runs and the runs' records into one text archive, copies the
 * runs' vital-signs files beside it, and then removes what was archived. collect gathers every
 * line and the names of the run files in one pass; ArchivePatients writes all its output files
 * before any delete, runs every delete inside one transaction, and removes run files only after
 * the commit. The archive is made of CRLF-ended lines of semicolon-separated fields, and each list
 * is preceded by its count. A run still linked to a patient outside the request keeps its rows and
 * files.
 */
#include "people/PatientArchive.h"
#include "store/AuditTrail.h"

#include "common/Clock.h"
#include "common/SitePaths.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace quorvel::people {

namespace {

constexpr const char* kEol = "\r\n";

// One item per line: a line break inside a text would split it.
std::string item(std::string s) {
    // For example "a\r\nb" becomes "a  b", with two spaces.
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

std::string textOf(const store::Statement& st, int col) {
    // A NULL column becomes an empty field.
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
    // A table name cannot be bound as a parameter, so it is joined into the SQL text; collect
    // passes only fixed names.
    auto st = db.prepare(std::string("SELECT Time, Explanation, Depth FROM ") + table +
                         " WHERE RunNumber = ? ORDER BY rowid");
    st.bind(1, run);
    std::vector<std::string> lines;
    while (st.step())
        lines.push_back(textOf(st, 0) + ";" + textOf(st, 1) + ";" + textOf(st, 2));
    // The lines are gathered first because their count must come before them: two alarms give "2",
    // then two Time;Explanation;Depth lines.
    out += std::to_string(lines.size()) + kEol;
    for (const auto& l : lines)
        out += l + kEol;
}

// "rundata<N>.txt" or "ostrel<N>.txt" of a run in the run-data archive.
std::string runFile(const std::string& programFolder, const std::string& executionTime,
                    const char* prefix, int run) {
    // An empty or unparseable execution time gives an empty path, which collect treats as no file.
    DateTime t;
    if (!DateTime::fromSqlText(executionTime, t))
        return {};
    // Run 57 executed in month 3 of a year goes to RunData/<year>.3/rundata57.txt under the
    // program folder; the month has no leading zero.
    return joinPath(joinPath(joinPath(programFolder, "RunData"),
                             std::to_string(t.year) + "." + std::to_string(t.month)),
                    prefix + std::to_string(run) + ".txt");
}

bool wholeNumber(const std::string& s) {
    // At most 12 digits, with no sign and no point.
    return !s.empty() && s.size() <= 12 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

bool number(const std::string& s) {
    if (s.empty() || s.size() > 32)
        return false;
    // Allows a leading minus, digits and at most one point, and needs at least one digit: "-.5"
    // and "3." pass, while "." and "-" fail.
    size_t i = s[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            digits = true;
        else if (s[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

// duration;gas;pressure of each three-line record (gas state, seconds, pressure). Nothing when
// the text is not made of such records alone: a damaged file is not taken as an empty run.
std::optional<std::vector<std::string>> runDataLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const bool last = end == std::string::npos;
        std::string l = text.substr(pos, last ? std::string::npos : end - pos);
        // CR is stripped so that CRLF and LF files read alike.
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(l);
        if (last)
            break;
        pos = end + 1;
    }
    // Trailing blank lines are dropped before the records are checked.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    // A record cut short at the end (the sample being written when the power went) is left
    // out; any other line that is not a number makes the file damaged.
    for (size_t i = 0; i < lines.size(); ++i)
        if (i % 3 == 2 ? !number(lines[i]) : !wholeNumber(lines[i]))
            return std::nullopt;
    std::vector<std::string> out;
    for (size_t i = 0; i + 2 < lines.size(); i += 3)
        out.push_back(lines[i + 1] + ";" + (lines[i] != "0" ? "-1" : "0") + ";" + lines[i + 2]);
    return out;
}

// Everything one pass of collect learns: the archive text plus what ArchivePatients must later
// write, delete or report.
struct Collected {
    std::string text;
    std::set<int> runs;
    std::vector<std::pair<std::int64_t, int>> links; // (patient, run) pairs written
    std::map<int, std::vector<std::string>> files;   // run -> its files read whole
    std::map<int, std::string> vitalSigns;           // run -> the text of its vital-signs file
    std::vector<std::string> unread;                 // files there but not read whole
    // Set to the first patient number not found; collect then returns at once, leaving the text
    // and the lists partial.
    std::string missingPatient;
};

Collected collect(store::Database& db, const ArchiveRequest& request, FileSystem& fs) {
    Collected c;
    std::string& out = c.text;
    // The archive begins with the serial number and the patient count; then each patient's line,
    // run count and runs follow.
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
            c.links.emplace_back(number, link.runNumber);
            // LIMIT 1 takes one row per run; a run missing from Runs still gets a line with empty
            // time, description and profile fields, and no run files, since their paths need the
            // time.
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
            // After the run number come the attendant flag (-1 or 0), the execution time, the
            // description and the profile number; the profile name ends the line.
            for (const std::string& field :
                 {std::to_string(link.runNumber), std::string(link.attendant ? "-1" : "0"), exec,
                  description, profileNo})
                out.append(field).append(";");
            out.append(profileName).append(kEol);
            appendRecords(out, db, "Run_Alarms", link.runNumber);
            appendRecords(out, db, "PTGV", link.runNumber);
            appendRecords(out, db, "Tags", link.runNumber);
            std::vector<std::string> samples;
            const std::string file =
                runFile(request.programFolder, exec, "rundata", link.runNumber);
            // A run linked to several selected patients is written out once per patient, but its
            // files are listed, and its vital-signs text read, only the first time.
            const bool firstTime = !c.files.count(link.runNumber);
            auto& files = c.files[link.runNumber];
            // A missing run-data file gives a count of 0 and nothing to delete; one that cannot be
            // read or parsed also gives 0 but, the first time, is reported in unread.
            if (!file.empty() && fs.exists(file)) {
                const auto data = fs.readAll(file);
                const auto lines = data ? runDataLines(*data) : std::nullopt;
                if (lines) {
                    samples = *lines;
                    if (firstTime)
                        files.push_back(file);
                } else if (firstTime) {
                    c.unread.push_back(file);
                }
            }
            const std::string vital =
                runFile(request.programFolder, exec, "ostrel", link.runNumber);
            if (firstTime && !vital.empty() && fs.exists(vital)) {
                if (auto text = fs.readAll(vital)) {
                    c.vitalSigns[link.runNumber] = *text;
                    files.push_back(vital);
                } else {
                    c.unread.push_back(vital);
                }
            }
            // The sample count comes even when it is 0, so a reader always finds the count line.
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

std::string ArchiveRefusal(const std::string& programFolder, FileSystem& fs) {
    // A non-zero RunNo in section Run Info of the configuration file refuses the archive; 0 or no
    // value allows it.
    const IniFile ini(SitePaths(programFolder).configurationFile(), fs);
    const int run = ini.ReadInteger("Run Info", "RunNo", 0);
    if (run == 0)
        return "";
    return "Run " + std::to_string(run) +
           " has not ended: it is under way or waits for its restore after a power loss. "
           "Archive once it has been completed and saved; nothing was archived.";
}

ArchiveResult ArchivePatients(store::Database& db, const ArchiveRequest& request, FileSystem& fs,
                              const ArchiveStepHook& beforeStep) {
    ArchiveResult result;
    if (request.patients.empty()) {
        result.error = "Select at least one patient to extract";
        return result;
    }
    if (std::string why = ArchiveRefusal(request.programFolder, fs); !why.empty()) {
        result.error = why;
        return result;
    }
    if (!fs.isDirectory(request.folder)) {
        result.error = "The folder " + request.folder + " does not exist.";
        return result;
    }
    // The archive always has the same name in the chosen folder, so each archive into that folder
    // replaces the one before.
    const std::string file = joinPath(request.folder, kExtractFileName);
    std::set<int> deleted;
    Collected c;
    try {
        // From the first read to the last delete no other connection writes: what is deleted
        // is exactly what was read and written.
        store::Transaction tx(db);
        // 1. Everything read first.
        c = collect(db, request, fs);
        // Returns before any file is written and without a commit.
        if (!c.missingPatient.empty()) {
            result.error = "Patient " + c.missingPatient + " is no longer in the database.";
            return result;
        }
        // 2. The archive and the vital-signs files durable under their names before anything
        // is deleted.
        for (const auto& [run, text] : c.vitalSigns) {
            const std::string copy =
                joinPath(request.folder, "ostrel" + std::to_string(run) + ".txt");
            // The vital-signs copies are written first, each as ostrel<run>.txt in the target
            // folder, and every success is listed in copiedFiles, even when a later step fails.
            if (!fs.replaceAtomically(copy, text)) {
                result.error = "The file " + copy + " could not be written.";
                return result;
            }
            result.copiedFiles.push_back(copy);
        }
        // The archive text comes after all copies; once result.file is set, an SQL error is
        // reported as happening after the write.
        if (!fs.replaceAtomically(file, c.text)) {
            result.error = "The file " + file + " could not be written.";
            return result;
        }
        result.file = file;
        // 3. Exactly the links written; a run stays while another patient not archived is
        // linked to it.
        const auto step = [&](const std::string& name) {
            // The hook sees each table about to change, then "commit": one removed patient with
            // one unshared run gives Trainees, Run_Trainees, Runs, Run_Alarms, PTGV, Tags, commit.
            if (beforeStep)
                beforeStep(name);
        };
        if (request.removePatients)
            for (const std::int64_t number : request.patients) {
                step("Trainees");
                db.exec("DELETE FROM Trainees WHERE TraineeNumber = ?", {number});
                // Each removed patient gets its own audit entry, naming the archive file, inside
                // the same transaction.
                store::AuditOrReport(
                    db,
                    {"Patient removed",
                     "Patient No " + std::to_string(number) + " archived and removed", "", file});
            }
        for (const auto& [patient, run] : c.links) {
            step("Run_Trainees");
            db.exec("DELETE FROM Run_Trainees WHERE TraineeNumber = ? AND RunNumber = ?",
                    {patient, run});
        }
        for (const int run : c.runs) {
            // Checked only after every selected link is gone: a run shared only among selected
            // patients is deleted, while one still linked to anyone else is counted in runsKept.
            if (db.scalar("SELECT 1 FROM Run_Trainees WHERE RunNumber = ? LIMIT 1", {run})) {
                ++result.runsKept;
                continue;
            }
            // All four tables are cleared for the run, whether or not each has rows for it.
            for (const char* table : {"Runs", "Run_Alarms", "PTGV", "Tags"}) {
                step(table);
                db.exec(std::string("DELETE FROM ") + table + " WHERE RunNumber = ?", {run});
            }
            deleted.insert(run);
        }
        step("commit");
        tx.commit();
    } catch (const store::SqlError& e) {
        // The message depends on whether the archive file had been written; files already written
        // stay on disk, and file and runsKept are cleared in the result.
        result.error = result.file.empty()
                           ? std::string("The records could not be read: ") + e.what()
                           : std::string("Nothing was deleted: ") + e.what();
        result.runsKept = 0;
        result.file.clear();
        return result;
    }
    // Run files are removed only after the commit and only for runs whose rows were deleted; a
    // file that cannot be removed goes to leftFiles and does not clear ok.
    result.runsDeleted = static_cast<int>(deleted.size());
    // 4. The run files of the runs that left the database, when they were read whole.
    for (const int run : deleted)
        for (const std::string& f : c.files[run])
            if (!fs.removeFile(f))
                result.leftFiles.push_back(f);
    // Files found but not read whole are reported and never removed.
    result.unreadFiles = c.unread;
    result.ok = true;
    return result;
}

bool ShowArchiveButtons(const IniFile& ini) {
    // The archive buttons stay hidden unless the key is set to true.
    return ini.ReadBool("Patients", "ShowArchiveButtons", false);
}

} // namespace quorvel::people
