/*
 * Answers each session question by building the matching dialog over the context's parent widget
 * and returning its answer, or by showing a common notice. Run Information records the first
 * patient placed in the chamber, and Open Profile uses that patient to preselect a profile, so the
 * two are meant to be asked in that order.
 */
#include "ui/session/ConsoleQuestions.h"

#include "common/Clock.h"
#include "profiles/ProfileStore.h"
#include "store/SqlDatabase.h"
#include "ui/profiles/TF_OpenProfileForm.h"
#include "ui/run/TF_NoteDialog.h"
#include "ui/session/TF_RunInformationForm.h"
#include "ui/session/TF_TreatmentOptions.h"
#include "ui/shell/TF_CommonDialog.h"

#include <QApplication>

namespace quorvel::ui {

std::optional<app::RunInformationAnswer> ConsoleQuestions::RunInformation(int runNumber) {
    // A function-local static outlives the form, so the reference the form receives stays valid
    // when no clock is given.
    static SystemClock systemClock;
    TF_RunInformationForm form(ctx_.db(), runNumber, ctx_.predefinedNotes,
                               ctx_.clock ? *ctx_.clock : systemClock, ctx_.parent);
    auto answer = form.ask();
    // Cleared before each answer is read, so a cancelled form or an empty chamber leaves no first
    // patient.
    firstPatient_.reset();
    firstPatientName_.clear();
    if (answer && !answer->chamber.entries().empty()) {
        firstPatient_ = answer->chamber.entries().front().traineeNumber;
        firstPatientName_ = answer->chamber.entries().front().identifier;
    }
    return answer;
}

std::optional<app::ProfileChoice> ConsoleQuestions::OpenProfile() {
    store::Database& db = ctx_.db();
    // The database and the scale are fetched through the context's functions at each call.
    const auto preselect = profiles::PreselectProfileForRun(db, firstPatient_);
    // Profiles are deleted from the editor's Open only, never while a run is being opened.
    TF_OpenProfileForm form(db, ctx_.scale(), ctx_.ventLow, false, preselect, ctx_.parent);
    return form.ask();
}

bool ConsoleQuestions::AskForCheckList(const std::string& text) {
    return TF_CommonDialog::Confirm("Check List", QString::fromStdString(text));
}

bool ConsoleQuestions::CheckList() {
    TF_CheckList list(ctx_.parent);
    return list.ask();
}

app::TreatmentOptions ConsoleQuestions::ChooseTreatmentOptions() {
    TF_TreatmentOptions options(ctx_.parent);
    return options.ask();
}

void ConsoleQuestions::CheckPressure(const std::string& text) {
    TF_CommonDialog::Error("Check Pressure", QString::fromStdString(text));
}

void ConsoleQuestions::OrvikPressureDials(const std::string& text) {
    TF_CommonDialog::Info("", QString::fromStdString(text));
}

void ConsoleQuestions::Beep() {
    QApplication::beep();
}

} // namespace quorvel::ui
