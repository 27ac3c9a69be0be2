/*
 * Writes the chamber's two fixed output sets through ChamberIo. SetIdleOutputs branches on the
 * board kind. SetPrepareRunOutputs acts only on a real board with the watchdog off, closing both
 * valves before the supply comes on.
 */
#include "control/ChamberOutputs.h"

#include "control/ChamberIo.h"

namespace quorvel::control {

bool SetIdleOutputs(ChamberIo& io, double defaultVent) {
    if (io.boardKind() == BoardKind::Real) {
        io.setSignalState(Signal::DO_Electric, false);
        io.setWatchdogPulse(false);
        io.setCompValveOutput(4);
        io.setVentValveOutput(50);
        io.refresh();
        return true;
    }
    io.setSignalState(Signal::DO_Electric, true);
    io.setWatchdogPulse(true);
    io.setVentValveOutput(defaultVent);
    io.setCompValveOutput(0);
    return false;
}

bool SetPrepareRunOutputs(ChamberIo& io, const std::function<void(long long)>& wait,
                          const std::function<void(bool)>& busy) {
    // On a simulated board, or with the watchdog already on, this returns before `busy(true)`, so
    // the caller's busy indicator is never touched.
    if (io.boardKind() != BoardKind::Real || io.watchdogPulse())
        return false;
    if (busy)
        busy(true);
    io.setCompValveOutput(0);
    io.setVentValveOutput(0);
    io.refresh();
    if (wait)
        wait(5000);
    io.setSignalState(Signal::DO_Electric, true);
    io.setWatchdogPulse(true);
    io.refresh();
    if (busy)
        busy(false);
    return true;
}

} // namespace quorvel::control
