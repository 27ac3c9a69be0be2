// What the configuration screen and its service screens work on: the database, the users, the
// chamber's board and run engine, and the running settings.
#pragma once

#include "app/ConfigurationModel.h"
#include "common/ChamberModel.h"
#include "common/Clock.h"
#include "common/Settings.h"
#include "control/ChamberIo.h"
#include "control/FlowTable.h"
#include "control/RunEngine.h"
#include "io/IO_System.h"
#include "store/DataModules.h"

#include <functional>
#include <string>

namespace quorvel::people {
class Users;
}

namespace quorvel::ui {

struct ConfigurationContext {
    store::TDataModules& dm;
    people::Users& users;
    app::RunningConfiguration& running;
    io::T_IOSystem& io;
    control::ChamberIo& chamber;
    control::RunEngine& engine;
    Clock& clock;
    std::string configurationFile;
    std::string databaseKey;
    // The configuration file's settings as stored: those the program started with, then those
    // each successful "Apply" wrote (they take effect at the next start).
    ConfigurationScreenValues fileValues;
    ChamberModel systemType = ChamberModel::Standard;
    double defaultVent = 10;
    // Hands a newly measured ventilation table to the engine's owner.
    std::function<void(const control::FlowTable&)> useFlowTable;
    // The DC supply input is watched (it ends a service procedure as it ends a run).
    bool useDcOk = false;

    bool runInProgress() const { return running.runInProgress(); }
};

} // namespace quorvel::ui
