/*
 * Tests the data-extraction form: moving patients between the available and selected lists, and
 * the questions ExtractPatients asks before it writes ExtractedData.txt and removes the extracted
 * runs. The fixture seeds four patients, one of them inactive, and one run for BOB. It also
 * replaces the folder chooser with one that returns `folder`, so a test can mimic a cancelled
 * choice by clearing it. Answers to the common dialog are queued with setNextAnswer, or given by
 * an unanswered handler when one extraction asks several questions.
 */
#include "UiTestSupport.h"
#include "store/Schema.h"
#include "support/TempDir.h"
#include "ui/patients/TF_ExtractDataForm.h"
#include "ui/shell/TF_CommonDialog.h"

#include <QListWidget>
#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel::ui {
namespace {

class ExtractDataForm : public ::testing::Test, public test::UiFixture {
protected:
    ExtractDataForm() {
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        // OLD is inactive, so the Active filter lists three patients and All lists four.
        db.exec("INSERT INTO Trainees (TraineeNumber, Identifier, Active) VALUES (1, 'ANN', 1), "
                "(2, 'BOB', 1), (3, 'CY', 1), (4, 'OLD', 0)");
        db.exec("INSERT INTO Runs (RunNumber) VALUES (7)");
        // Run 7 belongs to BOB (2) and is the only run, so the Runs count shows whether an
        // extraction went through.
        db.exec("INSERT INTO Run_Trainees VALUES (7, 2, 0)");
        std::filesystem::create_directories(dir.file("out"));
        // The chooser captures `this`; the destructor clears it so no later test calls into a
        // destroyed fixture.
        TF_ExtractDataForm::setFolderChooser([this] { return folder; });
    }
    ~ExtractDataForm() override { TF_ExtractDataForm::setFolderChooser(nullptr); }
    TF_ExtractDataForm::Context context() {
        return {[this]() -> store::Database& { return db; }, dir.path(), "SN1"};
    }
    std::int64_t count(const char* sql) { return db.scalar(sql)->asInt(); }

    quorvel::test::TempDir dir;
    store::Database db;
    QString folder = QString::fromStdString(dir.file("out"));
};

TEST_F(ExtractDataForm, MovesPatientsBetweenTheListsWithTheHighlight) {
    TF_ExtractDataForm form(context());
    form.fill(people::PatientFilter::Active);
    ASSERT_EQ(form.patientsList()->count(), 3);
    form.patientsList()->setCurrentRow(0);
    // Worked trace: the list holds ANN, BOB, CY; moving row 0 leaves BOB, CY, with row 0 still
    // current.
    form.addSelected(); // the first moved: the highlight stays on the (new) first
    EXPECT_EQ(form.patientsList()->currentRow(), 0);
    form.patientsList()->setCurrentRow(1);
    // After CY leaves, only BOB is left and becomes current. The third add then empties the list,
    // so the current row is -1.
    form.addSelected(); // CY moved: the highlight goes to the entry before it
    EXPECT_EQ(form.patientsList()->currentItem()->text(), "BOB");
    form.addSelected();
    EXPECT_EQ(form.patientsList()->currentRow(), -1);
    EXPECT_EQ(form.selectedList()->count(), 3);
    // The selected list holds ANN, CY, BOB in the order added, so row 2 is BOB. With the patients
    // list empty, he comes back as its first item.
    form.selectedList()->setCurrentRow(2);
    form.removeSelected();
    EXPECT_EQ(form.patientsList()->item(0)->text(), "BOB");
}

TEST_F(ExtractDataForm, RefusalsQuestionsAndTheSuccess) {
    TF_ExtractDataForm form(context());
    form.fill(people::PatientFilter::All);
    auto& dialog = TF_CommonDialog::instance();

    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kOk);
    // Nothing is selected yet, so the form refuses and tells "Empty Listbox".
    EXPECT_FALSE(form.ExtractPatients());
    EXPECT_EQ(dialog.shownTitle(), "Empty Listbox");

    form.patientsList()->setCurrentRow(1); // BOB
    form.addSelected();
    // No to "Loss of Data" stops the extraction.
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kNo);
    EXPECT_FALSE(form.ExtractPatients());
    EXPECT_EQ(dialog.shownTitle(), "Loss of Data");
    // The question gets a Yes, but the chooser returns an empty path, so nothing is written and
    // run 7 stays.
    folder.clear(); // no folder chosen
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kYes);
    EXPECT_FALSE(form.ExtractPatients());
    EXPECT_EQ(count("SELECT COUNT(*) FROM Runs"), 1);

    // An existing file is replaced only after a Yes.
    folder = QString::fromStdString(dir.file("out"));
    dir.write("out/ExtractedData.txt", "old");
    int asked = 0;
    // `asked` counts across both extractions: the first asks "Loss of Data" (1, Yes) then "File
    // Already Exists" (2, No), so the old file stays. The second asks 3 (Yes) and 4 (Yes), so the
    // file is replaced. Any other title gets OK.
    TF_CommonDialog::setUnansweredHandler([&](const QString& title, const QString&) {
        ++asked;
        if (title == "File Already Exists")
            return asked == 2 ? int(TF_CommonDialog::kNo) : int(TF_CommonDialog::kYes);
        return int(title == "Loss of Data" ? TF_CommonDialog::kYes : TF_CommonDialog::kOk);
    });
    EXPECT_FALSE(form.ExtractPatients());
    EXPECT_EQ(dir.read("out/ExtractedData.txt"), "old");
    EXPECT_TRUE(form.ExtractPatients());
    EXPECT_EQ(dialog.shownTitle(), "Extracted Successfully");
    EXPECT_EQ(form.selectedList()->count(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Runs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Trainees"), 4); // archiving keeps the patient
    EXPECT_NE(dir.read("out/ExtractedData.txt").find("2;BOB;"), std::string::npos);

    // Remove Patient deletes the record too, after its own question.
    std::filesystem::remove(dir.file("out/ExtractedData.txt"));
    // RemovePatient is called with its own context and no form. The handler still installed
    // answers its question.
    EXPECT_TRUE(TF_ExtractDataForm::RemovePatient(context(), 3, "CY"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Trainees WHERE TraineeNumber = 3"), 0);
    // The handler is cleared so no later test receives these answers.
    TF_CommonDialog::setUnansweredHandler(nullptr);
}

} // namespace
} // namespace quorvel::ui
