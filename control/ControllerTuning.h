// Tuning the two valve controllers on the site's own chamber. Without a run and with the door
// closed, the chamber is brought to a hold pressure, then each valve in turn is switched between
// two openings around the one that holds the pressure (a relay test): the chamber settles into a
// small oscillation whose size and period give the loop's ultimate gain and period, from which
// the gains follow. Driven by a 1-second tick; it never waits.
//
// Safety: the pressure must stay within a band around the hold (the technician's, default
// +-1.5 psi) once it has been reached, a time limit ends the test, and an open door, a board
// failure or an alarm input ends it at once with the idle outputs. The gains are only offered:
// they reach PID_Configuration when the technician confirms them.
//
// Rule for the gains (percent of range in, percent of opening out, one step a second), from the
// ultimate gain Ku and period Pu of each valve's loop:
//   compression valve  Kp = 3.15 Ku, Ti = 0.29 Pu, no derivative
//   vent valve         Kp = 1.5 Ku,  Ti = 0.31 Pu, no derivative
// stored as the controllers take them: pValue = 33333.3 / Kp, iValue = 1 / Ti, dValue = Td.
// The factors are the new-site gains over the loop figures this test measures on the middle model
// chamber, so a chamber like it gets the new-site gains back and another chamber gets them scaled
// to its own loop. The textbook small-overshoot rules (Tyreus-Luyben: Ku / 3.2, 2.2 Pu) give gains
// ten times gentler here, because the relay's switching band (against transducer noise) makes
// the measured Ku small; with those the chamber lags its ramps by more than the 1.0 psi warning
// limit. A derivative term only passes the transducer's noise on to the valve: 0.5 made no hold
// closer on any model chamber and added 70 % to the compression valve's travel.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvel::store {
class Database;
}

namespace quorvel::control {

// The chamber as the tuning needs it; over the I/O system in the console and the admin tool.
class TuningPlant {
public:
    virtual ~TuningPlant() = default;
    // Valve supply and watchdog on, both valves closed (as for a run).
    virtual void prepareOutputs() = 0;
    // The outputs at rest (as between runs).
    virtual void idleOutputs() = 0;
    virtual bool doorOpen() = 0;
    virtual bool boardOk() = 0;
    // An alarm input that must end the test (END Rx button, DC supply fault); "" when none.
    virtual std::string alarm() { return {}; }
    virtual double pressurePsi() = 0;
    virtual double rangeMinPsi() = 0;
    virtual double rangeMaxPsi() = 0;
    virtual void setCompValve(double percent) = 0;
    virtual void setVentValve(double percent) = 0;
};

class ChamberIo;

// The tuning's chamber over the run engine's port, the outputs set as the engine sets them between
// runs (idle) and before one (prepare: valves closed, the supply on five seconds later).
class ChamberTuningPlant final : public TuningPlant {
public:
    // `wait(ms)` lets that much time pass (the board's clock and cycles with it).
    ChamberTuningPlant(ChamberIo& io, std::function<void(long long)> wait, double defaultVent,
                       bool useDcOk)
        : io_(io), wait_(std::move(wait)), defaultVent_(defaultVent), useDcOk_(useDcOk) {}
    void prepareOutputs() override;
    void idleOutputs() override;
    bool doorOpen() override;
    bool boardOk() override;
    // The END Rx button and, where the site uses it, the DC supply input.
    std::string alarm() override;
    double pressurePsi() override;
    double rangeMinPsi() override;
    double rangeMaxPsi() override;
    void setCompValve(double percent) override;
    void setVentValve(double percent) override;

private:
    ChamberIo& io_;
    std::function<void(long long)> wait_;
    double defaultVent_;
    bool useDcOk_;
};

struct PidGains {
    double compP = 0, compI = 0, compD = 0, ventP = 0, ventI = 0, ventD = 0;
};

// The present gains of PID_Configuration; false when the row is missing.
bool ReadPidGains(store::Database& db, PidGains& gains);

class ControllerTuning {
public:
    enum class Phase { Idle, Pressurizing, CompressionTest, VentTest, Done, Aborted };

    struct Settings {
        double holdPsi = 14.7;       // about 2 ata: the middle of a treatment
        double bandPsi = 1.5;        // allowed distance from the hold once reached
        int timeLimitSeconds = 1800; // the whole test
        int reachLimitSeconds = 900; // to reach the hold pressure
        double ventPercent = 15;     // vent opening while the compression valve is tested
        double relayPercent = 10;    // half the step of the valve under test
        double hysteresisPsi = 0.1;  // the relay switches this far beyond the hold (noise)
        int cycles = 4;              // oscillations measured per valve
        int cycleLimitSeconds = 600; // the longest a valve may take to give them
    };

    struct LoopRule {
        double gain, integral, derivative; // Kp = gain Ku, Ti = integral Pu, Td = Pu / derivative
    };
    static constexpr LoopRule kCompressionRule{3.15, 0.29, 0};
    static constexpr LoopRule kVentRule{1.5, 0.31, 0};

    struct LoopFigures {
        double ultimateGain = 0; // percent of opening per percent of range
        double periodSeconds = 0;
    };

    explicit ControllerTuning(TuningPlant& plant);

    // False (with the reason in error()) when the door is open or the board fails; else the test
    // begins. `present` are the gains in force.
    bool start(const Settings& settings, const PidGains& present);
    void tick();
    // Ends the test by the technician's hand: idle outputs, nothing computed.
    void abort();

    // After Done: writes the new gains (the technician confirmed). False when there is nothing to
    // write or the write fails. A refusal is simply not calling this.
    bool confirm(store::Database& db);

    Phase phase() const { return phase_; }
    const std::string& error() const { return error_; }
    int elapsedSeconds() const { return elapsed_; }
    const PidGains& present() const { return present_; }
    const PidGains& proposed() const { return proposed_; }
    const LoopFigures& compression() const { return comp_; }
    const LoopFigures& vent() const { return vent_; }
    // The valve openings the test set last (for the chart).
    double compOutput() const { return compOut_; }
    double ventOutput() const { return ventOut_; }

    static constexpr const char* kDoorText = "Door is not closed. You cannot run a profile!";
    static constexpr const char* kBoardText = "The I/O board does not answer.";
    static constexpr const char* kBandText = "The pressure left the allowed band.";
    static constexpr const char* kTimeText = "The test took longer than its time limit.";
    static constexpr const char* kReachText = "The chamber does not reach the test pressure.";
    static constexpr const char* kNoOscillationText =
        "The chamber did not oscillate under the test.";
    static constexpr const char* kInsaneText = "The measured gains are outside sane bounds.";
    static constexpr const char* kAbortedText = "The test was aborted.";

private:
    void fail(const std::string& why);
    void set(double comp, double vent);
    void beginTest(Phase phase);
    bool relayStep(double p);
    bool finishLoop(LoopFigures& out);
    double relayAmplitude() const;
    bool computeGains();

    TuningPlant& plant_;
    Settings s_;
    Phase phase_ = Phase::Idle;
    std::string error_;
    PidGains present_, proposed_;
    LoopFigures comp_, vent_;
    int elapsed_ = 0;
    int phaseSeconds_ = 0;
    int steadySeconds_ = 0;
    bool reached_ = false;
    double compOut_ = 0, ventOut_ = 0;
    double compHold_ = 0; // compression opening that holds the pressure with the test vent
    std::vector<double> recent_;
    // Relay state: the valve is high (more gas in, or less out) while the pressure is low.
    bool high_ = true;
    int sinceSwitch_ = 0;
    double middle_ = 0; // opening of the valve under test around which the relay switches
    std::vector<int> upSwitches_;
    double lo_ = 1e9, hi_ = -1e9;
    std::vector<double> amplitudes_;
};

} // namespace quorvel::control
