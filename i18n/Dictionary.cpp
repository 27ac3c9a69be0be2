/*
 * Builds and queries the Dictionary table, which maps English texts to their words in the other
 * languages. ParseTranslationTable reads the tab-separated table compiled into the program, and
 * ShippedTranslations keeps its result for the life of the program. SeedDictionary adds seed texts
 * and analog signal names as English rows, then merges in the shipped translations without
 * overwriting words already present. Translate looks a text up by column and records unknown
 * English texts. ReadDictionarySeed and EraseDictionarySeed read and remove the comma-separated
 * seed kept in the configuration file.
 */
#include "i18n/Dictionary.h"

#include "common/Settings.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <unordered_map>

// The translation table, built into the program by CMake from i18n/Dictionary.tsv.
extern const char* const kQuorvelDictionaryTsv;
extern const std::size_t kQuorvelDictionaryTsvSize;

namespace quorvel::i18n {

namespace {

// These are ordered as the language indexes, and every column name used in SQL comes from this
// array.
const char* const kColumns[kLanguageColumnCount] = {"English", "Arabic", "Japanese", "Spanish"};

constexpr const char* kStaticSection = "DictionaryStatic";
constexpr const char* kDynamicSection = "DictionaryDynamic";
// A damaged count must not fill the table with thousands of empty rows.
constexpr int kMaxSeedKey = 10000;

// Appends one row per key 0..last after clamping last to kMaxSeedKey, so a negative last appends
// nothing. Keys are looked up as decimal strings, so a key written "07" is not found and its row
// stays empty.
void appendSection(const IniFile& ini, const char* section, int last, store::DictionaryRows& out) {
    std::map<std::string, std::string> values;
    for (auto& [key, value] : ini.ReadSection(section))
        values.emplace(key, value); // the first of two equal keys counts, as for any read
    last = std::min(last, kMaxSeedKey);
    for (int n = 0; n <= last; ++n) {
        std::vector<std::string> row;
        const auto it = values.find(std::to_string(n));
        const std::string value = it == values.end() ? std::string() : it->second;
        // Split at every comma; pieces beyond the language columns have no column to go to.
        size_t start = 0;
        // Pieces fill the columns in order: "Door,Puerta" gives a row of two, an empty value gives
        // a single empty English cell, and in "a,b,c,d,e" the e is lost.
        while (row.size() < kLanguageColumnCount) {
            const size_t comma = value.find(',', start);
            row.push_back(value.substr(start, comma == std::string::npos ? std::string::npos
                                                                         : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        out.push_back(std::move(row));
    }
}

bool hasEnglish(store::Database& db, const std::string& text) {
    return db.scalar("SELECT 1 FROM Dictionary WHERE English = ? LIMIT 1", {text}).has_value();
}

void addEnglish(store::Database& db, const std::string& text) {
    db.exec("INSERT INTO Dictionary (English) VALUES (?)", {text});
}

std::string unescape(std::string_view field, size_t lineNo) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        const char next = i + 1 < field.size() ? field[i + 1] : '\0';
        if (next == 'n')
            out += '\n';
        else if (next == 't')
            out += '\t';
        else if (next == '\\')
            out += '\\';
        else
            throw std::runtime_error("translation table line " + std::to_string(lineNo) +
                                     ": unknown escape");
        ++i;
    }
    return out;
}

// Splits at every tab and keeps empty fields: "a\t\tb" gives three fields, and an empty line gives
// one empty field. The views point into line's text.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// One read of the whole table, then writes only where a shipped text or word is missing, so that
// the start-up and every language change cost a single query once a site is up to date. Only the
// first row of a text counts, as for a lookup.
void addShippedTranslations(store::Database& db) {
    using Words = std::array<std::string, kLanguageColumnCount>;
    struct Row {
        std::int64_t wordNo;
        Words words;
    };
    // Keyed by English text. Rows with NULL English are skipped, and NULL words read as empty, so
    // both NULL and empty words get filled.
    std::unordered_map<std::string, Row> present;
    {
        store::Statement st = db.prepare("SELECT Word_NO, English, Arabic, Japanese, Spanish "
                                         "FROM Dictionary ORDER BY Word_NO");
        while (st.step()) {
            if (st.isNull(1))
                continue;
            Row row{st.getInt(0), {}};
            for (int c = 0; c < kLanguageColumnCount; ++c)
                row.words[static_cast<size_t>(c)] = st.isNull(c + 1) ? "" : st.getText(c + 1);
            // Rows arrive in Word_NO order and emplace keeps the first, so the row updated is the
            // lowest-numbered one of a text, the same row that Translate's ORDER BY picks.
            present.emplace(row.words[0], std::move(row));
        }
    }
    for (const auto& shipped : ShippedTranslations()) {
        const auto it = present.find(shipped[0]);
        // Rows inserted here are not added to present. ParseTranslationTable refuses a text listed
        // twice, so each shipped text is looked up only once.
        if (it == present.end()) {
            // Empty shipped words are stored as NULL.
            db.exec("INSERT INTO Dictionary (English, Arabic, Japanese, Spanish) "
                    "VALUES (?, ?, ?, ?)",
                    {shipped[0], shipped[1].empty() ? store::SqlValue() : shipped[1],
                     shipped[2].empty() ? store::SqlValue() : shipped[2],
                     shipped[3].empty() ? store::SqlValue() : shipped[3]});
            continue;
        }
        for (int c = 1; c < kLanguageColumnCount; ++c) {
            const size_t i = static_cast<size_t>(c);
            // One UPDATE per missing word, keyed by Word_NO, so only that first row changes.
            if (!shipped[i].empty() && it->second.words[i].empty())
                db.exec(std::string("UPDATE Dictionary SET ") + kColumns[c] +
                            " = ? WHERE Word_NO = ?",
                        {shipped[i], it->second.wordNo});
        }
    }
}

} // namespace

// The first line that is neither empty nor a comment is the header, and columnOf maps each header
// position to its language. A header "English\tSpanish" gives {0, 3}, and the row "Door\tPuerta"
// then becomes {"Door", "", "", "Puerta"}.
store::DictionaryRows ParseTranslationTable(std::string_view tsv) {
    store::DictionaryRows rows;
    std::vector<int> columnOf; // table column -> language index
    std::unordered_map<std::string, size_t> seen;
    size_t lineNo = 0;
    size_t start = 0;
    while (start < tsv.size()) {
        size_t end = tsv.find('\n', start);
        if (end == std::string_view::npos)
            end = tsv.size();
        std::string_view line = tsv.substr(start, end - start);
        // Stepping past the end after the last line ends the loop, and a final line without "\n"
        // is still read.
        start = end + 1;
        ++lineNo;
        // Tolerates CRLF line ends; a line holding only "\r" is then skipped as empty.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const auto fields = splitTabs(line);
        const auto fail = [lineNo](const std::string& what) {
            throw std::runtime_error("translation table line " + std::to_string(lineNo) + ": " +
                                     what);
        };
        if (columnOf.empty()) {
            for (const auto field : fields) {
                int index = -1;
                for (int i = 0; i < kLanguageColumnCount; ++i)
                    if (field == kColumns[i])
                        index = i;
                // std::count finds an index already taken, so a language named twice fails.
                if (index < 0 || std::count(columnOf.begin(), columnOf.end(), index))
                    fail("unknown or repeated language " + std::string(field));
                columnOf.push_back(index);
            }
            if (columnOf.front() != 0)
                fail("the first column must be English");
            continue;
        }
        // Every row needs exactly as many fields as the header, empty ones included, so a missing
        // tab fails here and cannot shift words into another language.
        if (fields.size() != columnOf.size())
            fail("expected " + std::to_string(columnOf.size()) + " columns, found " +
                 std::to_string(fields.size()));
        std::vector<std::string> row(kLanguageColumnCount);
        for (size_t i = 0; i < fields.size(); ++i)
            row[static_cast<size_t>(columnOf[i])] = unescape(fields[i], lineNo);
        if (row[0].empty())
            fail("no English text");
        // The message names the line of the second listing.
        if (!seen.emplace(row[0], lineNo).second)
            fail("\"" + row[0] + "\" is listed twice");
        rows.push_back(std::move(row));
    }
    return rows;
}

const store::DictionaryRows& ShippedTranslations() {
    // The table is parsed once, on the first call, and a malformed table throws from that call.
    static const store::DictionaryRows rows =
        ParseTranslationTable(std::string_view(kQuorvelDictionaryTsv, kQuorvelDictionaryTsvSize));
    return rows;
}

const char* LanguageColumn(int index) {
    return index >= 0 && index < kLanguageColumnCount ? kColumns[index] : nullptr;
}

std::string Translate(store::TDataModules& dm, int from, int to, const std::string& text) {
    if (from == to)
        return text;
    const char* fromColumn = LanguageColumn(from);
    const char* toColumn = LanguageColumn(to);
    // An index outside 0..3 gives "Undefined" before the database is touched.
    if (!fromColumn || !toColumn)
        return kUndefined;
    if (!dm.IsConnected())
        dm.OpenTables();
    store::Database& db = dm.db();
    // Both column names come from kColumns. ORDER BY Word_NO LIMIT 1 picks the lowest-numbered of
    // several rows with the same text.
    store::Statement st = db.prepare(std::string("SELECT ") + toColumn + " FROM Dictionary WHERE " +
                                     fromColumn + " = ? ORDER BY Word_NO LIMIT 1");
    st.bind(1, text);
    if (st.step())
        return st.getText(0);
    // Only an English miss is recorded; a miss from another language just gives "Undefined".
    if (from == 0)
        addEnglish(db, text);
    return kUndefined;
}

const std::vector<std::string>& SeedTexts() {
    // Each text is added only when no row has it yet, so a text listed twice here, such as "Check
    // Door", yields one row.
    static const std::vector<std::string> texts = {
        "Login Error",
        "Invalid username or password. Please try again!",
        "Rate",
        "Check Door",
        "Door is not closed. You cannot run a profile!",
        "Check DC",
        "You can't start a treatment session with a power supply failure!",
        "Segment Time",
        "END Rx",
        "Do you really want to end the treatment?",
        "In Auto",
        "In Manual",
        "Manual Mode",
        "Do you really want to switch to manual mode?",
        "Pressure Change",
        "You are not allowed to decrease pressure during an ascend segment!",
        "You are not allowed to increase pressure during a descend segment!",
        "Log Out Error",
        "You cannot logout when there is a profile running!",
        "Exit Error",
        "You cannot exit when there is a profile running!",
        "Remaining Time",
        "Idle Pressure",
        "Idle Pressure is not stable - chamber is decompressing!",
        "Remove User",
        "Do you really want to remove the selected user?",
        "Reset Cycle Number",
        "Are you sure that you want to reset the cycle number and delete all of the run logs?",
        "Profile Error",
        "Number of Segments can not be larger than",
        "Profile Changed",
        "Profile has changed! Save changes?",
        "Exit Editor",
        "Do you really want to close the profile editor?",
        "Last Segment must end with ambient pressure!",
        "Move Profile",
        "Open Profile",
        "Start Time",
        "Duration",
        "Start Depth",
        "End Depth",
        "Curve",
        "True",
        "False",
        "Confirm Delete",
        "Do you really want to delete the selected profile?",
        "Add User Error",
        "You must specify a username",
        "You must specify a password",
        "Your password entries did not match",
        "Change Password Error",
        "Analog Output Calibration Error",
        "Min value cannot be bigger than the max value",
        "Max value cannot be smaller than the min value",
        "Min EU cannot be bigger than the max EU",
        "Analog Input Calibration Error",
        "Calibration",
        "SIGNAL",
        "VALUE",
        "INDICATOR",
        "Patient Confirmation",
        "Are you sure you want to add this person as an attendant?",
        "Patient Error",
        "You cannot add anymore patients to the chamber!",
        "attendant",
        "Remove Patient",
        "Do you really want to remove the selected patient?",
        "Time",
        "Event",
        "Press",
        "Minutes",
        "Check Door",
        "Door is not closed. You cannot run a profile!",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text over two lines
        "Adjust the Pressure Setpoint and Pressure Rate dials down to a suitable position and "
        "assume manual control with the ORVIK bypass valves.",
        "Check Pressure",
        "Backup Error",
        "Automatic recovery failed",
        "Automatic recovery failed!",
        "Specified directory does not contain a valid backup!",
        "TREATMENT PRESSURE REACHED",
        "AIRBREAK STARTED",
        "AIRBREAK ENDED",
        "DECOMPRESSION STARTED",
        "The Last Segment cannot be a hold segment!",
        "Profile must contain at least 2 segments!",
        "Changes made to the configuration file will be effective once you restart the program",
        "Configuration File",
        "Low safe oxygen level detected - check sensor operation or gas supply!",
        "High oxygen level detected - check sensor operation or gas supply!",
        "Low oxygen treatment level detected - check sensor operation or gas supply!",
        "High airbreak oxygen level detected - check sensor operation or gas supply!",
    };
    return texts;
}

void SeedDictionary(store::Database& db) {
    // All inserts and updates of the seeding go through this one transaction, committed at the
    // end.
    store::Transaction tx(db);
    for (const auto& text : SeedTexts())
        if (!hasEnglish(db, text))
            addEnglish(db, text);
    for (const char* table : {"AnalogInputChannels", "AnalogOutputChannels"}) {
        // Signal names are gathered from the whole table first and inserted afterwards; NULL and
        // empty names are skipped.
        std::vector<std::string> names;
        store::Statement st =
            db.prepare(std::string("SELECT Signal_Name FROM ") + table + " ORDER BY rowid");
        while (st.step())
            if (!st.isNull(0))
                names.push_back(st.getText(0));
        for (const auto& name : names)
            if (!name.empty() && !hasEnglish(db, name))
                addEnglish(db, name);
    }
    // This runs last so that seed texts and signal names that the shipped table also lists get
    // their translations instead of second rows.
    addShippedTranslations(db);
    tx.commit();
}

store::DictionaryRows ReadDictionarySeed(const IniFile& ini) {
    store::DictionaryRows rows;
    appendSection(ini, kStaticSection,
                  ini.ReadInteger(kDictionaryInformationSection, "staticPartlastWordNo", 1), rows);
    const int dynamicLast =
        ini.ReadInteger(kDictionaryInformationSection, "dynamicPartlastWordNo", 1);
    // The dynamic section is read one key past its count, so 5 gives keys 0 to 6. At or beyond
    // kMaxSeedKey the count is kept as is, since appendSection clamps it to that key anyway.
    appendSection(ini, kDynamicSection, dynamicLast < kMaxSeedKey ? dynamicLast + 1 : dynamicLast,
                  rows);
    // Static rows come first, and the dynamic rows follow them in the result.
    return rows;
}

void EraseDictionarySeed(IniFile& ini) {
    // After this, ReadDictionarySeed falls back to the default counts and gives five rows, each
    // holding only an empty English cell.
    ini.EraseSection(kStaticSection);
    ini.EraseSection(kDynamicSection);
    ini.DeleteKey(kDictionaryInformationSection, "staticPartlastWordNo");
    ini.DeleteKey(kDictionaryInformationSection, "dynamicPartlastWordNo");
}

} // namespace quorvel::i18n
