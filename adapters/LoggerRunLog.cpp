/*
 * Copies the engine's current run state into the logger's watch record on each tick, with manual
 * mode as 1 and the request narrowed to one byte, and hands the record to the logger with the run
 * number.
 */
#include "adapters/LoggerRunLog.h"

#include "control/RunEngine.h"

namespace quorvel::control {

void LoggerRunLog::LogTick(int runNumber, bool afterTick) {
    const RunState& s = engine_.state();
    io::LoggerWatch watch;
    watch.profileState = static_cast<std::uint8_t>(s.Request);
    watch.systemMode = s.ManualMode ? 1 : 0;
    watch.endPrinted = s.ProfileFinished;
    watch.profileAborted = s.EndRxActive;
    watch.onScreen = engine_.isRunning();
    watch.isClosed = s.RunComplete;
    watch.doorLockOverride = engine_.doorOverride();
    watch.smartValveStatus = s.SVActive;
    logger_.LogTick(runNumber, afterTick, watch);
}

} // namespace quorvel::control
