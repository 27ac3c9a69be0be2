/*
 * Each question returns the prepared Open answers when prepare has been called and clear has not;
 * otherwise it asks the port. The reminders always go to the port.
 */
#include "app/AnsweredQuestions.h"

namespace quorvel::app {

std::optional<RunInformationAnswer> AnsweredQuestions::RunInformation(int runNumber) {
    if (!answers_)
        return port_.RunInformation(runNumber);
    // One or two chamber entries are accepted; none or more than two gives no answer, as does a
    // profile number of zero or less below.
    if (answers_->chamber.empty() || answers_->chamber.size() > 2)
        return std::nullopt;
    RunInformationAnswer a;
    // The list's own rule (a second person is an attendant) holds for a command as for the
    // dialog; the answer's order is the operator's.
    for (const people::ChamberEntry& e : answers_->chamber)
        a.chamber.add(
            e, [](const std::string&, const std::string&) { return true; },
            [](const std::string&, const std::string&) {});
    a.note = answers_->note;
    return a;
}

std::optional<ProfileChoice> AnsweredQuestions::OpenProfile() {
    if (!answers_)
        return port_.OpenProfile();
    if (answers_->profile.profileNo <= 0)
        return std::nullopt;
    return answers_->profile;
}

bool AnsweredQuestions::AskForCheckList(const std::string& text) {
    // The prepared checklist answer stands for both the question and the checklist itself.
    return answers_ ? answers_->checkList : port_.AskForCheckList(text);
}

bool AnsweredQuestions::CheckList() {
    return answers_ ? answers_->checkList : port_.CheckList();
}

TreatmentOptions AnsweredQuestions::ChooseTreatmentOptions() {
    return answers_ ? answers_->options : port_.ChooseTreatmentOptions();
}

void AnsweredQuestions::CheckPressure(const std::string& text) {
    port_.CheckPressure(text);
}

void AnsweredQuestions::OrvikPressureDials(const std::string& text) {
    port_.OrvikPressureDials(text);
}

void AnsweredQuestions::Beep() {
    port_.Beep();
}

} // namespace quorvel::app
