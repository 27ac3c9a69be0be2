// The console's start after a power loss: the step of the main screen's creation that takes up
// an interrupted run, with the log-in state of the run and the session flags around it. The
// console and the simulator both start through here.
#pragma once

#include "app/SessionFlow.h"
#include "app/SessionStore.h"
#include "common/ChamberModel.h"
#include "control/RunRestore.h"

#include <functional>
#include <string>

namespace quorvel::app {

// `RestoredRunPending` while the "Power Return" notice waits for its OK; then
// `PowerReturnAcknowledged`. Either means the main screen opens on the run without a log-in.
struct PowerReturnFlags {
    bool RestoredRunPending = false;
    bool PowerReturnAcknowledged = false;
    void acknowledge() {
        RestoredRunPending = false;
        PowerReturnAcknowledged = true;
    }
    bool skipLogIn() const { return RestoredRunPending || PowerReturnAcknowledged; }
};

struct RecoveryParts {
    std::string folder;
    FileSystem& fs;
    Clock& clock;
    ChamberModel systemType = ChamberModel::Standard;
    SessionStore& store;
    control::RunEngine& engine;
    SessionFlow& flow;
    control::ChamberIo& io;
    control::RunScreen& screen;
    control::RestoreDialogs& dialogs;
    control::MessageDialog& messages;
    // The log-in state of the run's user and the post-log-in step, while the database is open.
    std::function<void(int userId)> login = nullptr;
};

struct RecoveryResult {
    control::RestoreOutcome outcome;
    PowerReturnFlags flags;
};

// Restores the interrupted run named by "Run Info", if any. On success the engine runs the
// restored run in manual mode (the caller starts its run tick), the session holds the run so
// that "Main Menu" saves it, the session's user is the run's creator, and an ordinary user's
// run has the database closed and the session actions disabled, as after Run.
RecoveryResult RestoreInterruptedRun(RecoveryParts& parts);

} // namespace quorvel::app
