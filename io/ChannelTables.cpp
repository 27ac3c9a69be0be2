/*
 * Builds the chamber's signal map from the database and writes calibration back. LoadChannelTables
 * reads the first Digital_IO row, then the AnalogInputChannels and AnalogOutputChannels rows in
 * rowid order. It checks each value it keeps and throws ChannelTableError at the first bad one,
 * naming the table, row, signal and column, so no partly read map is returned.
 * DefaultChannelTables builds the same structure without a database, and the three Save functions
 * update the rows matched by Channel_No.
 */
#include "io/ChannelTables.h"

#include "store/SqlDatabase.h"

#include <cmath>

namespace quorvel::io {

namespace {

// Same order as DigitalSignal, so column i of the Digital_IO query and index i of the enum name
// the same signal.
constexpr const char* kSignalNames[kDigitalSignalCount] = {
    "DI_DoorLocked", "DI_EndTreatment", "DI_PatReq",   "DI_DCOK",
    "DI_TurnOff",    "DO_AlarmBuzzer",  "DO_EOC",      "DO_WatchDog",
    "DO_Apc",        "DO_Electric",     "DO_ShutDown", "DO_SystemPower"};

// The text reads, for example: Table AnalogInputChannels, row 2 ("Chamber Pressure"), column
// Min_EU: no value.
[[noreturn]] void refuse(const char* table, int row, const std::string& name, const char* column,
                         const std::string& why) {
    throw ChannelTableError("Table " + std::string(table) + ", row " + std::to_string(row) +
                            " (\"" + name + "\"), column " + column + ": " + why);
}

// Reads a REAL calibration column; a NULL, NaN or infinity is refused rather than passed into
// later scaling.
double realColumn(store::Statement& q, int col, const char* table, int row, const std::string& name,
                  const char* column) {
    if (q.isNull(col))
        refuse(table, row, name, column, "no value");
    const double v = q.getReal(col);
    if (!std::isfinite(v))
        refuse(table, row, name, column, "not a finite number");
    return v;
}

// Reads a channel row. Inputs must scale to a number for every reading: a voltage span or an
// engineering span of zero would give one value whatever the transducer says.
void fillCalibration(T_AnalogChannel& ch, store::Statement& q, bool input, const char* table,
                     int row) {
    ch.Signal_Name = q.getText(1);
    const std::string& n = ch.Signal_Name;
    if (q.isNull(0))
        refuse(table, row, n, "Channel_No", "no channel");
    const std::int64_t channel = q.getInt(0);
    // 255 is kept out of calibration rows; channelByte uses that value for an entry out of range.
    if (channel < 0 || channel > 254)
        refuse(table, row, n, "Channel_No", std::to_string(channel) + " is not a board channel");
    ch.Channel_No = static_cast<std::uint8_t>(channel);
    ch.Min_Voltage = realColumn(q, 4, table, row, n, "Min_Voltage");
    ch.Max_Voltage = realColumn(q, 5, table, row, n, "Max_Voltage");
    // Output rows take the engineering limits without checks; OutputVolts scales from Percent and
    // the two voltages only.
    if (!input) {
        ch.Min_EU = q.getReal(2);
        ch.Max_EU = q.getReal(3);
        return;
    }
    ch.Min_EU = realColumn(q, 2, table, row, n, "Min_EU");
    ch.Max_EU = realColumn(q, 3, table, row, n, "Max_EU");
    if (ch.Max_Voltage == ch.Min_Voltage)
        refuse(table, row, n, "Max_Voltage", "the voltage span is empty");
    if (ch.Max_EU == ch.Min_EU)
        refuse(table, row, n, "Max_EU", "the engineering span is empty");
    // Finite limits can still have an infinite span: -1e308 to 1e308 overflows to infinity.
    if (!std::isfinite(ch.Max_EU - ch.Min_EU) || !std::isfinite(ch.Max_Voltage - ch.Min_Voltage))
        refuse(table, row, n, "Max_EU", "the span is beyond any number");
    // A missing Gain reads as code 0, and the accepted range is exactly what fits the int8 field.
    const std::int64_t gain = q.isNull(6) ? 0 : q.getInt(6);
    if (gain < -128 || gain > 127)
        refuse(table, row, n, "Gain", std::to_string(gain) + " is not a gain code");
    ch.Gain = static_cast<std::int8_t>(gain);
}

} // namespace

const char* signalName(DigitalSignal s) {
    const int i = index(s);
    // A value outside the enum gives an empty name instead of reading past the table.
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
    // The slots exist before any row is read, so the loop below fills them by slot and a slot with
    // no row keeps a default channel.
    t.analogInputs.resize(useOxygenAI ? 3 : 2);

    std::string cols;
    for (int i = 0; i < kDigitalSignalCount; ++i)
        cols += std::string(i ? ", " : "") + kSignalNames[i];
    // Only the first row by rowid is used; any later rows are ignored.
    auto dio = db.prepare("SELECT " + cols + " FROM Digital_IO ORDER BY rowid LIMIT 1");
    if (!dio.step())
        throw ChannelTableError("Table Digital_IO holds no channel row");
    // An output without a line is never driven; an input without one would read nothing.
    for (int i = 0; i < kDigitalSignalCount; ++i) {
        const auto s = static_cast<DigitalSignal>(i);
        const std::string where = std::string("Table Digital_IO, row 1, column ") + kSignalNames[i];
        if (dio.isNull(i)) {
            if (isInput(s))
                throw ChannelTableError(where + ": no line");
            t.setChannel(s, 255);
            continue;
        }
        const std::int64_t line = dio.getInt(i);
        if (line < 0 || line > (isInput(s) ? 254 : 255))
            throw ChannelTableError(where + ": " + std::to_string(line) + " is not a board line");
        t.setChannel(s, static_cast<int>(line));
    }

    // Rows with a name other than the three inputs and "Spare" are ignored rather than written
    // over whatever slot came before them.
    auto ai = db.prepare("SELECT Channel_No, Signal_Name, Min_EU, Max_EU, Min_Voltage, "
                         "Max_Voltage, Gain FROM AnalogInputChannels ORDER BY rowid");
    std::array<bool, 3> found{};
    // row counts from 1 in rowid order and appears only in error texts; it is not the rowid
    // itself.
    for (int row = 1; ai.step(); ++row) {
        const std::string name = ai.getText(1);
        int slot = -1;
        // Without the oxygen input, an "Oxygen Concentration" row matches no slot and is skipped
        // unchecked.
        if (name == kTemperatureName)
            slot = kTemperatureSlot;
        else if (name == kPressureName)
            slot = kPressureSlot;
        else if (name == kOxygenName && useOxygenAI)
            slot = kOxygenSlot;
        // A name that appears twice is read twice, so the later row's calibration is the one kept.
        if (slot >= 0) {
            fillCalibration(t.analogInputs[static_cast<size_t>(slot)], ai, true,
                            "AnalogInputChannels", row);
            found[static_cast<size_t>(slot)] = true;
        }
    }
    // Without its row the pressure would read a constant 0 psi (and the oxygen 0 %), which no
    // alarm can tell from a real reading.
    for (const auto& [slot, name] :
         {std::pair{kPressureSlot, kPressureName}, std::pair{kOxygenSlot, kOxygenName}})
        if (slot < static_cast<int>(t.analogInputs.size()) && !found[static_cast<size_t>(slot)])
            throw ChannelTableError("Table AnalogInputChannels has no \"" + std::string(name) +
                                    "\" row");

    auto ao = db.prepare("SELECT Channel_No, Signal_Name, Min_EU, Max_EU, Min_Voltage, "
                         "Max_Voltage FROM AnalogOutputChannels ORDER BY rowid");
    int filled = 0;
    // At most two outputs are taken, in rowid order, skipping Spare rows; further rows are never
    // stepped to and so are never checked.
    for (int row = 1; filled < kAnalogOutputCount && ao.step(); ++row) {
        if (ao.getText(1) == kSpareName)
            continue;
        fillCalibration(t.analogOutputs[static_cast<size_t>(filled)], ao, false,
                        "AnalogOutputChannels", row);
        ++filled;
    }
    // Both start at -1 so a name missing from the filled slots is caught below; if a name appears
    // twice, the later slot wins.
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
    // Pressure maps 1..5 V to 0..50, so 3 V reads 25.
    t.analogInputs.push_back(input(kPressureName, 1, 0, 50, 1, 5));
    if (useOxygenAI)
        t.analogInputs.push_back(input(kOxygenName, 2, 0, 100, 0, 5));
    t.analogOutputs[0] = input(kCompressionValveName, 0, 0, 100, 0, 5);
    t.analogOutputs[1] = input(kVentilationValveName, 1, 0, 100, 0, 5);
    // These slots match the two outputs just placed, as LoadChannelTables would find them by name.
    t.compValveSlot = 0;
    t.ventValveSlot = 1;
    return t;
}

void SaveInputCalibration(store::Database& db, const T_AnalogChannel& input) {
    // Every row with this Channel_No is updated, and Gain is bound as an int.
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
