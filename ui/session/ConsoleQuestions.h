// The console's answers to the session flow's questions when a run is opened: the Run
// Information, Open Profile and Treatment Options dialogs, the check list and the notices.
#pragma once

#include "app/SessionQuestions.h"
#include "common/Clock.h"
#include "profiles/SegmentMath.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quorvel::store {
class Database;
}
namespace quorvel::people {
class Users;
}

namespace quorvel::ui {

class ConsoleQuestions final : public app::SessionQuestions {
public:
    struct Context {
        std::function<store::Database&()> db;
        std::function<profiles::DisplayScale()> scale;
        int ventLow = 90;
        std::vector<std::string> predefinedNotes;
        const people::Users* users = nullptr;
        QWidget* parent = nullptr;
        // The date a patient created here is added on (the system clock when not given).
        Clock* clock = nullptr;
    };
    explicit ConsoleQuestions(Context context) : ctx_(std::move(context)) {}

    std::optional<app::RunInformationAnswer> RunInformation(int runNumber) override;
    std::optional<app::ProfileChoice> OpenProfile() override;
    bool AskForCheckList(const std::string& text) override;
    bool CheckList() override;
    app::TreatmentOptions ChooseTreatmentOptions() override;
    void CheckPressure(const std::string& text) override;
    void OrvikPressureDials(const std::string& text) override;
    void Beep() override;

    // The first person in the chamber at the last Run Information (empty when none).
    const std::string& firstPatientName() const { return firstPatientName_; }

private:
    Context ctx_;
    std::optional<std::int64_t> firstPatient_;
    std::string firstPatientName_;
};

} // namespace quorvel::ui
