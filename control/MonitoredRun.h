// What the safety monitors see of the run and may do to it: read its state and plan, write its
// records, take END Rx or manual control, and the plan changes air breaks and the Orvik
// chamber's end hold make. RunEngine is the one real run; tests use a fake.
#pragma once

#include "control/RunPointList.h"
#include "control/RunScreen.h"

#include <string>

namespace quorvel::control {

struct RunState;
struct EngineSettings;

class MonitoredRun {
public:
    virtual ~MonitoredRun() = default;

    virtual const RunState& state() const = 0;
    virtual const EngineSettings& settings() const = 0;
    virtual const RunPointList& points() const = 0;
    virtual bool isRunning() const = 0;
    virtual LedState led(RunLed which) const = 0;
    virtual double ambientReferencePsi() const = 0;

    virtual void LogEvent(const std::string& code) = 0;
    virtual void LogAlarm(const std::string& code) = 0;
    virtual bool TakeEndRx() = 0;
    virtual bool TakeEndRxFromDoor() = 0;
    virtual bool ToManual() = 0;

    // The air break starts (air from now); `early` while the plan still has oxygen here.
    virtual void AirBreakStarted(bool early) = 0;
    // The air break ends (oxygen from now); `late` while the plan still has air here.
    virtual void AirBreakEnded(bool late) = 0;
    // The Orvik chamber reached the surface at the end of its profile: the run holds where the
    // chamber is until the operator acknowledges.
    virtual void HoldAtProfileEnd(double chamberPercent) = 0;
    // Acknowledged: the hold goes into the plan as a stop would.
    virtual void EndHoldAcknowledged() = 0;
};

} // namespace quorvel::control
