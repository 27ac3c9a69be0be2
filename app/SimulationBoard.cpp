/*
 * Builds the board the simulator runs against: the demo board, a chamber model loaded as a shared
 * library in place of the NI driver, or the board the site has configured. IoBoard owns the I/O
 * system and presents it to the run through an IoSystemChamber. It also runs the system's timer
 * cycles from the run's own time. With the model loaded, digital inputs are set on the model's
 * lines and pressure, oxygen and temperature come from the model. Without the model they are set
 * on the I/O system's simulated values. The factory refuses, with a message, any kind it cannot
 * build.
 */
#include "app/SimulationBoard.h"

#include "app/RunSettings.h"

#include "control/IoSystemChamber.h"
#include "io/DynamicLibrary.h"
#include "io/IO_System.h"

#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace quorvel::app {

namespace {

// The chamber model sits beside the simulator's executable (build/lib) unless the NI library
// variable names another file.
std::string chamberModelPath() {
    // A non-empty QUORVEL_NIDAQMX_LIB names the whole file and no path is derived.
    if (const char* env = std::getenv("QUORVEL_NIDAQMX_LIB"); env && *env)
        return env;
    char exe[4096];
    // readlink does not end its text with a null, so one byte is kept free for the '\0' written
    // below. If the call fails, the folder stays ".".
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = ".";
    if (n > 0) {
        exe[n] = '\0';
        folder = parentFolder(exe);
    }
    // QUORVEL_TEST_BIN overrides the executable's folder but still gets "lib" and the library name
    // appended.
    if (const char* bin = std::getenv("QUORVEL_TEST_BIN"); bin && *bin)
        folder = bin;
    return joinPath(joinPath(folder, "lib"), "libquorvel_chamber_model.so");
}

class IoBoard final : public SimulationBoard {
public:
    IoBoard(std::unique_ptr<io::T_IOSystem> io, std::unique_ptr<io::DynamicLibrary> model)
        : io_(std::move(io)), chamber_(*io_), model_(std::move(model)) {
        // Every function pointer starts null, and each method below checks its pointer before
        // calling it.
        if (model_) {
            model_->resolve("chamber_model_advance_ms", modelAdvance_);
            model_->resolve("chamber_model_set", modelSet_);
            model_->resolve("fake_nidaqmx_set_line", setLine_);
            model_->resolve("fake_nidaqmx_set_failure", setFailure_);
        }
    }
    bool setInput(const std::string& signal, bool level) override {
        // The name is matched against each digital input's signal name; a name that matches none
        // returns false.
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
            // The channel comes from the I/O system's signal table, and the level is set on that
            // line of both devices.
            const int line = io_->Signal(s).Channel;
            for (const char* device : {"Dev1", "Dev2"})
                setLine_((std::string(device) + "/line" + std::to_string(line)).c_str(),
                         level ? 1 : 0);
            return true;
        }
        return false;
    }
    bool setOxygen(double percent) override {
        // With the model loaded, oxygen, temperature and pressure are the model's own, so the
        // direct setters refuse.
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
        if (model_)
            return false;
        // A NaN pressure means the reading follows the setpoint; any other value fixes the
        // simulated pressure.
        io_->SetUseSetpoint(std::isnan(psi));
        if (!std::isnan(psi))
            io_->SetSimulatedPressure(psi);
        return true;
    }
    bool failIo() override {
        // An I/O failure can be injected only when the model library provides its failure control.
        if (!setFailure_)
            return false;
        setFailure_("read-error");
        return true;
    }
    control::ChamberIo& io() override { return chamber_; }
    void advance(std::int64_t ms) override {
        if (modelAdvance_)
            modelAdvance_(ms);
        // The I/O cycles of that time, on this thread: the run's clock is not the machine's.
        pendingMs_ += ms;
        // For example, with a 500 ms interval, advances of 300 ms and 300 ms give one cycle at 600
        // ms and keep 100 ms for the next call. A non-positive interval is treated as 500 ms.
        const int interval = io_->RefreshInterval() > 0 ? io_->RefreshInterval() : 500;
        while (pendingMs_ >= interval) {
            io_->TimerTick();
            pendingMs_ -= interval;
        }
    }
    void shutdown() override { io_->MakeOutputsSafe(); }
    void holdPressure(double psi) override {
        // The model is told the pressure directly. Without the model, both the setpoint and the
        // simulated reading are set so the two agree.
        if (modelSet_) {
            modelSet_("pressure_psig", psi);
        } else {
            io_->SetPressureSetpointPsi(psi);
            io_->SetSimulatedPressure(psi);
        }
        // One cycle runs at once so the held pressure is read before the caller goes on.
        io_->TimerTick();
    }

private:
    std::unique_ptr<io::T_IOSystem> io_;
    control::IoSystemChamber chamber_;
    std::unique_ptr<io::DynamicLibrary> model_;
    void (*modelAdvance_)(long long) = nullptr;
    void (*modelSet_)(const char*, double) = nullptr;
    void (*setLine_)(const char*, int) = nullptr;
    void (*setFailure_)(const char*) = nullptr;
    // Milliseconds advanced but not yet spent in a full timer cycle.
    std::int64_t pendingMs_ = 0;
};

// The simulator's clock is not the machine's: no real-time cycle.
io::IOSystemConfig configFrom(const StartupSettings& s) {
    io::IOSystemConfig c = IoSystemConfigFrom(s);
    // Real-time cycles are switched off because advance() drives the timer from the run's clock.
    c.realTime = {false, false};
    return c;
}

} // namespace

// "demo" and "model" choose the board themselves; any other kind uses the site's configured board
// type, which must lie between the demo and BioDaq boards. Each failure fills `error` and returns
// null.
std::unique_ptr<SimulationBoard> MakeSimulationBoard(const std::string& kind,
                                                     const std::string& /*site*/,
                                                     const StartupSettings& settings,
                                                     store::TDataModules& dm, Clock& clock,
                                                     std::string& error) {
    io::IOSystemConfig config = configFrom(settings);
    std::unique_ptr<io::DynamicLibrary> model;
    if (kind == "demo") {
        config.boardType = io::kDemoBoard;
    } else if (kind == "model") {
        config.boardType = io::kNIBoard;
        config.niDeviceName = "Dev1";
        config.doDeviceName = "Dev2";
        config.nidaqmxLibrary = chamberModelPath();
        // The library is loaded here as well so that a missing file is reported before the I/O
        // system is created.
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
        model->resolve("chamber_model_set", set);
        model->resolve("fake_nidaqmx_set_line", setLine);
        // Both controls are needed to wire the model, so a library without them is refused.
        if (!set || !setLine) {
            error = "the chamber model " + config.nidaqmxLibrary + " lacks its controls";
            return nullptr;
        }
        const io::ChannelTables tables = io::LoadChannelTables(dm.db(), settings.useOxygenAI);
        // The model's transducer is scaled exactly as the site's pressure input: its channel,
        // voltage range and engineering range.
        const io::T_AnalogChannel& p = tables.analogInputs.at(io::kPressureSlot);
        set("clock", 2);
        set("pressure_ai", p.Channel_No);
        set("ai_min_v", p.Min_Voltage);
        set("ai_max_v", p.Max_Voltage);
        set("p_min_psi", p.Min_EU);
        set("p_max_psi", p.Max_EU);
        // Outputs named as the compression or ventilation valve give the model its valve channels.
        for (const io::T_AnalogChannel& out : tables.analogOutputs) {
            if (out.Signal_Name == "Compression Valve")
                set("comp_ao", out.Channel_No);
            else if (out.Signal_Name == "Ventilation Valve")
                set("vent_ao", out.Channel_No);
            set("ao_min_v", out.Min_Voltage);
            set("ao_max_v", out.Max_Voltage);
        }
        // The chamber door is closed and locked (the input reads 0 while it is).
        const int doorLine =
            tables.digital[static_cast<size_t>(io::index(io::DigitalSignal::DI_DoorLocked))]
                .Channel;
        // The door line is set low on both devices, which reads as closed and locked.
        for (const char* device : {"Dev1", "Dev2"})
            setLine((std::string(device) + "/line" + std::to_string(doorLine)).c_str(), 0);
    }
    // The I/O system runs on the simulation's clock, not the machine's.
    io::IOSystemCreation created = io::T_IOSystem::Create(config, dm.db(), clock);
    if (!created.ok()) {
        error = std::string(io::kIOSystemFailedText) + " (" + created.error + ")";
        return nullptr;
    }
    if (config.boardType == io::kDemoBoard)
        created.io->SetUseSetpoint(true);
    return std::make_unique<IoBoard>(std::move(created.io), std::move(model));
}

} // namespace quorvel::app
