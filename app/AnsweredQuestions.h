// Open's questions answered from the Open command when it brings its answers, from the station's
// question port (the console's dialogs, the simulator's script) otherwise. The reminders that
// need no answer (check pressure, the dials, the beep) always go to the port.
#pragma once

#include "app/SessionQuestions.h"
#include "app/StationCommand.h"

#include <optional>

namespace quorvel::app {

class AnsweredQuestions final : public SessionQuestions {
public:
    explicit AnsweredQuestions(SessionQuestions& port) : port_(port) {}

    // The answers of the Open about to run; cleared by `clear()` after it.
    void prepare(const command::OpenAnswers& answers) { answers_ = answers; }
    void clear() { answers_.reset(); }

    std::optional<RunInformationAnswer> RunInformation(int runNumber) override;
    std::optional<ProfileChoice> OpenProfile() override;
    bool AskForCheckList(const std::string& text) override;
    bool CheckList() override;
    TreatmentOptions ChooseTreatmentOptions() override;
    void CheckPressure(const std::string& text) override;
    void OrvikPressureDials(const std::string& text) override;
    void Beep() override;

private:
    SessionQuestions& port_;
    std::optional<command::OpenAnswers> answers_;
};

} // namespace quorvel::app
