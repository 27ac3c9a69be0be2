#include "adapters/IoSystemChamber.h"

#include "common/DiagnosticLog.h"

#include <optional>

namespace quorvel::control {

namespace {

std::optional<io::DigitalSignal> signalByName(const std::string& name) {
    for (int i = 0; i < io::kDigitalSignalCount; ++i) {
        const auto s = static_cast<io::DigitalSignal>(i);
        if (name == io::signalName(s))
            return s;
    }
    return std::nullopt;
}

} // namespace

BoardKind IoSystemChamber::boardKind() const {
    switch (io_.BoardType()) {
    case io::kDemoBoard:
        return BoardKind::Simulated;
    case io::kKeithleyBoard:
        return BoardKind::Keithley;
    default:
        return BoardKind::Real;
    }
}

double IoSystemChamber::chamberPressureVoltage() {
    return io_.AnalogInput(io::kPressureSlot).Voltage;
}

bool IoSystemChamber::signalState(const std::string& name) {
    const auto s = signalByName(name);
    return s && io_.SignalState(*s) != 0;
}

void IoSystemChamber::setSignalState(const std::string& name, bool on) {
    if (const auto s = signalByName(name))
        io_.SetSignalState(*s, on ? 1 : 0);
}

bool IoSystemChamber::statusOk() {
    const bool ok = io_.NIStatusOK() && io_.BoardStatusOK();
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
