/*
 * Builds a TreatmentStation with ports that need no screen. Messages passes errors and information
 * alike to the sink, Notices shows nothing and reports every notice hidden, and Questions declines
 * each question, sending the pressure reminders on as information through Messages. The members
 * are declared in the order they are needed: questions_ holds a reference to *messages_, which is
 * built first, and station_, declared last, is built in the body once every port exists and is
 * destroyed before them.
 */
#include "app/HeadlessStation.h"

#include "app/RunSettings.h"
#include "control/RunRestore.h"

#include <utility>

namespace quorvel::app {

class HeadlessStation::Messages final : public control::MessageDialog {
public:
    explicit Messages(MessageSink sink) : sink_(std::move(sink)) {}
    // An empty sink drops the message silently.
    void ShowError(const std::string& title, const std::string& text) override {
        if (sink_)
            sink_(title, text);
    }
    void ShowInfo(const std::string& title, const std::string& text) override {
        if (sink_)
            sink_(title, text);
    }

private:
    MessageSink sink_;
};

// The notices live in the station's view; nothing else shows them here.
class HeadlessStation::Notices final : public control::NoticeDialogs {
public:
    void show(control::Notice, const std::string&) override {}
    void hide(control::Notice) override {}
    bool isVisible(control::Notice) const override { return false; }
};

// Without answers from a console, Open is cancelled; the reminders go out as messages.
class HeadlessStation::Questions final : public SessionQuestions {
public:
    explicit Questions(control::MessageDialog& messages) : messages_(messages) {}
    // An empty answer cancels the question, so Open does not proceed without a console.
    std::optional<RunInformationAnswer> RunInformation(int) override { return {}; }
    std::optional<ProfileChoice> OpenProfile() override { return {}; }
    bool AskForCheckList(const std::string&) override { return false; }
    bool CheckList() override { return false; }
    TreatmentOptions ChooseTreatmentOptions() override { return {}; }
    // Both reminders carry the title "Check Pressure"; only the text differs.
    void CheckPressure(const std::string& text) override {
        messages_.ShowInfo("Check Pressure", text);
    }
    void OrvikPressureDials(const std::string& text) override {
        messages_.ShowInfo("Check Pressure", text);
    }

private:
    control::MessageDialog& messages_;
};

HeadlessStation::HeadlessStation(const std::string& folder, store::TDataModules& dm,
                                 const StartupSettings& startup, TreatmentStation::Board board,
                                 Clock& clock, MessageSink messages, std::function<void()> shutdown,
                                 int currentUserId)
    : messages_(std::make_unique<Messages>(std::move(messages))),
      notices_(std::make_unique<Notices>()), questions_(std::make_unique<Questions>(*messages_)) {
    // The run settings are read once, here, from the start-up settings and the database.
    station_ = std::make_unique<TreatmentStation>(
        folder, dm, startup, LoadRunSettings(startup, dm), board,
        TreatmentStation::Ports{clock, screen_, safetyScreen_, *notices_, *messages_, *questions_,
                                display_, std::move(shutdown)},
        currentUserId);
}

// Defined here, where Messages, Notices and Questions are complete, so their unique_ptr members
// can be destroyed.
HeadlessStation::~HeadlessStation() = default;

// `none` is a local that ends with this call; it answers "no" to the depressurised question and
// ignores the failure and power-return reports.
void HeadlessStation::startUpWithoutRestore() {
    // Without a restore, nothing is asked.
    class NoRestore final : public control::RestoreDialogs {
    public:
        void RestoreRunFailed(const std::string&, const std::string&, const std::string&) override {
        }
        bool ConfirmDepressurised(const std::string&) override { return false; }
        void PowerReturn(bool, const std::string&, const std::string&,
                         const std::string&) override {}
    } none;
    station_->startUp(false, none);
}

} // namespace quorvel::app
