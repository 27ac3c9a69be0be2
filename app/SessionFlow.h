// Opening a run, starting it and leaving it: the three actions that join the operator's session
// and the run engine. The console and the simulator both call these.
#pragma once

#include "app/SessionQuestions.h"
#include "app/SessionStore.h"
#include "common/ChamberModel.h"
#include "control/RunEngine.h"
#include "control/SafetyMonitor.h"

#include <functional>
#include <optional>
#include <string>

namespace quorvel::app {

// The chamber model is the run engine's (EngineSettings::SystemType); the inputs in use (oxygen
// analyser, DC supply) are the safety monitor's (control::SafetySettings).
struct SessionSettings {
    double AmbientPressureLimit = 2.5;          // psi
    double AmbientPressureErrorThreshold = 0.5; // psi
    bool useCheckList = false;
};

enum class OpenResult { Opened, Refused, Cancelled };
enum class MainMenuResult { Saved, SavedWithError, Discarded, NotAllowed };

class SessionFlow {
public:
    SessionFlow(SessionStore& store, control::RunEngine& engine, control::ChamberIo& io,
                control::RunScreen& screen, control::MessageDialog& messages,
                SessionQuestions& questions, Clock& clock, SessionSettings settings,
                const control::SafetySettings& chamberInputs, int currentUserId);

    OpenResult actionOpen();
    bool actionRun();
    MainMenuResult btn_MainMenuClick();

    bool isOpened() const { return opened_; }
    int runNumber() const { return runNumber_; }
    bool checkListFilled() const { return checkListFilled_; }
    const std::string& profileName() const { return profile_.name; }
    void setCurrentUser(int id) { currentUserId_ = id; }
    // A run restored after a power loss goes on as if this session had opened and started it,
    // so that "Main Menu" saves it with its ticket summary.
    void AdoptRestoredRun(int runNumber, const std::string& profileName,
                          const control::TicketHead& head);
    // The "Treatment Options" chosen at the last Open (oxygen with masks when not asked).
    const TreatmentOptions& treatmentOptions() const { return options_; }
    // A run is opened (from Open until "Main Menu" leaves it).
    bool opened() const { return opened_; }
    // New engine settings from the configuration screen. Gains and valve settings reach the
    // controllers at once; the pressure and time units of an opened run stay those its profile
    // was loaded and its records written in, and the new ones follow when "Main Menu" leaves it.
    void applySettings(const control::EngineSettings& settings);
    // Run by "Main Menu" once a completed run's records are stored (the wound-care export):
    // the run number and whether its check list was filled.
    using CompletedRunHook = std::function<void(int runNumber, bool checkListFilled)>;
    void setCompletedRunHook(CompletedRunHook hook) { completedRun_ = std::move(hook); }

private:
    control::TicketHead ticketHead();

    SessionStore& store_;
    control::RunEngine& engine_;
    control::ChamberIo& io_;
    control::RunScreen& screen_;
    control::MessageDialog& messages_;
    SessionQuestions& questions_;
    Clock& clock_;
    const control::SafetySettings& chamberInputs_;
    SessionSettings settings_;
    int currentUserId_;

    bool opened_ = false;
    bool checkListFilled_ = false;
    int runNumber_ = 0;
    ProfileChoice profile_;
    RunInformationAnswer runInfo_;
    control::TicketHead head_;
    TreatmentOptions options_;
    CompletedRunHook completedRun_;
    std::optional<control::EngineSettings> pendingUnits_;
};

} // namespace quorvel::app
