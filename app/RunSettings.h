// The run engine's settings gathered the way the console gathers them when its main screen is
// created: the start-up settings, the Configuration row, the controller gains, the alarm limits
// and the ventilation table.
#pragma once

#include "app/SessionFlow.h"
#include "common/Settings.h"
#include "control/FlowTable.h"
#include "control/Pid.h"
#include "control/RunEngine.h"
#include "control/SafetyMonitor.h"
#include "io/IO_System.h"
#include "store/DataModules.h"

namespace quorvel::app {

// The version text printed on the ticket head.
inline constexpr const char* kProgramVersion = "1.0";

struct RunSettings {
    control::EngineSettings engine;
    SessionSettings session;
    control::FlowTable flowTable;
    control::SafetySettings safety;
};

// Reads the database parts through `dm` (which must be connected and have its alarm cache).
RunSettings LoadRunSettings(const StartupSettings& startup, store::TDataModules& dm);
// The six gains of the two controllers as loaded from PID_Configuration.
void TakePidGains(control::EngineSettings& e, const control::TPid& vent, const control::TPid& comp);

// The I/O system's configuration from the start-up settings (the board, its device names, the
// cycle and the inputs in use).
io::IOSystemConfig IoSystemConfigFrom(const StartupSettings& startup);

} // namespace quorvel::app
