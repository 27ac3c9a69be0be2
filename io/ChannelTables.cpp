#include "io/ChannelTables.h"

#include "store/SqlDatabase.h"

namespace quorvel::io {

namespace {

constexpr const char* kSignalNames[kDigitalSignalCount] = {
    "DI_DoorLocked", "DI_EndTreatment", "DI_PatReq",   "DI_DCOK",
    "DI_TurnOff",    "DO_AlarmBuzzer",  "DO_EOC",      "DO_WatchDog",
    "DO_Apc",        "DO_Electric",     "DO_ShutDown", "DO_SystemPower"};

void fillCalibration(T_AnalogChannel& ch, store::Statement& row, bool withGain) {
    ch.Signal_Name = row.getText(1);
    ch.Min_EU = row.getReal(2);
    ch.Max_EU = row.getReal(3);
    ch.Min_Voltage = row.getReal(4);
    ch.Max_Voltage = row.getReal(5);
    if (withGain) {
        const std::int64_t gain = row.getInt(6);
        ch.Gain = static_cast<std::int8_t>(gain < -128 || gain > 127 ? 0 : gain);
    }
    ch.Channel_No = channelByte(row.isNull(0) ? 255 : row.getInt(0));
}

} // namespace

const char* signalName(DigitalSignal s) {
    const int i = index(s);
    return i >= 0 && i < kDigitalSignalCount ? kSignalNames[i] : "";
}

void ChannelTables::setChannel(DigitalSignal s, int channel) {
    DigitalSignalRecord& r = signal(s);
    r.Channel = channelByte(channel);
    r.Mask = 1u << (r.Channel % 32);
}

std::uint8_t channelByte(std::int64_t value) {
    return value < 0 || value > 255 ? 255 : static_cast<std::uint8_t>(value);
}

ChannelTables LoadChannelTables(store::Database& db, bool useOxygenAI) {
    ChannelTables t;
    t.analogInputs.resize(useOxygenAI ? 3 : 2);

    std::string cols;
    for (int i = 0; i < kDigitalSignalCount; ++i)
        cols += std::string(i ? ", " : "") + kSignalNames[i];
    auto dio = db.prepare("SELECT " + cols + " FROM Digital_IO ORDER BY rowid LIMIT 1");
    if (!dio.step())
        throw ChannelTableError("Table Digital_IO holds no channel row");
    for (int i = 0; i < kDigitalSignalCount; ++i)
        t.setChannel(static_cast<DigitalSignal>(i),
                     dio.isNull(i) ? 255 : static_cast<int>(channelByte(dio.getInt(i))));

    // Rows with a name other than the three inputs and "Spare" are ignored rather than written
    // over whatever slot came before them.
    auto ai = db.prepare("SELECT Channel_No, Signal_Name, Min_EU, Max_EU, Min_Voltage, "
                         "Max_Voltage, Gain FROM AnalogInputChannels ORDER BY rowid");
    while (ai.step()) {
        const std::string name = ai.getText(1);
        int slot = -1;
        if (name == kTemperatureName)
            slot = kTemperatureSlot;
        else if (name == kPressureName)
            slot = kPressureSlot;
        else if (name == kOxygenName && useOxygenAI)
            slot = kOxygenSlot;
        if (slot >= 0)
            fillCalibration(t.analogInputs[static_cast<size_t>(slot)], ai, true);
    }

    auto ao = db.prepare("SELECT Channel_No, Signal_Name, Min_EU, Max_EU, Min_Voltage, "
                         "Max_Voltage FROM AnalogOutputChannels ORDER BY rowid");
    int filled = 0;
    while (filled < kAnalogOutputCount && ao.step()) {
        if (ao.getText(1) == kSpareName)
            continue;
        fillCalibration(t.analogOutputs[static_cast<size_t>(filled)], ao, false);
        ++filled;
    }
    t.compValveSlot = t.ventValveSlot = -1;
    for (int i = 0; i < filled; ++i) {
        const std::string& name = t.analogOutputs[static_cast<size_t>(i)].Signal_Name;
        if (name == kCompressionValveName)
            t.compValveSlot = i;
        else if (name == kVentilationValveName)
            t.ventValveSlot = i;
    }
    // Guessing which output opens which valve could pressurise a chamber that should vent.
    if (t.compValveSlot < 0 || t.ventValveSlot < 0)
        throw ChannelTableError("Table AnalogOutputChannels does not name both the \"" +
                                std::string(kCompressionValveName) + "\" and the \"" +
                                kVentilationValveName + "\"");
    return t;
}

ChannelTables DefaultChannelTables(bool useOxygenAI) {
    ChannelTables t;
    for (int i = 0; i < kDigitalInputCount; ++i)
        t.setChannel(digitalInput(i), i);
    for (int i = 0; i < kDigitalOutputCount; ++i)
        t.setChannel(digitalOutput(i), i);
    auto input = [](const char* name, int channel, double minEU, double maxEU, double minV,
                    double maxV) {
        T_AnalogChannel c;
        c.Signal_Name = name;
        c.Channel_No = static_cast<std::uint8_t>(channel);
        c.Min_EU = minEU;
        c.Max_EU = maxEU;
        c.Min_Voltage = minV;
        c.Max_Voltage = maxV;
        return c;
    };
    t.analogInputs.push_back(input(kTemperatureName, 0, 32, 212, 1, 5));
    t.analogInputs.push_back(input(kPressureName, 1, 0, 50, 1, 5));
    if (useOxygenAI)
        t.analogInputs.push_back(input(kOxygenName, 2, 0, 100, 0, 5));
    t.analogOutputs[0] = input(kCompressionValveName, 0, 0, 100, 0, 5);
    t.analogOutputs[1] = input(kVentilationValveName, 1, 0, 100, 0, 5);
    t.compValveSlot = 0;
    t.ventValveSlot = 1;
    return t;
}

void SaveInputCalibration(store::Database& db, const T_AnalogChannel& input) {
    db.exec("UPDATE AnalogInputChannels SET Min_EU = ?, Max_EU = ?, Min_Voltage = ?, "
            "Max_Voltage = ?, Gain = ? WHERE Channel_No = ?",
            {input.Min_EU, input.Max_EU, input.Min_Voltage, input.Max_Voltage,
             static_cast<int>(input.Gain), static_cast<int>(input.Channel_No)});
}

void SaveOutputMinVoltage(store::Database& db, int channelNo, double minVoltage) {
    db.exec("UPDATE AnalogOutputChannels SET Min_Voltage = ? WHERE Channel_No = ?",
            {minVoltage, channelNo});
}

void SaveOutputMaxVoltage(store::Database& db, int channelNo, double maxVoltage) {
    db.exec("UPDATE AnalogOutputChannels SET Max_Voltage = ? WHERE Channel_No = ?",
            {maxVoltage, channelNo});
}

} // namespace quorvel::io
