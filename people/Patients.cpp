/*
 * Reads and updates patient records for the Patients screen. It lists patients by their Active
 * flag, loads one record with the runs that patient attended, walks the ICD-9 table level by
 * level, and stores diagnosis, insurance and the active flag. Each of the three writes adds an
 * audit entry only when the UPDATE changed a row. TypeAhead keeps a key buffer and the time of the
 * last key: tick clears the buffer after 400 ms, and key turns each typed character into an index
 * in the shown identifier list.
 */
#include "people/Patients.h"
#include "store/AuditTrail.h"

#include <algorithm>
#include <cctype>

namespace quorvel::people {

namespace {

// The cast to unsigned char keeps bytes above 127 in the range isspace accepts.
std::string trimmed(std::string s) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    // The reverse search finds the last non-space character, and base() points just past it, so
    // only the trailing run is erased; an all-space string was already emptied by the first erase.
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

std::string textOf(const store::Statement& st, int col) {
    return st.isNull(col) ? std::string() : trimmed(st.getText(col));
}

// Collects column 0 of every row but drops "*", the table's marker for no further level, so rows
// "401" and "*" yield just {"401"}; the statement is taken by value and callers move it in.
std::vector<std::string> levels(store::Statement st) {
    std::vector<std::string> out;
    while (st.step()) {
        std::string v = textOf(st, 0);
        if (v != "*")
            out.push_back(std::move(v));
    }
    return out;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Folds case with single-byte tolower, so only ASCII letters match across case; a prefix longer
// than the text is never a match.
bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == lower(prefix);
}

// The first character of a UTF-8 text ("" for an empty one).
std::string firstChar(const std::string& s) {
    if (s.empty())
        return {};
    size_t n = 1;
    // UTF-8 continuation bytes have 10 as their top two bits, so counting them after the lead byte
    // takes the whole character, e.g. the two bytes C3 A9 of "é" give n = 2.
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        ++n;
    return s.substr(0, n);
}

} // namespace

// The Active filter treats a NULL Active as active, matching the flag built below, while Inactive
// takes only an explicit 0; All adds no WHERE.
std::vector<PatientRow> ListPatients(store::Database& db, PatientFilter filter) {
    std::string sql = "SELECT TraineeNumber, Identifier, Active FROM Trainees";
    if (filter == PatientFilter::Active)
        sql += " WHERE COALESCE(Active, 1) <> 0";
    else if (filter == PatientFilter::Inactive)
        sql += " WHERE Active = 0";
    sql += " ORDER BY Identifier";
    std::vector<PatientRow> rows;
    auto st = db.prepare(sql);
    while (st.step())
        rows.push_back({st.getInt(0), st.isNull(1) ? std::string() : st.getText(1),
                        st.isNull(2) || st.getInt(2) != 0});
    return rows;
}

const char* FilterWord(PatientFilter filter) {
    switch (filter) {
    case PatientFilter::All:
        return "All";
    case PatientFilter::Active:
        return "Active";
    case PatientFilter::Inactive:
        return "Inactive";
    }
    // Reached only for a value outside the three enumerators, such as a cast integer.
    return "";
}

std::string PatientListCaption(const std::string& filterWord, size_t total) {
    return "Patient Identifiers (" + filterWord + ", total " + std::to_string(total) + ")";
}

// Columns are read by their position in the SELECT (5–7 primary levels, 8–10 secondary, 11
// insurance), so a new column shifts these indexes; identifier, hospital id and date are kept
// untrimmed.
std::optional<PatientDetails> LoadPatient(store::Database& db, std::int64_t traineeNumber) {
    auto st = db.prepare("SELECT TraineeNumber, Identifier, Trainee_ID, DateAdded, Active, "
                         "PFirstLevel, PSecondLevel, PThirdLevel, SFirstLevel, SSecondLevel, "
                         "SThirdLevel, Insurance FROM Trainees WHERE TraineeNumber = ?");
    st.bind(1, traineeNumber);
    if (!st.step())
        return std::nullopt;
    PatientDetails d;
    d.traineeNumber = st.getInt(0);
    d.identifier = st.isNull(1) ? std::string() : st.getText(1);
    d.hospitalId = st.isNull(2) ? std::string() : st.getText(2);
    d.dateAdded = st.isNull(3) ? std::string() : st.getText(3);
    // A NULL Active counts as active, as in ListPatients.
    d.active = st.isNull(4) || st.getInt(4) != 0;
    for (int i = 0; i < 3; ++i) {
        d.primary[i] = textOf(st, 5 + i);
        d.secondary[i] = textOf(st, 8 + i);
    }
    d.insurance = textOf(st, 11);
    return d;
}

// The join drops a Run_Trainees entry whose run is no longer in Runs; a NULL isAttendant reads as
// not the attendant.
std::vector<AttendedRun> AttendedRuns(store::Database& db, std::int64_t traineeNumber) {
    auto st = db.prepare("SELECT R.RunNumber, RT.isAttendant FROM Runs AS R, Run_Trainees AS RT "
                         "WHERE RT.TraineeNumber = ? AND R.RunNumber = RT.RunNumber "
                         "ORDER BY R.RunNumber");
    st.bind(1, traineeNumber);
    std::vector<AttendedRun> runs;
    while (st.step())
        runs.push_back({static_cast<int>(st.getInt(0)), !st.isNull(1) && st.getInt(1) != 0});
    return runs;
}

std::string AttendedRunText(const AttendedRun& run, const std::string& attendantWord) {
    std::string s = std::to_string(run.runNumber);
    if (run.attendant)
        s += " " + attendantWord;
    return s;
}

std::vector<std::string> FirstLevels(store::Database& db) {
    return levels(
        db.prepare("SELECT FirstLevel FROM ICD9Codes GROUP BY FirstLevel ORDER BY FirstLevel"));
}

std::vector<std::string> SecondLevels(store::Database& db, const std::string& first) {
    auto st = db.prepare("SELECT SecondLevel FROM ICD9Codes WHERE FirstLevel = ? "
                         "ORDER BY SecondLevel");
    st.bind(1, first);
    return levels(std::move(st));
}

std::vector<std::string> ThirdLevels(store::Database& db, const std::string& first,
                                     const std::string& second) {
    auto st = db.prepare("SELECT ThirdLevel FROM ICD9Codes WHERE FirstLevel = ? AND "
                         "SecondLevel = ? ORDER BY ThirdLevel");
    st.bindAll({first, second});
    return levels(std::move(st));
}

std::string CodeExplanation(store::Database& db, const std::string& first,
                            const std::string& second, const std::string& third) {
    // An empty lower level becomes "*", so a code given only to its first level finds the row
    // stored with "*" in both lower levels; a missing row or NULL explanation gives "".
    auto v = db.scalar("SELECT Explanation FROM ICD9Codes WHERE FirstLevel = ? AND "
                       "SecondLevel = ? AND ThirdLevel = ?",
                       {first, second.empty() ? "*" : second, third.empty() ? "*" : third});
    return v && !v->isNull() ? v->asText() : std::string();
}

std::string SaveDiagnosis(store::Database& db, std::int64_t traineeNumber, Diagnosis which,
                          const std::string& first, const std::string& second,
                          const std::string& third) {
    // Clearing all three levels skips the table check; the UPDATE then stores empty strings, not
    // "*". The error text shows the code dotted, e.g. first "401", second "9", third "" gives
    // "401.9".
    const bool cleared = first.empty() && second.empty() && third.empty();
    if (!cleared && !db.scalar("SELECT 1 FROM ICD9Codes WHERE FirstLevel = ? AND SecondLevel = ? "
                               "AND ThirdLevel = ?",
                               {first, second.empty() ? "*" : second, third.empty() ? "*" : third}))
        return "The code " + first + (second.empty() ? "" : "." + second) +
               (third.empty() ? "" : "." + third) + " is not in the ICD-9 code table.";
    const char* sql = which == Diagnosis::Primary
                          ? "UPDATE Trainees SET PFirstLevel = ?, PSecondLevel = ?, "
                            "PThirdLevel = ? WHERE TraineeNumber = ?"
                          : "UPDATE Trainees SET SFirstLevel = ?, SSecondLevel = ?, "
                            "SThirdLevel = ? WHERE TraineeNumber = ?";
    const char* column = which == Diagnosis::Primary ? "primary" : "secondary";
    // A count of 0 means no row has this TraineeNumber, and then no audit entry is written.
    if (db.exec(sql, {first, second, third, traineeNumber}) == 0)
        return "The patient is no longer in the database.";
    store::AuditOrReport(
        db, {"Patient edited",
             "Patient No " + std::to_string(traineeNumber) + ": " + column + " diagnosis", "",
             first + (second.empty() ? "" : "." + second) + (third.empty() ? "" : "." + third)});
    return {};
}

const std::vector<std::string>& InsuranceChoices() {
    static const std::vector<std::string> choices = {"MEDICARE", "MEDICAID", "SELF-PAY"};
    return choices;
}

bool IsListedInsurance(const std::string& text) {
    const auto& c = InsuranceChoices();
    return std::find(c.begin(), c.end(), text) != c.end();
}

std::string SaveInsurance(store::Database& db, std::int64_t traineeNumber,
                          const std::string& text) {
    const std::string value = trimmed(text);
    // The limit is checked after trimming and counts bytes, so a multi-byte character uses more
    // than one of the kMaxCodeFieldLength places; text outside InsuranceChoices is accepted.
    if (value.size() > kMaxCodeFieldLength)
        return "The insurance may have at most " + std::to_string(kMaxCodeFieldLength) +
               " characters.";
    if (db.exec("UPDATE Trainees SET Insurance = ? WHERE TraineeNumber = ?",
                {value, traineeNumber}) == 0)
        return "The patient is no longer in the database.";
    store::AuditOrReport(db, {"Patient edited",
                              "Patient No " + std::to_string(traineeNumber) + ": insurance", "",
                              value});
    return {};
}

ActivateStep NextActivateStep(bool currentlyActive) {
    // The caption after a Yes names the opposite action: an active patient gives newValue false
    // and the caption "Activate Patient".
    if (currentlyActive)
        return {false, "Inactivate the Patient :", "Activate Patient"};
    return {true, "Activate the Patient :", "Inactivate Patient"};
}

std::string ActivateCaption(std::optional<bool> currentActive) {
    return currentActive && *currentActive ? "Inactivate Patient" : "Activate Patient";
}

void SetPatientActive(store::Database& db, std::int64_t traineeNumber, bool active) {
    // The old value in the audit is written as the opposite of the new one rather than read from
    // the row; nothing is audited when no row matched.
    if (db.exec("UPDATE Trainees SET Active = ? WHERE TraineeNumber = ?", {active, traineeNumber}) >
        0)
        store::AuditOrReport(db, {"Patient edited",
                                  "Patient No " + std::to_string(traineeNumber) + ": active",
                                  active ? "no" : "yes", active ? "yes" : "no"});
}

void TypeAhead::tick() {
    // Only more than 400 ms clears the buffer, so a key at exactly 400 ms still extends the
    // prefix.
    if (!buffer_.empty() && clock_.steadyMs() - lastKeyMs_ > 400)
        buffer_.clear();
}

int TypeAhead::key(const std::string& ch, int current,
                   const std::vector<std::string>& identifiers) {
    // A key after a pause starts a new prefix even when the timer has not run yet.
    tick();
    lastKeyMs_ = clock_.steadyMs();
    buffer_ += ch;
    const int count = static_cast<int>(identifiers.size());
    const auto firstWith = [&](const std::string& prefix) {
        for (int i = 0; i < count; ++i)
            if (startsWithIgnoringCase(identifiers[i], prefix))
                return i;
        return -1;
    };
    const bool valid = current >= 0 && current < count;
    // When current is out of range or its identifier starts with another character, the whole
    // buffer is matched as a prefix. E.g. with Sam, Sue, Tom and current 2, typing "s" gives
    // buffer "s" and index 0.
    if (!valid || lower(firstChar(identifiers[current])) != lower(ch)) {
        const int found = firstWith(buffer_);
        return found >= 0 ? found : current;
    }
    // The same letter again: on to the next patient with it, round to the first one.
    if (current + 1 < count && startsWithIgnoringCase(identifiers[current + 1], ch))
        return current + 1;
    const int found = firstWith(ch);
    return found >= 0 ? found : current;
}

} // namespace quorvel::people
