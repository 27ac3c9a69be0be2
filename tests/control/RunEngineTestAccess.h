// Puts a run engine into the state a test case needs without playing the run up to it.
#pragma once

#include "control/RunEngine.h"

namespace quorvel::control {

struct RunEngineTestAccess {
    static RunState& state(RunEngine& engine) { return engine.state_; }
};

inline RunState& testState(RunEngine& engine) {
    return RunEngineTestAccess::state(engine);
}

} // namespace quorvel::control
