#include "control/MeasureFlowTable.h"

#include "common/Units.h"
#include "control/Pid.h"

#include <algorithm>

namespace quorvel::control {

MeasureFlowTable::MeasureFlowTable(FlowTable& table, TPid& compValvePID, FlowMeasurePlant& plant,
                                   FlowMeasureView& view, store::Database& db)
    : table_(table), pid_(compValvePID), plant_(plant), view_(view), db_(db) {}

void MeasureFlowTable::start(const Settings& settings) {
    if (state_ != State::Idle)
        return;
    settings_ = settings;
    before_ = table_;
    plant_.prepareRunOutputs();
    state_ = State::AskingToStart;
    view_.askToStart();
}

void MeasureFlowTable::answerStart(bool yes) {
    if (state_ != State::AskingToStart)
        return;
    if (!yes) {
        state_ = State::Idle;
        return;
    }
    if (settings_.systemType == ChamberModel::Standard && plant_.doorOpen()) {
        view_.showError(kDoorTitle, kDoorText);
        view_.askToStart();
        return;
    }
    row_ = 1;
    aborted_ = false;
    // What the transducer reads at the surface: a real one reads a little high, and the wait for
    // the vented chamber must end on such a reading too.
    surfacePercent_ = std::max(plant_.chamberPressurePercent(), 0.0);
    beginColumn(1);
    pid_.Initialize(plant_.chamberPressurePercent());
}

void MeasureFlowTable::beginColumn(int column) {
    column_ = column;
    targetPercent_ =
        PercentOfRange(settings_.minEuPsi, settings_.maxEuPsi, table_.columnPressure(column));
    plant_.setVentValve(0);
    state_ = State::Pressurizing;
    view_.showWait(kProgressTitle, kPressurizingText, true);
}

std::string MeasureFlowTable::stopReason() const {
    if (settings_.systemType == ChamberModel::Standard && plant_.doorOpen())
        return kDoorText;
    if (!plant_.boardOk())
        return kBoardText;
    if (std::string alarm = plant_.alarm(); !alarm.empty())
        return alarm;
    const double span = settings_.maxEuPsi - settings_.minEuPsi;
    if (span > 0 &&
        plant_.chamberPressurePercent() > targetPercent_ + kOverPressurePsi / span * 100)
        return kOverPressureText;
    return {};
}

void MeasureFlowTable::tick() {
    const double chamber = plant_.chamberPressurePercent();
    switch (state_) {
    case State::Pressurizing:
    case State::Adjusting:
        // Nothing else watches the chamber while it is held under pressure here.
        if (const std::string why = stopReason(); !why.empty()) {
            abort();
            view_.showError(kStoppedTitle, why);
            return;
        }
        if (state_ == State::Pressurizing && chamber >= targetPercent_) {
            // A Ventlow outside the table's flows still starts on one of its rows, never on the
            // pressure row.
            row_ = FlowTable::rowForFlow(settings_.ventLow);
            state_ = State::Adjusting;
            plant_.setVentValve(kAdjustStartVent);
            view_.showAdjustment(flowOfRow(row_));
        }
        // The controller holds the pressure while the operator adjusts the vent.
        pid_.Calculate(targetPercent_, chamber);
        plant_.setCompValve(static_cast<double>(pid_.result()));
        break;
    case State::Depressurizing:
        if (chamber <= surfacePercent_ + kDepressurizedPercent) {
            view_.closeWait();
            plant_.setVentValve(settings_.defaultVent);
            state_ = State::Idle;
            if (!aborted_)
                view_.showInfo(kCompleteTitle, kCompleteTitle);
        }
        break;
    case State::Idle:
    case State::AskingToStart:
        break;
    }
}

void MeasureFlowTable::adjustVent(double step) {
    if (state_ != State::Adjusting || step == 0)
        return;
    const double v = plant_.ventValve();
    if ((step > 0 && v < 100 - step) || (step < 0 && v > -step))
        plant_.setVentValve(v + step);
}

void MeasureFlowTable::confirmFlow() {
    if (state_ != State::Adjusting)
        return;
    table_.setStored(row_, column_, plant_.ventValve());
    if (row_ != FlowTable::kMeasuredRows) {
        ++row_;
        view_.showAdjustment(flowOfRow(row_));
        return;
    }
    if (column_ != FlowTable::kColumns && settings_.maxEuPsi > table_.columnPressure(column_ + 1)) {
        view_.hideAdjustment();
        beginColumn(column_ + 1);
        return;
    }
    vent();
    // The chamber is already venting when the write is attempted, so a failing database cannot
    // leave it under pressure.
    SaveFlowTable(db_, table_);
}

void MeasureFlowTable::abort() {
    if (state_ == State::AskingToStart) {
        state_ = State::Idle;
        return;
    }
    if (state_ != State::Pressurizing && state_ != State::Adjusting)
        return;
    table_ = before_;
    aborted_ = true;
    vent();
}

void MeasureFlowTable::vent() {
    view_.hideAdjustment();
    view_.closeWait();
    plant_.setVentValve(100);
    plant_.setCompValve(0);
    state_ = State::Depressurizing;
    view_.showWait(aborted_ ? kProgressTitle : kCompleteTitle, kDepressurizingText, false);
}

} // namespace quorvel::control
