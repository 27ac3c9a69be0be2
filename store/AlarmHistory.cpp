/*
 * Turns alarm changes into checked tab-separated journal lines, keeps them in an append-only file
 * and takes them into the AlarmHistory table. A record goes from EncodeAlarmRecord to
 * AlarmJournal::write, which queues it in pending_; writePending moves it to the file, either on
 * the caller's thread or on the journal's own thread. mutex_ guards pending_, writing_, stop_ and
 * failed_, while wake_ signals work and drained_ signals that a write finished. DecodeAlarmJournal
 * drops torn or failing lines, ImportAlarmJournal applies the rest so that a repeat changes
 * nothing, and reset empties the file only when nothing is pending. Readers build their query from
 * alarmWhere, and MergeAlarmJournal lays a journal not yet imported over rows read from the table.
 */
#include "store/AlarmHistory.h"

#include "store/CentralOutbox.h"

#include "common/Clock.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace quorvel::store {

namespace {

// One row per AlarmKind: the code written to journal and table, the display name, and the fixed
// priority.
struct KindInfo {
    const char* code;
    const char* name;
    AlarmPriority priority;
};

// Indexed by the AlarmKind value, so its order must follow the enum's order entry for entry; the
// accessors below do no bounds check.
constexpr std::array<KindInfo, kAlarmKindCount> kKinds = {{
    {"DEVTN", "Pressure deviation", AlarmPriority::High},
    {"HIGP", "High pressure", AlarmPriority::Medium},
    {"LOWP", "Low pressure", AlarmPriority::Medium},
    {"TEMP", "High temperature", AlarmPriority::High},
    {"TEMPW", "Temperature warning", AlarmPriority::Medium},
    {"LSO2L", "Low safe oxygen level", AlarmPriority::High},
    {"HSO2L", "High safe oxygen level", AlarmPriority::High},
    {"LTO2L", "Low oxygen treatment level", AlarmPriority::High},
    {"HAO2L", "High air break oxygen level", AlarmPriority::High},
    {"DRULD", "Chamber door open", AlarmPriority::High},
    {"DCFLT", "DC supply fault", AlarmPriority::Medium},
    {"IOFAIL", "Board failure", AlarmPriority::High},
    {"PTREQ", "Patient request", AlarmPriority::Low},
    {"PWRLOSS", "Power loss", AlarmPriority::High},
    {"CONSOLE", "Console lost", AlarmPriority::High},
}};

// Indexed by AlarmPriority's values 0, 1 and 2, so the order must stay High, Medium, Low.
const std::array<const char*, 3> kPriorityNames = {"High", "Medium", "Low"};

// The common reflected CRC-32 (polynomial 0xEDB88320), processing each byte low bit first; the
// checksum of a journal line is taken over everything before its last tab.
std::uint32_t crc32(std::string_view data) {
    // Starting from all ones means leading zero bytes still change the result.
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : data) {
        c ^= static_cast<unsigned char>(ch);
        // Eight shift steps per byte: when the low bit is set the polynomial is folded in after
        // the shift.
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    // The final complement makes the empty string's checksum 0.
    return ~c;
}

// Fields are separated by tabs; a user name may hold anything, so tabs, line ends and the escape
// itself are escaped.
std::string escape(const std::string& s) {
    // Example: the name a<TAB>b becomes a\tb as two visible characters, so the line keeps its five
    // fields and its single line end.
    std::string out;
    for (const char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Inverse of escape: a backslash followed by t, n or r gives the control character, and any other
// following character stands for itself, so a doubled backslash gives one.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A lone backslash at the very end is kept as it is rather than reading past the string.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char n = s[++i];
        out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    }
    return out;
}

// An unset value becomes an empty field, which parseNumber turns back into unset; set values keep
// three decimals.
std::string number(const std::optional<double>& v) {
    if (!v)
        return "";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.3f", *v);
    return buf;
}

// Accepts a field only when strtod consumes all of it, so "1.5x" or "" gives unset rather than a
// partial number.
std::optional<double> parseNumber(const std::string& s) {
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0')
        return std::nullopt;
    return v;
}

// Rejects any field with trailing characters; an empty field is unset rather than zero.
std::optional<std::int64_t> parseInt(const std::string& s) {
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0')
        return std::nullopt;
    return v;
}

// Always returns at least one field: "" gives one empty field, and "a\t\tb" gives three with an
// empty middle one.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out(1);
    for (const char c : s) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Every type shares the first three fields (type letter, id, time); the field count must match the
// type exactly, so a line with an extra or missing tab is rejected rather than half read.
std::optional<AlarmJournalRecord> decodeFields(const std::vector<std::string>& f) {
    using Type = AlarmJournalRecord::Type;
    AlarmJournalRecord r;
    if (f.size() < 3)
        return std::nullopt;
    const auto id = parseInt(f[1]);
    const auto time = parseInt(f[2]);
    if (!id || !time)
        return std::nullopt;
    r.id = *id;
    r.timeMs = *time;
    // Onset: the kind code, the run number, then the four values in AlarmValues order; an unknown
    // code rejects the line.
    if (f[0] == "O" && f.size() == 9) {
        r.type = Type::Onset;
        const auto kind = AlarmKindFromCode(f[3]);
        const auto run = parseInt(f[4]);
        if (!kind || !run)
            return std::nullopt;
        r.kind = *kind;
        r.runNumber = static_cast<int>(*run);
        r.values = {parseNumber(f[5]), parseNumber(f[6]), parseNumber(f[7]), parseNumber(f[8])};
        return r;
    }
    // Acknowledgement: the user id, then the escaped user name.
    if (f[0] == "A" && f.size() == 5) {
        r.type = Type::Acknowledged;
        const auto user = parseInt(f[3]);
        if (!user)
            return std::nullopt;
        r.userId = *user;
        r.userName = unescape(f[4]);
        return r;
    }
    // The remaining types carry only the shared head, and any unknown type letter rejects the
    // line.
    if (f.size() != 3)
        return std::nullopt;
    if (f[0] == "C")
        r.type = Type::Cleared;
    else if (f[0] == "S")
        r.type = Type::ConsoleStarted;
    else if (f[0] == "E")
        r.type = Type::ConsoleEnded;
    else
        return std::nullopt;
    return r;
}

// Turns local epoch milliseconds into the SQL text form through DateTime, the same text that
// OnsetTime, AckTime and ClearTime hold and that MergeAlarmJournal compares by its first ten
// characters.
std::string timeText(std::int64_t localMs) {
    return DateTime::fromLocalMs(localMs).toSqlText();
}

// An unset value binds a default-constructed SqlValue; optionalColumn turns a NULL column back
// into unset.
SqlValue optionalValue(const std::optional<double>& v) {
    return v ? SqlValue(*v) : SqlValue();
}

std::optional<double> optionalColumn(const Statement& s, int col) {
    if (s.isNull(col))
        return std::nullopt;
    return s.getReal(col);
}

} // namespace

const char* AlarmKindCode(AlarmKind kind) {
    return kKinds[static_cast<size_t>(kind)].code;
}

// Linear search of the code column; a code not in the table gives nullopt, which makes decoders
// and readers drop that record or row.
std::optional<AlarmKind> AlarmKindFromCode(const std::string& code) {
    for (size_t i = 0; i < kKinds.size(); ++i)
        if (code == kKinds[i].code)
            return static_cast<AlarmKind>(i);
    return std::nullopt;
}

const char* AlarmKindName(AlarmKind kind) {
    return kKinds[static_cast<size_t>(kind)].name;
}

AlarmPriority AlarmKindPriority(AlarmKind kind) {
    return kKinds[static_cast<size_t>(kind)].priority;
}

const char* AlarmPriorityName(AlarmPriority priority) {
    return kPriorityNames[static_cast<size_t>(priority)];
}

// Matches the exact spelling in kPriorityNames, case included.
std::optional<AlarmPriority> AlarmPriorityFromName(const std::string& name) {
    for (size_t i = 0; i < kPriorityNames.size(); ++i)
        if (name == kPriorityNames[i])
            return static_cast<AlarmPriority>(i);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Journal lines

std::string EncodeAlarmRecord(const AlarmJournalRecord& r) {
    using Type = AlarmJournalRecord::Type;
    // Line layout: type letter, id, time, the fields for that type, then the lowercase eight-digit
    // hex CRC of everything before it, then "\n".
    std::string body;
    const std::string head = std::to_string(r.id) + "\t" + std::to_string(r.timeMs);
    switch (r.type) {
    case Type::Onset:
        // Nine fields before the check, which is exactly what decodeFields requires for "O".
        body = "O\t" + head + "\t" + AlarmKindCode(r.kind) + "\t" + std::to_string(r.runNumber) +
               "\t" + number(r.values.chamberPsi) + "\t" + number(r.values.setpointPsi) + "\t" +
               number(r.values.temperature) + "\t" + number(r.values.oxygenPercent);
        break;
    case Type::Acknowledged:
        body = "A\t" + head + "\t" + std::to_string(r.userId) + "\t" + escape(r.userName);
        break;
    case Type::Cleared:
        body = "C\t" + head;
        break;
    case Type::ConsoleStarted:
        body = "S\t" + head;
        break;
    case Type::ConsoleEnded:
        body = "E\t" + head;
        break;
    }
    char check[16];
    // %08x pads the check to a fixed eight hex digits, and the decoder compares it as text.
    std::snprintf(check, sizeof check, "%08x", crc32(body));
    return body + "\t" + check + "\n";
}

// Walks the text line by line, keeps a line only when its last field equals the recomputed check,
// and then decodes the fields before it.
std::vector<AlarmJournalRecord> DecodeAlarmJournal(const std::string& text) {
    std::vector<AlarmJournalRecord> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // torn: the power failed while it was written
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // The check is the field after the last tab; a line with no tab, such as the empty line
        // left by a retried write, is skipped.
        const size_t tab = line.rfind('\t');
        if (tab == std::string::npos)
            continue;
        const std::string body = line.substr(0, tab);
        char check[16];
        std::snprintf(check, sizeof check, "%08x", crc32(body));
        if (line.substr(tab + 1) != check)
            continue;
        if (auto r = decodeFields(split(body)))
            out.push_back(*r);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Journal file

AlarmJournal::AlarmJournal(FileSystem& fs, std::string path, bool background)
    : fs_(fs), path_(std::move(path)) {
    // thread_ is started last, in the body, so every member is already built before run() can
    // touch them.
    if (background)
        thread_ = std::thread([this] { run(); });
}

// Stopping is set under the lock so that run() cannot miss it between its test and its wait; run()
// still writes what is pending before it returns.
AlarmJournal::~AlarmJournal() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    if (file_)
        file_->close();
}

// Opens the file on demand, after first making the file's name durable if it was just created and
// ending a torn last line. On any failure the handle is dropped and false returned, so the next
// write repeats the whole open.
bool AlarmJournal::ensureOpen() {
    if (file_)
        return true;
    const bool created = !fs_.exists(path_);
    // A power loss may have cut the last line short: the next line starts on a line of its own,
    // or it would be taken for the rest of the torn one and fail the check with it.
    bool torn = false;
    if (!created) {
        const auto text = fs_.readAll(path_);
        // A file that was read and does not end in a line end has a torn last line.
        torn = text && !text->empty() && text->back() != '\n';
    }
    file_ = fs_.openAppend(path_, false);
    // A new file's name must survive a power loss as well as its lines.
    const std::string folder = parentFolder(path_);
    // Either a failed folder sync for a new file or a failed repair of a torn line gives up the
    // handle.
    if (file_ && ((created && !fs_.syncFolder(folder.empty() ? "." : folder)) ||
                  (torn && !file_->append("\n")))) {
        file_->close();
        file_.reset();
    }
    return file_ != nullptr;
}

// Writes what is pending with the lock released, so that `write` never waits for the disk.
bool AlarmJournal::writePending(std::unique_lock<std::mutex>& lock) {
    // pending_ is swapped out, so lines that write adds during the disk work queue up behind it;
    // writing_ tells flush and reset that a batch is out of pending_ but not yet settled.
    std::string data;
    data.swap(pending_);
    writing_ = true;
    // The lock is released only in the background form; in the foreground form the caller holds it
    // for the whole disk write.
    if (thread_.joinable())
        lock.unlock();
    // A batch counts as written only after both the append and the sync succeed.
    const bool ok = ensureOpen() && file_->append(data) && file_->sync();
    if (thread_.joinable())
        lock.lock();
    writing_ = false;
    if (!ok) {
        // The file may hold part of the lines now: the whole lot is written again after a fresh
        // open, starting on a new line, so that a torn line fails its check on its own.
        pending_.insert(0, "\n" + data);
        if (file_)
            file_->close();
        file_.reset();
    }
    // failed_ reflects only the latest attempt, so one successful write clears it.
    failed_ = !ok;
    return ok;
}

// In the background form the line is only queued and the thread woken; otherwise it is written at
// once and a failure shows only through failed().
void AlarmJournal::write(const AlarmJournalRecord& record) {
    std::unique_lock<std::mutex> lock(mutex_);
    pending_ += EncodeAlarmRecord(record);
    if (thread_.joinable()) {
        lock.unlock();
        wake_.notify_one();
        return;
    }
    writePending(lock);
}

// Writer thread loop: it sleeps until there is work or a stop, and it signals drained_ after each
// attempt so that flush can see the outcome.
void AlarmJournal::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Pending lines are tested before stop_, so a stop still writes what was queued.
        wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
        if (!pending_.empty()) {
            const bool ok = writePending(lock);
            drained_.notify_all();
            if (!ok) {
                // Stopping on a disk that refuses: what is left cannot be kept.
                if (stop_)
                    return;
                // The disk refused: try again a little later rather than spin.
                wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; });
            }
            continue;
        }
        if (stop_)
            return;
    }
}

// In the foreground form this is one synchronous attempt, true when nothing is left pending
// afterwards.
bool AlarmJournal::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
        if (!pending_.empty())
            writePending(lock);
        return pending_.empty();
    }
    wake_.notify_one();
    // A disk that keeps failing is not waited for beyond one more attempt.
    drained_.wait(lock, [this] { return (pending_.empty() && !writing_) || failed_; });
    // After a failure it waits up to 500 ms, long enough for the thread's next try after its 200
    // ms pause, for that try to succeed.
    if (failed_ && !writing_)
        drained_.wait_for(lock, std::chrono::milliseconds(500),
                          [this] { return pending_.empty() && !writing_; });
    return pending_.empty() && !writing_ && !failed_;
}

// Reads the file as it stands without flushing; a missing file or a failed read gives no records.
std::vector<AlarmJournalRecord> AlarmJournal::read() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fs_.exists(path_))
        return {};
    return DecodeAlarmJournal(fs_.readAll(path_).value_or(""));
}

// Waits out a batch in progress, then refuses while lines are still queued, so a line never gets
// emptied away before it reaches the disk. In the foreground form writing_ is never true here, so
// the wait returns at once.
bool AlarmJournal::reset() {
    std::unique_lock<std::mutex> lock(mutex_);
    drained_.wait(lock, [this] { return !writing_; });
    if (!pending_.empty())
        return false; // lines not yet on the disk stay where they are
    if (!fs_.exists(path_))
        return true; // the next line makes it, and its name durable
    if (file_)
        file_->close();
    file_.reset();
    // Unlike ensureOpen's open, this one passes true; the handle stays open for later appends, so
    // ensureOpen's torn-line check does not run again on it.
    file_ = fs_.openAppend(path_, true);
    const bool ok = file_ && file_->sync();
    if (!ok && file_) {
        file_->close();
        file_.reset();
    }
    return ok;
}

bool AlarmJournal::failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

// ---------------------------------------------------------------------------------------------
// Table

void CreateAlarmHistoryTable(Database& db) {
    // Priority is stored as the AlarmPriority number (0 High, 1 Medium, 2 Low); the three time
    // columns hold timeText's form, so comparing them as text orders them by time.
    db.exec("CREATE TABLE IF NOT EXISTS AlarmHistory (ID INTEGER PRIMARY KEY, Kind TEXT, "
            "Priority INTEGER, OnsetTime TEXT, ChamberPsi REAL, SetpointPsi REAL, "
            "Temperature REAL, Oxygen REAL, RunNumber INTEGER, AckTime TEXT, AckUserID INTEGER, "
            "AckUserName TEXT, ClearTime TEXT)");
    db.exec("CREATE INDEX IF NOT EXISTS idxAlarmHistoryOnset ON AlarmHistory (OnsetTime)");
    db.exec("CREATE INDEX IF NOT EXISTS idxAlarmHistoryRun ON AlarmHistory (RunNumber, OnsetTime)");
}

// The whole import, table creation included, is one transaction, so a failure before commit leaves
// the table as it was and the journal can be imported again.
AlarmImportResult ImportAlarmJournal(Database& db, const std::vector<AlarmJournalRecord>& records) {
    using Type = AlarmJournalRecord::Type;
    AlarmImportResult result;
    Transaction tx(db);
    CreateAlarmHistoryTable(db);
    // OR IGNORE makes an onset whose id is already in the table a no-op, so importing the same
    // journal twice adds nothing.
    Statement onset = db.prepare(
        "INSERT OR IGNORE INTO AlarmHistory (ID, Kind, Priority, OnsetTime, ChamberPsi, "
        "SetpointPsi, Temperature, Oxygen, RunNumber) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Only the first acknowledgement of an entry is kept, and one whose onset is not in the table
    // changes nothing; clearings work the same way.
    Statement ack = db.prepare("UPDATE AlarmHistory SET AckTime = ?, AckUserID = ?, "
                               "AckUserName = ? WHERE ID = ? AND AckTime IS NULL");
    Statement clear =
        db.prepare("UPDATE AlarmHistory SET ClearTime = ? WHERE ID = ? AND ClearTime IS NULL");
    bool started = false;
    // A site that sends its records to the central database queues every alarm this changes,
    // in the same transaction.
    const bool outbox = HasCentralOutbox(db);
    for (const AlarmJournalRecord& r : records) {
        // The outbox call happens for every onset, acknowledgement and clearing record, including
        // ones the statements then ignore as already present.
        if (outbox &&
            (r.type == Type::Onset || r.type == Type::Acknowledged || r.type == Type::Cleared))
            EnqueueOutbox(db, kOutboxAlarm, r.id);
        switch (r.type) {
        case Type::Onset:
            onset.reset();
            onset.bindAll({r.id, AlarmKindCode(r.kind), static_cast<int>(AlarmKindPriority(r.kind)),
                           timeText(r.timeMs), optionalValue(r.values.chamberPsi),
                           optionalValue(r.values.setpointPsi), optionalValue(r.values.temperature),
                           optionalValue(r.values.oxygenPercent), r.runNumber});
            result.onsets += onset.run();
            break;
        case Type::Acknowledged:
            ack.reset();
            ack.bindAll({timeText(r.timeMs), r.userId, r.userName, r.id});
            ack.run();
            break;
        case Type::Cleared:
            clear.reset();
            clear.bindAll({timeText(r.timeMs), r.id});
            clear.run();
            break;
        case Type::ConsoleStarted:
            // A start that follows another with no orderly end between them: the console went
            // dark without stopping.
            if (started)
                result.uncleanStartsMs.push_back(r.timeMs);
            started = true;
            break;
        case Type::ConsoleEnded:
            started = false;
            break;
        }
    }
    tx.commit();
    return result;
}

namespace {

// The filter's conditions in fixed text with their values in order ("" when it sets none).
std::string alarmWhere(const AlarmFilter& filter, std::vector<SqlValue>& values) {
    // Placeholders and values are appended in the same order; readRows appends its id range after
    // them, relying on that order.
    std::vector<std::string> where;
    if (!filter.fromDate.empty()) {
        where.emplace_back("A.OnsetTime >= ?");
        values.emplace_back(filter.fromDate);
    }
    if (!filter.toDate.empty()) {
        // The whole of the last day.
        where.emplace_back("A.OnsetTime < ?");
        // Onset text has the form "yyyy-mm-dd hh:mm:ss", and "yyyy-mm-dd 99" sorts after every
        // time of that day because '9' is above any first digit of an hour, so the bound takes in
        // the whole last day.
        values.emplace_back(filter.toDate + " 99");
    }
    // Run number 0 means no filter on runs, so it cannot select only the alarms outside runs.
    if (filter.runNumber != 0) {
        where.emplace_back("A.RunNumber = ?");
        values.emplace_back(filter.runNumber);
    }
    if (filter.priority) {
        where.emplace_back("A.Priority = ?");
        values.emplace_back(static_cast<int>(*filter.priority));
    }
    std::string sql;
    for (size_t i = 0; i < where.size(); ++i)
        sql += (i == 0 ? " WHERE " : " AND ") + where[i];
    return sql;
}

// Shared by the full read and the block read; ids, when given, narrows the rows to an inclusive id
// range on top of the filter.
std::vector<AlarmHistoryRow> readRows(Database& db, const AlarmFilter& filter,
                                      std::optional<std::pair<std::int64_t, std::int64_t>> ids) {
    std::vector<AlarmHistoryRow> rows;
    if (!db.tableExists("AlarmHistory"))
        return rows;
    // The patient of the run: the first person of the run who is not its attendant.
    const bool people = db.tableExists("Run_Trainees") && db.tableExists("Trainees");
    std::string sql =
        std::string("SELECT A.ID, A.Kind, A.Priority, A.OnsetTime, A.ChamberPsi, A.SetpointPsi, "
                    "A.Temperature, A.Oxygen, A.AckTime, A.AckUserID, A.AckUserName, A.ClearTime, "
                    "A.RunNumber, ") +
        (people ? "(SELECT T.Identifier FROM Run_Trainees AS RT, Trainees AS T WHERE "
                  "RT.RunNumber = A.RunNumber AND A.RunNumber <> 0 AND "
                  "COALESCE(RT.isAttendant, 0) = 0 AND T.TraineeNumber = RT.TraineeNumber "
                  "ORDER BY RT.rowid LIMIT 1)"
                : "NULL") +
        " FROM AlarmHistory AS A";
    std::vector<SqlValue> values;
    std::string where = alarmWhere(filter, values);
    if (ids) {
        where += where.empty() ? " WHERE " : " AND ";
        where += "A.ID BETWEEN ? AND ?";
        values.emplace_back(ids->first);
        values.emplace_back(ids->second);
    }
    Statement s = db.prepare(sql + where + " ORDER BY A.ID");
    s.bindAll(values);
    while (s.step()) {
        AlarmHistoryRow r;
        r.id = s.getInt(0);
        const auto kind = AlarmKindFromCode(s.getText(1));
        // A row with a kind code this build does not know is left out rather than shown with a
        // wrong kind.
        if (!kind)
            continue;
        r.kind = *kind;
        const auto p = s.getInt(2);
        // A stored priority outside 0..2 falls back to the kind's own priority.
        r.priority = p >= 0 && p <= 2 ? static_cast<AlarmPriority>(p) : AlarmKindPriority(r.kind);
        r.onset = s.getText(3);
        r.values = {optionalColumn(s, 4), optionalColumn(s, 5), optionalColumn(s, 6),
                    optionalColumn(s, 7)};
        r.acknowledged = s.isNull(8) ? "" : s.getText(8);
        r.ackUserId = s.isNull(9) ? 0 : s.getInt(9);
        r.ackUserName = s.isNull(10) ? "" : s.getText(10);
        r.cleared = s.isNull(11) ? "" : s.getText(11);
        r.runNumber = s.isNull(12) ? 0 : static_cast<int>(s.getInt(12));
        r.patient = s.isNull(13) ? "" : s.getText(13);
        rows.push_back(std::move(r));
    }
    return rows;
}

} // namespace

std::vector<AlarmHistoryRow> ReadAlarmHistory(Database& db, const AlarmFilter& filter) {
    return readRows(db, filter, std::nullopt);
}

// Uses the same filter as ReadAlarmHistory but fetches only ids, so a screen can split them into
// blocks for ReadAlarmHistoryRange.
std::vector<std::int64_t> AlarmHistoryIds(Database& db, const AlarmFilter& filter) {
    std::vector<std::int64_t> ids;
    if (!db.tableExists("AlarmHistory"))
        return ids;
    std::vector<SqlValue> values;
    Statement s = db.prepare("SELECT A.ID FROM AlarmHistory AS A" + alarmWhere(filter, values));
    s.bindAll(values);
    while (s.step())
        ids.push_back(s.getInt(0));
    // Read in the index's order and sorted here.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<AlarmHistoryRow> ReadAlarmHistoryRange(Database& db, const AlarmFilter& filter,
                                                   std::int64_t firstId, std::int64_t lastId) {
    return readRows(db, filter, std::make_pair(firstId, lastId));
}

// at maps each id to its index in rows and is updated as onsets are added, so a repeated onset
// later in the journal is ignored.
void MergeAlarmJournal(std::vector<AlarmHistoryRow>& rows,
                       const std::vector<AlarmJournalRecord>& records, const AlarmFilter& filter) {
    using Type = AlarmJournalRecord::Type;
    std::map<std::int64_t, size_t> at;
    for (size_t i = 0; i < rows.size(); ++i)
        at[rows[i].id] = i;
    bool added = false;
    for (const AlarmJournalRecord& r : records) {
        const auto it = at.find(r.id);
        if (r.type == Type::Onset && it == at.end()) {
            AlarmHistoryRow row;
            row.id = r.id;
            row.kind = r.kind;
            row.priority = AlarmKindPriority(r.kind);
            row.onset = timeText(r.timeMs);
            row.values = r.values;
            row.runNumber = r.runNumber;
            // The first ten characters of the onset text are its date, so the text comparisons
            // below take in both bounds whole, matching the table query's bounds.
            const std::string day = row.onset.substr(0, 10);
            if ((!filter.fromDate.empty() && day < filter.fromDate) ||
                (!filter.toDate.empty() && day > filter.toDate) ||
                (filter.runNumber != 0 && row.runNumber != filter.runNumber) ||
                (filter.priority && row.priority != *filter.priority))
                continue;
            at[r.id] = rows.size();
            rows.push_back(std::move(row));
            added = true;
        } else if (r.type == Type::Acknowledged && it != at.end() &&
                   rows[it->second].acknowledged.empty()) {
            rows[it->second].acknowledged = timeText(r.timeMs);
            rows[it->second].ackUserId = r.userId;
            rows[it->second].ackUserName = r.userName;
        } else if (r.type == Type::Cleared && it != at.end() && rows[it->second].cleared.empty()) {
            rows[it->second].cleared = timeText(r.timeMs);
        }
    }
    // New entries were appended at the end, so the rows are sorted back into id order, but only
    // when something was added.
    if (added)
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a.id < b.id; });
}

} // namespace quorvel::store
