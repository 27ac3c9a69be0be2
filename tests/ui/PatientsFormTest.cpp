/*
 * Tests the patients screen against a database built fresh in a temporary directory: the fixture
 * creates the schema, swaps in the ICD-9 table from people::CreateICD9Codes and adds trainees
 * through a helper. Each test builds a TF_PatientsForm from a Context that hands out the fixture's
 * database and manual clock, calls prepareShow before reading any widget, then drives the form
 * through its public actions and checks captions, lists and stored rows. Confirmation answers are
 * queued with TF_CommonDialog::setNextAnswer before the call that asks. The create dialog is
 * filled by TF_CreateTraineeForm's auto-answer, and type-ahead timing comes from advancing the
 * clock by hand.
 */
#include "UiTestSupport.h"
#include "people/Icd9Codes.h"
#include "people/RunSetup.h"
#include "store/Schema.h"
#include "support/TempDir.h"
#include "ui/patients/TF_PatientsForm.h"
#include "ui/session/TF_CreateTraineeForm.h"
#include "ui/shell/TF_CommonDialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace quorvel::ui {
namespace {

using people::Diagnosis;
using people::PatientFilter;

class PatientsForm : public ::testing::Test, public test::UiFixture {
protected:
    PatientsForm() {
        // Each test gets its own file in its own temporary directory, so CreateIfMissing always
        // starts from an empty database.
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        // The schema's ICD9Codes table is dropped first so that people::CreateICD9Codes can build
        // it afresh with its own rows; the order of these two calls matters.
        db.exec("DROP TABLE ICD9Codes");
        people::CreateICD9Codes(db);
    }
    // Adds one trainee with hospital id 42 and a fixed date added, and returns the new row id.
    // Tests use that id as the TraineeNumber in later updates and in LoadPatient.
    std::int64_t patient(const std::string& id, bool active = true,
                         const std::string& insurance = {}) {
        db.exec("INSERT INTO Trainees (Identifier, Trainee_ID, DateAdded, Active, Insurance) "
                "VALUES (?, 42, '2024-05-06 07:08:09', ?, ?)",
                {id, active, insurance});
        return db.lastInsertRowId();
    }
    // The database is handed out through a lambda returning the fixture's member by reference. The
    // last field starts false, so the archive and remove buttons stay hidden unless a test turns
    // them on, as the archive test does on a copy.
    TF_PatientsForm::Context context() {
        return {[this]() -> store::Database& { return db; }, &clock, false};
    }
    quorvel::test::TempDir dir;
    store::Database db;
    ManualClock clock;
};

// Collects every item text of a combo box in order; an empty box gives an empty list.
QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Only SMITH is active, so the Active caption counts 1 and the details shown are SMITH's.
TEST_F(PatientsForm, OpensOnActivePatientsWithDetailsRunsAndCodes) {
    const auto smith = patient("SMITH, J.", true, "Aetna Gold");
    patient("ZED", false);
    db.exec("UPDATE Trainees SET PFirstLevel = '927', PSecondLevel = '03', SFirstLevel = '986' "
            "WHERE TraineeNumber = ?",
            {smith});
    // Run 12 links SMITH as attendant and run 15 does not, so only the first list entry gets the
    // "(attendant)" suffix.
    for (auto [run, attendant] : {std::pair{12, true}, std::pair{15, false}}) {
        db.exec("INSERT INTO Runs (RunNumber) VALUES (?)", {run});
        db.exec("INSERT INTO Run_Trainees VALUES (?, ?, ?)", {run, smith, attendant});
    }
    TF_PatientsForm form(context());
    form.prepareShow();
    EXPECT_EQ(form.listGroup()->title(), "Patient Identifiers (Active, total 1)");
    EXPECT_EQ(form.hospitalId()->text(), "42");
    EXPECT_EQ(form.dateAdded()->text(), "2024-05-06 07:08:09");
    ASSERT_EQ(form.runsList()->count(), 2);
    EXPECT_EQ(form.runsList()->item(0)->text(), "12 (attendant)");
    EXPECT_EQ(form.runsList()->item(1)->text(), "15");
    EXPECT_EQ(form.runsTotal()->text(), "2");
    EXPECT_EQ(form.levelBox(Diagnosis::Primary, 0)->currentText(), "927");
    // The second-level box lists the codes found under 927, and the stored 03 is selected among
    // them.
    EXPECT_EQ(items(form.levelBox(Diagnosis::Primary, 1)),
              QStringList({"00", "03", "09", "11", "20", "21", "8", "9"}));
    EXPECT_EQ(form.levelBox(Diagnosis::Primary, 1)->currentText(), "03");
    EXPECT_EQ(form.explanation(Diagnosis::Primary)->text(),
              "Crush injuries and suturing of severed limbs");
    EXPECT_EQ(form.levelBox(Diagnosis::Secondary, 1)->count(), 0); // 986 has no second level
    EXPECT_EQ(form.explanation(Diagnosis::Secondary)->text(), "Acute carbon monoxide intoxication");
    // Free-text insurance sits in the text box right after opening.
    EXPECT_EQ(form.insuranceText()->text(), "Aetna Gold");
    EXPECT_EQ(form.insuranceList()->currentText(), "");
    // Without a previous-runs screen there is nothing to view.
    EXPECT_FALSE(form.viewRunButton()->isEnabled());
    EXPECT_FALSE(form.archiveButton()->isVisibleTo(&form));
    EXPECT_FALSE(form.removeButton()->isVisibleTo(&form));

    int viewed = 0;
    // Setting a view handler is what enables the button. With no row selected viewRun does
    // nothing, and row 1 holds run 15.
    form.setViewRunHandler([&](int run) { viewed = run; });
    EXPECT_TRUE(form.viewRunButton()->isEnabled());
    form.viewRun(); // no selection: nothing
    EXPECT_EQ(viewed, 0);
    form.runsList()->setCurrentRow(1);
    form.viewRun();
    EXPECT_EQ(viewed, 15);

    // Without the Previous Runs right (asked at every opening and press) it is off and refused.
    bool previousRunsRight = false;
    viewed = 0;
    // The second argument is a rights check that is asked again at every prepareShow and every
    // viewRun, so flipping the flag takes effect at the next opening.
    form.setViewRunHandler([&](int run) { viewed = run; }, [&] { return previousRunsRight; });
    form.prepareShow();
    EXPECT_FALSE(form.viewRunButton()->isEnabled());
    form.runsList()->setCurrentRow(1);
    form.viewRun();
    EXPECT_EQ(viewed, 0);
    previousRunsRight = true;
    form.prepareShow();
    EXPECT_TRUE(form.viewRunButton()->isEnabled());
}

TEST_F(PatientsForm, FiltersCaptionAndActivateQuestion) {
    patient("ANNA");
    TF_PatientsForm form(context());
    form.prepareShow();
    // No patient is inactive, so under the Inactive filter the list is empty and the activate
    // button is off.
    form.setFilter(PatientFilter::Inactive);
    EXPECT_EQ(form.listGroup()->title(), "Patient Identifiers (Inactive, total 0)");
    EXPECT_FALSE(form.activateButton()->isEnabled());
    EXPECT_EQ(form.activateButton()->text(), "Activate Patient");

    form.setFilter(PatientFilter::Active);
    EXPECT_EQ(form.activateButton()->text(), "Inactivate Patient");
    // Answering No leaves ANNA active and the count at 1. Answering Yes below inactivates her, so
    // the Active list drops to 0.
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kNo);
    form.toggleActive();
    EXPECT_EQ(TF_CommonDialog::instance().shownTitle(), "Inactivate the Patient :");
    EXPECT_TRUE(TF_CommonDialog::instance().shownText().contains("ANNA ?"));
    EXPECT_EQ(form.listGroup()->title(), "Patient Identifiers (Active, total 1)");

    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kYes);
    form.toggleActive();
    EXPECT_EQ(form.listGroup()->title(), "Patient Identifiers (Active, total 0)");
    form.setFilter(PatientFilter::All);
    EXPECT_EQ(form.activateButton()->text(), "Activate Patient");
}

TEST_F(PatientsForm, SavesCodesAndInsuranceFromTheActiveSource) {
    const auto p = patient("P");
    TF_PatientsForm form(context());
    form.prepareShow();
    form.levelBox(Diagnosis::Primary, 0)->setCurrentText("927");
    form.levelBox(Diagnosis::Primary, 1)->setCurrentText("11");
    form.savePrimary();
    form.levelBox(Diagnosis::Secondary, 0)->setCurrentText("400");
    form.saveSecondary();
    // With the list chosen as the insurance source, the text box is not read, so "IGNORED" never
    // reaches the database.
    form.setInsuranceSourceText(false);
    form.insuranceList()->setCurrentText("MEDICAID");
    form.insuranceText()->setText("IGNORED");
    form.saveInsurance();
    auto d = people::LoadPatient(db, p);
    EXPECT_EQ(d->primary[1], "11");
    EXPECT_EQ(d->secondary[0], "400");
    EXPECT_EQ(d->insurance, "MEDICAID");

    // A code that needs a second level is refused with a message and nothing is stored.
    form.levelBox(Diagnosis::Primary, 0)->setCurrentText("928");
    // The refusal message is answered with Ok so the call returns; the stored primary code stays
    // 927.
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    form.savePrimary();
    EXPECT_EQ(people::LoadPatient(db, p)->primary[0], "927");

    form.setInsuranceSourceText(true);
    form.insuranceText()->setText("KAISER");
    form.saveInsurance();
    EXPECT_EQ(people::LoadPatient(db, p)->insurance, "KAISER");
}

TEST_F(PatientsForm, TypeAheadAndCreatePatient) {
    for (const char* id : {"ADAMS", "BAKER", "BELL", "CARTER"})
        patient(id);
    TF_PatientsForm form(context());
    form.prepareShow();
    // "b" finds BAKER at row 1. "E" 100 ms later lands on BELL at row 2. After a 500 ms pause "c"
    // lands on CARTER at row 3.
    form.typeAheadKey("b");
    EXPECT_EQ(form.currentRow(), 1);
    clock.advanceMs(100);
    form.typeAheadKey("E");
    EXPECT_EQ(form.currentRow(), 2);
    clock.advanceMs(500);
    form.typeAheadKey("c");
    EXPECT_EQ(form.currentRow(), 3);

    // The auto-answer fills the create dialog, including an identifier with an apostrophe, and
    // returns tryAccept's result. It is cleared right after so later forms open without it.
    TF_CreateTraineeForm::setAutoAnswer([](TF_CreateTraineeForm& f) {
        f.hospitalIdBox()->setText("9");
        f.identifierBox()->setText("O'NEIL");
        return f.tryAccept();
    });
    form.createPatient();
    TF_CreateTraineeForm::setAutoAnswer(nullptr);
    EXPECT_EQ(form.listGroup()->title(), "Patient Identifiers (Active, total 5)");
}

TEST_F(PatientsForm, ArchiveButtonsWhenTheSiteAsksAndSpanishCaptions) {
    const auto p = patient("ANA");
    auto c = context();
    // The archive buttons are turned on in the Context before the form is built.
    c.showArchiveButtons = true;
    TF_PatientsForm form(c);
    std::optional<PatientFilter> archived;
    std::int64_t removed = 0;
    // The archive handler receives the filter in use; the remove handler receives the current
    // patient's number.
    form.setArchiveHandler([&](PatientFilter f) { archived = f; });
    form.setRemoveHandler([&](std::int64_t n) { removed = n; });
    form.prepareShow();
    EXPECT_TRUE(form.archiveButton()->isVisibleTo(&form));
    form.setFilter(PatientFilter::All);
    form.archiveButton()->click();
    EXPECT_EQ(archived, PatientFilter::All);
    form.removeButton()->click();
    EXPECT_EQ(removed, p);

    // After the language switch, setFilter rebuilds the caption from its translated pieces.
    // "total" maps to itself.
    dictionary.spanish = {{"Patient Identifiers", "Identificadores"},
                          {"Active", "Activos"},
                          {"total", "total"},
                          {"Inactivate Patient", "Desactivar"}};
    Translation::setCurrentLanguage(3);
    form.setFilter(PatientFilter::Active);
    EXPECT_EQ(form.listGroup()->title(), "Identificadores (Activos, total 1)");
    EXPECT_EQ(form.activateButton()->text(), "Desactivar");
}

} // namespace
} // namespace quorvel::ui
