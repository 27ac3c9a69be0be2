/*
 * Imports patient lines from text files that another system drops into an input folder, and
 * exports each run as one comma-separated record of depths and times for that system to collect.
 * WoundCareConfigOf settles the two folders and WoundCareFolderProblem checks where they lie; when
 * that check finds a problem, WoundCareInterface refuses both import and export. On each tick,
 * WoundCareImport lists the input folder and waits until a file's size and modification time hold
 * still. It then passes the bytes to ImportPatientText and afterwards deletes the file, or moves
 * it into "Rejected" with a ".error" note beside it. ExportRun gathers the run's patient, events,
 * notes and starting gas from the database and the run's data file, and ExportText lays them out
 * in a fixed column order.
 */
#include "app/WoundCare.h"
#include "store/AuditTrail.h"
#include "store/CentralOutbox.h"

#include "people/Patients.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace quorvel::app {

namespace {

namespace stdfs = std::filesystem;

// Matches the extension case-insensitively, so "A.TXT" counts; a name that is exactly ".txt"
// counts as well.
bool endsWithTxt(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".txt";
}

// Strips both kinds of separator from the end but keeps a lone one, so "/" stays "/" and "In//"
// becomes "In".
std::string withoutTrailingSeparators(std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    return s;
}

// Accepts only plain non-negative decimals up to the largest 32-bit signed integer. from_chars
// takes no leading space or "+", a trailing character leaves p short of end, and "-5" parses but
// then fails the v < 0 test.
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

// Gregorian rule: a year divisible by 100 is a leap year only when it is also divisible by 400.
bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// "YYYYMMDD" to "yyyy-mm-dd"; "" for no date; nothing for a date that does not exist.
std::optional<std::string> birthDate(const std::string& text) {
    // "0" and "00000000" mean no birth date, just like an empty field, so they come back as an
    // empty string rather than as a failure.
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
    // The table holds common-year day counts, and February gets its extra day only when
    // leapYear(y) holds, so a 29th of February passes in 2000 but not in 1900.
    if (d > days[m - 1] + (m == 2 && leapYear(y) ? 1 : 0))
        return std::nullopt;
    return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
}

// Returns the lead byte together with the continuation bytes after it, so a name that starts with
// a multi-byte character yields the whole character, never half of it.
std::string firstCharacter(const std::string& s) {
    if (s.empty())
        return {};
    size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        ++n;
    return s.substr(0, n);
}

bool continuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Characters, not bytes, of a UTF-8 text.
size_t characterCount(const std::string& s) {
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return !continuationByte(c); }));
}

// At most `limit` characters.
std::string cutToLength(std::string s, size_t limit) {
    // Counts lead bytes only; when the character that would go past the limit begins at i, the
    // string is cut just before it. With a limit of 3, "abcd" is cut at i = 3 to "abc", and no
    // multi-byte character is ever split.
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (!continuationByte(s[i]) && ++chars > limit) {
            s.resize(i);
            break;
        }
    return s;
}

// A control character (C0, DEL or C1) of a UTF-8 text: a NUL would cut a name short, the others
// have no place in a name or a number.
bool holdsControlCharacter(const std::string& s) {
    // C0 controls and DEL are single bytes. The C1 controls U+0080 to U+009F are encoded as 0xC2
    // followed by 0x80 to 0x9F, which the second test catches.
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0)
            return true;
    }
    return false;
}

bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms, so they fall to the
        // final else and are refused, as are 0xF5 and above.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Each continuation byte adds six bits to cp; a sequence that runs past the end of the
        // string fails here.
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size() || !continuationByte(s[i + k]))
                return false;
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

} // namespace

// Decides for the whole text at once: a single invalid sequence makes every byte from 0x80 up be
// read as Latin-1, including bytes that were part of valid UTF-8.
std::string DecodeImportText(const std::string& bytes) {
    if (validUtf8(bytes))
        return bytes;
    // Not UTF-8: the older systems write Latin-1, where every byte is the character it numbers.
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            // A Latin-1 byte from 0x80 to 0xFF is a code point below 0x100, so its two-byte form
            // carries the top two bits in the lead byte. For example, 0xE9 becomes 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {

// A NULL column reads as an empty string, so export fields and event values never carry a null.
std::string textOrEmpty(const store::Statement& st, int col) {
    return st.isNull(col) ? std::string() : st.getText(col);
}

int secondsOf(const std::string& time) {
    // "hh:nn:ss", read digit by digit; anything else counts as 0.
    if (time.size() < 8)
        return 0;
    // Each pair of digits is read on its own and the separators are not checked. So "01:02:03"
    // gives 3723 seconds, while "01:xx:03" gives 3603.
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
    // From "23:50:00" to "00:10:00" gives 600 − 85800 = −85200, and adding a day gives 1200
    // seconds. A span of a day or more cannot be told apart from a shorter one.
    int d = secondsOf(to) - secondsOf(from);
    if (d < 0)
        d += 24 * 3600;
    return d;
}

std::string hhnn(int minutesOfDay) {
    // Wraps past midnight, so 1500 minutes is written "01:00".
    minutesOfDay %= 24 * 60;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", minutesOfDay / 60, minutesOfDay % 60);
    return buf;
}

// The returned pointer points into events and stays valid only while that vector is left
// unchanged.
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

// A comma would split a value into two export fields and a line break would end the record early,
// so each is replaced.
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

// Each line gets a fixed prefix so that these messages can be picked out of the process's standard
// error.
void LogToStandardError(const std::string& line) {
    std::fprintf(stderr, "quorvel: wound care: %s\n", line.c_str());
}

std::optional<WoundCareConfig> WoundCareConfigOf(const StartupSettings& settings,
                                                 const std::string& programFolder) {
    // A disabled interface yields no configuration at all.
    if (!settings.woundExpertEnabled)
        return std::nullopt;
    // Every folder ends up absolute. An absolute setting is kept as it is, while a relative one is
    // joined to the program folder. An empty setting, ".", or a Windows-style setting is first
    // replaced by the fallback, which is relative.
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
        // An empty setting would make the program folder the exchange folder.
        if (f.empty() || f == ".")
            f = fallback;
        // f cannot be empty here, since an empty setting was replaced by the fallback just above.
        if (f.front() == '/')
            return f;
        return joinPath(programFolder, f);
    };
    return WoundCareConfig{place(settings.inputDirectory, "WoundCare/In"),
                           place(settings.outputDirectory, "WoundCare/Out"),
                           settings.pdfReportEnabled, settings.useSecondsPrecision};
}

std::string WoundCareFolderProblem(const WoundCareConfig& config,
                                   const std::string& programFolder) {
    // Compared as the file system resolves them, so that "..", "." and links are seen through.
    const auto resolved = [](const std::string& path) {
        // weakly_canonical resolves the part of the path that exists and normalises the rest, so
        // folders not yet created can still be compared. On an error, the path is only made
        // absolute and lexically normalised.
        std::error_code ec;
        stdfs::path p = stdfs::weakly_canonical(stdfs::absolute(path, ec), ec);
        if (ec)
            p = stdfs::absolute(path, ec).lexically_normal();
        std::string text = p.string();
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        return text;
    };
    // Matches a prefix on whole path components: "/opt/q/In" is within "/opt/q" but "/opt/qx" is
    // not, because the character after the prefix must be '/'. The root "/" holds every absolute
    // path.
    const auto within = [](const std::string& path, const std::string& folder) {
        return path == folder ||
               (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                (folder == "/" || path[folder.size()] == '/'));
    };
    const std::string site = resolved(programFolder);
    const std::string exchange = resolved(joinPath(programFolder, "WoundCare"));
    const std::string in = resolved(config.inputFolder);
    const std::string out = resolved(config.outputFolder);
    // The input folder is checked before the output folder and only the first problem found is
    // returned; an empty result means both folders may be used.
    for (const auto& [what, folder, written] :
         {std::tuple<const char*, std::string, std::string>{"input", in, config.inputFolder},
          {"output", out, config.outputFolder}}) {
        if (folder == site)
            return std::string("The wound-care ") + what + " folder " + written +
                   " is the program folder; set InputDirectory and OutputDirectory to folders "
                   "of their own (the default is WoundCare/In and WoundCare/Out).";
        // With the program folder at /opt/q, an input folder /opt/q/data is refused, while
        // /opt/q/WoundCare/In and /srv/in both pass.
        if (within(folder, site) && !within(folder, exchange)) {
            std::string text = "The wound-care ";
            text += what;
            text += " folder ";
            text += written;
            text += " lies in the program folder outside WoundCare; use a folder under ";
            text += exchange;
            text += " or outside the program folder.";
            return text;
        }
    }
    // Checked last, because two settings that each pass the placement tests may still resolve to
    // the same folder through links or "..".
    if (in == out)
        return "The wound-care input and output folders are the same folder " + in +
               "; give each a folder of its own.";
    return "";
}

// ---------------------------------------------------------------- import

std::variant<WoundCarePatient, LineError> ParsePatientLine(const std::string& line) {
    // Splits at every comma and keeps empty fields, so "1,,B" gives three fields and a trailing
    // comma adds an empty field at the end; quoting is not recognised.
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
    // The checks run in a fixed order: control characters, lengths, numbers, birth date, then an
    // empty last name. A line with several faults reports only the first one in that order.
    for (int i = 0; i < 9; ++i)
        if (holdsControlCharacter(f[i]))
            return LineError{std::string(names[i]) + " holds a control character"};
    for (int i : {1, 2, 3, 5, 6})
        if (characterCount(f[i]) > people::kMaxCodeFieldLength)
            return LineError{std::string(names[i]) + " longer than 20 characters"};
    WoundCarePatient p;
    // Fields 0, 7 and 8 are the patient number, the total ordered and the visit; into[k] is where
    // the k-th of them is stored.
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
    // Only the last name must be present. The first name, middle initial, record number and
    // prescription number may be empty.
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

// "Smith" and "John" give "Smith, J."; an empty first name gives just the last name. The result is
// cut by characters, not bytes, to the identifier limit.
std::string ImportedIdentifier(const std::string& lastName, const std::string& firstName) {
    const std::string initial = firstCharacter(firstName);
    std::string id = initial.empty() ? lastName : lastName + ", " + initial + ".";
    return cutToLength(id, people::kMaxIdentifierLength);
}

ImportOutcome ImportPatientText(store::Database& db, const std::string& bytes,
                                const DateTime& now) {
    ImportOutcome out;
    // A byte-order mark at the start is not part of the first patient number, whatever the
    // encoding of the rest.
    const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    // The mark is removed before decoding, so its bytes cannot count against the UTF-8 test or end
    // up in the first patient number.
    const std::string text = DecodeImportText(bom ? bytes.substr(3) : bytes);
    // All lines of one file share this transaction, and it is committed even when a line fails, so
    // the lines before the failing one stay stored.
    store::Transaction tx(db);
    // Each line looks its patient up by the outside system's number: without an index a file
    // of thousands of lines against thousands of patients scans the table once per line.
    db.exec("CREATE INDEX IF NOT EXISTS idxTraineesOutsideID ON Trainees (Trainee_ID)");
    // A patient counts as already known only when the outside number, the names, the birth date
    // and the record number all match; "BirthDate IS ?" lets a NULL birth date match a NULL.
    auto find = db.prepare("SELECT TraineeNumber FROM Trainees WHERE Trainee_ID = ? AND "
                           "LastName = ? AND FirstName = ? AND MiddleInitial = ? AND "
                           "BirthDate IS ? AND MedicalRecordN = ? LIMIT 1");
    // For a known patient, only the prescription, the total ordered and the visit are refreshed;
    // the identifying columns stay as they are.
    auto update = db.prepare("UPDATE Trainees SET PrescriptionN = ?, TotalPresOrdered = ?, "
                             "Visit_ID = ? WHERE TraineeNumber = ?");
    auto insert = db.prepare(
        "INSERT INTO Trainees (Trainee_ID, LastName, FirstName, MiddleInitial, BirthDate, "
        "MedicalRecordN, PrescriptionN, TotalPresOrdered, Visit_ID, Flag, Identifier, "
        "DateAdded, Active) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, 1)");
    size_t pos = 0;
    int lineNo = 0;
    // lineNo counts every line, blank ones included, so the reported number matches the line in
    // the file.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // Drops the carriage return of a CRLF line ending.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Blank and whitespace-only lines are passed over, including the empty remainder after a
        // final newline.
        if (std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); }))
            continue;
        auto parsed = ParsePatientLine(line);
        // The first bad line stops the file. out.line and out.reason say where and why, and
        // out.stored keeps the count of lines already written.
        if (auto* e = std::get_if<LineError>(&parsed)) {
            out.line = lineNo;
            out.reason = e->reason;
            break;
        }
        const auto& p = std::get<WoundCarePatient>(parsed);
        // An absent birth date is bound as SQL NULL rather than as empty text, both for the lookup
        // and for the insert.
        const store::SqlValue born =
            p.birthDate.empty() ? store::SqlValue() : store::SqlValue(p.birthDate);
        find.reset();
        find.bindAll(
            {p.patientNumber, p.lastName, p.firstName, p.middleInitial, born, p.medicalRecord});
        // find is reset before update runs, so the read statement is finished before the table is
        // written.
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
            // The new patient goes to the central records (on a site that sends them).
            store::EnqueueOutbox(db, store::kOutboxPatient, db.lastInsertRowId());
        }
        // Updates and inserts are counted alike.
        ++out.stored;
    }
    tx.commit();
    return out;
}

WoundCareImport::WoundCareImport(std::string inputFolder, std::function<store::Database*()> db,
                                 const Clock& clock, WoundCareLog log, FileSystem& fs)
    : folder_(std::move(inputFolder)), rejected_(joinPath(folder_, "Rejected")), db_(std::move(db)),
      clock_(clock), log_(std::move(log)), fs_(fs) {}

// Logs the line only once per Seen record. handle starts the record over when the file changes, so
// a changed file may be announced again.
void WoundCareImport::announce(Seen& seen, const std::string& line) {
    if (!seen.announced)
        log_(line);
    seen.announced = true;
}

bool WoundCareImport::reject(const std::string& path, const std::string& name,
                             const std::string& why) {
    // The folder is shared with the other system: a link or a file in place of "Rejected" is
    // not followed, and what lands there is owner-only.
    struct stat st {};
    // lstat does not follow links, so a link named "Rejected" is seen as not being a folder and
    // the move is refused.
    if (::lstat(rejected_.c_str(), &st) != 0) {
        if (!fs_.createDirectories(rejected_)) {
            log_("cannot make the folder " + rejected_ + " for " + name + " (" + why + ")");
            return false;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        log_("cannot move " + name + " into " + rejected_ + ": it is not a folder (" + why + ")");
        return false;
    } else if ((st.st_mode & 07777) != kFolderMode) {
        ::chmod(rejected_.c_str(), kFolderMode);
    }
    std::error_code ec;
    std::string target = joinPath(rejected_, name);
    // Takes the first free name among name, name.2, name.3 and so on. A name counts as taken when
    // either the file itself or its ".error" note exists, and symlink_status also sees dangling
    // links as taken.
    for (int n = 2; stdfs::exists(stdfs::symlink_status(target, ec)) ||
                    stdfs::exists(stdfs::symlink_status(target + ".error", ec));
         ++n)
        target = joinPath(rejected_, name + "." + std::to_string(n));
    // rename moves a file only within one file system, so a "Rejected" folder on another device
    // makes it fail and the file stays where it is.
    if (::rename(path.c_str(), target.c_str()) != 0) {
        log_("cannot move " + path + " to " + target + ": " + std::strerror(errno) + " (" + why +
             ")");
        return false;
    }
    // The other system's file holds patient data: owner-only once it is ours.
    if (const int fd = openRegularFile(target); fd >= 0) {
        ::fchmod(fd, kPrivateFileMode);
        ::close(fd);
    }
    // Syncs the input folder so that the file's removal from it is made durable.
    fs_.syncFolder(folder_);
    // A note that cannot be written is only logged: the file has already moved and the call still
    // reports a rejection.
    if (!fs_.replaceAtomically(target + ".error", why + "\n"))
        log_("cannot write " + target + ".error");
    log_(name + " rejected: " + why);
    return true;
}

WoundCareImport::Step WoundCareImport::tick() {
    // The database is fetched anew on each tick, so a database opened or closed between ticks is
    // picked up.
    store::Database* db = db_ ? db_() : nullptr;
    if (!db || !db->isOpen())
        return Step::DatabaseClosed;
    // A refused folder is never listed, so nothing in it is imported or moved.
    if (!refused_.empty())
        return Step::FolderRefused;
    std::vector<std::string> names;
    // Keeps each name ending in ".txt" that lstat can read and that is not a folder, links and
    // special files included, so that handle can reject them.
    for (const auto& entry : fs_.list(folder_))
        if (endsWithTxt(entry)) {
            struct stat st {};
            const std::string path = joinPath(folder_, entry);
            // Folders named "*.txt" are no files; anything else that is not a plain file is
            // moved aside like a file that cannot be read.
            if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                names.push_back(entry);
        }
    // Forget files that are gone, so that a new file of the same name starts afresh.
    for (auto it = seen_.begin(); it != seen_.end();)
        it = std::find(names.begin(), names.end(), it->first) == names.end() ? seen_.erase(it)
                                                                             : std::next(it);
    // A tick reports one outcome, the heaviest among its files: Rejected, then Imported, Busy,
    // Waiting, then anything else. One file imported and another waiting give Imported.
    Step result = Step::Idle;
    const auto weight = [](Step s) {
        switch (s) {
        case Step::Rejected:
            return 4;
        case Step::Imported:
            return 3;
        case Step::Busy:
            return 2;
        case Step::Waiting:
            return 1;
        default:
            return 0;
        }
    };
    for (const std::string& name : names) {
        const Step step = handle(name, *db);
        if (weight(step) > weight(result))
            result = step;
    }
    return result;
}

WoundCareImport::Step WoundCareImport::handle(const std::string& name, store::Database& db) {
    const std::string path = joinPath(folder_, name);
    // operator[] creates a fresh record, with no stable ticks, for a name seen for the first time.
    Seen& seen = seen_[name];
    struct stat st {};
    // A file that vanished between the listing and here is simply passed over.
    if (::lstat(path.c_str(), &st) != 0)
        return Step::Idle;
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    // The modification time is kept in nanoseconds, so a rewrite of the same size within the same
    // second still counts as a change.
    const std::int64_t modified =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Any change of size or time starts the record over, which also clears stuck and announced.
    const bool changed = size != seen.size || modified != seen.modified;
    if (changed) {
        seen = Seen{};
        seen.size = size;
        seen.modified = modified;
    } else {
        ++seen.stableTicks;
    }
    // A file that could be neither moved nor deleted stays stuck until its size or time changes.
    if (seen.stuck)
        return Step::Idle;
    // Audits the rejection and then moves the file aside. On success the record is dropped;
    // otherwise the file is marked stuck so that it is not retried on every tick.
    const auto giveUp = [&](const std::string& why) {
        store::AuditOrReport(db, {"Wound-care file rejected", name, "", why});
        if (reject(path, name, why)) {
            seen_.erase(name);
            return Step::Rejected;
        }
        seen.stuck = true;
        log_(name + " is passed over until it changes");
        return Step::Idle;
    };
    // Links, pipes and devices are rejected without being opened.
    if (!S_ISREG(st.st_mode))
        return giveUp("the file cannot be read: not a plain file");
    // A file is complete once two ticks have seen the same size; an empty one waits.
    if (size == 0) {
        announce(seen, name + " is empty: it waits for its contents");
        return Step::Waiting;
    }
    // A new or just-changed file waits one tick, so the earliest import comes on the second tick
    // that sees the same size and time.
    if (seen.stableTicks == 0)
        return Step::Waiting;
    if (size > kMaxFileBytes)
        return giveUp("the file is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    const auto text = fs_.readAll(path);
    if (!text)
        return giveUp(std::string("the file cannot be read: ") + std::strerror(errno));
    // A writer that pauses in the middle of a line has not finished its file.
    if (text->back() != '\n' && seen.stableTicks < kUnfinishedLineTicks) {
        // The wait lasts while fewer than kUnfinishedLineTicks stable ticks have passed; after
        // that, a file with no final line break is imported as it stands.
        announce(seen, name + ": its last line has no line break yet; it waits");
        return Step::Waiting;
    }
    ImportOutcome r;
    try {
        r = ImportPatientText(db, *text, clock_.now());
    } catch (const store::SqlError& e) {
        // A busy database leaves the file unmarked, so it is tried again on the next tick while
        // stableTicks keeps growing.
        if (e.busy()) {
            // Another connection holds the database: the file is fine and stays for later.
            log_(name + ": the database is busy (" + e.what() + "); it is read again later");
            return Step::Busy;
        }
        // Any other database error rejects the file.
        return giveUp(std::string("the database refused the file: ") + e.what());
    }
    // The message gives the count of lines stored before the failing one, since the committed
    // transaction kept them.
    if (!r.ok())
        return giveUp("line " + std::to_string(r.line) + ": " + r.reason + " (" +
                      std::to_string(r.stored) + " line(s) before it were stored)");
    log_(name + ": " + std::to_string(r.stored) + " patient line(s) imported");
    store::AuditOrReport(
        db, {"Wound-care file imported", name, "", std::to_string(r.stored) + " patient line(s)"});
    if (!fs_.removeFile(path)) {
        // Imported, but it would be imported again at every tick.
        log_("cannot delete the imported file " + path + ": " + std::strerror(errno) +
             "; it is passed over until it changes");
        seen.stuck = true;
        return Step::Imported;
    }
    // Syncs the folder so that the deletion is durable before the record is forgotten.
    fs_.syncFolder(folder_);
    seen_.erase(name);
    return Step::Imported;
}

// ---------------------------------------------------------------- export

const std::vector<std::string>& CheckListCaptions() {
    // These captions follow the record, one per line, only when the check list was filled.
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

// Adds up oxygen time while in the hold, which lasts from the first HOLD until DECMP, COMP or
// ENDRx; OFFAB starts an oxygen stretch and ONAB ends one. For example, HOLD at 10:00:00 on
// oxygen, then ONAB at 10:30:00 adds 1800 s; OFFAB at 10:35:00 sets the mark, and DECMP at
// 11:00:00 adds 1500 s. The 3300 s give 55 minutes, rounded down.
int OxygenMinutesAtDepth(const std::vector<RunEvent>& events, bool startsOnAir) {
    bool onAir = startsOnAir;
    bool inHold = false;
    std::string mark;
    int total = 0;
    for (const auto& e : events) {
        if (e.code == "OFFAB") {
            // Outside the hold, an OFFAB only switches the gas; the mark is set only within the
            // hold.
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
                // On oxygen when HOLD arrives, the stretch starts at HOLD itself; on air, it
                // starts at the next OFFAB.
                if (!onAir)
                    mark = e.time;
                inHold = true;
            }
        } else if (e.code == "DECMP" || e.code == "COMP" || e.code == "ENDRx") {
            // These events close any open oxygen stretch and end the hold; a later HOLD can start
            // a new one.
            if (inHold && !onAir)
                total += spanSeconds(mark, e.time);
            inHold = false;
        }
    }
    return total / 60;
}

// Runs from the first COMP to the last EOC, rounded up to whole minutes: 600 s gives 10 and 601 s
// gives 11. If either event is missing, the result is 0.
int TreatmentMinutes(const std::vector<RunEvent>& events) {
    const RunEvent* start = firstOf(events, "COMP");
    const RunEvent* end = lastOf(events, "EOC");
    if (!start || !end)
        return 0;
    return (spanSeconds(start->time, end->time) + 59) / 60;
}

// Whole 30-minute units, where a remainder of 16 minutes or more adds one: 105 minutes gives 3,
// 106 gives 4 and 15 gives 0.
int TreatmentUnits(int minutes) {
    return minutes / 30 + (minutes % 30 >= 16 ? 1 : 0);
}

// Every field is followed by a comma, the last one included. After the patient fields come
// depth-and-time pairs: the first COMP, the first HOLD or DECMP from COMP on, and every ONAB
// padded with empty pairs up to seven. Then come the last DECMP and the end, followed by oxygen
// minutes, units and notes.
std::string ExportText(const std::vector<std::string>& patientFields,
                       const std::vector<RunEvent>& events, const std::vector<std::string>& notes,
                       bool startsOnAir, bool secondsPrecision, bool checkListFilled) {
    std::string out;
    const auto field = [&](const std::string& v) { out.append(oneLine(v)).push_back(','); };
    // Without seconds precision, "10:15:30" is written as "10:15".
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
    // The search starts at the first COMP, so a HOLD or DECMP recorded before it is not taken as
    // the depth reached.
    if (comp != events.end())
        for (auto it = comp; it != events.end(); ++it)
            if (it->code == "HOLD" || it->code == "DECMP") {
                depthReached = &*it;
                break;
            }
    pair(depthReached);
    int breaks = 0;
    // Every ONAB gets a pair, even beyond seven; the padding below only adds pairs up to seven.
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
        // Without seconds, the end is the start's hour and minute plus the rounded duration. COMP
        // at 09:58:40 gives 598 minutes, and with 92 treatment minutes that makes 690, written
        // "11:30".
        field(hhnn(secondsOf(comp->time) / 60 + minutes));
    } else {
        pair(eoc);
    }
    field(std::to_string(OxygenMinutesAtDepth(events, startsOnAir)));
    field(std::to_string(TreatmentUnits(minutes)));
    for (const auto& n : notes)
        field(n);
    // The check list follows the record after a CRLF, with each caption ending in CRLF.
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
    // The patient is the first non-attendant linked to the run, in insertion order; a NULL
    // isAttendant counts as not an attendant.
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
        // If the patient row is missing, patient stays empty and the record starts directly with
        // the event pairs; visit stays empty too.
        if (st.step()) {
            for (int i = 0; i < 9; ++i) {
                std::string v = textOrEmpty(st, i);
                if (i == 4) {
                    // "yyyy-mm-dd..." to YYYYMMDD; no date stays empty.
                    std::string digits;
                    for (char c : v.substr(0, 10))
                        if (std::isdigit(static_cast<unsigned char>(c)))
                            digits.push_back(c);
                    // Keeps only the digits among the first ten characters. Anything other than
                    // exactly eight digits, or eight zeros, gives an empty field.
                    v = digits.size() == 8 && digits != "00000000" ? digits : std::string();
                }
                patient.push_back(v);
            }
            // A fixed "Y" follows the nine columns as a tenth patient field.
            patient.push_back("Y");
            // A visit of 0 counts as no visit, and the PDF then takes the fallback name.
            if (!st.isNull(8) && st.getInt(8) != 0)
                visit = st.getText(8);
        }
    }
    std::vector<RunEvent> events;
    {
        // Recording order: a run that goes on past midnight has its later events at smaller
        // times of day.
        auto st = db.prepare("SELECT Time, Explanation, Depth FROM PTGV WHERE RunNumber = ? "
                             "ORDER BY rowid");
        st.bind(1, runNumber);
        while (st.step())
            events.push_back({textOrEmpty(st, 0), textOrEmpty(st, 1), textOrEmpty(st, 2)});
    }
    std::vector<std::string> notes;
    {
        auto st = db.prepare("SELECT Explanation FROM Tags WHERE RunNumber = ? ORDER BY rowid");
        st.bind(1, runNumber);
        while (st.step())
            notes.push_back(textOrEmpty(st, 0));
    }
    // The starting gas is the first line of the run's archived samples; without them the run
    // counts as started on oxygen.
    bool startsOnAir = false;
    // Without an execution time, or one that does not parse, startsOnAir stays false and the run
    // counts as started on oxygen.
    if (auto exec = db.scalar("SELECT ExecutionTime FROM Runs WHERE RunNumber = ?", {runNumber});
        exec && !exec->isNull()) {
        DateTime started;
        if (DateTime::fromSqlText(exec->asText(), started)) {
            // The path is RunData/<year>.<month>/rundata<run>.txt under the program folder, with
            // the year and month as std::to_string writes them, without zero padding.
            const std::string file = joinPath(
                joinPath(joinPath(programFolder, "RunData"),
                         std::to_string(started.year) + "." + std::to_string(started.month)),
                "rundata" + run + ".txt");
            // Only the first line matters, so at most 64 bytes are read. A first line of "1" means
            // oxygen and any other first line means air; a missing file keeps the oxygen default.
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
    // The result of createDirectories is not checked here; a folder that is still missing shows up
    // as a failed write below.
    if (!fs.isDirectory(config.outputFolder))
        fs.createDirectories(config.outputFolder);
    // Each run gets one file named by its number, so exporting the same run again replaces the
    // earlier file.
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
        // The PDF is named by the visit, or "noVisitID_RunNumber" followed by the run number when
        // there is no visit.
        out.pdfFile = visit.empty() ? "noVisitID_RunNumber" + run : visit;
        out.pdfError = pdf.write(db, runNumber, config.outputFolder, out.pdfFile);
        // A PDF failure is only logged; the text export still counts as written.
        if (!out.pdfError.empty())
            log("no PDF record of run " + run + ": " + out.pdfError);
    }
    return out;
}

// With a folder problem, the import is refused and no folder is created. Otherwise, each missing
// folder is created, and a failure to create one is only logged.
WoundCareInterface::WoundCareInterface(WoundCareConfig config, std::string programFolder,
                                       std::function<store::Database*()> db, const Clock& clock,
                                       WoundCareLog log, FileSystem& fs)
    : config_(std::move(config)), programFolder_(std::move(programFolder)), db_(std::move(db)),
      log_(std::move(log)), fs_(fs), import_(config_.inputFolder, db_, clock, log_, fs),
      problem_(WoundCareFolderProblem(config_, programFolder_)) {
    if (!problem_.empty()) {
        log_(problem_);
        import_.refuseFolder(problem_);
        return;
    }
    for (const auto& folder : {config_.inputFolder, config_.outputFolder})
        if (!fs_.isDirectory(folder) && !fs_.createDirectories(folder))
            log_("cannot make the folder " + folder);
}

// Every failure comes back as an outcome carrying a message, which is also logged; exceptions from
// the database or the files are caught here rather than passed to the caller.
ExportOutcome WoundCareInterface::exportRun(int runNumber, bool checkListFilled) {
    if (!problem_.empty()) {
        ExportOutcome out;
        out.message = "run " + std::to_string(runNumber) + " not exported: " + problem_;
        log_(out.message);
        return out;
    }
    store::Database* db = db_ ? db_() : nullptr;
    if (!db || !db->isOpen()) {
        ExportOutcome out;
        out.message = "run " + std::to_string(runNumber) + " not exported: the database is closed";
        log_(out.message);
        return out;
    }
    try {
        // When no PDF writer has been set, noPdf_ takes its place.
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
