// The run's diagnostic logging through the I/O logger, with the run state it watches read from the
// engine at each tick.
#pragma once

#include "control/RunHooks.h"
#include "io/Logger.h"

namespace quorvel::control {

class RunEngine;

class LoggerRunLog final : public RunStateLog {
public:
    LoggerRunLog(io::T_Logger& logger, const RunEngine& engine)
        : logger_(logger), engine_(engine) {}
    void LogTick(int runNumber, bool afterTick) override;
    void LogState(const std::string& text) override { logger_.LogState(text); }
    void CloseLogs() override { logger_.CloseLogs(); }

private:
    io::T_Logger& logger_;
    const RunEngine& engine_;
};

} // namespace quorvel::control
