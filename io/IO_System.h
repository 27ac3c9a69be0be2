// The one object through which the console reads and drives the chamber: the signal map, the
// latest value of every signal, and the I/O cycle that writes the outputs to the configured board
// and reads its inputs. The cycle runs periodically on a thread of its own; every other caller
// reads and sets in-memory values (and runs a cycle itself at a few moments).
#pragma once

#include "io/BoardMessagePort.h"
#include "io/BoardMessageQueue.h"
#include "io/ChannelTables.h"
#include "io/DriverStatus.h"
#include "io/PeriodicTimer.h"
#include "io/PiMutex.h"
#include "io/ServiceRequest.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel {
class Clock;
}
namespace quorvel::store {
class Database;
}

namespace quorvel::io {

class T_NidaqmxIO;
class TAdvantechIO;
class T_BioDaqIO;
class T_KeithleyIO;

// Board configurations (IO_System in the configuration file). Any other value drives no board.
enum BoardType : int {
    kDemoBoard = 0,
    kKeithleyBoard = 1,
    kNIBoard = 2,
    kAdvantechNIBoard = 3,
    kAdvantechBoard = 4,
    kBioDaqNIBoard = 5,
    kBioDaqBoard = 6,
};

inline constexpr const char* kIOSystemFailedText =
    "I/O System failed to initialize. Program will be terminated.";

struct IOSystemConfig {
    int boardType = -1;
    std::string niDeviceName;
    std::string doDeviceName;
    int advantechDeviceId = 0; // Advantech (type 3) or BioDAQ board number
    int refreshIntervalMs = 500;
    bool useOxygenAI = false;
    bool useShutdownLogic = false;
    // Vendor library files; empty means the QUORVEL_*_LIB variable, else the platform's name.
    std::string nidaqmxLibrary;
    std::string advantechLibrary;
    std::string biodaqLibrary;
    RealTimeRequest realTime;
};

class T_IOSystem;

struct IOSystemCreation {
    std::unique_ptr<T_IOSystem> io;
    std::string error; // why creation failed; the caller then shows kIOSystemFailedText and ends
    bool ok() const { return io != nullptr; }
};

class T_IOSystem {
public:
    // Creates the board's drivers, configures the channels and brings the outputs to their
    // start-up state (two cycles, with a 5 s wait between them on a real board). Throws
    // DriverError when a driver cannot be created; board messages raised on the way are shown
    // through `messages` before that.
    T_IOSystem(const IOSystemConfig& config, ChannelTables tables, Clock& clock,
               BoardMessagePort* messages = nullptr,
               std::unique_ptr<ServiceRequest> keithley = nullptr);
    // Loads the channel tables from the database and creates the system; never throws.
    static IOSystemCreation Create(const IOSystemConfig& config, store::Database& db, Clock& clock,
                                   BoardMessagePort* messages = nullptr,
                                   std::unique_ptr<ServiceRequest> keithley = nullptr);
    // Stops the periodic cycle; when it was still running (an exit that skipped the orderly
    // shut-down) the outputs are made safe first.
    ~T_IOSystem();
    T_IOSystem(const T_IOSystem&) = delete;
    T_IOSystem& operator=(const T_IOSystem&) = delete;

    // ---- values (in memory; none of these touches the board)
    double ChamberPressure() const; // psi
    double ChamberPressurePercent() const;
    double ChamberTemperature() const;
    double OxygenConcentration() const; // 0 without the oxygen input
    double PressureMaxEU() const;
    double PressureMinEU() const;
    // Valve commands in percent; set values are held to 0..100.
    double CompValveOutput() const;
    void SetCompValveOutput(double percent);
    double VentValveOutput() const;
    void SetVentValveOutput(double percent);
    std::uint8_t SignalState(DigitalSignal signal) const;
    // For an input the value holds until the next read from the board (the simulated board's
    // inputs are set this way).
    void SetSignalState(DigitalSignal signal, std::uint8_t state);
    bool WatchdogPulse() const;
    void SetWatchdogPulse(bool on);
    int RefreshInterval() const { return refreshMs_; }
    int BoardType() const { return config_.boardType; }
    // A board that exists (types 1..6), as opposed to the simulated board or none.
    bool HasRealBoard() const;
    bool UseShutdownLogic() const { return config_.useShutdownLogic; }

    // NI device(s) of types 2, 3, 5: false for good once a call failed.
    bool NIStatusOK() const;
    std::string NIStatusText() const;
    // The other board (Advantech, BioDAQ, Keithley): false when a call of the latest cycle failed,
    // and on every board when the latest cycle read an analog input that gives no number or had
    // to hold an output whose calibration gives none.
    bool BoardStatusOK() const;
    std::string BoardStatusText() const;

    // ---- the cycle
    void Refresh();      // one cycle now, on the caller's thread
    void StartRefresh(); // one cycle, then the periodic cycle runs
    void StopRefresh();  // the periodic cycle stops, then one last cycle
    bool Refreshing() const;
    // One step of the periodic cycle: a cycle, then the watchdog's next state (inverted while
    // pulsing, else 0), which goes out with the following cycle.
    void TimerTick();
    RealTimeReport RefreshRealTime() const;
    TimingStats RefreshTiming() const;
    // The cycle's skipped deadlines so far, without the cycle's lock.
    std::uint64_t MissedRefreshDeadlines() const;

    // Both valves to 0 %, pulsing off, and the watchdog, electric valves, alarm buzzer,
    // end-of-cycle buzzer and pressure cut-off outputs off, written out at once. The shut-down and
    // system-power relays are left to the caller's shut-down sequence.
    void MakeOutputsSafe();

    // ---- service screens: indexed access to the slots and signals
    int AnalogInputCount() const;
    T_AnalogChannel AnalogInput(int slot) const;
    T_AnalogChannel AnalogOutput(int slot) const;
    DigitalSignalRecord Signal(DigitalSignal signal) const;
    int CompValveSlot() const { return compSlot_; }
    int VentValveSlot() const { return ventSlot_; }
    ChannelTables Tables() const; // a consistent copy of every table
    void SetAnalogInputCalibration(int slot, double minEU, double maxEU, double minVoltage,
                                   double maxVoltage, int gain);
    void SetAnalogOutputCalibration(int slot, double minVoltage, double maxVoltage);
    // Drives an output by hand: a percent, or a test voltage (its percent follows by the input
    // percent rule, so the next cycle sends that voltage).
    void SetAnalogOutputPercent(int slot, double percent);
    void SetAnalogOutputTestVoltage(int slot, double volts);
    // Writes an input's engineering value (the simulated board's editors).
    void SetAnalogInputEU(int slot, double value);

    // ---- simulated board
    void SetUseSetpoint(bool on);
    bool UseSetpoint() const;
    // The run engine's pressure setpoint, which the chamber pressure follows while "use setpoint"
    // is on.
    void SetPressureSetpointPsi(double psi);
    void SetSimulatedPressure(double psi) { SetAnalogInputEU(kPressureSlot, psi); }
    void SetSimulatedTemperature(double value) { SetAnalogInputEU(kTemperatureSlot, value); }
    void SetSimulatedOxygen(double percent) { SetAnalogInputEU(kOxygenSlot, percent); }

    // Shows the board messages raised since the last call; call on the user-interface thread.
    void DeliverBoardMessages();

private:
    struct KeithleyPort {
        std::uint8_t lastByte = 0;
        bool read = false; // the first answer always counts, whatever byte it holds
        int direction = 0; // 0 unused, 1 input, 2 output
    };
    struct BoardCalls {
        bool ok = true;
        std::string text;
    };

    void checkWiring() const; // throws DriverError naming the table and column
    void createDrivers();
    void configureBoard();
    void cycle(); // under mutex_
    void cycleDemo();
    void cycleKeithley();
    void cycleNI();
    void cycleAdvantechNI();
    void cycleAdvantech();
    void cycleBioDaqNI();
    void cycleBioDaq();
    void niOutputsApcAndWatchdog();
    void niReadWriteSteps();
    void copyNIStatus();
    std::uint8_t portByteOtherOutputs() const; // types 3, 5
    std::uint8_t portByteAllOutputs() const;   // types 4, 6
    void applyPortInputs(std::uint8_t byte);
    template <class Driver> void noteBoardCall(bool ok, const Driver& driver);
    void applyInput(T_AnalogChannel& ch, const std::optional<double>& volts);
    // The volts for an output; a calibration that gives no usable number drives the closed end
    // and is a failure of that channel.
    double outputVolts(const T_AnalogChannel& ch);
    void noteChannelFault(const std::string& text);

    DigitalSignalRecord& sig(DigitalSignal s) { return tables_.signal(s); }
    const DigitalSignalRecord& sig(DigitalSignal s) const { return tables_.signal(s); }

    const IOSystemConfig config_;
    const int refreshMs_;
    Clock& clock_;
    BoardMessagePort* messagePort_;
    BoardMessageQueue messages_;
    std::unique_ptr<ServiceRequest> keithleyRequest_;

    std::unique_ptr<T_NidaqmxIO> ni_;
    std::unique_ptr<T_NidaqmxIO> do_;
    std::unique_ptr<TAdvantechIO> advantech_;
    std::unique_ptr<T_BioDaqIO> biodaq_;
    std::unique_ptr<T_KeithleyIO> keithley_;

    // The tables as made: the channel names and the table sizes never change afterwards, so a
    // reader's copy takes them from here outside the lock, and only numbers are copied under it.
    // An allocation under the lock could wait for the allocator's own lock, which passes no
    // priority on, while the I/O thread waits for this one.
    ChannelTables layout_;

    // Guards everything below; held for a whole cycle and for every accessor.
    mutable PiMutex mutex_;
    ChannelTables tables_;
    int compSlot_;
    int ventSlot_;
    std::array<KeithleyPort, 3> keithleyPorts_{};
    bool watchdogPulse_ = false;
    DriverStatus niStatus_;
    DriverStatus boardStatus_;
    DriverStatus channelStatus_; // values of the latest cycle that could not be right
    BoardCalls cycleCalls_;
    bool useSetpoint_ = true;
    double setpointPsi_ = 0;

    std::mutex timerMutex_;
    std::unique_ptr<PeriodicTimer> timer_;
};

} // namespace quorvel::io
