// Measuring the ventilation table on site: the chamber is held at each column's pressure by the
// compression controller while the operator sets the vent until an outside flowmeter reads each
// row's flow. A state machine driven by a 1-second tick and the operator's answers; it never waits.
#pragma once

#include "common/ChamberModel.h"
#include "control/FlowTable.h"

#include <string>

namespace quorvel::store {
class Database;
}

namespace quorvel::control {

class TPid;

// The chamber as the measurement needs it; the run engine implements it over the I/O system.
class FlowMeasurePlant {
public:
    virtual ~FlowMeasurePlant() = default;
    // Outputs as for a run (valve supply and watchdog on, both valves closed).
    virtual void prepareRunOutputs() = 0;
    // True while DI_DoorLocked reads 1: the door is not closed and locked.
    virtual bool doorOpen() const = 0;
    // Chamber pressure in percent of the transducer's range.
    virtual double chamberPressurePercent() const = 0;
    // Present vent opening, percent.
    virtual double ventValve() const = 0;
    virtual void setVentValve(double percent) = 0;
    virtual void setCompValve(double percent) = 0;
    virtual bool boardOk() const { return true; }
    // An alarm input that must end the measurement (END Rx button, DC supply fault); "" when none.
    virtual std::string alarm() const { return {}; }
};

// What the operator sees; the screens implement it. Titles and texts are the system's own (the
// screen translates them).
class FlowMeasureView {
public:
    virtual ~FlowMeasureView() = default;
    // kStartTitle / kStartQuestion with "YES" and "NO"; answered through answerStart().
    virtual void askToStart() = 0;
    virtual void showError(const std::string& title, const std::string& text) = 0;
    virtual void showInfo(const std::string& title, const std::string& text) = 0;
    // A modal notice closed by closeWait(); while `abortable` it offers "Abort" (abort()).
    virtual void showWait(const std::string& title, const std::string& text, bool abortable) = 0;
    virtual void closeWait() = 0;
    // The adjustment dialog (kAdjustLine1, kAdjustLine2 + flow + kAdjustLine2End, kAdjustLine3),
    // shown or, when already shown, updated to the next flow. Its buttons and keys call adjustVent,
    // its OK confirmFlow.
    virtual void showAdjustment(int flowRate) = 0;
    virtual void hideAdjustment() = 0;
};

class MeasureFlowTable {
public:
    enum class State { Idle, AskingToStart, Pressurizing, Adjusting, Depressurizing };

    struct Settings {
        ChamberModel systemType = ChamberModel::Standard;
        int ventLow = 90;     // the first flow measured at each pressure
        int defaultVent = 10; // vent opening at rest, percent
        double minEuPsi = 0;  // the chamber-pressure channel's range
        double maxEuPsi = 30;
    };

    static constexpr const char* kStartTitle = "Create Lookup Table";
    static constexpr const char* kStartQuestion =
        "Do you want to create ventilation lookup table now?";
    static constexpr const char* kDoorTitle = "Check Door";
    static constexpr const char* kDoorText = "Door is not closed. You cannot run a profile!";
    // Why a measurement under pressure was ended by the chamber (the controller tuning's texts).
    static constexpr const char* kStoppedTitle = "Ventilation";
    static constexpr const char* kBoardText = "The I/O board does not answer.";
    static constexpr const char* kOverPressureText = "The pressure left the allowed band.";
    // How far above the column's pressure the chamber may go before the measurement ends.
    static constexpr double kOverPressurePsi = 1.5;
    static constexpr const char* kProgressTitle =
        "Ventilation Lookup Table Calibration In Progress";
    static constexpr const char* kPressurizingText =
        "Please wait while the chamber is being pressurized";
    static constexpr const char* kCompleteTitle = "Lookup Table Calibration Complete";
    static constexpr const char* kDepressurizingText =
        "Please wait until the chamber is depressurized";
    static constexpr const char* kAdjustLine1 =
        "- Use the ventilation buttons below to change flow rate";
    static constexpr const char* kAdjustLine2 = "- Stabilize the flow rate at: ";
    static constexpr const char* kAdjustLine2End = " liters/minute";
    static constexpr const char* kAdjustLine3 =
        "- Press the OK button once you have stabilized the chamber at target flow rate";

    // Vent steps of the adjustment dialog: buttons and Page Up/Down, arrow keys.
    static constexpr double kCoarseStep = 0.5;
    static constexpr double kFineStep = 0.1;
    // Vent opening when the adjustment starts, percent.
    static constexpr double kAdjustStartVent = 20;
    // The chamber counts as depressurized at or below this percent above the surface reading
    // taken when the measurement started.
    static constexpr double kDepressurizedPercent = 0.1;

    MeasureFlowTable(FlowTable& table, TPid& compValvePID, FlowMeasurePlant& plant,
                     FlowMeasureView& view, store::Database& db);

    // Only while no run is active (the caller's check). Ignored unless idle.
    void start(const Settings& settings);
    void answerStart(bool yes);
    // Every second while not idle.
    void tick();
    // +/- kCoarseStep or kFineStep; an opening is not stepped past 0 or 100.
    void adjustVent(double step);
    // The flowmeter reads the row's flow: store the present vent opening and go on. After the last
    // row of the last column in range the table is written back and the chamber vents.
    void confirmFlow();
    // Leaves the measurement at any point: the table is left as it was loaded and the chamber vents
    // (without the completion message).
    void abort();

    State state() const { return state_; }
    // The last measurement was left before its end (by the technician or by the chamber).
    bool aborted() const { return aborted_; }
    int row() const { return row_; }
    int column() const { return column_; }
    double targetPercent() const { return targetPercent_; }
    static int flowOfRow(int row) {
        return FlowTable::kFirstFlow + (row - 1) * FlowTable::kFlowStep;
    }

private:
    void beginColumn(int column);
    void vent();
    // The reason to end a measurement under pressure at once, "" when none.
    std::string stopReason() const;

    FlowTable& table_;
    TPid& pid_;
    FlowMeasurePlant& plant_;
    FlowMeasureView& view_;
    store::Database& db_;
    Settings settings_;
    FlowTable before_;
    State state_ = State::Idle;
    bool aborted_ = false;
    int row_ = 1;
    int column_ = 1;
    double targetPercent_ = 0;
    double surfacePercent_ = 0;
};

} // namespace quorvel::control
