/*
 * Holds the connection to the program's SQLite database and the start-up upkeep that brings an
 * older database to the current schema. OpenDatabase chooses the file, then OpenTables opens it,
 * checks the required tables and seeds the Dictionary once. Each Upkeep method adds or drops
 * columns in its own transaction and reports any failure as an UpkeepError carrying the step's
 * name. Table and column names, types and defaults are checked before being spliced into SQL text,
 * since they cannot be bound as parameters. FillAlarmCache keeps an in-memory list of alarm limits
 * together with the positions of the named alarms.
 */
#include "store/DataModules.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace quorvel::store {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    // Compares case-insensitively, so "trainee_id" matches "Trainee_ID".
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A column type as the upkeep steps and the table rebuild write it: "TEXT(20)", "BIT DEFAULT 1",
// "Integer". Anything else cannot stand in a statement.
std::string checkedType(const std::string& type) {
    // The length cap and the allowed characters keep quotes, semicolons and comment markers out of
    // the ALTER and CREATE statements built from this text. For example "TEXT(20)" passes while
    // "TEXT;X" throws.
    if (type.size() > 40)
        throw SqlError("invalid column type");
    for (char c : type) {
        const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '(' ||
                        c == ')' || c == ',';
        if (!ok)
            throw SqlError("invalid column type: " + type);
    }
    return type;
}

// A default value kept by the table rebuild: a number, NULL, a date keyword or a plain quoted
// text. Anything else is refused rather than copied into a statement.
std::string checkedDefault(const std::string& text) {
    const std::string u = upper(text);
    if (u == "NULL" || u == "CURRENT_TIME" || u == "CURRENT_DATE" || u == "CURRENT_TIMESTAMP")
        return text;
    // Inside the quotes only doubled quotes are allowed, because a lone quote would end the
    // literal early. For example 'it''s' passes and 'a'b' throws.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        const std::string inner = text.substr(1, text.size() - 2);
        for (size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] == '\'') {
                if (i + 1 < inner.size() && inner[i + 1] == '\'')
                    ++i;
                else
                    throw SqlError("unsupported column default");
            }
        }
        return text;
    }
    // Otherwise the default must be a number: an optional sign, then digits mixed with '.', 'e',
    // 'E', '+' or '-'. For example "-1.5e3" passes, while "" or "-" throws because no digit was
    // seen.
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    bool digits = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits = true;
        else if (c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+')
            throw SqlError("unsupported column default");
    }
    if (!digits)
        throw SqlError("unsupported column default");
    return text;
}

// Runs one upkeep step; any failure is reported under the step's name.
template <typename F> void upkeepStep(const char* name, F&& work) {
    // An UpkeepError raised by a nested step passes through unchanged, so the innermost step's
    // name is the one reported.
    try {
        work();
    } catch (const UpkeepError&) {
        throw;
    } catch (const std::exception& e) {
        throw UpkeepError(name, e.what());
    }
}

// AlarmName indexes this array by the NamedAlarm value, and FillAlarmCache matches row names
// against these exact spellings.
const char* const kAlarmNames[kNamedAlarmCount] = {
    "Chamber Temperature",    "Pressure Deviation",          "Safe Oxygen Low Level",
    "Safe Oxygen High Level", "Safe Oxygen Treatment Level", "Safe Air Treatment O2 Level",
};

double limitValue(const Statement& st, int col) {
    // A NULL limit becomes kUnsetLimit, which isUnset then recognises by exact comparison.
    return st.isNull(col) ? kUnsetLimit : st.getReal(col);
}

bool isUnset(double v) {
    return v == kUnsetLimit;
}

} // namespace

const char* AlarmName(NamedAlarm alarm) {
    return kAlarmNames[static_cast<int>(alarm)];
}

TDataModules::TDataModules(std::string programFolder) : programFolder_(std::move(programFolder)) {}

std::string TDataModules::ownDatabasePath() const {
    return entryPath(programFolder_, kDatabaseFileName);
}

// Returns what OpenTables returns: true only when this call created and seeded the Dictionary.
bool TDataModules::OpenDatabase(const std::string& key, const DictionarySeedSource& seed) {
    SetConnection(ownDatabasePath(), key);
    return OpenTables(seed);
}

void TDataModules::SetConnection(const std::string& path, const std::string& key) {
    // Closing first means a later OpenTables never finds the previous file still open.
    CloseDatabase();
    path_ = path;
    key_ = key;
}

// Opens the chosen file without creating it and throws when a required table is missing. On any
// throw the connection is closed again, so the module is never left half open. Returns false when
// the Dictionary already exists, and true after creating it and filling it from the seed in one
// transaction.
bool TDataModules::OpenTables(const DictionarySeedSource& seed) {
    if (path_.empty())
        throw SqlError("no database chosen");
    db_.open(path_, key_, Database::Mode::OpenExisting);
    try {
        for (const auto& table : SchemaTableNames()) {
            // The dictionary is made below when missing; the diagnosis-code table belongs to the
            // code-table step and the trail to the trail's step, both later in start-up.
            if (table == "Dictionary" || table == "ICD9Codes" || table == "AuditTrail")
                continue;
            if (!hasTable(table))
                throw SqlError("table " + table + " is missing");
        }
        if (hasTable("Dictionary"))
            return false;
        // An empty seed callback leaves an empty but present Dictionary table.
        const DictionaryRows rows = seed ? seed() : DictionaryRows{};
        Transaction tx(db_);
        CreateDictionaryTable(db_);
        Statement insert =
            db_.prepare("INSERT INTO Dictionary (English, Arabic, Japanese, Spanish) "
                        "VALUES (?, ?, ?, ?)");
        for (const auto& row : rows) {
            // reset lets the one prepared insert be reused for every row. A row shorter than four
            // entries gets NULL in its missing languages: a two-entry row binds English, Arabic,
            // NULL, NULL. Entries past the fourth are ignored.
            insert.reset();
            for (int col = 0; col < 4; ++col) {
                const size_t i = static_cast<size_t>(col);
                insert.bind(col + 1, i < row.size() ? SqlValue(row[i]) : SqlValue());
            }
            insert.run();
        }
        tx.commit();
        return true;
    } catch (...) {
        db_.close();
        throw;
    }
}

void TDataModules::CloseDatabase() {
    db_.close();
}

bool TDataModules::hasTable(const std::string& table) {
    // The name is compared with NOCASE, so "trainees" finds "Trainees".
    return db_
        .scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
                {table})
        .has_value();
}

bool TDataModules::hasColumn(const std::string& table, const std::string& column) {
    const auto cols = db_.columns(table);
    return std::any_of(cols.begin(), cols.end(),
                       [&](const std::string& c) { return sameName(c, column); });
}

// No transaction of its own. Callers that pair the new column with an UPDATE wrap both in one, so
// that a column is never left without its value.
void TDataModules::addColumnTo(const std::string& table, const std::string& column,
                               const std::string& type) {
    db_.exec("ALTER TABLE " + checkedIdentifier(table) + " ADD COLUMN " +
             checkedIdentifier(column) + " " + checkedType(type));
}

// Acts only on tables listed in columnUpkeepTables_. It returns false, changing nothing, for any
// other table or when the column is already present. true means the schema changed.
bool TDataModules::AddColumn(const std::string& table, const std::string& column,
                             const std::string& type) {
    if (std::none_of(columnUpkeepTables_.begin(), columnUpkeepTables_.end(),
                     [&](const std::string& t) { return t == table; }))
        return false;
    if (hasColumn(table, column))
        return false;
    addColumnTo(table, column, type);
    return true;
}

// Mirrors AddColumn: it returns false for an unlisted table or an absent column. Otherwise it runs
// the rebuild inside its own transaction.
bool TDataModules::DropColumn(const std::string& table, const std::string& column) {
    if (std::none_of(columnUpkeepTables_.begin(), columnUpkeepTables_.end(),
                     [&](const std::string& t) { return t == table; }))
        return false;
    if (!hasColumn(table, column))
        return false;
    Transaction tx(db_);
    dropColumnFrom(table, column);
    tx.commit();
    return true;
}

// This SQLite has no DROP COLUMN: the table is rebuilt without the column (new table, copy,
// drop, rename) and its other indexes are made again. The caller holds a transaction, so a
// failure or a power loss leaves the old table whole.
void TDataModules::dropColumnFrom(const std::string& table, const std::string& column) {
    const std::string t = checkedIdentifier(table);
    // "_rebuild" is appended before the check, so the temporary table's name passes the same
    // identifier check as the real one.
    const std::string rebuilt = checkedIdentifier(table + "_rebuild");

    struct Column {
        std::string name, type, def;
        bool hasDefault = false, notNull = false;
        int pk = 0;
    };
    std::vector<Column> kept;
    {
        Statement info = db_.prepare("PRAGMA table_info(" + t + ")");
        while (info.step()) {
            Column c;
            c.name = info.getText(1);
            if (sameName(c.name, column))
                continue;
            c.type = info.getText(2);
            c.notNull = info.getInt(3) != 0;
            // hasDefault alone decides whether a DEFAULT clause is written, so the text read from
            // a NULL default is never used.
            c.hasDefault = !info.isNull(4);
            c.def = info.getText(4);
            c.pk = static_cast<int>(info.getInt(5));
            kept.push_back(std::move(c));
        }
    }
    if (kept.empty())
        throw SqlError("cannot drop the only column of " + table);

    const auto sqlOf = db_.scalar(
        "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", {table});
    // table_info does not report AUTOINCREMENT, so it is read from the table's CREATE text. It is
    // written back only on a single key column declared INTEGER in any case.
    const bool autoIncrement =
        sqlOf && upper(sqlOf->asText()).find("AUTOINCREMENT") != std::string::npos;

    // Indexes that do not use the dropped column are made again after the rename.
    std::vector<std::string> indexSql;
    {
        Statement idx = db_.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'index' "
                                    "AND tbl_name = ? COLLATE NOCASE AND sql IS NOT NULL");
        idx.bind(1, table);
        std::vector<std::pair<std::string, std::string>> found;
        while (idx.step())
            found.emplace_back(idx.getText(0), idx.getText(1));
        for (const auto& [name, sql] : found) {
            bool usesColumn = false;
            Statement cols = db_.prepare("PRAGMA index_info(" + checkedIdentifier(name) + ")");
            while (cols.step())
                usesColumn = usesColumn || sameName(cols.getText(2), column);
            if (!usesColumn)
                indexSql.push_back(sql);
        }
    }

    // A single key column gets an inline PRIMARY KEY. Several key columns get a table-level
    // PRIMARY KEY in pk order: pk 2 on A and pk 1 on B gives PRIMARY KEY (B, A).
    const int pkCount = static_cast<int>(
        std::count_if(kept.begin(), kept.end(), [](const Column& c) { return c.pk > 0; }));
    std::string create = "CREATE TABLE " + rebuilt + " (";
    std::string names;
    for (size_t i = 0; i < kept.size(); ++i) {
        const Column& c = kept[i];
        const std::string name = checkedIdentifier(c.name);
        if (i > 0) {
            create += ", ";
            names += ", ";
        }
        names += name;
        create += name;
        if (!c.type.empty())
            create += " " + checkedType(c.type);
        if (pkCount == 1 && c.pk > 0) {
            create += " PRIMARY KEY";
            if (autoIncrement && upper(c.type) == "INTEGER")
                create += " AUTOINCREMENT";
        }
        if (c.notNull)
            create += " NOT NULL";
        if (c.hasDefault)
            create += " DEFAULT " + checkedDefault(c.def);
    }
    if (pkCount > 1) {
        std::vector<const Column*> pks;
        for (const auto& c : kept)
            if (c.pk > 0)
                pks.push_back(&c);
        std::sort(pks.begin(), pks.end(),
                  [](const Column* a, const Column* b) { return a->pk < b->pk; });
        create += ", PRIMARY KEY (";
        for (size_t i = 0; i < pks.size(); ++i)
            create += (i ? ", " : "") + checkedIdentifier(pks[i]->name);
        create += ")";
    }
    create += ")";

    // The new table is created under the _rebuild name, the kept columns are copied across by
    // name, the old table is dropped and the copy takes its name. The saved indexes, dropped
    // together with the old table, are then made again from their text.
    db_.exec(create);
    db_.exec("INSERT INTO " + rebuilt + " (" + names + ") SELECT " + names + " FROM " + t);
    db_.exec("DROP TABLE " + t);
    db_.exec("ALTER TABLE " + rebuilt + " RENAME TO " + t);
    for (const auto& sql : indexSql)
        db_.execScript(sql);
}

// Sets the Pressure Deviation limits to 1.5 emergency and 1.0 warning, then reloads every alarm
// row ordered by name without case, then rowid. positions_ keeps, for each named alarm, the cache
// index of the first row whose name matches exactly, or -1 when no row does.
void TDataModules::FillAlarmCache() {
    const char* pd = AlarmName(NamedAlarm::PressureDeviation);
    // Written only when different, so that an unchanged database is not rewritten at each start.
    db_.exec("UPDATE Alarms SET EmergencyMinimum = ?, WarningMinimum = ? WHERE AlarmName = ? "
             "AND (EmergencyMinimum IS NOT ? OR WarningMinimum IS NOT ?)",
             {1.5, 1.0, pd, 1.5, 1.0});
    alarms_.clear();
    std::fill(std::begin(positions_), std::end(positions_), -1);
    Statement st = db_.prepare("SELECT AlarmName, WarningMinimum, EmergencyMinimum FROM Alarms "
                               "ORDER BY AlarmName COLLATE NOCASE, rowid");
    while (st.step()) {
        AlarmLimit a;
        a.name = st.getText(0);
        a.warning = limitValue(st, 1);
        a.emergency = limitValue(st, 2);
        for (int i = 0; i < kNamedAlarmCount; ++i)
            if (positions_[i] < 0 && a.name == kAlarmNames[i])
                positions_[i] = static_cast<int>(alarms_.size());
        alarms_.push_back(std::move(a));
    }
}

// Fills only the unset Pressure Deviation limits, keeping any value already set. For example,
// warning 0.8 with emergency NULL becomes 0.8 and 1.5. Returns false when there is no such row or
// both limits are set. The cache entry is updated too when FillAlarmCache found the row.
bool TDataModules::EnsurePressureDeviationLimits() {
    const char* pd = AlarmName(NamedAlarm::PressureDeviation);
    Statement st =
        db_.prepare("SELECT WarningMinimum, EmergencyMinimum FROM Alarms WHERE AlarmName = ?");
    st.bind(1, pd);
    if (!st.step())
        return false;
    double warning = limitValue(st, 0);
    double emergency = limitValue(st, 1);
    // The read statement is reset so that it is finished before the UPDATE writes the same row.
    st.reset();
    if (!isUnset(emergency) && !isUnset(warning))
        return false;
    if (isUnset(emergency))
        emergency = 1.5;
    if (isUnset(warning))
        warning = 1.0;
    db_.exec("UPDATE Alarms SET EmergencyMinimum = ?, WarningMinimum = ? WHERE AlarmName = ?",
             {emergency, warning, pd});
    const int pos = AlarmPosition(NamedAlarm::PressureDeviation);
    if (pos >= 0) {
        alarms_[static_cast<size_t>(pos)].warning = warning;
        alarms_[static_cast<size_t>(pos)].emergency = emergency;
    }
    return true;
}

void TDataModules::UpkeepDigitalIO() {
    // A line added to an older database gets the line it is wired to on the standard board.
    // Column and value go in together: a column left without its value would never get it.
    const struct {
        const char* step;
        const char* column;
        int line;
    } lines[] = {{"Digital_IO DI_TurnOff", "DI_TurnOff", 7},
                 {"Digital_IO DO_SystemPower", "DO_SystemPower", 4}};
    for (const auto& l : lines) {
        upkeepStep(l.step, [&] {
            // The step returns early once the column exists, so a later start changes nothing. The
            // value goes only to the first row by rowid.
            if (hasColumn("Digital_IO", l.column))
                return;
            Transaction tx(db_);
            addColumnTo("Digital_IO", l.column, "BYTE");
            db_.exec("UPDATE Digital_IO SET " + checkedIdentifier(l.column) +
                         " = ? WHERE rowid = (SELECT min(rowid) FROM Digital_IO)",
                     {l.line});
            tx.commit();
        });
    }
}

void TDataModules::UpkeepAlarms() {
    upkeepStep("Alarms pressure deviation limits", [&] { FillAlarmCache(); });
}

void TDataModules::UpkeepConfigurationColumns() {
    upkeepStep("Configuration columns", [&] {
        // One check decides whether there is any work, so an up-to-date database opens no
        // transaction. The two additions and up to three drops then commit together.
        const bool needed = !hasColumn("Configuration", "TimeRequirement") ||
                            !hasColumn("Configuration", "SmartValveEnabled") ||
                            hasColumn("Configuration", "CompValveHighLimit") ||
                            hasColumn("Configuration", "VentValveHighLimit") ||
                            hasColumn("Configuration", "VentValveLowLimit");
        if (!needed)
            return;
        Transaction tx(db_);
        if (!hasColumn("Configuration", "TimeRequirement"))
            addColumnTo("Configuration", "TimeRequirement", "Number");
        if (!hasColumn("Configuration", "SmartValveEnabled"))
            addColumnTo("Configuration", "SmartValveEnabled", "Bit");
        for (const char* col : {"CompValveHighLimit", "VentValveHighLimit", "VentValveLowLimit"})
            if (hasColumn("Configuration", col))
                dropColumnFrom("Configuration", col);
        tx.commit();
    });
}

void TDataModules::UpkeepPatientColumns() {
    upkeepStep("Trainees patient columns", [&] {
        const std::pair<const char*, const char*> cols[] = {
            {"PFirstLevel", "TEXT(20)"}, {"PSecondLevel", "TEXT(20)"}, {"PThirdLevel", "TEXT(20)"},
            {"SFirstLevel", "TEXT(20)"}, {"SSecondLevel", "TEXT(20)"}, {"SThirdLevel", "TEXT(20)"},
            {"Insurance", "TEXT(20)"},   {"Active", "BIT DEFAULT 1"}};
        std::vector<std::pair<const char*, const char*>> missing;
        for (const auto& c : cols)
            if (!hasColumn("Trainees", c.first))
                missing.push_back(c);
        if (missing.empty())
            return;
        Transaction tx(db_);
        for (const auto& [name, type] : missing) {
            addColumnTo("Trainees", name, type);
            // Every existing row is set active as soon as the column is added, in the same
            // transaction as the addition.
            if (std::string(name) == "Active")
                db_.exec("UPDATE Trainees SET Active = 1");
        }
        tx.commit();
    });
}

void TDataModules::UpkeepWoundCareColumns() {
    upkeepStep("Trainees wound-care columns", [&] {
        const std::pair<const char*, const char*> cols[] = {
            {"Trainee_ID", "Integer"},     {"LastName", "TEXT(20)"},
            {"FirstName", "TEXT(20)"},     {"MiddleInitial", "TEXT(20)"},
            {"BirthDate", "DateTime"},     {"MedicalRecordN", "TEXT(20)"},
            {"PrescriptionN", "TEXT(20)"}, {"TotalPresOrdered", "Integer"},
            {"Visit_ID", "Integer"},       {"Flag", "Bit"}};
        // Missing columns are gathered first, so a database that already holds them all opens no
        // transaction.
        std::vector<std::pair<const char*, const char*>> missing;
        for (const auto& c : cols)
            if (!hasColumn("Trainees", c.first))
                missing.push_back(c);
        if (missing.empty())
            return;
        Transaction tx(db_);
        for (const auto& [name, type] : missing)
            addColumnTo("Trainees", name, type);
        tx.commit();
    });
}

// Copies the database file into the Corrupt folder as "db" plus the stamp's text and returns the
// copy's path. It returns "" when there is no database file, the folder cannot be made or the copy
// fails. CompactAndRepair reads "" as no way back.
std::string CopyUnreadableDatabase(const std::string& programFolder, const TimeStamp& when) {
    const std::string db = findEntryIgnoringCase(programFolder, kDatabaseFileName);
    if (db.empty() || !isFile(db))
        return "";
    const std::string corrupt = entryPath(programFolder, "Corrupt");
    if (!makeFolder(corrupt))
        return "";
    std::string copy = corrupt + "/db" + when.text();
    if (!copyFileDurably(db, copy))
        return "";
    // The journal belongs to the file: without it a torn transaction could not be examined.
    if (isFile(db + "-journal"))
        copyFileDurably(db + "-journal", copy + "-journal");
    return copy;
}

} // namespace quorvel::store
