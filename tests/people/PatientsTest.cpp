/*
 * Checks the logic behind the patient screen: listing patients by active state with a caption, the
 * runs a patient took part in, the diagnosis cascade over the ICD9 code table, saving a diagnosis
 * and an insurer, the activate toggle, and TypeAhead, which moves the list row as letters are
 * typed. Site gives each test a fresh database with the full code table, plus helpers that add a
 * patient or a run with its link.
 */
#include "people/Patients.h"
#include "people/Icd9Codes.h"
#include "people/RunSetup.h"
#include "store/Schema.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::people;

namespace {

struct Site {
    test::TempDir dir;
    store::Database db;
    Site() {
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        // The schema creates an ICD9Codes table, and CreateICD9Codes fills only a missing one, so
        // the table is dropped first to get the built-in rows.
        db.exec("DROP TABLE ICD9Codes");
        CreateICD9Codes(db);
    }
    std::int64_t patient(const std::string& identifier, bool active = true) {
        db.exec("INSERT INTO Trainees (Identifier, Trainee_ID, DateAdded, Active) "
                "VALUES (?, 5, '2024-01-02 10:00:00', ?)",
                {identifier, active});
        // The new row's ID is the patient number used by the run and diagnosis calls.
        return db.lastInsertRowId();
    }
    void run(int number, std::int64_t trainee, bool attendant) {
        db.exec("INSERT INTO Runs (RunNumber) VALUES (?)", {number});
        db.exec("INSERT INTO Run_Trainees VALUES (?, ?, ?)", {number, trainee, attendant});
    }
};

std::vector<std::string> identifiers(const std::vector<PatientRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.identifier);
    return out;
}

} // namespace

TEST(Patients, FiltersListByIdentifierAndCaptionCountsRows) {
    Site s;
    s.patient("Carl");
    s.patient("anna", false);
    // Identifiers go in as bound values, so the quote must break neither the insert nor the filter
    // query.
    s.patient("O'Brien, P."); // a quote is data, never SQL
    s.patient("Bea");
    struct Case {
        PatientFilter filter;
        std::vector<std::string> expected;
        const char* caption;
    };
    // The lists are in byte order, so the capitalised names come before "anna".
    for (const Case& c :
         {Case{PatientFilter::All,
               {"Bea", "Carl", "O'Brien, P.", "anna"},
               "Patient Identifiers (All, total 4)"},
          Case{PatientFilter::Active,
               {"Bea", "Carl", "O'Brien, P."},
               "Patient Identifiers (Active, total 3)"},
          Case{PatientFilter::Inactive, {"anna"}, "Patient Identifiers (Inactive, total 1)"}}) {
        const auto rows = ListPatients(s.db, c.filter);
        EXPECT_EQ(identifiers(rows), c.expected) << FilterWord(c.filter);
        EXPECT_EQ(PatientListCaption(FilterWord(c.filter), rows.size()), c.caption);
    }
    // With every patient active, the Inactive filter is empty and its caption still shows a total
    // of 0.
    s.db.exec("UPDATE Trainees SET Active = 1");
    EXPECT_EQ(PatientListCaption("Inactive", ListPatients(s.db, PatientFilter::Inactive).size()),
              "Patient Identifiers (Inactive, total 0)");
    EXPECT_EQ(ActivateCaption(std::nullopt), "Activate Patient");
}

TEST(Patients, AttendedRunsListTheAttendantRunsWithTheirMark) {
    Site s;
    const auto p = s.patient("Smith, J.");
    const auto other = s.patient("Other");
    s.run(15, p, false);
    s.run(12, p, true);
    s.run(13, other, false);
    // A Run_Trainees row without its run is not listed.
    s.db.exec("INSERT INTO Run_Trainees VALUES (14, ?, 0)", {p});
    // Both of this patient's runs come back in run-number order, attendant or not. Link 14 has no
    // Runs row, and run 13 belongs to someone else.
    const auto runs = AttendedRuns(s.db, p);
    ASSERT_EQ(runs.size(), 2u);
    // Only an attendant run gets the mark appended after a space.
    EXPECT_EQ(AttendedRunText(runs[0], "(attendant)"), "12 (attendant)");
    EXPECT_EQ(AttendedRunText(runs[1], "(attendant)"), "15");
    EXPECT_TRUE(AttendedRuns(s.db, s.patient("Nobody")).empty());
}

TEST(Patients, DiagnosisCascadeFollowsTheCodeTable) {
    Site s;
    const auto first = FirstLevels(s.db);
    ASSERT_EQ(first.size(), 19u);
    EXPECT_EQ(first.front(), "400");
    EXPECT_EQ(first.back(), "999");
    struct Case {
        std::string first;
        std::vector<std::string> second;
        std::string explanation; // with no second level chosen
    };
    // The second levels of 927 come in text order, so "8" and "9" follow "21". 986 and 400 offer
    // no second level, and their first level alone yields the explanation. 927 alone yields none
    // because it has second levels, and "O'1" matches no row.
    for (const Case& c : {Case{"927", {"00", "03", "09", "11", "20", "21", "8", "9"}, ""},
                          Case{"986", {}, "Acute carbon monoxide intoxication"},
                          Case{"400", {}, "Gas gangrene"}, Case{"O'1", {}, ""}}) {
        EXPECT_EQ(SecondLevels(s.db, c.first), c.second) << c.first;
        EXPECT_EQ(CodeExplanation(s.db, c.first, "", ""), c.explanation) << c.first;
    }
    EXPECT_EQ(CodeExplanation(s.db, "927", "03", ""),
              "Crush injuries and suturing of severed limbs");
    // No row carries a third level, so the third step offers nothing.
    EXPECT_TRUE(ThirdLevels(s.db, "927", "03").empty());
}

TEST(Patients, DiagnosisIsSavedOnlyForCodesOfTheTable) {
    Site s;
    const auto p = s.patient("P");
    struct Case {
        Diagnosis which;
        std::string first, second, third;
        bool stored;
    };
    for (const Case& c : {Case{Diagnosis::Primary, "927", "03", "", true},
                          Case{Diagnosis::Secondary, "986", "", "", true},
                          Case{Diagnosis::Primary, "927", "", "", false}, // needs a second level
                          Case{Diagnosis::Primary, "123", "4", "", false},
                          Case{Diagnosis::Secondary, "986'--", "", "", false}}) {
        // An empty string means the diagnosis was saved; any other text is the error. Only a code
        // present in the table is stored: 927 alone lacks its second level, 123.4 is in no row,
        // and the quoted text matches no code.
        const std::string error = SaveDiagnosis(s.db, p, c.which, c.first, c.second, c.third);
        EXPECT_EQ(error.empty(), c.stored) << c.first << "." << c.second << ": " << error;
    }
    auto d = LoadPatient(s.db, p);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->primary[0], "927");
    EXPECT_EQ(d->primary[1], "03");
    EXPECT_EQ(d->secondary[0], "986");
    // 986 was saved without a second level, so that field loads empty.
    EXPECT_EQ(d->secondary[1], "");
    // All empty clears it.
    EXPECT_EQ(SaveDiagnosis(s.db, p, Diagnosis::Primary, "", "", ""), "");
    EXPECT_EQ(LoadPatient(s.db, p)->primary[0], "");
}

TEST(Patients, InsuranceKeepsFreeTextAndRefusesOverlongText) {
    Site s;
    const auto p = s.patient("P");
    struct Case {
        std::string typed, stored;
        bool listed;
    };
    for (const Case& c :
         {Case{"MEDICAID", "MEDICAID", true}, Case{"  Blue Cross  ", "Blue Cross", false},
          Case{"Aetna \"Gold\" 'plan'", "Aetna \"Gold\" 'plan'", false}}) {
        EXPECT_EQ(SaveInsurance(s.db, p, c.typed), "");
        EXPECT_EQ(LoadPatient(s.db, p)->insurance, c.stored);
        EXPECT_EQ(IsListedInsurance(c.stored), c.listed);
    }
    // Text of 21 characters is refused with an error, and the earlier value stays.
    EXPECT_NE(SaveInsurance(s.db, p, std::string(21, 'x')), "");
    EXPECT_EQ(LoadPatient(s.db, p)->insurance, "Aetna \"Gold\" 'plan'");
}

TEST(Patients, ActivateStepsAndTheActiveFilter) {
    Site s;
    const auto p = s.patient("P");
    // A new patient is active, so the step asks to inactivate and relabels the button to Activate.
    auto step = NextActivateStep(LoadPatient(s.db, p)->active);
    EXPECT_EQ(step.question, "Inactivate the Patient :");
    EXPECT_EQ(step.newCaption, "Activate Patient");
    // Once inactive, the patient leaves the Active list.
    SetPatientActive(s.db, p, step.newValue);
    EXPECT_TRUE(ListPatients(s.db, PatientFilter::Active).empty());
    step = NextActivateStep(LoadPatient(s.db, p)->active);
    EXPECT_EQ(step.question, "Activate the Patient :");
    EXPECT_TRUE(step.newValue);
    EXPECT_EQ(ActivateCaption(true), "Inactivate Patient");
}

TEST(TypeAheadTest, FollowsTheKeysWithinTheirPause) {
    const std::vector<std::string> ids = {"Adams", "Baker", "Bell", "Brown", "Carter", "bold"};
    struct Key {
        const char* ch;
        int waitMs; // before the key
        int expected;
    };
    struct Case {
        const char* name;
        int start;
        std::vector<Key> keys;
    };
    // Each case starts at row c.start, and waitMs passes before each key. Letters typed within 400
    // ms build a prefix ("br" reaches Brown at 3). A longer pause starts a new prefix, and a
    // letter with no match leaves the row where it was.
    for (const Case& c : std::vector<Case>{
             {"prefix builds within 400 ms", 0, {{"b", 0, 1}, {"r", 100, 3}}},
             {"pause starts a new prefix", 0, {{"b", 0, 1}, {"c", 401, 4}}},
             {"no match keeps the row", 4, {{"z", 0, 4}}},
             {"same letter steps on, ignoring case", 1, {{"B", 500, 2}, {"b", 500, 3}}},
             {"last of the letter wraps to its first", 3, {{"b", 500, 1}}},
             {"prefix, then pause, then letter", 0, {{"c", 0, 4}, {"a", 100, 4}, {"a", 500, 0}}},
         }) {
        ManualClock clock;
        // TypeAhead reads time only from the ManualClock, so the pauses are exact.
        TypeAhead ta(clock);
        int current = c.start;
        for (const Key& k : c.keys) {
            clock.advanceMs(k.waitMs);
            current = ta.key(k.ch, current, ids);
            EXPECT_EQ(current, k.expected) << c.name << " key " << k.ch;
        }
    }
}

TEST(TypeAheadTest, TimerClearsTheBufferAfter400Ms) {
    ManualClock clock;
    TypeAhead ta(clock);
    // A key with no rows to search still fills the buffer.
    ta.key("x", -1, {});
    clock.advanceMs(400);
    ta.tick();
    // At exactly 400 ms the buffer stays; it clears only once more than 400 ms have passed since
    // the key.
    EXPECT_EQ(ta.buffer(), "x");
    clock.advanceMs(100);
    ta.tick();
    EXPECT_EQ(ta.buffer(), "");
}
