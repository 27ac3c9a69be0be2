// The signal map of the chamber: twelve named digital signals and the analog channel slots, as
// wired on the installation's board and recorded in the channel tables of the database.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::store {
class Database;
}

namespace quorvel::io {

// Inputs first (indices 0..4), then outputs (5..11), in the order of the Digital_IO columns.
enum class DigitalSignal : int {
    DI_DoorLocked,
    DI_EndTreatment,
    DI_PatReq,
    DI_DCOK,
    DI_TurnOff,
    DO_AlarmBuzzer,
    DO_EOC,
    DO_WatchDog,
    DO_Apc,
    DO_Electric,
    DO_ShutDown,
    DO_SystemPower,
};
constexpr int kDigitalInputCount = 5;
constexpr int kDigitalOutputCount = 7;
constexpr int kDigitalSignalCount = kDigitalInputCount + kDigitalOutputCount;

constexpr int index(DigitalSignal s) {
    return static_cast<int>(s);
}
constexpr bool isInput(DigitalSignal s) {
    return index(s) < kDigitalInputCount;
}
// Digital input n (0..4) and digital output n (0..6) as signals.
constexpr DigitalSignal digitalInput(int n) {
    return static_cast<DigitalSignal>(n);
}
constexpr DigitalSignal digitalOutput(int n) {
    return static_cast<DigitalSignal>(kDigitalInputCount + n);
}
// The signal's established name, which is also its column in Digital_IO.
const char* signalName(DigitalSignal s);

struct DigitalSignalRecord {
    std::uint8_t State = 0;   // level read, or level to write
    std::uint8_t Channel = 0; // line number on the board
    std::uint32_t Mask = 1;   // 1 << (Channel mod 32)
};

struct T_AnalogChannel {
    std::string Signal_Name;
    double Voltage = 0;
    double Percent = 0;
    double EUValue = 0;
    double Min_EU = 0;
    double Max_EU = 0;
    double Min_Voltage = 0;
    double Max_Voltage = 0;
    std::int8_t Gain = 0;
    std::uint8_t Channel_No = 0;
};

// Analog input slots and the names that select them.
constexpr int kTemperatureSlot = 0;
constexpr int kPressureSlot = 1;
constexpr int kOxygenSlot = 2;
inline constexpr const char* kTemperatureName = "Chamber Temperature";
inline constexpr const char* kPressureName = "Chamber Pressure";
inline constexpr const char* kOxygenName = "Oxygen Concentration";
inline constexpr const char* kCompressionValveName = "Compression Valve";
inline constexpr const char* kVentilationValveName = "Ventilation Valve";
inline constexpr const char* kSpareName = "Spare";
constexpr int kAnalogOutputCount = 2;

class ChannelTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ChannelTables {
    std::array<DigitalSignalRecord, kDigitalSignalCount> digital{};
    std::vector<T_AnalogChannel> analogInputs; // two slots, three with the oxygen input
    std::array<T_AnalogChannel, kAnalogOutputCount> analogOutputs{};
    int compValveSlot = 0;
    int ventValveSlot = 1;

    DigitalSignalRecord& signal(DigitalSignal s) { return digital[static_cast<size_t>(index(s))]; }
    const DigitalSignalRecord& signal(DigitalSignal s) const {
        return digital[static_cast<size_t>(index(s))];
    }
    // Sets a signal's line and the mask that goes with it.
    void setChannel(DigitalSignal s, int channel);
};

// A board channel number as stored in the tables: a byte, with anything outside 0..255 turned into
// 255 so that a wrong entry is refused by the driver instead of wrapping onto a real channel.
std::uint8_t channelByte(std::int64_t value);

// Reads the three channel tables (see docs/ARCHITECTURE.md, "I/O"). Throws ChannelTableError when
// Digital_IO has no row or the two valve outputs are not both named among the output rows.
ChannelTables LoadChannelTables(store::Database& db, bool useOxygenAI);

// The usual wiring of a chamber (inputs 0..4 on lines 0..4, outputs on lines 0..6 of the output
// device, temperature/pressure/oxygen on ai0..ai2, compression/vent valves on ao0/ao1), with the
// calibration that the chamber model assumes by default. For tests and the simulator.
ChannelTables DefaultChannelTables(bool useOxygenAI);

// Calibration writes of the service screens, keyed by the channel number.
void SaveInputCalibration(store::Database& db, const T_AnalogChannel& input);
void SaveOutputMinVoltage(store::Database& db, int channelNo, double minVoltage);
void SaveOutputMaxVoltage(store::Database& db, int channelNo, double maxVoltage);

} // namespace quorvel::io
