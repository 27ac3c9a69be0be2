#include "sim/SimulationBoard.h"

#include "sim/ModelWiring.h"

#include "app/RunSettings.h"

#include "adapters/IoSystemChamber.h"
#include "io/DynamicLibrary.h"
#include "io/IO_System.h"

#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace quorvel::app {

namespace {

// The chamber model sits in lib/ beside the simulator's executable (the build folder) or, once
// installed, in the installed library folder; the NI library variable names another file.
std::string chamberModelPath() {
    if (const char* env = std::getenv("QUORVEL_NIDAQMX_LIB"); env && *env)
        return env;
    const char* const kModel = "libquorvel_chamber_model.so";
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = ".";
    if (n > 0) {
        exe[n] = '\0';
        folder = parentFolder(exe);
    }
    if (const char* bin = std::getenv("QUORVEL_TEST_BIN"); bin && *bin)
        folder = bin;
    std::string beside = joinPath(joinPath(folder, "lib"), kModel);
#ifdef QUORVEL_MODEL_INSTALL_DIR
    if (::access(beside.c_str(), R_OK) != 0) {
        std::string installed = joinPath(QUORVEL_MODEL_INSTALL_DIR, kModel);
        if (::access(installed.c_str(), R_OK) == 0)
            return installed;
    }
#endif
    return beside;
}

// The run engine's chamber port over the I/O system, remembering the setpoint it publishes:
// the simulated board's chamber follows it with the transducer's error added.
class SetpointChamber final : public control::ChamberIo {
public:
    explicit SetpointChamber(io::T_IOSystem& io) : c_(io) {}
    double setpointPsi = 0;

    control::BoardKind boardKind() const override { return c_.boardKind(); }
    double chamberPressurePsi() override { return c_.chamberPressurePsi(); }
    double chamberPressurePercent() override { return c_.chamberPressurePercent(); }
    double chamberPressureVoltage() override { return c_.chamberPressureVoltage(); }
    double rangeMinPsi() const override { return c_.rangeMinPsi(); }
    double rangeMaxPsi() const override { return c_.rangeMaxPsi(); }
    double compValveOutput() override { return c_.compValveOutput(); }
    double ventValveOutput() override { return c_.ventValveOutput(); }
    void setCompValveOutput(double p) override { c_.setCompValveOutput(p); }
    void setVentValveOutput(double p) override { c_.setVentValveOutput(p); }
    bool signalState(control::Signal s) override { return c_.signalState(s); }
    void setSignalState(control::Signal s, bool on) override { c_.setSignalState(s, on); }
    void setWatchdogPulse(bool on) override { c_.setWatchdogPulse(on); }
    bool watchdogPulse() override { return c_.watchdogPulse(); }
    void refresh() override { c_.refresh(); }
    void publishSetpointPsi(double psi) override {
        setpointPsi = psi;
        c_.publishSetpointPsi(psi);
    }
    bool statusOk() override { return c_.statusOk(); }
    std::string statusText() override { return c_.statusText(); }
    bool niStatusOk() override { return c_.niStatusOk(); }
    double chamberTemperature() override { return c_.chamberTemperature(); }
    double oxygenConcentration() override { return c_.oxygenConcentration(); }

private:
    control::IoSystemChamber c_;
};

// xorshift64*: small, and the same sequence everywhere.
class NoiseSource {
public:
    explicit NoiseSource(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    // Uniform in [-1, 1).
    double next() {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        const std::uint64_t r = s_ * 2685821657736338717ULL;
        return 2 * (static_cast<double>(r >> 11) / 9007199254740992.0) - 1;
    }

private:
    std::uint64_t s_;
};

class IoBoard final : public SimulationBoard {
public:
    IoBoard(std::unique_ptr<io::T_IOSystem> io, std::unique_ptr<io::DynamicLibrary> model,
            const TransducerError& sensor)
        : io_(std::move(io)), chamber_(*io_), model_(std::move(model)), sensor_(sensor),
          noise_(sensor.seed) {
        // The simulated board's chamber follows the setpoint here, where the transducer's error
        // is added, rather than inside the I/O system.
        demo_ =
            io_->BoardType() == io::kDemoBoard && (sensor.offsetPsi != 0 || sensor.noisePsi != 0);
        if (demo_)
            io_->SetUseSetpoint(false);
        if (model_) {
            model_->resolve("chamber_model_advance_ms", modelAdvance_);
            model_->resolve("chamber_model_set", modelSet_);
            model_->resolve("fake_nidaqmx_set_line", setLine_);
            model_->resolve("fake_nidaqmx_set_failure", setFailure_);
        }
    }
    bool setInput(const std::string& signal, bool level) override {
        for (int i = 0; i < io::kDigitalInputCount; ++i) {
            const auto s = static_cast<io::DigitalSignal>(i);
            if (signal != io::signalName(s))
                continue;
            if (!model_) {
                io_->SetSignalState(s, level ? 1 : 0);
                return true;
            }
            if (!setLine_)
                return false;
            const int line = io_->Signal(s).Channel;
            for (const char* device : {"Dev1", "Dev2"})
                setLine_((std::string(device) + "/line" + std::to_string(line)).c_str(),
                         level ? 1 : 0);
            return true;
        }
        return false;
    }
    bool setOxygen(double percent) override {
        if (model_)
            return false;
        io_->SetSimulatedOxygen(percent);
        return true;
    }
    bool setTemperature(double value) override {
        if (model_)
            return false;
        io_->SetSimulatedTemperature(value);
        return true;
    }
    bool setPressure(double psi) override {
        if (model_ || !demo_)
            return false;
        fixedPsi_ = psi;
        simulate();
        return true;
    }
    bool failIo() override {
        if (!setFailure_)
            return false;
        setFailure_("read-error");
        return true;
    }
    control::ChamberIo& io() override { return chamber_; }
    io::T_IOSystem& system() override { return *io_; }
    void advance(std::int64_t ms) override {
        if (modelAdvance_)
            modelAdvance_(ms);
        // The I/O cycles of that time, on this thread: the run's clock is not the machine's.
        pendingMs_ += ms;
        const int interval = io_->RefreshInterval() > 0 ? io_->RefreshInterval() : 500;
        while (pendingMs_ >= interval) {
            simulate();
            io_->TimerTick();
            pendingMs_ -= interval;
        }
    }
    void shutdown() override { io_->MakeOutputsSafe(); }
    void holdPressure(double psi) override {
        if (modelSet_) {
            modelSet_("pressure_psig", psi);
        } else {
            chamber_.publishSetpointPsi(psi);
            simulate();
        }
        io_->TimerTick();
    }

private:
    // The simulated board's reading for the next cycle: the setpoint (or the pressure the script
    // holds the chamber at) as the transducer reads it.
    void simulate() {
        if (!demo_)
            return;
        const double psi = std::isnan(fixedPsi_) ? chamber_.setpointPsi : fixedPsi_;
        io_->SetSimulatedPressure(psi + sensor_.offsetPsi + sensor_.noisePsi * noise_.next());
    }

    std::unique_ptr<io::T_IOSystem> io_;
    SetpointChamber chamber_;
    std::unique_ptr<io::DynamicLibrary> model_;
    TransducerError sensor_;
    NoiseSource noise_;
    bool demo_ = false;
    double fixedPsi_ = std::nan("");
    void (*modelAdvance_)(long long) = nullptr;
    void (*modelSet_)(const char*, double) = nullptr;
    void (*setLine_)(const char*, int) = nullptr;
    void (*setFailure_)(const char*) = nullptr;
    std::int64_t pendingMs_ = 0;
};

// The simulator's clock is not the machine's: no real-time cycle.
io::IOSystemConfig configFrom(const StartupSettings& s) {
    io::IOSystemConfig c = IoSystemConfigFrom(s);
    c.realTime = {false, false};
    return c;
}

} // namespace

std::unique_ptr<SimulationBoard>
MakeSimulationBoard(const std::string& kind, const std::string& /*site*/,
                    const StartupSettings& settings, store::TDataModules& dm, Clock& clock,
                    std::string& error, const TransducerError& sensor) {
    io::IOSystemConfig config = configFrom(settings);
    std::unique_ptr<io::DynamicLibrary> model;
    if (kind == "demo") {
        config.boardType = io::kDemoBoard;
    } else if (kind == "model") {
        config.boardType = io::kNIBoard;
        config.niDeviceName = "Dev1";
        config.doDeviceName = "Dev2";
        config.nidaqmxLibrary = chamberModelPath();
        model = std::make_unique<io::DynamicLibrary>(config.nidaqmxLibrary);
        if (!model->isLoaded()) {
            error = "the chamber model " + config.nidaqmxLibrary + " cannot be loaded";
            return nullptr;
        }
    } else if (config.boardType < io::kDemoBoard || config.boardType > io::kBioDaqBoard) {
        error = "the site has no board configured (IO_System)";
        return nullptr;
    }
    if (model) {
        // The model's clock moves with the run's, and its transducer and valves are wired as
        // the site's channel tables say.
        void (*set)(const char*, double) = nullptr;
        void (*setLine)(const char*, int) = nullptr;
        void (*reset)() = nullptr;
        // A start of the console finds the chamber at the surface and the board working (a
        // restart after a power loss is told the pressure through holdPressure).
        if (model->resolve("fake_nidaqmx_reset", reset) && reset)
            reset();
        model->resolve("chamber_model_set", set);
        model->resolve("fake_nidaqmx_set_line", setLine);
        if (!set || !setLine) {
            error = "the chamber model " + config.nidaqmxLibrary + " lacks its controls";
            return nullptr;
        }
        const ModelWiring wiring =
            ChamberModelWiring(io::LoadChannelTables(dm.db(), settings.useOxygenAI));
        set("clock", 2);
        set("offset_psi", sensor.offsetPsi);
        set("noise_psi", sensor.noisePsi);
        set("noise_seed", static_cast<double>(sensor.seed));
        for (const auto& [name, value] : wiring.settings)
            set(name.c_str(), value);
        // The chamber door is closed and locked (the input reads 0 while it is).
        for (const char* device : {"Dev1", "Dev2"})
            setLine((std::string(device) + "/line" + std::to_string(wiring.doorLine)).c_str(), 0);
    }
    io::IOSystemCreation created = io::T_IOSystem::Create(config, dm.db(), clock);
    if (!created.ok()) {
        error = std::string(io::kIOSystemFailedText) + " (" + created.error + ")";
        return nullptr;
    }
    if (config.boardType == io::kDemoBoard)
        created.io->SetUseSetpoint(true);
    // The site's own board reads its own transducer.
    const TransducerError none{0, 0, 1};
    return std::make_unique<IoBoard>(std::move(created.io), std::move(model),
                                     kind == "site" ? none : sensor);
}

} // namespace quorvel::app
