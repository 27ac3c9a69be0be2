// The treatment station without a screen: its ports are a null screen, notices kept only in the
// station's view, messages handed to a sink, and questions that cancel Open (a console brings
// Open's answers with the command). The control process runs its treatments on it; a console
// lends one the board for its service procedures.
#pragma once

#include "app/SessionQuestions.h"
#include "app/StationDisplay.h"
#include "app/TreatmentStation.h"
#include "control/MessageDialog.h"
#include "control/NoticeDialogs.h"
#include "control/RunScreen.h"
#include "control/SafetyMonitor.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvel::app {

class HeadlessStation {
public:
    // Where the station's messages go: the title and the text.
    using MessageSink = std::function<void(const std::string& title, const std::string& text)>;

    HeadlessStation(const std::string& folder, store::TDataModules& dm,
                    const StartupSettings& startup, TreatmentStation::Board board, Clock& clock,
                    MessageSink messages, std::function<void()> shutdown, int currentUserId);
    ~HeadlessStation();
    HeadlessStation(const HeadlessStation&) = delete;
    HeadlessStation& operator=(const HeadlessStation&) = delete;

    TreatmentStation& station() { return *station_; }
    // The outputs at the start, without taking up an interrupted run (a board lent between runs).
    void startUpWithoutRestore();

private:
    class Messages;
    class Notices;
    class Questions;

    control::NullRunScreen screen_;
    control::SafetyScreen safetyScreen_;
    StationDisplay display_;
    std::unique_ptr<Messages> messages_;
    std::unique_ptr<Notices> notices_;
    std::unique_ptr<Questions> questions_;
    std::unique_ptr<TreatmentStation> station_;
};

} // namespace quorvel::app
