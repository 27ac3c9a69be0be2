#include "app/WoundCare.h"

#include "people/Patients.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>

namespace quorvel::app {

namespace {

namespace stdfs = std::filesystem;

bool endsWithTxt(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".txt";
}

std::string withoutTrailingSeparators(std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    return s;
}

std::optional<std::int64_t> decimal(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || v < 0 || v > 2147483647)
        return std::nullopt;
    return v;
}

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// "YYYYMMDD" to "yyyy-mm-dd"; "" for no date; nothing for a date that does not exist.
std::optional<std::string> birthDate(const std::string& text) {
    if (text.empty() || text == "0" || text == "00000000")
        return std::string();
    if (text.size() != 8 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const int y = std::stoi(text.substr(0, 4));
    const int m = std::stoi(text.substr(4, 2));
    const int d = std::stoi(text.substr(6, 2));
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1800 || m < 1 || m > 12 || d < 1)
        return std::nullopt;
    if (d > days[m - 1] + (m == 2 && leapYear(y) ? 1 : 0))
        return std::nullopt;
    return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
}

std::string firstCharacter(const std::string& s) {
    if (s.empty())
        return {};
    size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        ++n;
    return s.substr(0, n);
}

// At most `limit` bytes, never cutting a character in two.
std::string cutToLength(std::string s, size_t limit) {
    if (s.size() <= limit)
        return s;
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
    return s;
}

std::string textOrEmpty(const store::Statement& st, int col) {
    return st.isNull(col) ? std::string() : st.getText(col);
}

int secondsOf(const std::string& time) {
    // "hh:nn:ss", read digit by digit; anything else counts as 0.
    if (time.size() < 8)
        return 0;
    auto two = [&](size_t i) {
        const char a = time[i], b = time[i + 1];
        if (!std::isdigit(static_cast<unsigned char>(a)) ||
            !std::isdigit(static_cast<unsigned char>(b)))
            return 0;
        return (a - '0') * 10 + (b - '0');
    };
    return two(0) * 3600 + two(3) * 60 + two(6);
}

// A span between two times of day; a run over midnight still counts forward.
int spanSeconds(const std::string& from, const std::string& to) {
    int d = secondsOf(to) - secondsOf(from);
    if (d < 0)
        d += 24 * 3600;
    return d;
}

std::string hhnn(int minutesOfDay) {
    minutesOfDay %= 24 * 60;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", minutesOfDay / 60, minutesOfDay % 60);
    return buf;
}

const RunEvent* firstOf(const std::vector<RunEvent>& events, const char* code) {
    for (const auto& e : events)
        if (e.code == code)
            return &e;
    return nullptr;
}

const RunEvent* lastOf(const std::vector<RunEvent>& events, const char* code) {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->code == code)
            return &*it;
    return nullptr;
}

std::string oneLine(std::string s) {
    for (char& c : s) {
        if (c == ',')
            c = '|';
        else if (c == '\r' || c == '\n')
            c = ' ';
    }
    return s;
}

} // namespace

void LogToStandardError(const std::string& line) {
    std::fprintf(stderr, "quorvel: wound care: %s\n", line.c_str());
}

std::optional<WoundCareConfig> WoundCareConfigOf(const StartupSettings& settings,
                                                 const std::string& programFolder) {
    if (!settings.woundExpertEnabled)
        return std::nullopt;
    const auto place = [&](const std::string& folder, const char* fallback) {
        std::string f = withoutTrailingSeparators(folder);
        // A folder of the older Windows installations ("C:\quorvel\...", "\\server\...") names
        // nothing here: the file keeps it as written, the interface uses its own folder.
        const bool windows =
            (f.size() >= 2 && std::isalpha(static_cast<unsigned char>(f[0])) && f[1] == ':') ||
            f.rfind("\\\\", 0) == 0;
        if (windows) {
            LogToStandardError("the folder \"" + f + "\" is a Windows path; " + fallback +
                               " in the program folder is used");
            f = fallback;
        }
        if (f.empty())
            return programFolder;
        if (f.front() == '/')
            return f;
        return joinPath(programFolder, f);
    };
    return WoundCareConfig{place(settings.inputDirectory, "WoundCare/In"),
                           place(settings.outputDirectory, "WoundCare/Out"),
                           settings.pdfReportEnabled, settings.useSecondsPrecision};
}

// ---------------------------------------------------------------- import

std::variant<WoundCarePatient, LineError> ParsePatientLine(const std::string& line) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        f.push_back(line.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (f.size() != 9)
        return LineError{"expected 9 fields, found " + std::to_string(f.size())};
    const char* names[9] = {"patient number",      "last name",
                            "first name",          "middle initial",
                            "birth date",          "medical record number",
                            "prescription number", "total prescriptions ordered",
                            "visit number"};
    for (int i : {1, 2, 3, 5, 6})
        if (f[i].size() > people::kMaxCodeFieldLength)
            return LineError{std::string(names[i]) + " longer than 20 characters"};
    WoundCarePatient p;
    const int numeric[3] = {0, 7, 8};
    std::int64_t* into[3] = {&p.patientNumber, &p.totalOrdered, &p.visit};
    for (int k = 0; k < 3; ++k) {
        const auto v = decimal(f[numeric[k]]);
        if (!v)
            return LineError{std::string(names[numeric[k]]) + " \"" + f[numeric[k]] +
                             "\" is not a number"};
        *into[k] = *v;
    }
    const auto born = birthDate(f[4]);
    if (!born)
        return LineError{"birth date \"" + f[4] + "\" is not a date (YYYYMMDD)"};
    if (f[1].empty())
        return LineError{"the last name is empty"};
    p.lastName = f[1];
    p.firstName = f[2];
    p.middleInitial = f[3];
    p.birthDate = *born;
    p.medicalRecord = f[5];
    p.prescription = f[6];
    return p;
}

std::string ImportedIdentifier(const std::string& lastName, const std::string& firstName) {
    const std::string initial = firstCharacter(firstName);
    std::string id = initial.empty() ? lastName : lastName + ", " + initial + ".";
    return cutToLength(id, people::kMaxIdentifierLength);
}

ImportOutcome ImportPatientText(store::Database& db, const std::string& text, const DateTime& now) {
    ImportOutcome out;
    store::Transaction tx(db);
    // Each line looks its patient up by the outside system's number: without an index a file
    // of thousands of lines against thousands of patients scans the table once per line.
    db.exec("CREATE INDEX IF NOT EXISTS idxTraineesOutsideID ON Trainees (Trainee_ID)");
    auto find = db.prepare("SELECT TraineeNumber FROM Trainees WHERE Trainee_ID = ? AND "
                           "LastName = ? AND FirstName = ? AND MiddleInitial = ? AND "
                           "BirthDate IS ? AND MedicalRecordN = ? LIMIT 1");
    auto update = db.prepare("UPDATE Trainees SET PrescriptionN = ?, TotalPresOrdered = ?, "
                             "Visit_ID = ? WHERE TraineeNumber = ?");
    auto insert = db.prepare(
        "INSERT INTO Trainees (Trainee_ID, LastName, FirstName, MiddleInitial, BirthDate, "
        "MedicalRecordN, PrescriptionN, TotalPresOrdered, Visit_ID, Flag, Identifier, "
        "DateAdded, Active) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, 1)");
    size_t pos = 0;
    // A byte-order mark at the start is not part of the first patient number.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    int lineNo = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); }))
            continue;
        auto parsed = ParsePatientLine(line);
        if (auto* e = std::get_if<LineError>(&parsed)) {
            out.line = lineNo;
            out.reason = e->reason;
            break;
        }
        const auto& p = std::get<WoundCarePatient>(parsed);
        const store::SqlValue born =
            p.birthDate.empty() ? store::SqlValue() : store::SqlValue(p.birthDate);
        find.reset();
        find.bindAll(
            {p.patientNumber, p.lastName, p.firstName, p.middleInitial, born, p.medicalRecord});
        if (find.step()) {
            const std::int64_t number = find.getInt(0);
            find.reset();
            update.reset();
            update.bindAll({p.prescription, p.totalOrdered, p.visit, number});
            update.run();
        } else {
            find.reset();
            insert.reset();
            insert.bindAll({p.patientNumber, p.lastName, p.firstName, p.middleInitial, born,
                            p.medicalRecord, p.prescription, p.totalOrdered, p.visit,
                            ImportedIdentifier(p.lastName, p.firstName), now.toSqlText()});
            insert.run();
        }
        ++out.stored;
    }
    tx.commit();
    return out;
}

WoundCareImport::WoundCareImport(std::string inputFolder, std::function<store::Database*()> db,
                                 const Clock& clock, WoundCareLog log, FileSystem& fs)
    : folder_(std::move(inputFolder)), rejected_(joinPath(folder_, "Rejected")), db_(std::move(db)),
      clock_(clock), log_(std::move(log)), fs_(fs) {}

void WoundCareImport::reject(const std::string& path, const std::string& name,
                             const std::string& why) {
    std::error_code ec;
    stdfs::create_directories(rejected_, ec);
    std::string target = joinPath(rejected_, name);
    for (int n = 2; stdfs::exists(target, ec) || stdfs::exists(target + ".error", ec); ++n)
        target = joinPath(rejected_, name + "." + std::to_string(n));
    stdfs::rename(path, target, ec);
    if (ec) {
        log_("cannot move " + path + " to " + target + ": " + ec.message());
        return;
    }
    fs_.syncFolder(folder_);
    fs_.replaceAtomically(target + ".error", why + "\n");
    log_(name + " rejected: " + why);
}

WoundCareImport::Step WoundCareImport::tick() {
    store::Database* db = db_ ? db_() : nullptr;
    if (!db || !db->isOpen())
        return Step::DatabaseClosed;
    std::string name;
    for (const auto& entry : fs_.list(folder_)) {
        const std::string path = joinPath(folder_, entry);
        if (endsWithTxt(entry) && !fs_.isDirectory(path)) {
            name = entry;
            break;
        }
    }
    if (name.empty()) {
        lastSize_.reset();
        return Step::Idle;
    }
    const std::string path = joinPath(folder_, name);
    std::error_code ec;
    const std::uintmax_t size = stdfs::file_size(path, ec);
    if (ec || !fs_.isRegularFile(path)) {
        reject(path, name,
               "the file cannot be read: " + (ec ? ec.message() : std::string("not a plain file")));
        lastSize_.reset();
        return Step::Rejected;
    }
    // A file is complete once two ticks have seen the same size; an empty one waits.
    if (name != lastName_ || !lastSize_ || *lastSize_ != size || size == 0) {
        lastName_ = name;
        lastSize_ = size;
        return Step::Waiting;
    }
    lastSize_.reset();
    if (size > kMaxFileBytes) {
        reject(path, name, "the file is larger than " + std::to_string(kMaxFileBytes) + " bytes");
        return Step::Rejected;
    }
    const auto text = fs_.readAll(path);
    if (!text) {
        reject(path, name, "the file cannot be read");
        return Step::Rejected;
    }
    ImportOutcome r;
    try {
        r = ImportPatientText(*db, *text, clock_.now());
    } catch (const store::SqlError& e) {
        reject(path, name, std::string("the database refused the file: ") + e.what());
        return Step::Rejected;
    }
    if (!r.ok()) {
        reject(path, name,
               "line " + std::to_string(r.line) + ": " + r.reason + " (" +
                   std::to_string(r.stored) + " line(s) before it were stored)");
        return Step::Rejected;
    }
    if (!fs_.removeFile(path))
        log_("cannot delete the imported file " + path);
    log_(name + ": " + std::to_string(r.stored) + " patient line(s) imported");
    return Step::Imported;
}

// ---------------------------------------------------------------- export

const std::vector<std::string>& CheckListCaptions() {
    static const std::vector<std::string> captions = {
        "Patient grounded",
        "Patient’s vital signs stable",
        "No cigarettes, matches, or lighter",
        "Pre-treatment medications, if any, taken",
        "Patient’s blood glucose level acceptable",
        "No unauthorized items in patient’s possession",
        "No unacceptable eyeglasses or contact lenses",
        "Patient voided/Foley vented, secured and empty",
        "No hair oils, hair spray (by touch), hairpieces, or pins",
        "Pockets empty and no hidden objects by question and/or search",
        "All garments acceptable 100% cotton or cotton and polyester blend",
        "No makeup, perfume, creams, deodorant, aftershave lotion, bath oils",
        "No dentures",
        "No nail polish",
        "No prosthesis",
        "No hearing aids",
        "Nothing put into ears",
        "Ostomy pouches, if any, vented",
        "No jewelry or jewelry is covered",
        "No unauthorized food or beverage",
        "No chewing gum, tobacco, or lozenges",
    };
    return captions;
}

int OxygenMinutesAtDepth(const std::vector<RunEvent>& events, bool startsOnAir) {
    bool onAir = startsOnAir;
    bool inHold = false;
    std::string mark;
    int total = 0;
    for (const auto& e : events) {
        if (e.code == "OFFAB") {
            if (inHold)
                mark = e.time;
            onAir = false;
        } else if (e.code == "ONAB") {
            if (inHold && !onAir)
                total += spanSeconds(mark, e.time);
            onAir = true;
        } else if (e.code == "HOLD") {
            // Depth reached on air still counts as in the hold: the oxygen that follows an
            // OFFAB there is oxygen at depth.
            if (!inHold) {
                if (!onAir)
                    mark = e.time;
                inHold = true;
            }
        } else if (e.code == "DECMP" || e.code == "COMP" || e.code == "ENDRx") {
            if (inHold && !onAir)
                total += spanSeconds(mark, e.time);
            inHold = false;
        }
    }
    return total / 60;
}

int TreatmentMinutes(const std::vector<RunEvent>& events) {
    const RunEvent* start = firstOf(events, "COMP");
    const RunEvent* end = lastOf(events, "EOC");
    if (!start || !end)
        return 0;
    return (spanSeconds(start->time, end->time) + 59) / 60;
}

int TreatmentUnits(int minutes) {
    return minutes / 30 + (minutes % 30 >= 16 ? 1 : 0);
}

std::string ExportText(const std::vector<std::string>& patientFields,
                       const std::vector<RunEvent>& events, const std::vector<std::string>& notes,
                       bool startsOnAir, bool secondsPrecision, bool checkListFilled) {
    std::string out;
    const auto field = [&](const std::string& v) { out.append(oneLine(v)).push_back(','); };
    const auto time = [&](const std::string& t) {
        return secondsPrecision ? t : t.substr(0, std::min<size_t>(5, t.size()));
    };
    const auto pair = [&](const RunEvent* e) {
        field(e ? e->depth : std::string());
        field(e ? time(e->time) : std::string());
    };
    for (const auto& f : patientFields)
        field(f);
    const auto comp = std::find_if(events.begin(), events.end(),
                                   [](const RunEvent& e) { return e.code == "COMP"; });
    pair(comp == events.end() ? nullptr : &*comp);
    const RunEvent* depthReached = nullptr;
    if (comp != events.end())
        for (auto it = comp; it != events.end(); ++it)
            if (it->code == "HOLD" || it->code == "DECMP") {
                depthReached = &*it;
                break;
            }
    pair(depthReached);
    int breaks = 0;
    for (const auto& e : events)
        if (e.code == "ONAB") {
            pair(&e);
            ++breaks;
        }
    for (; breaks < 7; ++breaks)
        pair(nullptr);
    pair(lastOf(events, "DECMP"));
    const RunEvent* eoc = lastOf(events, "EOC");
    const int minutes = TreatmentMinutes(events);
    if (eoc && comp != events.end() && !secondsPrecision) {
        // The end as the start's hour and minute plus the rounded-up duration.
        field(eoc->depth);
        field(hhnn(secondsOf(comp->time) / 60 + minutes));
    } else {
        pair(eoc);
    }
    field(std::to_string(OxygenMinutesAtDepth(events, startsOnAir)));
    field(std::to_string(TreatmentUnits(minutes)));
    for (const auto& n : notes)
        field(n);
    if (checkListFilled) {
        out += "\r\n";
        for (const auto& c : CheckListCaptions())
            out += c + "\r\n";
    }
    return out;
}

ExportOutcome ExportRun(store::Database& db, const WoundCareConfig& config,
                        const std::string& programFolder, int runNumber, bool checkListFilled,
                        RecordPdfWriter& pdf, const WoundCareLog& log, FileSystem& fs) {
    ExportOutcome out;
    const std::string run = std::to_string(runNumber);
    const auto trainee = db.scalar("SELECT TraineeNumber FROM Run_Trainees WHERE RunNumber = ? "
                                   "AND COALESCE(isAttendant, 0) = 0 ORDER BY rowid LIMIT 1",
                                   {runNumber});
    if (!trainee || trainee->isNull()) {
        out.message = "run " + run + " has no patient: nothing exported";
        log(out.message);
        return out;
    }
    std::vector<std::string> patient;
    std::string visit;
    {
        auto st = db.prepare("SELECT Trainee_ID, LastName, FirstName, MiddleInitial, BirthDate, "
                             "MedicalRecordN, PrescriptionN, TotalPresOrdered, Visit_ID FROM "
                             "Trainees WHERE TraineeNumber = ?");
        st.bind(1, trainee->asInt());
        if (st.step()) {
            for (int i = 0; i < 9; ++i) {
                std::string v = textOrEmpty(st, i);
                if (i == 4) {
                    // "yyyy-mm-dd..." to YYYYMMDD; no date stays empty.
                    std::string digits;
                    for (char c : v.substr(0, 10))
                        if (std::isdigit(static_cast<unsigned char>(c)))
                            digits.push_back(c);
                    v = digits.size() == 8 && digits != "00000000" ? digits : std::string();
                }
                patient.push_back(v);
            }
            patient.push_back("Y");
            if (!st.isNull(8) && st.getInt(8) != 0)
                visit = st.getText(8);
        }
    }
    std::vector<RunEvent> events;
    {
        auto st = db.prepare("SELECT Time, Explanation, Depth FROM PTGV WHERE RunNumber = ? "
                             "ORDER BY Time, rowid");
        st.bind(1, runNumber);
        while (st.step())
            events.push_back({textOrEmpty(st, 0), textOrEmpty(st, 1), textOrEmpty(st, 2)});
    }
    std::vector<std::string> notes;
    {
        auto st = db.prepare("SELECT Explanation FROM Tags WHERE RunNumber = ? "
                             "ORDER BY Time, rowid");
        st.bind(1, runNumber);
        while (st.step())
            notes.push_back(textOrEmpty(st, 0));
    }
    // The starting gas is the first line of the run's archived samples; without them the run
    // counts as started on oxygen.
    bool startsOnAir = false;
    if (auto exec = db.scalar("SELECT ExecutionTime FROM Runs WHERE RunNumber = ?", {runNumber});
        exec && !exec->isNull()) {
        DateTime started;
        if (DateTime::fromSqlText(exec->asText(), started)) {
            const std::string file = joinPath(
                joinPath(joinPath(programFolder, "RunData"),
                         std::to_string(started.year) + "." + std::to_string(started.month)),
                "rundata" + run + ".txt");
            if (auto text = fs.readPrefix(file, 64)) {
                std::string first = text->substr(0, text->find('\n'));
                if (!first.empty() && first.back() == '\r')
                    first.pop_back();
                startsOnAir = first != "1";
            }
        }
    }
    const std::string text =
        ExportText(patient, events, notes, startsOnAir, config.secondsPrecision, checkListFilled);
    if (!fs.isDirectory(config.outputFolder))
        fs.createDirectories(config.outputFolder);
    out.file = joinPath(config.outputFolder, run + ".txt");
    if (!fs.replaceAtomically(out.file, text)) {
        out.message = "cannot write " + out.file;
        log(out.message);
        out.file.clear();
        return out;
    }
    out.written = true;
    out.message = "run " + run + " exported to " + out.file;
    log(out.message);
    if (config.pdfReport) {
        out.pdfFile = visit.empty() ? "noVisitID_RunNumber" + run : visit;
        out.pdfError = pdf.write(db, runNumber, config.outputFolder, out.pdfFile);
        if (!out.pdfError.empty())
            log("no PDF record of run " + run + ": " + out.pdfError);
    }
    return out;
}

WoundCareInterface::WoundCareInterface(WoundCareConfig config, std::string programFolder,
                                       std::function<store::Database*()> db, const Clock& clock,
                                       WoundCareLog log, FileSystem& fs)
    : config_(std::move(config)), programFolder_(std::move(programFolder)), db_(std::move(db)),
      log_(std::move(log)), fs_(fs), import_(config_.inputFolder, db_, clock, log_, fs) {
    for (const auto& folder : {config_.inputFolder, config_.outputFolder})
        if (!fs_.isDirectory(folder) && !fs_.createDirectories(folder))
            log_("cannot make the folder " + folder);
}

ExportOutcome WoundCareInterface::exportRun(int runNumber, bool checkListFilled) {
    store::Database* db = db_ ? db_() : nullptr;
    if (!db || !db->isOpen()) {
        ExportOutcome out;
        out.message = "run " + std::to_string(runNumber) + " not exported: the database is closed";
        log_(out.message);
        return out;
    }
    try {
        return ExportRun(*db, config_, programFolder_, runNumber, checkListFilled,
                         pdf_ ? *pdf_ : noPdf_, log_, fs_);
    } catch (const std::exception& e) {
        ExportOutcome out;
        out.message = "run " + std::to_string(runNumber) + " not exported: " + e.what();
        log_(out.message);
        return out;
    }
}

} // namespace quorvel::app
