// The running side of the configuration screen on a treatment station: "Apply" reaches the
// station's engine, monitors and units.
#pragma once

#include "app/ConfigurationModel.h"
#include "app/TreatmentStation.h"

namespace quorvel::app {

class StationConfiguration final : public RunningConfiguration {
public:
    explicit StationConfiguration(TreatmentStation& station) : station_(station) {}
    // As last applied (a new unit may still wait for the open run to end).
    control::EngineSettings engineSettings() const override { return station_.settings().engine; }
    void setEngineSettings(const control::EngineSettings& s) override {
        station_.applyConfiguration(s);
    }
    int temperatureScale() const override { return station_.temperatureScale(); }
    void setTemperatureScale(int scale) override { station_.setTemperatureScale(scale); }
    void setAlarmLimits(const std::vector<store::AlarmLimit>& limits) override {
        control::SafetySettings safety = station_.settings().safety;
        ApplyAlarmLimits(limits, safety, nullptr);
        station_.setAlarmLimits(safety);
    }
    bool runInProgress() const override { return station_.profileRunning(); }

private:
    TreatmentStation& station_;
};

} // namespace quorvel::app
