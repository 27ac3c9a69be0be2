#include "io/IO_System.h"

#include "common/Clock.h"
#include "io/ChannelScaling.h"
#include "io/IO_Advantech.h"
#include "io/IO_BioDaq.h"
#include "io/IO_Keithley.h"
#include "io/IO_Nidaqmx.h"

#include <algorithm>
#include <cmath>

namespace quorvel::io {

namespace {

constexpr double kNIInputMin = -5.0;
constexpr double kNIInputMax = 5.0;
constexpr double kOutputMin = 0.0;
constexpr double kOutputMax = 5.0;
constexpr std::int64_t kStartupWaitMs = 5000;
// No board we drive takes more than this; anything beyond it is a damaged calibration, and a
// float conversion of it in a vendor call would be undefined.
constexpr double kAnyBoardVolts = 10.0;

// Everything but the name, which never changes: nothing here allocates.
void copyNumbers(const T_AnalogChannel& from, T_AnalogChannel& to) {
    to.Voltage = from.Voltage;
    to.Percent = from.Percent;
    to.EUValue = from.EUValue;
    to.Min_EU = from.Min_EU;
    to.Max_EU = from.Max_EU;
    to.Min_Voltage = from.Min_Voltage;
    to.Max_Voltage = from.Max_Voltage;
    to.Gain = from.Gain;
    to.Channel_No = from.Channel_No;
}

bool finiteReading(const T_AnalogChannel& ch) {
    return std::isfinite(ch.Voltage) && std::isfinite(ch.Percent) && std::isfinite(ch.EUValue);
}

std::string channelLabel(const char* kind, const T_AnalogChannel& ch) {
    return std::string(kind) + " \"" + ch.Signal_Name + "\" (channel " +
           std::to_string(ch.Channel_No) + ")";
}

// Lines a board type can reach: the digital inputs, the outputs on the NI device, the other
// outputs, the analog inputs and outputs. 0 means the board type does not use the group.
struct BoardReach {
    int inputs = 0, niOutputs = 0, otherOutputs = 0, analogIn = 0, analogOut = 0;
    const char* name = "";
};

BoardReach reachOf(int type) {
    constexpr int niLines = T_NidaqmxIO::kDigitalLines;
    constexpr int niAI = T_NidaqmxIO::kAnalogInputs;
    switch (type) {
    case kKeithleyBoard:
        return {8 * T_KeithleyIO::kPorts,    8 * T_KeithleyIO::kPorts,     8 * T_KeithleyIO::kPorts,
                T_KeithleyIO::kAnalogInputs, T_KeithleyIO::kAnalogOutputs, "Keithley"};
    case kNIBoard:
        return {niLines, niLines, niLines, niAI, T_NidaqmxIO::kAnalogOutputs, "NI-DAQmx"};
    case kAdvantechNIBoard:
    case kBioDaqNIBoard:
        return {niLines,
                niLines,
                8,
                niAI,
                T_NidaqmxIO::kAnalogOutputs,
                type == kAdvantechNIBoard ? "Advantech & NI" : "BioDAQ & NI"};
    case kAdvantechBoard:
        return {8, 8, 8, TAdvantechIO::kAnalogInputs, TAdvantechIO::kAnalogOutputs, "Advantech"};
    case kBioDaqBoard:
        return {8, 8, 8, T_BioDaqIO::kAnalogInputs, T_BioDaqIO::kAnalogOutputs, "BioDAQ"};
    default:
        return {};
    }
}

} // namespace

// Every line and channel the cycle reads or writes must exist on the board: a port board would
// otherwise leave an input at its resting level for good and drop an output without a word.
void T_IOSystem::checkWiring() const {
    const BoardReach reach = reachOf(config_.boardType);
    if (reach.inputs == 0)
        return;
    auto refuse = [&](const std::string& where, int line) {
        throw DriverError(where + ": " + std::to_string(line) + " is not a line of the " +
                          reach.name + " board");
    };
    for (int i = 0; i < kDigitalSignalCount; ++i) {
        const auto s = static_cast<DigitalSignal>(i);
        if (s == DigitalSignal::DO_SystemPower && !config_.useShutdownLogic)
            continue;
        const bool onNI = s == DigitalSignal::DO_Apc || s == DigitalSignal::DO_WatchDog;
        const int limit = isInput(s) ? reach.inputs : onNI ? reach.niOutputs : reach.otherOutputs;
        if (sig(s).Channel >= limit)
            refuse(std::string("Table Digital_IO, row 1, column ") + signalName(s), sig(s).Channel);
    }
    // A Keithley port is either read or written: inputs on a port that also carries an output
    // would never be read.
    if (config_.boardType == kKeithleyBoard) {
        std::uint32_t outputs = 0;
        for (int i = 0; i < kDigitalOutputCount; ++i)
            outputs |= sig(digitalOutput(i)).Mask;
        for (int i = 0; i < kDigitalInputCount; ++i) {
            const DigitalSignal s = digitalInput(i);
            const int port = sig(s).Channel / 8;
            if ((outputs >> (8 * port)) & 0xFFu)
                throw DriverError(std::string("Table Digital_IO, row 1, column ") + signalName(s) +
                                  ": line " + std::to_string(sig(s).Channel) + " is on port " +
                                  std::to_string(port) +
                                  " of the Keithley board, which drives outputs");
        }
    }
    for (const auto& ch : tables_.analogInputs)
        if (ch.Channel_No >= reach.analogIn)
            refuse("Table AnalogInputChannels, row \"" + ch.Signal_Name + "\", column Channel_No",
                   ch.Channel_No);
    for (const auto& ch : tables_.analogOutputs)
        if (ch.Channel_No >= reach.analogOut)
            refuse("Table AnalogOutputChannels, row \"" + ch.Signal_Name + "\", column Channel_No",
                   ch.Channel_No);
}

double T_IOSystem::outputVolts(const T_AnalogChannel& ch) {
    const double volts = OutputVolts(ch);
    if (std::isfinite(volts) && std::fabs(volts) <= kAnyBoardVolts)
        return volts;
    // The closed end of the valve's span when it is usable, else the board's bottom.
    noteChannelFault(channelLabel("Analog output", ch) + " has no valid voltage");
    return std::isfinite(ch.Min_Voltage) && std::fabs(ch.Min_Voltage) <= kAnyBoardVolts
               ? ch.Min_Voltage
               : kOutputMin;
}

void T_IOSystem::noteChannelFault(const std::string& text) {
    if (channelStatus_.ok)
        channelStatus_ = {false, text};
}

namespace {

double clampPercent(double percent) {
    if (std::isnan(percent))
        return 0;
    return std::clamp(percent, 0.0, 100.0);
}

} // namespace

T_IOSystem::T_IOSystem(const IOSystemConfig& config, ChannelTables tables, Clock& clock,
                       BoardMessagePort* messages, std::unique_ptr<ServiceRequest> keithley)
    : config_(config), refreshMs_(config.refreshIntervalMs > 0 ? config.refreshIntervalMs : 500),
      clock_(clock), messagePort_(messages), keithleyRequest_(std::move(keithley)),
      tables_(std::move(tables)), compSlot_(tables_.compValveSlot),
      ventSlot_(tables_.ventValveSlot) {
    // 1. Tables at their sizes, every value 0.
    tables_.analogInputs.resize(config_.useOxygenAI ? 3 : 2);
    for (auto& d : tables_.digital)
        d.State = 0;
    // Until a board has answered, every input rests at its idle level: no button pressed, the
    // supply good, and the door not closed, so that nothing unread lets a run start or end it.
    for (int i = 0; i < kDigitalInputCount; ++i)
        sig(digitalInput(i)).State = 1;
    for (auto& ch : tables_.analogInputs)
        ch.Voltage = ch.Percent = ch.EUValue = 0;
    for (auto& ch : tables_.analogOutputs)
        ch.Voltage = ch.Percent = ch.EUValue = 0;
    if (compSlot_ < 0 || compSlot_ >= kAnalogOutputCount || ventSlot_ < 0 ||
        ventSlot_ >= kAnalogOutputCount || compSlot_ == ventSlot_)
        throw DriverError("The compression and ventilation valve outputs are not both wired");

    // 2. The simulated board starts with the door closed.
    if (config_.boardType == kDemoBoard)
        sig(DigitalSignal::DI_DoorLocked).State = 0;
    checkWiring();
    layout_ = tables_;

    // 3.-5. Drivers and channels.
    try {
        createDrivers();
    } catch (...) {
        DeliverBoardMessages();
        throw;
    }
    configureBoard();

    // 6. The periodic cycle, not yet running.
    timer_ = std::make_unique<PeriodicTimer>(
        std::chrono::milliseconds(refreshMs_), [this] { TimerTick(); }, config_.realTime);

    // 7. Outputs to their start-up state.
    SetCompValveOutput(0);
    SetVentValveOutput(0);
    Refresh();
    if (config_.boardType != kDemoBoard)
        clock_.sleepMs(kStartupWaitMs);
    {
        std::lock_guard lock(mutex_);
        sig(DigitalSignal::DO_ShutDown).State = 1;
        sig(DigitalSignal::DO_SystemPower).State = 0;
    }
    Refresh();
}

IOSystemCreation T_IOSystem::Create(const IOSystemConfig& config, store::Database& db, Clock& clock,
                                    BoardMessagePort* messages,
                                    std::unique_ptr<ServiceRequest> keithley) {
    IOSystemCreation result;
    try {
        ChannelTables tables = LoadChannelTables(db, config.useOxygenAI);
        result.io = std::make_unique<T_IOSystem>(config, std::move(tables), clock, messages,
                                                 std::move(keithley));
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

T_IOSystem::~T_IOSystem() {
    bool wasRunning = false;
    {
        std::lock_guard lock(timerMutex_);
        if (timer_) {
            wasRunning = timer_->running();
            timer_->stop();
        }
    }
    if (wasRunning)
        MakeOutputsSafe();
}

void T_IOSystem::createDrivers() {
    const int type = config_.boardType;
    if (type == kNIBoard || type == kAdvantechNIBoard || type == kBioDaqNIBoard)
        ni_ = std::make_unique<T_NidaqmxIO>(config_.niDeviceName, kNIInputMin, kNIInputMax,
                                            kOutputMin, kOutputMax, config_.nidaqmxLibrary);
    switch (type) {
    case kKeithleyBoard:
        keithley_ = std::make_unique<T_KeithleyIO>(std::move(keithleyRequest_));
        // Running a chamber on a board that answers nothing would show 0 psi and idle buttons.
        if (keithley_->State() == T_KeithleyIO::kNoDriver)
            throw DriverError(keithley_->Status().text);
        break;
    case kNIBoard:
        do_ = std::make_unique<T_NidaqmxIO>(config_.doDeviceName, kNIInputMin, kNIInputMax,
                                            kOutputMin, kOutputMax, config_.nidaqmxLibrary);
        break;
    case kAdvantechNIBoard:
        advantech_ =
            std::make_unique<TAdvantechIO>(config_.advantechDeviceId, config_.advantechLibrary);
        break;
    case kAdvantechBoard:
        advantech_ = std::make_unique<TAdvantechIO>(0, static_cast<float>(kOutputMin),
                                                    static_cast<float>(kOutputMax),
                                                    config_.advantechLibrary);
        break;
    case kBioDaqNIBoard:
    case kBioDaqBoard:
        biodaq_ = std::make_unique<T_BioDaqIO>(config_.advantechDeviceId, messages_,
                                               config_.biodaqLibrary);
        break;
    default:
        break;
    }
}

void T_IOSystem::configureBoard() {
    std::lock_guard lock(mutex_);
    switch (config_.boardType) {
    case kKeithleyBoard: {
        for (int i = 0; i < kDigitalInputCount; ++i) {
            const int ch = sig(digitalInput(i)).Channel;
            if (ch < 8 * T_KeithleyIO::kPorts)
                keithleyPorts_[static_cast<size_t>(ch / 8)].direction = 1;
        }
        for (int p = 0; p < T_KeithleyIO::kPorts; ++p)
            if (keithleyPorts_[static_cast<size_t>(p)].direction == 1)
                keithley_->ConfigurePort(p, T_KeithleyIO::PortDirection::Input);
        std::uint32_t word = 0;
        for (int i = 0; i < kDigitalOutputCount; ++i)
            word |= sig(digitalOutput(i)).Mask;
        for (int p = 0; p < T_KeithleyIO::kPorts; ++p) {
            if ((word >> (8 * p)) & 0xFFu) {
                keithleyPorts_[static_cast<size_t>(p)].direction = 2;
                keithley_->ConfigurePort(p, T_KeithleyIO::PortDirection::Output);
            }
        }
        break;
    }
    case kAdvantechBoard:
        for (const auto& ch : tables_.analogInputs)
            advantech_->ConfigureAIChannel(ch.Channel_No, ch.Gain);
        break;
    case kNIBoard:
    case kAdvantechNIBoard:
    case kBioDaqNIBoard:
        for (int i = 0; i < kDigitalInputCount; ++i)
            ni_->ConfigureDigitalInputLine(sig(digitalInput(i)).Channel);
        ni_->ConfigureDigitalOutputLine(sig(DigitalSignal::DO_Apc).Channel);
        ni_->ConfigureDigitalOutputLine(sig(DigitalSignal::DO_WatchDog).Channel);
        if (config_.boardType == kNIBoard)
            for (DigitalSignal s :
                 {DigitalSignal::DO_AlarmBuzzer, DigitalSignal::DO_EOC, DigitalSignal::DO_Electric,
                  DigitalSignal::DO_ShutDown, DigitalSignal::DO_SystemPower})
                do_->ConfigureDigitalOutputLine(sig(s).Channel);
        for (const auto& ch : tables_.analogInputs)
            ni_->ConfigureAnalogInput(ch.Channel_No);
        for (const auto& ch : tables_.analogOutputs)
            ni_->ConfigureAnalogOutput(ch.Channel_No);
        break;
    default:
        break;
    }
}

// ---- the cycle

void T_IOSystem::Refresh() {
    std::lock_guard lock(mutex_);
    cycle();
}

void T_IOSystem::TimerTick() {
    std::lock_guard lock(mutex_);
    cycle();
    DigitalSignalRecord& wd = sig(DigitalSignal::DO_WatchDog);
    wd.State = watchdogPulse_ ? static_cast<std::uint8_t>(wd.State ? 0 : 1) : 0;
}

void T_IOSystem::StartRefresh() {
    Refresh();
    std::lock_guard lock(timerMutex_);
    timer_->start();
}

void T_IOSystem::StopRefresh() {
    {
        std::lock_guard lock(timerMutex_);
        timer_->stop();
    }
    Refresh();
}

bool T_IOSystem::Refreshing() const {
    return timer_->running();
}
RealTimeReport T_IOSystem::RefreshRealTime() const {
    return timer_->realTime();
}
TimingStats T_IOSystem::RefreshTiming() const {
    return timer_->stats();
}
std::uint64_t T_IOSystem::MissedRefreshDeadlines() const {
    return timer_ ? timer_->missedDeadlines() : 0;
}

void T_IOSystem::cycle() {
    cycleCalls_ = {};
    channelStatus_ = {};
    // The readings alone: a copy of the whole channel would allocate for its name every cycle.
    struct Reading {
        double voltage, percent, eu;
    };
    std::array<Reading, 3> before{};
    for (size_t i = 0; i < tables_.analogInputs.size() && i < before.size(); ++i) {
        const T_AnalogChannel& ch = tables_.analogInputs[i];
        before[i] = {ch.Voltage, ch.Percent, ch.EUValue};
    }
    switch (config_.boardType) {
    case kDemoBoard:
        cycleDemo();
        break;
    case kKeithleyBoard:
        cycleKeithley();
        break;
    case kNIBoard:
        cycleNI();
        break;
    case kAdvantechNIBoard:
        cycleAdvantechNI();
        break;
    case kAdvantechBoard:
        cycleAdvantech();
        break;
    case kBioDaqNIBoard:
        cycleBioDaqNI();
        break;
    case kBioDaqBoard:
        cycleBioDaq();
        break;
    default:
        return;
    }
    // A reading that is no number is a failure of that channel; the last good one stands.
    for (size_t i = 0; i < tables_.analogInputs.size() && i < before.size(); ++i) {
        T_AnalogChannel& ch = tables_.analogInputs[i];
        if (finiteReading(ch))
            continue;
        noteChannelFault(channelLabel("Analog input", ch) + " gives no valid value");
        ch.Voltage = before[i].voltage;
        ch.Percent = before[i].percent;
        ch.EUValue = before[i].eu;
    }
    if (ni_)
        copyNIStatus();
    if (advantech_ || biodaq_ || keithley_)
        boardStatus_ = {cycleCalls_.ok, cycleCalls_.text};
}

template <class Driver> void T_IOSystem::noteBoardCall(bool ok, const Driver& driver) {
    if (!ok && cycleCalls_.ok) {
        cycleCalls_.ok = false;
        cycleCalls_.text = driver.Status().text;
    }
}

void T_IOSystem::applyInput(T_AnalogChannel& ch, const std::optional<double>& volts) {
    // A failed read keeps the last good value; the failure shows through the status.
    if (!volts)
        return;
    if (!std::isfinite(*volts)) {
        noteChannelFault(channelLabel("Analog input", ch) + " gives no valid value");
        return;
    }
    ApplyInputVoltage(ch, *volts);
}

void T_IOSystem::copyNIStatus() {
    niStatus_ = ni_->Status();
    if (niStatus_.ok && do_)
        niStatus_ = do_->Status();
}

void T_IOSystem::cycleDemo() {
    T_AnalogChannel& p = tables_.analogInputs[kPressureSlot];
    if (useSetpoint_)
        p.EUValue = setpointPsi_;
    // The inverse of the engineering-value rule, so that volts, percent and psi agree.
    const double euSpan = p.Max_EU - p.Min_EU;
    p.Voltage = euSpan == 0 ? p.Min_Voltage
                            : p.Min_Voltage +
                                  (p.EUValue - p.Min_EU) * (p.Max_Voltage - p.Min_Voltage) / euSpan;
    p.Percent = InputPercent(p, p.Voltage);
}

void T_IOSystem::cycleKeithley() {
    std::uint32_t word = 0;
    for (int i = 0; i < kDigitalOutputCount; ++i) {
        const DigitalSignal s = digitalOutput(i);
        if (s == DigitalSignal::DO_SystemPower && !config_.useShutdownLogic)
            continue;
        if (sig(s).State == 1)
            word |= sig(s).Mask;
    }
    for (int p = 0; p < T_KeithleyIO::kPorts; ++p) {
        KeithleyPort& port = keithleyPorts_[static_cast<size_t>(p)];
        if (port.direction == 2) {
            noteBoardCall(keithley_->SendDigitalOutput(p, static_cast<std::uint8_t>(word & 0xFFu)),
                          *keithley_);
        } else if (port.direction == 1) {
            const auto byte = keithley_->ReceiveDigitalInput(p);
            noteBoardCall(byte.has_value(), *keithley_);
            if (byte && (!port.read || *byte != port.lastByte)) {
                port.read = true;
                port.lastByte = *byte;
                for (int i = 0; i < kDigitalInputCount; ++i) {
                    DigitalSignalRecord& in = sig(digitalInput(i));
                    if (in.Channel / 8 == p)
                        in.State = static_cast<std::uint8_t>((*byte >> (in.Channel % 8)) & 1u);
                }
            }
        }
        word >>= 8;
    }
    for (const auto& ch : tables_.analogOutputs)
        noteBoardCall(keithley_->SendAnalogOutput(ch.Channel_No, outputVolts(ch)), *keithley_);
    for (auto& ch : tables_.analogInputs) {
        const auto volts = keithley_->ReceiveAnalogInput(ch.Channel_No, ch.Gain);
        noteBoardCall(volts.has_value(), *keithley_);
        applyInput(ch, volts);
    }
}

void T_IOSystem::niOutputsApcAndWatchdog() {
    const DigitalSignalRecord& apc = sig(DigitalSignal::DO_Apc);
    const DigitalSignalRecord& wd = sig(DigitalSignal::DO_WatchDog);
    // The pressure cut-off line is active low on these boards.
    ni_->SendDigitalOutput(apc.Channel, apc.State ? 0 : 1);
    ni_->SendDigitalOutput(wd.Channel, wd.State);
}

void T_IOSystem::niReadWriteSteps() {
    for (int i = 0; i < kDigitalInputCount; ++i) {
        DigitalSignalRecord& in = sig(digitalInput(i));
        if (const auto level = ni_->ReceiveDigitalInput(in.Channel))
            in.State = *level ? 1 : 0;
    }
    for (auto& ch : tables_.analogInputs)
        applyInput(ch, ni_->ReceiveAnalogInput(ch.Channel_No));
    for (const auto& ch : tables_.analogOutputs)
        ni_->SendAnalogOutput(ch.Channel_No, outputVolts(ch));
}

void T_IOSystem::cycleNI() {
    niOutputsApcAndWatchdog();
    for (DigitalSignal s : {DigitalSignal::DO_AlarmBuzzer, DigitalSignal::DO_EOC,
                            DigitalSignal::DO_Electric, DigitalSignal::DO_ShutDown}) {
        do_->SendDigitalOutput(sig(s).Channel, sig(s).State);
    }
    if (config_.useShutdownLogic) {
        const DigitalSignalRecord& sp = sig(DigitalSignal::DO_SystemPower);
        do_->SendDigitalOutput(sp.Channel, sp.State);
    }
    niReadWriteSteps();
}

std::uint8_t T_IOSystem::portByteOtherOutputs() const {
    std::uint32_t byte = 0;
    for (DigitalSignal s :
         {DigitalSignal::DO_AlarmBuzzer, DigitalSignal::DO_EOC, DigitalSignal::DO_Electric,
          DigitalSignal::DO_ShutDown, DigitalSignal::DO_SystemPower}) {
        if (s == DigitalSignal::DO_SystemPower && !config_.useShutdownLogic)
            continue;
        if (sig(s).State == 1)
            byte |= sig(s).Mask & 0xFFu;
    }
    return static_cast<std::uint8_t>(byte);
}

std::uint8_t T_IOSystem::portByteAllOutputs() const {
    std::uint32_t byte = 0;
    for (int i = 0; i < kDigitalOutputCount; ++i) {
        const DigitalSignal s = digitalOutput(i);
        if (s == DigitalSignal::DO_SystemPower && !config_.useShutdownLogic)
            continue;
        const bool on = s == DigitalSignal::DO_Apc ? sig(s).State == 0 : sig(s).State == 1;
        if (on)
            byte |= sig(s).Mask & 0xFFu;
    }
    return static_cast<std::uint8_t>(byte);
}

void T_IOSystem::applyPortInputs(std::uint8_t byte) {
    for (int i = 0; i < kDigitalInputCount; ++i) {
        DigitalSignalRecord& in = sig(digitalInput(i));
        in.State = (in.Mask & byte) ? 1 : 0;
    }
}

void T_IOSystem::cycleAdvantechNI() {
    niOutputsApcAndWatchdog();
    noteBoardCall(advantech_->SendDigitalOutput(0, portByteOtherOutputs()), *advantech_);
    niReadWriteSteps();
}

void T_IOSystem::cycleAdvantech() {
    for (const auto& ch : tables_.analogOutputs)
        noteBoardCall(advantech_->SendAnalogOutput(ch.Channel_No, outputVolts(ch)), *advantech_);
    noteBoardCall(advantech_->SendDigitalOutput(0, portByteAllOutputs()), *advantech_);
    for (auto& ch : tables_.analogInputs) {
        const auto volts = advantech_->ReceiveAnalogInput(ch.Channel_No, ch.Gain);
        noteBoardCall(volts.has_value(), *advantech_);
        applyInput(ch, volts);
    }
    const auto byte = advantech_->ReceiveDigitalInput(0);
    noteBoardCall(byte.has_value(), *advantech_);
    if (byte)
        applyPortInputs(*byte);
}

void T_IOSystem::cycleBioDaqNI() {
    niOutputsApcAndWatchdog();
    noteBoardCall(biodaq_->SendDigitalOutput(0, portByteOtherOutputs()), *biodaq_);
    niReadWriteSteps();
}

void T_IOSystem::cycleBioDaq() {
    for (const auto& ch : tables_.analogOutputs)
        noteBoardCall(biodaq_->SendAnalogOutput(ch.Channel_No, outputVolts(ch)), *biodaq_);
    noteBoardCall(biodaq_->SendDigitalOutput(0, portByteAllOutputs()), *biodaq_);
    for (auto& ch : tables_.analogInputs) {
        const auto volts = biodaq_->ReceiveAnalogInput(ch.Channel_No);
        noteBoardCall(volts.has_value(), *biodaq_);
        applyInput(ch, volts);
    }
    const auto byte = biodaq_->ReceiveDigitalInput(0);
    noteBoardCall(byte.has_value(), *biodaq_);
    if (byte)
        applyPortInputs(*byte);
}

void T_IOSystem::MakeOutputsSafe() {
    std::lock_guard lock(mutex_);
    tables_.analogOutputs[static_cast<size_t>(compSlot_)].Percent = 0;
    tables_.analogOutputs[static_cast<size_t>(ventSlot_)].Percent = 0;
    watchdogPulse_ = false;
    for (DigitalSignal s :
         {DigitalSignal::DO_WatchDog, DigitalSignal::DO_Electric, DigitalSignal::DO_AlarmBuzzer,
          DigitalSignal::DO_EOC, DigitalSignal::DO_Apc})
        sig(s).State = 0;
    cycle();
}

// ---- values

double T_IOSystem::ChamberPressure() const {
    std::lock_guard lock(mutex_);
    return tables_.analogInputs[kPressureSlot].EUValue;
}

double T_IOSystem::ChamberPressurePercent() const {
    std::lock_guard lock(mutex_);
    return tables_.analogInputs[kPressureSlot].Percent;
}

double T_IOSystem::ChamberTemperature() const {
    std::lock_guard lock(mutex_);
    return tables_.analogInputs[kTemperatureSlot].EUValue;
}

double T_IOSystem::OxygenConcentration() const {
    std::lock_guard lock(mutex_);
    return tables_.analogInputs.size() > kOxygenSlot ? tables_.analogInputs[kOxygenSlot].EUValue
                                                     : 0.0;
}

double T_IOSystem::PressureMaxEU() const {
    std::lock_guard lock(mutex_);
    return tables_.analogInputs[kPressureSlot].Max_EU;
}

double T_IOSystem::PressureMinEU() const {
    std::lock_guard lock(mutex_);
    return tables_.analogInputs[kPressureSlot].Min_EU;
}

double T_IOSystem::CompValveOutput() const {
    std::lock_guard lock(mutex_);
    return tables_.analogOutputs[static_cast<size_t>(compSlot_)].Percent;
}

void T_IOSystem::SetCompValveOutput(double percent) {
    std::lock_guard lock(mutex_);
    tables_.analogOutputs[static_cast<size_t>(compSlot_)].Percent = clampPercent(percent);
}

double T_IOSystem::VentValveOutput() const {
    std::lock_guard lock(mutex_);
    return tables_.analogOutputs[static_cast<size_t>(ventSlot_)].Percent;
}

void T_IOSystem::SetVentValveOutput(double percent) {
    std::lock_guard lock(mutex_);
    tables_.analogOutputs[static_cast<size_t>(ventSlot_)].Percent = clampPercent(percent);
}

std::uint8_t T_IOSystem::SignalState(DigitalSignal signal) const {
    std::lock_guard lock(mutex_);
    return sig(signal).State;
}

void T_IOSystem::SetSignalState(DigitalSignal signal, std::uint8_t state) {
    std::lock_guard lock(mutex_);
    sig(signal).State = state ? 1 : 0;
}

bool T_IOSystem::WatchdogPulse() const {
    std::lock_guard lock(mutex_);
    return watchdogPulse_;
}

void T_IOSystem::SetWatchdogPulse(bool on) {
    std::lock_guard lock(mutex_);
    watchdogPulse_ = on;
}

bool T_IOSystem::HasRealBoard() const {
    return config_.boardType >= kKeithleyBoard && config_.boardType <= kBioDaqBoard;
}

bool T_IOSystem::NIStatusOK() const {
    std::lock_guard lock(mutex_);
    return niStatus_.ok;
}

std::string T_IOSystem::NIStatusText() const {
    std::lock_guard lock(mutex_);
    return niStatus_.text;
}

bool T_IOSystem::BoardStatusOK() const {
    std::lock_guard lock(mutex_);
    return boardStatus_.ok && channelStatus_.ok;
}

std::string T_IOSystem::BoardStatusText() const {
    std::lock_guard lock(mutex_);
    return boardStatus_.ok ? channelStatus_.text : boardStatus_.text;
}

// ---- service screens

int T_IOSystem::AnalogInputCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(tables_.analogInputs.size());
}

T_AnalogChannel T_IOSystem::AnalogInput(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(layout_.analogInputs.size()))
        return {};
    T_AnalogChannel out = layout_.analogInputs[static_cast<size_t>(slot)];
    std::lock_guard lock(mutex_);
    copyNumbers(tables_.analogInputs[static_cast<size_t>(slot)], out);
    return out;
}

T_AnalogChannel T_IOSystem::AnalogOutput(int slot) const {
    if (slot < 0 || slot >= kAnalogOutputCount)
        return {};
    T_AnalogChannel out = layout_.analogOutputs[static_cast<size_t>(slot)];
    std::lock_guard lock(mutex_);
    copyNumbers(tables_.analogOutputs[static_cast<size_t>(slot)], out);
    return out;
}

DigitalSignalRecord T_IOSystem::Signal(DigitalSignal signal) const {
    std::lock_guard lock(mutex_);
    return sig(signal);
}

ChannelTables T_IOSystem::Tables() const {
    ChannelTables out = layout_;
    std::lock_guard lock(mutex_);
    out.digital = tables_.digital;
    for (size_t i = 0; i < out.analogInputs.size(); ++i)
        copyNumbers(tables_.analogInputs[i], out.analogInputs[i]);
    for (size_t i = 0; i < out.analogOutputs.size(); ++i)
        copyNumbers(tables_.analogOutputs[i], out.analogOutputs[i]);
    return out;
}

void T_IOSystem::SetAnalogInputCalibration(int slot, double minEU, double maxEU, double minVoltage,
                                           double maxVoltage, int gain) {
    std::lock_guard lock(mutex_);
    if (slot < 0 || slot >= static_cast<int>(tables_.analogInputs.size()))
        return;
    if (!std::isfinite(minEU) || !std::isfinite(maxEU) || !std::isfinite(minVoltage) ||
        !std::isfinite(maxVoltage))
        return;
    T_AnalogChannel& ch = tables_.analogInputs[static_cast<size_t>(slot)];
    ch.Min_EU = minEU;
    ch.Max_EU = maxEU;
    ch.Min_Voltage = minVoltage;
    ch.Max_Voltage = maxVoltage;
    ch.Gain = static_cast<std::int8_t>(std::clamp(gain, -128, 127));
}

void T_IOSystem::SetAnalogOutputCalibration(int slot, double minVoltage, double maxVoltage) {
    std::lock_guard lock(mutex_);
    if (slot < 0 || slot >= kAnalogOutputCount || !std::isfinite(minVoltage) ||
        !std::isfinite(maxVoltage))
        return;
    T_AnalogChannel& ch = tables_.analogOutputs[static_cast<size_t>(slot)];
    ch.Min_Voltage = minVoltage;
    ch.Max_Voltage = maxVoltage;
}

void T_IOSystem::SetAnalogOutputPercent(int slot, double percent) {
    std::lock_guard lock(mutex_);
    if (slot >= 0 && slot < kAnalogOutputCount)
        tables_.analogOutputs[static_cast<size_t>(slot)].Percent = clampPercent(percent);
}

void T_IOSystem::SetAnalogOutputTestVoltage(int slot, double volts) {
    std::lock_guard lock(mutex_);
    if (slot < 0 || slot >= kAnalogOutputCount || !std::isfinite(volts))
        return;
    T_AnalogChannel& ch = tables_.analogOutputs[static_cast<size_t>(slot)];
    ch.Voltage = volts;
    ch.Percent = InputPercent(ch, volts);
}

void T_IOSystem::SetAnalogInputEU(int slot, double value) {
    std::lock_guard lock(mutex_);
    if (std::isfinite(value) && slot >= 0 && slot < static_cast<int>(tables_.analogInputs.size()))
        tables_.analogInputs[static_cast<size_t>(slot)].EUValue = value;
}

void T_IOSystem::SetUseSetpoint(bool on) {
    std::lock_guard lock(mutex_);
    useSetpoint_ = on;
}

bool T_IOSystem::UseSetpoint() const {
    std::lock_guard lock(mutex_);
    return useSetpoint_;
}

void T_IOSystem::SetPressureSetpointPsi(double psi) {
    std::lock_guard lock(mutex_);
    setpointPsi_ = psi;
}

void T_IOSystem::DeliverBoardMessages() {
    if (messagePort_)
        messages_.deliverTo(*messagePort_);
}

} // namespace quorvel::io
