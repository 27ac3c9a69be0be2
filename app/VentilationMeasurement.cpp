/*
 * Plays the plant for the flow-table procedure over the chamber port and the run engine, and
 * decides when a measurement may begin and whether its end counts as a completion. start reads the
 * stored table, rebuilds the compression controller from the engine's gains and hands the pressure
 * range and vent settings to the procedure. tick drives the procedure and, when it leaves
 * depressurizing with no abort or failed save, reads the table back from the database and passes
 * it on through useTable_.
 */
#include "app/VentilationMeasurement.h"

namespace quorvel::app {

VentilationMeasurement::VentilationMeasurement(
    control::ChamberIo& io, control::RunEngine& engine, store::Database& db,
    control::FlowMeasureView& view, std::function<void(const control::FlowTable&)> useTable)
    : io_(io), engine_(engine), db_(db), view_(view), useTable_(std::move(useTable)),
      measure_(std::make_unique<control::MeasureFlowTable>(table_, pid_, *this, view, db)) {}

// A second start while one is active is refused without clearing completed_. Any later refusal
// does clear it.
bool VentilationMeasurement::start() {
    if (active())
        return false;
    completed_ = false;
    if (engine_.isRunning()) {
        view_.showError("Ventilation", kRunActiveText);
        return false;
    }
    std::string problem;
    control::FlowTable loaded;
    // The loader's own message is shown when it gives one; otherwise the fixed text is shown.
    if (!control::LoadFlowTable(db_, loaded, &problem)) {
        view_.showError("Ventilation", problem.empty() ? kNoTableText : problem);
        return false;
    }
    table_ = loaded;
    const control::EngineSettings& s = engine_.settings();
    // Assigned in place, not replaced by a new object, because measure_ was built holding
    // references to pid_ and table_.
    pid_ = control::TPid(true);
    pid_.setGains(s.CompP, s.CompI, s.CompD);
    aborted_ = false;
    saveFailed_ = false;
    control::MeasureFlowTable::Settings m;
    m.systemType = s.SystemType;
    m.ventLow = s.Ventlow;
    m.defaultVent = static_cast<int>(s.DefaultVent);
    m.minEuPsi = io_.rangeMinPsi();
    m.maxEuPsi = io_.rangeMaxPsi();
    measure_->start(m);
    return true;
}

void VentilationMeasurement::tick() {
    // Read before the tick: a completion is recognised only on the tick that takes the procedure
    // out of Depressurizing.
    const bool wasVenting = measure_->state() == control::MeasureFlowTable::State::Depressurizing;
    measure_->tick();
    // A measurement the chamber ended (door, board, alarm input, over-pressure) is no completion.
    if (wasVenting && !active() && !aborted_ && !measure_->aborted() && !saveFailed_) {
        // The table is read back rather than taken from table_, so the engine gets what the
        // database actually holds.
        control::FlowTable reloaded;
        std::string problem;
        if (control::LoadFlowTable(db_, reloaded, &problem)) {
            if (useTable_)
                useTable_(reloaded);
            completed_ = true;
        } else {
            view_.showError("Ventilation", problem.empty() ? kNoTableText : problem);
        }
    }
}

void VentilationMeasurement::confirmFlow() {
    try {
        measure_->confirmFlow();
    } catch (const std::exception& e) {
        // The chamber already vents; the engine keeps the table it had.
        saveFailed_ = true;
        view_.showError("Ventilation", std::string(kSaveFailedText) + ": " + e.what());
    }
}

void VentilationMeasurement::abort() {
    // Set before the procedure aborts, so the venting that follows is not taken for a completion.
    aborted_ = true;
    measure_->abort();
}

void VentilationMeasurement::end() {
    if (active())
        abort();
}

bool VentilationMeasurement::boardOk() const {
    return io_.statusOk();
}

std::string VentilationMeasurement::alarm() const {
    // END Rx is checked before DC power, so its message wins when both apply. An empty string
    // means no alarm.
    if (!io_.signalState(control::Signal::DI_EndTreatment)) // reads 0 while pressed
        return "The END Rx button was pressed.";
    if (useDcOk_ && !io_.signalState(control::Signal::DI_DCOK))
        return "System Check indicates a problem with the DC power.";
    return {};
}

void VentilationMeasurement::prepareRunOutputs() {
    engine_.PrepareRunOutputs();
}

bool VentilationMeasurement::doorOpen() const {
    return io_.signalState(control::Signal::DI_DoorLocked);
}

double VentilationMeasurement::chamberPressurePercent() const {
    return io_.chamberPressurePercent();
}

double VentilationMeasurement::ventValve() const {
    return io_.ventValveOutput();
}

void VentilationMeasurement::setVentValve(double percent) {
    io_.setVentValveOutput(percent);
}

void VentilationMeasurement::setCompValve(double percent) {
    io_.setCompValveOutput(percent);
}

} // namespace quorvel::app
