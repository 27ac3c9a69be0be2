// Taking up a run that a power loss interrupted: the restore information and the run's text
// files give the plan, the run time and the records so far; the lost time is drawn into the plan
// as an outage and the run goes on under manual control until an operator takes it back.
#pragma once

#include "common/ChamberModel.h"
#include "common/Clock.h"
#include "common/FileSystem.h"
#include "common/IniFile.h"
#include "control/RunEngine.h"
#include "control/RunInfoFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::store {
class Database;
}

namespace quorvel::control {

// The restore dialogs. The failure pair is modal (the console is starting, no run goes on);
// the power-return notice is not: its OK comes back as RestoredRunSession::AcknowledgePowerReturn.
class RestoreDialogs {
public:
    virtual ~RestoreDialogs() = default;
    // "Failed to restore ..." with its one button; returns when the button is pressed.
    virtual void RestoreRunFailed(const std::string& text1, const std::string& text2,
                                  const std::string& button) = 0;
    // The button's question; true for "YES".
    virtual bool ConfirmDepressurised(const std::string& question) = 0;
    // "Power Return": `inRange` tells which of the two notices it is.
    virtual void PowerReturn(bool inRange, const std::string& title, const std::string& text1,
                             const std::string& text2) = 0;
};

inline constexpr const char* kRestoreFailedText1 =
    "Failed to restore the run after the power failure.";
inline constexpr const char* kRestoreFailedText2 =
    "Please make sure that the chamber is depressurised before proceeding!";
inline constexpr const char* kRestoreFailedButton = "Chamber is depressurised";
inline constexpr const char* kRestoreFailedQuestion =
    "Are you certain that the chamber is depressurised?";

struct RestoreOutcome {
    enum class Status {
        NothingToRestore, // RunNo 0, no section, or a display-only chamber
        // The failure dialogs were shown; RunNo is 0 now. So for a run already saved, and for
        // restore information or run files holding a value this console could not have written.
        Failed,
        Restored,
    };
    Status status = Status::NothingToRestore;
    std::string reason; // why a restore failed (for the log; the operator sees the dialogs)
    int runNumber = 0;
    // The log-in state taken from the run: its creator and that user's rights.
    int userId = -1;
    int accessRights = 65535;
    std::string profileName;
    DateTime executionTime;
    std::int64_t recordedSeconds = 0; // S: the samples' seconds
    std::int64_t outageSeconds = 0;   // O
    bool inRange = false;             // which "Power Return" notice was shown

    bool restored() const { return status == Status::Restored; }
};

struct RestoreContext {
    IniFile& configuration;
    store::Database& db;
    FileSystem& fs;
    std::string folder; // the program folder with the run files
    Clock& clock;
    ChamberModel systemType = ChamberModel::Standard;
    RunEngine& engine;
    ChamberIo& io;
    RunScreen& screen;
    RestoreDialogs& dialogs;
    MessageDialog& messages;
};

// The whole restore at start-up. On success the engine has taken the run over in manual mode
// (RunEngine::TakeUpRestoredRun), its files are open for appending, the outage and power-loss
// records are written and the run tick may start (RunEngine::ContinueRestoredRun).
RestoreOutcome RestoreRun(RestoreContext& ctx);

// What the run files hold, checked: the record files cut back to whole records (a power loss may
// tear the last one) and the point list of runprofile.txt. Exposed for tests and tools.
// (RunProfileSegment is RunPlan's.)
// nullopt when the text is not whole seven-line blocks of valid values.
std::optional<std::vector<RunProfileSegment>> ParseRunProfile(const std::string& text);
// The length of the part of a record file made of whole three-line records.
size_t WholeRecordsLength(const std::string& text);
// Sum of the seconds lines of rundata.txt's whole records; nullopt when one is not a number or
// the sum is longer than any treatment.
std::optional<std::int64_t> RecordedSeconds(const std::string& rundata);
// The gas breathed when the records stop (true: oxygen): the last sample's, unless a gas change
// of the events file came after that sample. nullopt when neither records a gas.
std::optional<bool> RecordedGas(const std::string& rundata, const std::string& events,
                                int timeScale, const DateTime& start, std::int64_t recordedSeconds);

} // namespace quorvel::control
