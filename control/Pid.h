// The valve controller: one instance drives the compression valve, one the vent valve. It works in
// percent of the chamber-pressure range and answers a valve opening of 0 to 100 %. Time does not
// enter it: the caller decides when a step is due.
#pragma once

#include <string>

namespace quorvel::store {
class Database;
}

namespace quorvel::control {

class TPid {
public:
    // Proportional setting used until gains are loaded: a plain P controller.
    static constexpr long double kDefaultPValue = 1000;

    explicit TPid(bool isCompressionValvePID = true)
        : isCompressionValvePID_(isCompressionValvePID) {}

    // The loop gain is derived by dividing by pValue, so 0, a negative setting (the valve would
    // act backwards) and any value that is no number are refused: false, and the gains in force
    // stay.
    bool setPValue(long double p);
    void setIValue(long double i) { iValue_ = i; }
    void setDValue(long double d) { dValue_ = d; }
    // All three or none.
    bool setGains(long double p, long double i, long double d);

    long double pValue() const { return pValue_; }
    long double iValue() const { return iValue_; }
    long double dValue() const { return dValue_; }
    long double result() const { return result_; }

    // True: direct acting (the output rises while the measured value is below the setpoint).
    bool isCompressionValvePID() const { return isCompressionValvePID_; }
    void setIsCompressionValvePID(bool v) { isCompressionValvePID_ = v; }

    // One controller step with the setpoint and measured value in percent. Inputs that are no
    // number leave the controller as it was, so a bad reading cannot poison the integral term.
    void Calculate(long double setpoint, long double measured);
    // Clears the three terms and takes `measured` as the previous value; `result` stays.
    void Initialize(long double measured);
    // Only the previous measured value, for the controller that takes over at a segment change.
    void SetPreviousValue(long double measured) { previous_ = measured; }

    // The terms of the last step (for the state log and tests).
    double proportionalTerm() const { return p_; }
    double integralTerm() const { return i_; }
    double derivativeTerm() const { return d_; }

private:
    long double pValue_ = kDefaultPValue;
    long double iValue_ = 0;
    long double dValue_ = 0;
    bool isCompressionValvePID_;

    double gainFactor_ = 0;
    double p_ = 0;
    double i_ = 0;
    double d_ = 0;
    long double result_ = 0;
    long double previous_ = 0;
};

// Loads the gains of both controllers from the single `PID_Configuration` row (Vent_* into the
// vent controller, Comp_* into the compression controller). False, with the reason (naming the
// column) in `problem`, when the row is missing or a value is refused; a controller whose gains
// are refused keeps the ones it had. The caller must not run on them then.
bool LoadPidGains(store::Database& db, TPid& ventValvePID, TPid& compValvePID,
                  std::string* problem = nullptr);

} // namespace quorvel::control
