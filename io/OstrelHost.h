// What the remote-monitor link needs from the rest of the console when a record arrives: the
// chamber pressure and display unit, the run's elapsed time, and the reception time display.
#pragma once

#include "common/Units.h"

#include <cstdint>

namespace quorvel {
struct DateTime;
}

namespace quorvel::io {

class OstrelHost {
public:
    virtual ~OstrelHost() = default;
    virtual double ChamberPressurePsi() = 0;
    virtual PressureScale DisplayUnit() = 0;
    virtual std::int64_t ElapsedSeconds() = 0;             // of the run
    virtual void RecordReceived(const DateTime& when) = 0; // the "OSTREL Rcv" label
};

} // namespace quorvel::io
