/*
 * Runs the relay test as a state machine that tick() steps once a second. start() checks the door,
 * board and band, prepares the outputs and enters Pressurizing. tick() first checks for faults,
 * then either drives the compression valve to the hold or makes one relayStep. Once a valve gives
 * enough cycles, finishLoop turns its swings into loop figures; after the vent test, computeGains
 * turns both into proposed gains and the outputs go idle. Every fault goes through fail(). Only
 * confirm() writes to the database, with audit entries inside the same transaction.
 */
#include "control/ControllerTuning.h"
#include "common/IniFile.h"
#include "store/AuditTrail.h"

#include "control/ChamberIo.h"
#include "control/ChamberOutputs.h"
#include "store/SqlDatabase.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorvel::control {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The controllers' loop gain is 33333.3 / pValue (10000 / pValue x 10/3).
constexpr double kGainOverP = 100000.0 / 3.0;
// Bringing the chamber up: a proportional step with a slow integral, percent per psi.
constexpr double kReachGain = 10;
constexpr double kReachIntegral = 0.05;
constexpr double kReachIntegralWithinPsi = 3.0; // no wind-up on the way up
constexpr double kReachedPsi = 0.2;
constexpr int kReachedSeconds = 20;
// A relay that stays on one side this long has the wrong middle opening: the middle moves by
// kDriftPercent a second until the pressure crosses, and the cycles measured so far are dropped.
constexpr int kDriftAfterSeconds = 20;
constexpr double kDriftPercent = 0.2;

// NaN and infinities fail the isfinite check before the range is looked at; both bounds are
// inclusive.
bool sane(double v, double lo, double hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

} // namespace

void ChamberTuningPlant::prepareOutputs() {
    // The result is dropped: on a simulated board, or with the watchdog already on, nothing is
    // written.
    SetPrepareRunOutputs(io_, wait_);
}

// As between runs; a simulated board's outputs are pushed at once too, since the test's end may
// be the screen's.
void ChamberTuningPlant::idleOutputs() {
    if (!SetIdleOutputs(io_, defaultVent_))
        io_.refresh();
}

// The input reads 1 while the door is not closed and locked.
bool ChamberTuningPlant::doorOpen() {
    return io_.signalState(Signal::DI_DoorLocked);
}
bool ChamberTuningPlant::boardOk() {
    return io_.statusOk();
}
std::string ChamberTuningPlant::alarm() {
    if (!io_.signalState(Signal::DI_EndTreatment)) // reads 0 while pressed
        return "The END Rx button was pressed.";
    // The DC input counts only where the site enables it; a low input is then the fault.
    if (useDcOk_ && !io_.signalState(Signal::DI_DCOK))
        return "System Check indicates a problem with the DC power.";
    return {};
}
double ChamberTuningPlant::pressurePsi() {
    return io_.chamberPressurePsi();
}
double ChamberTuningPlant::rangeMinPsi() {
    return io_.rangeMinPsi();
}
double ChamberTuningPlant::rangeMaxPsi() {
    return io_.rangeMaxPsi();
}
void ChamberTuningPlant::setCompValve(double percent) {
    io_.setCompValveOutput(percent);
}
void ChamberTuningPlant::setVentValve(double percent) {
    io_.setVentValveOutput(percent);
}

bool ReadPidGains(store::Database& db, PidGains& g) {
    auto st = db.prepare(
        "SELECT Comp_P, Comp_I, Comp_D, Vent_P, Vent_I, Vent_D FROM PID_Configuration LIMIT 1");
    if (!st.step())
        return false;
    // The SELECT columns are listed in the struct's field order, compP through ventD.
    g = {st.getReal(0), st.getReal(1), st.getReal(2), st.getReal(3), st.getReal(4), st.getReal(5)};
    return true;
}

ControllerTuning::ControllerTuning(TuningPlant& plant) : plant_(plant) {}

bool ControllerTuning::start(const Settings& settings, const PidGains& present) {
    // A running test cannot be restarted; start is accepted only from Idle, Done or Aborted.
    if (phase_ != Phase::Idle && phase_ != Phase::Done && phase_ != Phase::Aborted)
        return false;
    s_ = settings;
    present_ = present;
    // Results of the last test are cleared before the checks, so a refused start leaves no stale
    // figures or proposal.
    proposed_ = {};
    comp_ = vent_ = {};
    error_.clear();
    if (plant_.doorOpen()) {
        error_ = kDoorText;
        phase_ = Phase::Idle;
        return false;
    }
    if (!plant_.boardOk()) {
        error_ = kBoardText;
        phase_ = Phase::Idle;
        return false;
    }
    // The negated comparisons also refuse NaN settings. Example: hold 14.7 and band 1.5 need a
    // range bottom below 14.7 psi and a range top of at least 16.2 psi.
    if (!(s_.bandPsi > 0) || !(s_.holdPsi > plant_.rangeMinPsi()) ||
        s_.holdPsi + s_.bandPsi > plant_.rangeMaxPsi()) {
        error_ = kBandText;
        phase_ = Phase::Idle;
        return false;
    }
    elapsed_ = phaseSeconds_ = steadySeconds_ = 0;
    reached_ = false;
    compHold_ = 0;
    recent_.clear();
    // Outputs are written only after every check has passed, so a refused start moves nothing.
    plant_.prepareOutputs();
    set(0, s_.ventPercent);
    phase_ = Phase::Pressurizing;
    return true;
}

void ControllerTuning::set(double comp, double vent) {
    // The clamped values are what compOutput()/ventOutput() report, matching what the valves were
    // sent.
    compOut_ = std::clamp(comp, 0.0, 100.0);
    ventOut_ = std::clamp(vent, 0.0, 100.0);
    plant_.setCompValve(compOut_);
    plant_.setVentValve(ventOut_);
}

void ControllerTuning::fail(const std::string& why) {
    plant_.idleOutputs();
    error_ = why;
    // A failed test never leaves gains that could be shown as proposed.
    proposed_ = {};
    phase_ = Phase::Aborted;
}

void ControllerTuning::abort() {
    // Outside a running phase this does nothing, so the error of an earlier failure is kept.
    if (phase_ == Phase::Pressurizing || phase_ == Phase::CompressionTest ||
        phase_ == Phase::VentTest)
        fail(kAbortedText);
}

void ControllerTuning::beginTest(Phase phase) {
    phase_ = phase;
    phaseSeconds_ = 0;
    high_ = true;
    upSwitches_.clear();
    amplitudes_.clear();
    // The sentinels make the first reading of the cycle set both extremes.
    lo_ = 1e9;
    hi_ = -1e9;
    sinceSwitch_ = 0;
    // The compression test relays around the opening found to hold the pressure; the vent test
    // relays around the fixed test vent while compression stays at compHold_.
    middle_ = phase == Phase::CompressionTest ? compHold_ : s_.ventPercent;
}

void ControllerTuning::tick() {
    if (phase_ != Phase::Pressurizing && phase_ != Phase::CompressionTest &&
        phase_ != Phase::VentTest)
        return;
    // The checks come first: whatever the phase, a fault ends the test before a valve moves.
    if (plant_.doorOpen())
        return fail(kDoorText);
    if (!plant_.boardOk())
        return fail(kBoardText);
    if (const std::string a = plant_.alarm(); !a.empty())
        return fail(a);
    ++elapsed_;
    ++phaseSeconds_;
    // The limit is strict: with 1800, the 1801st tick fails.
    if (elapsed_ > s_.timeLimitSeconds)
        return fail(kTimeText);
    const double p = plant_.pressurePsi();
    if (!std::isfinite(p))
        return fail(kBoardText);
    // Falling below the band counts only once the hold has been reached, since the chamber starts
    // low. With hold 14.7 and band 1.5, above 16.2 always fails, and below 13.2 fails after
    // reaching.
    if (p > s_.holdPsi + s_.bandPsi || (reached_ && p < s_.holdPsi - s_.bandPsi))
        return fail(kBandText);

    if (phase_ == Phase::Pressurizing) {
        if (phaseSeconds_ > s_.reachLimitSeconds)
            return fail(kReachText);
        const double e = s_.holdPsi - p;
        // Example: e = 1 psi adds 0.05 % to compHold_ and sets compression to compHold_ + 10 %; at
        // e = 5 psi only the proportional 50 % applies.
        if (std::fabs(e) < kReachIntegralWithinPsi)
            compHold_ = std::clamp(compHold_ + kReachIntegral * e, 0.0, 100.0);
        set(compHold_ + kReachGain * e, s_.ventPercent);
        // reached_ latches on the first tick within 0.2 psi and stays set until the next start.
        // steadySeconds_ needs 20 consecutive such ticks; any tick outside resets it.
        if (std::fabs(e) < kReachedPsi) {
            reached_ = true;
            recent_.push_back(compOut_);
            if (++steadySeconds_ >= kReachedSeconds) {
                // These last 20 entries are exactly the current steady spell, since recent_ has
                // had one push per steady tick; outputs from earlier spells fall outside this
                // window.
                compHold_ = std::accumulate(recent_.end() - kReachedSeconds, recent_.end(), 0.0) /
                            kReachedSeconds;
                beginTest(Phase::CompressionTest);
            }
        } else {
            steadySeconds_ = 0;
        }
        return;
    }

    // beginTest reset phaseSeconds_, so each valve gets its own cycleLimitSeconds.
    if (phaseSeconds_ > s_.cycleLimitSeconds)
        return fail(kNoOscillationText);
    if (!relayStep(p))
        return;
    // Enough cycles of this valve.
    if (phase_ == Phase::CompressionTest) {
        // On figures out of bounds, finishLoop has already called fail(); returning leaves the
        // phase Aborted.
        if (!finishLoop(comp_))
            return;
        beginTest(Phase::VentTest);
        return;
    }
    if (!finishLoop(vent_) || !computeGains())
        return;
    // Done is reached only with gains that passed every check, and the chamber is left at rest
    // while the technician decides.
    plant_.idleOutputs();
    phase_ = Phase::Done;
}

// One relay step; true once the wanted cycles are in.
bool ControllerTuning::relayStep(double p) {
    lo_ = std::min(lo_, p);
    hi_ = std::max(hi_, p);
    ++sinceSwitch_;
    // Hysteresis: with hold 14.7 and 0.1, the relay goes high below 14.6 and low above 14.8; in
    // between it keeps its side.
    if (!high_ && p < s_.holdPsi - s_.hysteresisPsi) {
        high_ = true;
        sinceSwitch_ = 0;
        // A full cycle ends at each switch up; the first only starts the count.
        if (!upSwitches_.empty())
            amplitudes_.push_back((hi_ - lo_) / 2);
        upSwitches_.push_back(phaseSeconds_);
        lo_ = 1e9;
        hi_ = -1e9;
    } else if (high_ && p > s_.holdPsi + s_.hysteresisPsi) {
        high_ = false;
        sinceSwitch_ = 0;
    }
    const bool compression = phase_ == Phase::CompressionTest;
    // sinceSwitch_ keeps counting, so every tick after 20 without a switch moves the middle again
    // and clears the cycles counted so far.
    if (sinceSwitch_ > kDriftAfterSeconds) {
        // "High" lets the pressure rise: more gas in, or less out.
        const double towardCrossing = (high_ == compression) ? kDriftPercent : -kDriftPercent;
        middle_ = std::clamp(middle_ + towardCrossing, 0.0, 100.0);
        upSwitches_.clear();
        amplitudes_.clear();
    }
    const double d = relayAmplitude();
    // High means more compression or less vent; in the vent test compression is held at compHold_.
    if (compression)
        set(middle_ + (high_ ? d : -d), s_.ventPercent);
    else
        set(compHold_, middle_ + (high_ ? -d : d));
    // With cycles = 4 this needs five up-switches, since the first only starts the count.
    return static_cast<int>(amplitudes_.size()) >= s_.cycles;
}

// Half the relay's step; the vent cannot close past 0 nor the compression valve open past 100.
double ControllerTuning::relayAmplitude() const {
    // Example: relay 10 and middle 5 give d = 5; a middle of 0.2 gives 0.5, and set() clamps
    // whatever goes past 0 or 100.
    return std::max(0.5, std::min({s_.relayPercent, middle_, 100 - middle_}));
}

bool ControllerTuning::finishLoop(LoopFigures& out) {
    // The swing is converted from psi to percent of the range, matching the gain's units.
    const double span = plant_.rangeMaxPsi() - plant_.rangeMinPsi();
    const double d = relayAmplitude();
    const double amplitude =
        std::accumulate(amplitudes_.begin(), amplitudes_.end(), 0.0) / amplitudes_.size();
    const double aPercent = span > 0 ? amplitude * 100 / span : 0;
    // Example: up-switches at 30, 60, 90, 120 and 150 s give 120 / 4 = 30 s.
    out.periodSeconds = static_cast<double>(upSwitches_.back() - upSwitches_.front()) /
                        static_cast<double>(upSwitches_.size() - 1);
    // Relay estimate Ku = 4d/(π a). Example: d = 10 and a = 0.5 % give about 25.5.
    out.ultimateGain = aPercent > 0 ? 4 * d / (kPi * aPercent) : NAN;
    if (!sane(out.ultimateGain, 1e-3, 1e4) || !sane(out.periodSeconds, 2, 1200)) {
        fail(kInsaneText);
        return false;
    }
    return true;
}

bool ControllerTuning::computeGains() {
    const auto rule = [](const LoopFigures& f, const LoopRule& r, double& p, double& i, double& d) {
        // Example: Ku 25.5 with the compression rule gives Kp 80.3 and pValue about 415; Pu 30 s
        // gives Ti 8.7 s and iValue about 0.115.
        p = kGainOverP / (r.gain * f.ultimateGain);
        i = 1.0 / (r.integral * f.periodSeconds);
        // Both rules have derivative 0, so dValue is 0, which the [0, 100] check accepts.
        d = r.derivative > 0 ? f.periodSeconds / r.derivative : 0;
    };
    PidGains g;
    rule(comp_, kCompressionRule, g.compP, g.compI, g.compD);
    rule(vent_, kVentRule, g.ventP, g.ventI, g.ventD);
    // pValue must lie in 10..1e6; iValue in 1e-5..1, that is Ti from 1 s to 100000 s.
    for (double v : {g.compP, g.ventP})
        if (!sane(v, 10, 1e6)) {
            fail(kInsaneText);
            return false;
        }
    for (double v : {g.compI, g.ventI})
        if (!sane(v, 1e-5, 1)) {
            fail(kInsaneText);
            return false;
        }
    for (double v : {g.compD, g.ventD})
        if (!sane(v, 0, 100)) {
            fail(kInsaneText);
            return false;
        }
    proposed_ = g;
    return true;
}

bool ControllerTuning::confirm(store::Database& db) {
    // Only Done holds proposed gains; Aborted has cleared them.
    if (phase_ != Phase::Done)
        return false;
    const PidGains& g = proposed_;
    store::Transaction tx(db);
    {
        // The audit compares against the first row, while the UPDATE below has no WHERE and sets
        // every row alike.
        store::Statement st = db.prepare("SELECT Comp_P, Comp_I, Comp_D, Vent_P, Vent_I, Vent_D "
                                         "FROM PID_Configuration ORDER BY rowid LIMIT 1");
        // With no row, nothing is audited and the UPDATE changes nothing, yet true is still
        // returned.
        if (st.step()) {
            const double next[] = {g.compP, g.compI, g.compD, g.ventP, g.ventI, g.ventD};
            const char* const names[] = {"Comp_P", "Comp_I", "Comp_D",
                                         "Vent_P", "Vent_I", "Vent_D"};
            for (int i = 0; i < 6; ++i)
                store::AuditFieldOrRefuse(
                    db, "Controller gains", std::string(names[i]) + " (tuning)",
                    IniFile::formatFloat(st.getReal(i)), IniFile::formatFloat(next[i]));
        }
    }
    db.exec("UPDATE PID_Configuration SET Comp_P = ?, Comp_I = ?, Comp_D = ?, Vent_P = ?, "
            "Vent_I = ?, Vent_D = ?",
            {g.compP, g.compI, g.compD, g.ventP, g.ventI, g.ventD});
    // The commit comes only after all audit calls and the update have run.
    tx.commit();
    store::SyncAuditMarker(db);
    // present_ is updated only after the commit.
    present_ = g;
    return true;
}

} // namespace quorvel::control
