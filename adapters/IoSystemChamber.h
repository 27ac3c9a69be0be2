// The run engine's chamber port over the I/O system.
#pragma once

#include "control/ChamberIo.h"
#include "io/IO_System.h"

namespace quorvel::control {

// Holds only a reference to the I/O system and forwards to it; its one piece of state is the last
// board status seen by statusOk.
class IoSystemChamber final : public ChamberIo {
public:
    // The I/O system is referenced, not owned, and must outlive this adapter.
    explicit IoSystemChamber(io::T_IOSystem& io) : io_(io) {}

    BoardKind boardKind() const override;
    double chamberPressurePsi() override { return io_.ChamberPressure(); }
    double chamberPressurePercent() override { return io_.ChamberPressurePercent(); }
    double chamberPressureVoltage() override;
    // The range is the pressure channel's engineering-unit span, which CalibrateInput stores in
    // psi.
    double rangeMinPsi() const override { return io_.PressureMinEU(); }
    double rangeMaxPsi() const override { return io_.PressureMaxEU(); }
    double compValveOutput() override { return io_.CompValveOutput(); }
    double ventValveOutput() override { return io_.VentValveOutput(); }
    void setCompValveOutput(double percent) override { io_.SetCompValveOutput(percent); }
    void setVentValveOutput(double percent) override { io_.SetVentValveOutput(percent); }
    // An unknown name reads false and is never written.
    bool signalState(Signal s) override;
    void setSignalState(Signal s, bool on) override;
    void setWatchdogPulse(bool on) override { io_.SetWatchdogPulse(on); }
    bool watchdogPulse() override { return io_.WatchdogPulse(); }
    void refresh() override { io_.Refresh(); }
    void publishSetpointPsi(double psi) override { io_.SetPressureSetpointPsi(psi); }
    // A change of the board's status goes to the diagnostic log.
    bool statusOk() override;
    // A fault of the NI layer is reported ahead of the board's own status text.
    std::string statusText() override {
        return io_.NIStatusOK() ? io_.BoardStatusText() : io_.NIStatusText();
    }
    bool niStatusOk() override { return io_.NIStatusOK(); }
    double chamberTemperature() override { return io_.ChamberTemperature(); }
    double oxygenConcentration() override { return io_.OxygenConcentration(); }

    // Gives callers the full I/O system beyond what the port offers.
    io::T_IOSystem& system() { return io_; }

private:
    io::T_IOSystem& io_;
    // Starts true, so a board that is fine from the start logs nothing.
    bool lastStatusOk_ = true;
};

} // namespace quorvel::control
