// The patients list and a patient's record as the Patients screen works on them: the three
// filters, the runs a patient attended, the diagnosis codes chosen level by level from the
// ICD-9 table, insurance and the active flag. Every statement binds its values, so an
// identifier or a code with a quote is stored and found as typed.
#pragma once

#include "common/Clock.h"
#include "store/SqlDatabase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::people {

enum class PatientFilter { All, Active, Inactive };

struct PatientRow {
    std::int64_t traineeNumber = 0;
    std::string identifier;
    bool active = true;
};

// The patients of a filter, by identifier.
std::vector<PatientRow> ListPatients(store::Database& db, PatientFilter filter);

// "Patient Identifiers (Active, total 3)"; `filterWord` is the (translated) filter name.
std::string PatientListCaption(const std::string& filterWord, size_t total);
// "All", "Active" or "Inactive".
const char* FilterWord(PatientFilter filter);

inline constexpr size_t kMaxIdentifierLength = 20;
inline constexpr size_t kMaxCodeFieldLength = 20; // insurance and each diagnosis level

struct PatientDetails {
    std::int64_t traineeNumber = 0;
    std::string identifier;
    std::string hospitalId; // Trainee_ID as text ("" when none)
    std::string dateAdded;
    bool active = true;
    std::string primary[3];   // first, second and third level, trimmed
    std::string secondary[3]; // likewise
    std::string insurance;    // trimmed
};

std::optional<PatientDetails> LoadPatient(store::Database& db, std::int64_t traineeNumber);

struct AttendedRun {
    int runNumber = 0;
    bool attendant = false;
};

// The runs in which the patient was in the chamber, by run number.
std::vector<AttendedRun> AttendedRuns(store::Database& db, std::int64_t traineeNumber);
// "12" or "12 (attendant)" with the translated word.
std::string AttendedRunText(const AttendedRun& run, const std::string& attendantWord);

// --- Diagnosis codes, level by level. "*" in the table means "no further level"; it is never
// offered as a choice.
std::vector<std::string> FirstLevels(store::Database& db);
std::vector<std::string> SecondLevels(store::Database& db, const std::string& first);
std::vector<std::string> ThirdLevels(store::Database& db, const std::string& first,
                                     const std::string& second);
// The explanation of a code; an empty second or third level stands for "*". Empty when the
// table has no such code.
std::string CodeExplanation(store::Database& db, const std::string& first,
                            const std::string& second, const std::string& third);

enum class Diagnosis { Primary, Secondary };

// Stores a diagnosis: all three levels empty clears it, otherwise the code must be one of the
// table. Returns "" when stored, else the reason (nothing is stored then).
std::string SaveDiagnosis(store::Database& db, std::int64_t traineeNumber, Diagnosis which,
                          const std::string& first, const std::string& second,
                          const std::string& third);

// The three insurances offered in the list; any other text is free text.
const std::vector<std::string>& InsuranceChoices();
bool IsListedInsurance(const std::string& text);
// Stores the insurance (trimmed). Returns "" when stored, else the reason.
std::string SaveInsurance(store::Database& db, std::int64_t traineeNumber, const std::string& text);

// The activate button: the question asked and what it leads to.
struct ActivateStep {
    bool newValue = false;
    std::string question;   // "Inactivate the Patient :" / "Activate the Patient :"
    std::string newCaption; // the caption after a Yes
};
ActivateStep NextActivateStep(bool currentlyActive);
// The caption for the current patient ("Activate Patient" when there is none).
std::string ActivateCaption(std::optional<bool> currentActive);
void SetPatientActive(store::Database& db, std::int64_t traineeNumber, bool active);

// Type-ahead in a list of identifiers. Keys typed within 400 ms of each other build a prefix;
// the same first letter typed again steps to the next patient with that letter.
class TypeAhead {
public:
    explicit TypeAhead(const Clock& clock) : clock_(clock) {}

    // One key (a single character, UTF-8). Returns the new current index; `current` is kept
    // when nothing matches. `identifiers` is the list in its shown order.
    int key(const std::string& ch, int current, const std::vector<std::string>& identifiers);
    // The 100 ms timer: clears the buffer once 400 ms have passed since the last key.
    void tick();
    const std::string& buffer() const { return buffer_; }

private:
    const Clock& clock_;
    std::string buffer_;
    std::int64_t lastKeyMs_ = 0;
};

} // namespace quorvel::people
