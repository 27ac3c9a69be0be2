// The ventilation table measured from the configuration screen: the measuring procedure over the
// chamber's board and the run engine's outputs, with the compression controller set up from the
// gains in force. When the measurement completes, the table is read back from the database and
// the engine runs on it at once.
#pragma once

#include "control/ChamberIo.h"
#include "control/MeasureFlowTable.h"
#include "control/Pid.h"
#include "control/RunEngine.h"
#include "store/SqlDatabase.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvel::app {

class VentilationMeasurement : public control::FlowMeasurePlant {
public:
    static constexpr const char* kRunActiveText =
        "The ventilation table cannot be measured while a treatment runs.";
    static constexpr const char* kNoTableText = "The ventilation table could not be read";
    static constexpr const char* kSaveFailedText = "The ventilation table could not be saved";

    // `useTable` hands the reloaded table to whoever keeps the engine's copy (the treatment
    // station); the engine looks flows up in that copy.
    VentilationMeasurement(control::ChamberIo& io, control::RunEngine& engine, store::Database& db,
                           control::FlowMeasureView& view,
                           std::function<void(const control::FlowTable&)> useTable);

    // Prepares the outputs and asks to start. False (with a message) during a run or when the
    // table cannot be read.
    bool start();
    void answerStart(bool yes) { measure_->answerStart(yes); }
    // Every second while active().
    void tick();
    void adjustVent(double step) { measure_->adjustVent(step); }
    void confirmFlow();
    void abort();
    // Its screen closes: a measurement under pressure is aborted (the chamber vents, the table
    // stays), one waiting for its start question is dropped.
    void end();
    // Whether the DC supply input ends the measurement, as it ends a run.
    void setUseDcOk(bool use) { useDcOk_ = use; }

    bool active() const { return measure_->state() != control::MeasureFlowTable::State::Idle; }
    // The last measurement ran to its end and the engine has the new table.
    bool completed() const { return completed_; }
    control::MeasureFlowTable& procedure() { return *measure_; }
    const control::FlowTable& table() const { return table_; }
    double ventValve() const override;

private:
    void prepareRunOutputs() override;
    bool doorOpen() const override;
    double chamberPressurePercent() const override;
    void setVentValve(double percent) override;
    void setCompValve(double percent) override;
    bool boardOk() const override;
    std::string alarm() const override;

    control::ChamberIo& io_;
    control::RunEngine& engine_;
    store::Database& db_;
    control::FlowMeasureView& view_;
    std::function<void(const control::FlowTable&)> useTable_;
    control::FlowTable table_;
    control::TPid pid_{true};
    std::unique_ptr<control::MeasureFlowTable> measure_;
    bool aborted_ = false;
    bool saveFailed_ = false;
    bool completed_ = false;
    bool useDcOk_ = false;
};

} // namespace quorvel::app
