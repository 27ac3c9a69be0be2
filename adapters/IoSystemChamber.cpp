/*
 * Adapts the run engine's chamber port to the I/O system by forwarding each call. It translates
 * the control layer's signal names to the I/O layer's and the board type to a board kind, and
 * statusOk also logs each change of the combined board status.
 */
#include "adapters/IoSystemChamber.h"

#include "common/DiagnosticLog.h"

namespace quorvel::control {

namespace {

// Each named control signal maps to the I/O signal of the same name; only a value outside the
// listed ones reaches the final return.
io::DigitalSignal toIo(Signal s) {
    switch (s) {
    case Signal::DI_DoorLocked:
        return io::DigitalSignal::DI_DoorLocked;
    case Signal::DI_EndTreatment:
        return io::DigitalSignal::DI_EndTreatment;
    case Signal::DI_PatReq:
        return io::DigitalSignal::DI_PatReq;
    case Signal::DI_DCOK:
        return io::DigitalSignal::DI_DCOK;
    case Signal::DI_TurnOff:
        return io::DigitalSignal::DI_TurnOff;
    case Signal::DO_AlarmBuzzer:
        return io::DigitalSignal::DO_AlarmBuzzer;
    case Signal::DO_EOC:
        return io::DigitalSignal::DO_EOC;
    case Signal::DO_WatchDog:
        return io::DigitalSignal::DO_WatchDog;
    case Signal::DO_Apc:
        return io::DigitalSignal::DO_Apc;
    case Signal::DO_Electric:
        return io::DigitalSignal::DO_Electric;
    case Signal::DO_ShutDown:
        return io::DigitalSignal::DO_ShutDown;
    case Signal::DO_SystemPower:
        return io::DigitalSignal::DO_SystemPower;
    }
    return io::DigitalSignal::DO_AlarmBuzzer;
}

} // namespace

BoardKind IoSystemChamber::boardKind() const {
    switch (io_.BoardType()) {
    case io::kDemoBoard:
        return BoardKind::Simulated;
    case io::kKeithleyBoard:
        return BoardKind::Keithley;
    // Any board type other than the demo and Keithley boards counts as real hardware.
    default:
        return BoardKind::Real;
    }
}

double IoSystemChamber::chamberPressureVoltage() {
    return io_.AnalogInput(io::kPressureSlot).Voltage;
}

bool IoSystemChamber::signalState(Signal s) {
    return io_.SignalState(toIo(s)) != 0;
}

void IoSystemChamber::setSignalState(Signal s, bool on) {
    io_.SetSignalState(toIo(s), on ? 1 : 0);
}

bool IoSystemChamber::statusOk() {
    const bool ok = io_.NIStatusOK() && io_.BoardStatusOK();
    // Logged only on a change, so a board that stays faulty writes one error line; statusText
    // gives the NI text when NI is at fault and the board's text otherwise.
    if (ok != lastStatusOk_) {
        lastStatusOk_ = ok;
        if (ok)
            LogDiagnostic(LogLevel::Notice, "board status OK again");
        else
            LogDiagnostic(LogLevel::Error, "board status: " + statusText());
    }
    return ok;
}

} // namespace quorvel::control
