// The I/O cycle of every board type against the stand-in vendor libraries: which lines and bytes
// reach the board, in which order, and what comes back into the signal and channel tables.
#include "IoTestSupport.h"

#include "common/Clock.h"
#include "io/ChannelScaling.h"
#include "io/IO_Keithley.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>

namespace quorvel::io {
namespace {

using test::callsStartingWith;
using test::fakeAdvantech;
using test::fakeBioDaq;
using test::fakeNidaqmx;
using DS = DigitalSignal;

// Fixture for every test here: it resets the three fake vendor libraries and makes a new Keithley
// state before each test, so call logs, line levels and port bytes never carry over from one test
// to the next.
class BoardCycle : public ::testing::Test {
protected:
    // NoOutputCalibrationSendsANonFiniteVoltToAnyBoard also calls SetUp by hand between boards, so
    // everything reset here must be safe to reset again in the middle of a test.
    void SetUp() override {
        fakeNidaqmx().reset();
        fakeAdvantech().reset();
        fakeBioDaq().reset();
        // Each FakeServiceRequest built later is handed this state object. The test can then read,
        // under its mutex, the requests and port bytes that the Keithley code produced, and set
        // the input bytes it will read.
        keithley_ = std::make_shared<test::FakeServiceRequest::Shared>();
    }

    // Builds an I/O system for board `type` on the default tables. Construction already talks to
    // the board: it creates the channels and runs two cycles, so the fakes' logs and line levels
    // are not empty when this returns.
    std::unique_ptr<T_IOSystem> make(int type, bool shutdownLogic = false, bool oxygen = false) {
        IOSystemConfig c = test::fakeBoardConfig(type);
        c.useShutdownLogic = shutdownLogic;
        c.useOxygenAI = oxygen;
        ChannelTables t = DefaultChannelTables(oxygen);
        // A gain of 2 on the pressure input lets the tests see the gain reach the board. The
        // Advantech test expects "DRV_AIVoltageIn 1 2", the pressure channel with this gain.
        t.analogInputs[kPressureSlot].Gain = 2;
        if (type == kKeithleyBoard)
            keithleyInputsOnPort1(t);
        return std::make_unique<T_IOSystem>(c, t, clock_, &messages_,
                                            std::make_unique<test::FakeServiceRequest>(keithley_));
    }

    // A Keithley port is read or written, never both: the inputs go to port 1.
    static void keithleyInputsOnPort1(ChannelTables& t) {
        for (int i = 0; i < kDigitalInputCount; ++i)
            t.setChannel(digitalInput(i), 8 + i);
    }

    // The level of output line `channel` as the board drives it, -1 when never written.
    int physicalOutput(int type, int channel, bool onNIDevice) {
        switch (type) {
        case kKeithleyBoard: {
            std::lock_guard lock(keithley_->mutex);
            // A negative port value means the board code never wrote output port 0, which gives
            // the -1 promised above.
            const int port = keithley_->outputPorts[0];
            return port < 0 ? -1 : (port >> channel) & 1;
        }
        case kNIBoard:
        case kAdvantechNIBoard:
        case kBioDaqNIBoard:
            // On the plain NI board, outputs off Dev1 sit on the second device, Dev2. On the mixed
            // boards they sit on the Advantech or BioDAQ port, so control continues into the
            // port-byte case below.
            if (onNIDevice || type == kNIBoard)
                return fakeNidaqmx().fn<int (*)(const char*)>("get_line")(
                    ((onNIDevice ? "Dev1/line" : "Dev2/line") + std::to_string(channel)).c_str());
            [[fallthrough]];
        default: {
            // Advantech port bytes serve both Advantech types. Every other type that reaches here,
            // the BioDAQ ones, reads the BioDAQ fake.
            const bool adv = type == kAdvantechNIBoard || type == kAdvantechBoard;
            const int byte = adv ? fakeAdvantech().fn<int (*)(int)>("get_do")(0)
                                 : fakeBioDaq().fn<int (*)(int)>("get_do")(0);
            return (byte >> channel) & 1;
        }
        }
    }

    // Manual clock: time only moves when the system waits on it, which lets a test check the exact
    // 5000 ms between the creation cycles.
    ManualClock clock_;
    // Sink for the messages the system reports. It is passed by pointer to each system that make
    // builds.
    test::RecordingMessages messages_;
    // Shared with every FakeServiceRequest. SetUp replaces it, so a system built before a later
    // SetUp keeps the old state.
    std::shared_ptr<test::FakeServiceRequest::Shared> keithley_;
};

TEST_F(BoardCycle, CreationConfiguresChannelsThenRunsTwoCyclesFiveSecondsApart) {
    auto io = make(kNIBoard);
    const auto log = fakeNidaqmx().log();
    std::vector<std::string> chans;
    for (const std::string& e : log)
        if (e.rfind("DAQmxCreate", 0) == 0 && e.find("Chan ") != std::string::npos)
            chans.push_back(e);
    EXPECT_EQ(chans,
              (std::vector<std::string>{
                  "DAQmxCreateDIChan Dev1/line0", "DAQmxCreateDIChan Dev1/line1",
                  "DAQmxCreateDIChan Dev1/line2", "DAQmxCreateDIChan Dev1/line3",
                  "DAQmxCreateDIChan Dev1/line4", "DAQmxCreateDOChan Dev1/line3",
                  "DAQmxCreateDOChan Dev1/line2", "DAQmxCreateDOChan Dev2/line0",
                  "DAQmxCreateDOChan Dev2/line1", "DAQmxCreateDOChan Dev2/line4",
                  "DAQmxCreateDOChan Dev2/line5", "DAQmxCreateDOChan Dev2/line6",
                  "DAQmxCreateAIVoltageChan Dev1/ai0", "DAQmxCreateAIVoltageChan Dev1/ai1",
                  "DAQmxCreateAOVoltageChan Dev1/ao0", "DAQmxCreateAOVoltageChan Dev1/ao1"}));
    // Dev2/line5 is written 0 in the first creation cycle and 1 in the second, which matches
    // DO_ShutDown reading 1 afterwards.
    EXPECT_EQ(callsStartingWith(log, "DAQmxWriteDigitalLines Dev2/line5"),
              (std::vector<std::string>{"DAQmxWriteDigitalLines Dev2/line5 0",
                                        "DAQmxWriteDigitalLines Dev2/line5 1"}));
    // The clock moved only during the wait between the two cycles, so exactly 5000 ms passed.
    EXPECT_EQ(clock_.nowMs(), 5000);
    EXPECT_EQ(io->SignalState(DS::DO_ShutDown), 1);
    // make passes shutdownLogic false, and without the shut-down logic the system-power signal
    // stays 0.
    EXPECT_EQ(io->SignalState(DS::DO_SystemPower), 0);

    // The demo board gets its own clock, so any wait it made would show on demoClock and not on
    // clock_.
    ManualClock demoClock;
    T_IOSystem demo(test::fakeBoardConfig(kDemoBoard), DefaultChannelTables(false), demoClock);
    EXPECT_EQ(demoClock.nowMs(), 0) << "the simulated board does not wait";
}

// A full NI cycle, in order: digital writes in table order, then the digital reads, then the
// analog reads, and the analog writes last.
TEST_F(BoardCycle, NIBoardCycleOrderAndValues) {
    auto io = make(kNIBoard);
    fakeNidaqmx().fn<void (*)(const char*, int)>("set_line")("Dev1/line2", 1);
    fakeNidaqmx().fn<void (*)(const char*, double)>("set_ai")("Dev1/ai1", 3.0);
    io->SetSignalState(DS::DO_AlarmBuzzer, 1);
    io->SetSignalState(DS::DO_Electric, 1);
    io->SetCompValveOutput(50);
    io->SetVentValveOutput(20);
    // Clearing here keeps only the calls of this Refresh, not those of the two creation cycles.
    fakeNidaqmx().clearLog();
    io->Refresh();

    std::vector<std::string> ops;
    for (const std::string& e : fakeNidaqmx().log())
        if (e.rfind("DAQmxStartTask", 0) != 0 && e.rfind("DAQmxStopTask", 0) != 0)
            ops.push_back(e);
    EXPECT_EQ(ops, (std::vector<std::string>{
                       "DAQmxWriteDigitalLines Dev1/line3 1", // Apc 0 drives the line high
                       "DAQmxWriteDigitalLines Dev1/line2 0",
                       "DAQmxWriteDigitalLines Dev2/line0 1",
                       "DAQmxWriteDigitalLines Dev2/line1 0",
                       "DAQmxWriteDigitalLines Dev2/line4 1",
                       "DAQmxWriteDigitalLines Dev2/line5 1",
                       "DAQmxReadDigitalLines Dev1/line0 0",
                       "DAQmxReadDigitalLines Dev1/line1 0",
                       "DAQmxReadDigitalLines Dev1/line2 1",
                       "DAQmxReadDigitalLines Dev1/line3 0",
                       "DAQmxReadDigitalLines Dev1/line4 0",
                       "DAQmxReadAnalogScalarF64 Dev1/ai0 0",
                       "DAQmxReadAnalogScalarF64 Dev1/ai1 3",
                       "DAQmxWriteAnalogScalarF64 Dev1/ao0 2.5",
                       "DAQmxWriteAnalogScalarF64 Dev1/ao1 1",
                   }));
    // Every operation is a start-operate-stop sequence of its own task.
    EXPECT_EQ(callsStartingWith(fakeNidaqmx().log(), "DAQmxStartTask").size(), ops.size());
    // Dev1/line2 was set to 1, and it is the third digital input read, which is DI_PatReq.
    EXPECT_EQ(io->SignalState(DS::DI_PatReq), 1);
    EXPECT_DOUBLE_EQ(io->ChamberPressure(), 25.0); // 3 V on 1..5 V for 0..50 psi
    // 3 V is halfway through the 1 to 5 V span, so the pressure percent is 50.
    EXPECT_DOUBLE_EQ(io->ChamberPressurePercent(), 50.0);
    EXPECT_DOUBLE_EQ(io->ChamberTemperature(), 32.0); // 0 V is below the live zero
    // Nothing failed in this cycle, so the NI status flag is still set.
    EXPECT_TRUE(io->NIStatusOK());
}

// One parameter set for OutputLevels: a board type and whether the shut-down logic is on.
struct OutputCase {
    int type;
    bool shutdownLogic;
};

// gtest calls this to print a parameter in failure messages, so a failure names the board instead
// of dumping raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << "board " << c.type << (c.shutdownLogic ? " with" : " without") << " shutdown logic";
}

// Adds the OutputCase parameter to the BoardCycle fixture, so each instance uses make and
// physicalOutput.
class OutputLevels : public BoardCycle, public ::testing::WithParamInterface<OutputCase> {};

// The same two signals are driven on each board type. DO_Apc 1 drives its line low everywhere
// except on Keithley. DO_SystemPower reaches the board only with the shut-down logic on.
TEST_P(OutputLevels, ApcIsActiveLowExceptOnKeithleyAndSystemPowerNeedsShutdownLogic) {
    const auto [type, shutdownLogic] = GetParam();
    auto io = make(type, shutdownLogic);
    io->SetSignalState(DS::DO_Apc, 1);
    io->SetSignalState(DS::DO_SystemPower, 1);
    io->Refresh();
    // On all three NI types the Apc line sits on Dev1, so physicalOutput must read it from the NI
    // fake and not from a port byte.
    const bool niApc = type == kNIBoard || type == kAdvantechNIBoard || type == kBioDaqNIBoard;
    EXPECT_EQ(physicalOutput(type, 3, niApc), type == kKeithleyBoard ? 1 : 0);
    const int power = physicalOutput(type, 6, false);
    // A never-written Keithley port gives -1, which also counts as not 1 here.
    EXPECT_EQ(power == 1, shutdownLogic);
    if (type == kNIBoard && !shutdownLogic) {
        EXPECT_TRUE(
            callsStartingWith(fakeNidaqmx().log(), "DAQmxWriteDigitalLines Dev2/line6").empty())
            << "never written at all";
    }

    io->SetSignalState(DS::DO_Apc, 0);
    io->Refresh();
    // With DO_Apc back at 0 the levels swap: 1 on every board but Keithley, where the line goes
    // low.
    EXPECT_EQ(physicalOutput(type, 3, niApc), type == kKeithleyBoard ? 0 : 1);
}

// Runs the test for board types 1 to 6, each without and with the shut-down logic, which gives
// twelve instances.
INSTANTIATE_TEST_SUITE_P(AllBoards, OutputLevels,
                         ::testing::Values(OutputCase{1, false}, OutputCase{1, true},
                                           OutputCase{2, false}, OutputCase{2, true},
                                           OutputCase{3, false}, OutputCase{3, true},
                                           OutputCase{4, false}, OutputCase{4, true},
                                           OutputCase{5, false}, OutputCase{5, true},
                                           OutputCase{6, false}, OutputCase{6, true}),
                         [](const auto& info) {
                             // Test names must be plain identifiers, so this builds names such as
                             // "Board4" or "Board4WithShutdownLogic" with no spaces.
                             return "Board" + std::to_string(info.param.type) +
                                    (info.param.shutdownLogic ? "WithShutdownLogic" : "");
                         });

// On the Advantech and NI board, each cycle first reads the current port state. The first Refresh
// finds a different byte and writes 49. The second finds 49 already on the port and writes
// nothing.
TEST_F(BoardCycle, AdvantechSkipsTheWriteWhenTheByteIsAlreadyOnThePort) {
    auto io = make(kAdvantechNIBoard);
    io->SetSignalState(DS::DO_AlarmBuzzer, 1);
    io->SetSignalState(DS::DO_Electric, 1);
    io->SetSignalState(DS::DO_ShutDown, 1);
    // Clearing here keeps only the two Refresh calls, so creation traffic stays out of the
    // comparison.
    fakeAdvantech().clearLog();
    io->Refresh();
    io->Refresh();
    EXPECT_EQ(fakeAdvantech().log(),
              (std::vector<std::string>{"AdxDioGetCurrentDoPortsState 0",
                                        "AdxDioWriteDoPorts 0 49", // bits 0, 4, 5
                                        "AdxDioGetCurrentDoPortsState 0"}));
    // Skipping the write is not a failure, so the board status flag stays set.
    EXPECT_TRUE(io->BoardStatusOK());
}

// On an Advantech-only board every digital output is one byte on port 0. The log order is the
// analog output first, then the port write, then the analog reads, and the digital read last.
TEST_F(BoardCycle, AdvantechBoardDrivesEverythingThroughPortZero) {
    auto io = make(kAdvantechBoard);
    // Bits 0 and 3 are set, so inputs 0 and 3 (door, DC OK) read 1. Bit 1 is clear, so
    // DI_EndTreatment reads 0.
    fakeAdvantech().fn<void (*)(int, int)>("set_di")(0, 0b01001); // door, DC OK
    // 5 V is the top of the 1 to 5 V pressure span, so the pressure reads 50 psi.
    fakeAdvantech().fn<void (*)(int, double)>("set_ai")(1, 5.0);
    io->SetCompValveOutput(40);
    io->SetSignalState(DS::DO_WatchDog, 1);
    fakeAdvantech().clearLog();
    io->Refresh();
    const auto log = fakeAdvantech().log();
    // The compression valve at 40 % is sent as 2 V on output 0, before any other call of the
    // cycle.
    EXPECT_EQ(log.front(), "DRV_AOVoltageOut 0 2");
    EXPECT_EQ(
        callsStartingWith(log, "AdxDioWriteDoPorts"),
        (std::vector<std::string>{"AdxDioWriteDoPorts 0 44"})); // watchdog, Apc (0), shut-down
    EXPECT_EQ(callsStartingWith(log, "DRV_AIVoltageIn"),
              (std::vector<std::string>{"DRV_AIVoltageIn 0 0", "DRV_AIVoltageIn 1 2"}));
    EXPECT_EQ(log.back(), "AdxDioReadDiPorts 0");
    EXPECT_EQ(io->SignalState(DS::DI_DoorLocked), 1);
    EXPECT_EQ(io->SignalState(DS::DI_EndTreatment), 0);
    EXPECT_EQ(io->SignalState(DS::DI_DCOK), 1);
    EXPECT_DOUBLE_EQ(io->ChamberPressure(), 50.0);
}

// Two BioDAQ variants. The mixed board writes only the outputs that are not on NI into its port
// byte. The BioDAQ-only board also reads its inputs and drives both analog outputs itself.
TEST_F(BoardCycle, BioDaqBoardsWriteTheirPortByteAndReadInputs) {
    {
        auto io = make(kBioDaqNIBoard);
        io->SetSignalState(DS::DO_EOC, 1);
        io->Refresh();
        // 34 is 0b100010, bits 1 and 5. Apc is on the NI device on this board, so its high level
        // is not in the byte.
        EXPECT_EQ(fakeBioDaq().fn<int (*)(int)>("get_do")(0), 34); // EOC, shut-down
    }
    // Reset so the second system starts from a fresh fake and does not see the byte written above.
    fakeBioDaq().reset();
    auto io = make(kBioDaqBoard);
    // Bit 0 is clear, so the door reads 0. Bits 1, 2 and 4 are set, so end treatment, patient
    // request and turn-off read 1.
    fakeBioDaq().fn<void (*)(int, int)>("set_di")(0, 0b10110);
    // 2 V on the 1 to 5 V span is 25 %, and 25 % of 50 psi is 12.5.
    fakeBioDaq().fn<void (*)(int, double)>("set_ai")(1, 2.0);
    io->SetVentValveOutput(100);
    io->Refresh();
    EXPECT_EQ(io->SignalState(DS::DI_DoorLocked), 0);
    EXPECT_EQ(io->SignalState(DS::DI_EndTreatment), 1);
    EXPECT_EQ(io->SignalState(DS::DI_PatReq), 1);
    EXPECT_EQ(io->SignalState(DS::DI_TurnOff), 1);
    EXPECT_DOUBLE_EQ(io->ChamberPressure(), 12.5);
    // The vent valve at 100 % is sent as 5 V on output 1.
    EXPECT_DOUBLE_EQ(fakeBioDaq().fn<double (*)(int)>("get_ao")(1), 5.0);
    // 0b101000 has bits 3 and 5 set. The vent valve is analog, so it adds no bit.
    EXPECT_EQ(fakeBioDaq().fn<int (*)(int)>("get_do")(0), 0b101000); // Apc (0), shut-down
}

// A Keithley input takes the board's value only when its port byte differs from the last byte
// read. A value set by hand therefore survives cycles that read the same byte.
TEST_F(BoardCycle, KeithleyInputsChangeOnlyWhenTheirPortByteChanges) {
    ChannelTables t = DefaultChannelTables(false);
    keithleyInputsOnPort1(t);
    IOSystemConfig c = test::fakeBoardConfig(kKeithleyBoard);
    // No message sink is passed here. The construction still runs the configuration and the two
    // creation cycles.
    T_IOSystem io(c, t, clock_, nullptr, std::make_unique<test::FakeServiceRequest>(keithley_));
    {
        std::lock_guard lock(keithley_->mutex);
        // Port 1 configured as input, port 0 as output.
        std::vector<std::pair<int, int>> configured;
        for (const auto& r : keithley_->requests)
            if (r.Req_op == 5)
                configured.emplace_back(r.Evt_Tim_dioChannel, r.Req_subsystem);
        EXPECT_EQ(configured, (std::vector<std::pair<int, int>>{{1, 3}, {0, 4}}));
        // All five inputs of port 1 are high before the first Refresh after creation.
        keithley_->inputPorts[1] = 0b11111;
    }
    io.Refresh();
    EXPECT_EQ(io.SignalState(DS::DI_PatReq), 1);
    // The next Refresh reads the same 0b11111, so the hand-set 0 is kept.
    io.SetSignalState(DS::DI_PatReq, 0); // held until the port byte changes
    io.Refresh();
    EXPECT_EQ(io.SignalState(DS::DI_PatReq), 0);
    {
        std::lock_guard lock(keithley_->mutex);
        // Clearing bit 1 changes the byte, so every input on the port is taken again. PatReq goes
        // back to 1 and EndTreatment drops to 0.
        keithley_->inputPorts[1] = 0b11101;
    }
    io.Refresh();
    EXPECT_EQ(io.SignalState(DS::DI_PatReq), 1);
    EXPECT_EQ(io.SignalState(DS::DI_EndTreatment), 0);
    EXPECT_TRUE(io.BoardStatusOK());
}

// The demo board makes up its inputs. With the setpoint in use, the pressure follows the setpoint.
// Without it, the pressure holds until a simulated value is typed in.
TEST_F(BoardCycle, SimulatedBoardFollowsTheSetpointOrKeepsTheTypedPressure) {
    ChannelTables t = DefaultChannelTables(true);
    // Starting the range at 10 psi checks that the simulated volts and percent use Min_EU and do
    // not assume a zero start.
    t.analogInputs[kPressureSlot].Min_EU = 10; // a range that does not start at 0
    IOSystemConfig c = test::fakeBoardConfig(kDemoBoard);
    c.useOxygenAI = true;
    T_IOSystem io(c, t, clock_);
    // The demo inputs start with the door open, and the end-treatment and turn-off buttons not
    // pressed.
    EXPECT_EQ(io.SignalState(DS::DI_DoorLocked), 0);
    EXPECT_EQ(io.SignalState(DS::DI_EndTreatment), 1);
    EXPECT_EQ(io.SignalState(DS::DI_TurnOff), 1);
    EXPECT_TRUE(io.UseSetpoint());

    io.SetPressureSetpointPsi(30);
    io.Refresh();
    EXPECT_DOUBLE_EQ(io.ChamberPressure(), 30);
    const T_AnalogChannel p = io.AnalogInput(kPressureSlot);
    EXPECT_DOUBLE_EQ(InputEngineeringValue(p, p.Voltage), 30) << "volts agree with psi";
    // With Max_EU 50, (30 - 10) / (50 - 10) is 50 %.
    EXPECT_DOUBLE_EQ(p.Percent, 50);

    io.SetUseSetpoint(false);
    io.SetPressureSetpointPsi(45);
    io.Refresh();
    // The setpoint is no longer used, so 45 psi is ignored and the 30 psi from before stays.
    EXPECT_DOUBLE_EQ(io.ChamberPressure(), 30);
    io.SetSimulatedPressure(12);
    io.SetSimulatedOxygen(21);
    io.SetSignalState(DS::DI_PatReq, 0);
    io.Refresh();
    EXPECT_DOUBLE_EQ(io.ChamberPressure(), 12);
    EXPECT_DOUBLE_EQ(io.OxygenConcentration(), 21);
    // The demo cycle does not overwrite a digital input set by hand.
    EXPECT_EQ(io.SignalState(DS::DI_PatReq), 0);
}

// Type 9 matches no board, so the system runs its cycle with no hardware calls at all.
TEST_F(BoardCycle, NoBoardForAnyOtherTypeLeavesInputsAlone) {
    IOSystemConfig c = test::fakeBoardConfig(9);
    T_IOSystem io(c, DefaultChannelTables(false), clock_);
    io.SetSignalState(DS::DO_Electric, 1);
    io.Refresh();
    // Never read, so at rest: no closed door, no pressed button, no supply fault.
    for (DS s : {DS::DI_DoorLocked, DS::DI_EndTreatment, DS::DI_PatReq, DS::DI_DCOK})
        EXPECT_EQ(io.SignalState(s), 1) << signalName(s);
    EXPECT_DOUBLE_EQ(io.ChamberPressure(), 0);
    EXPECT_FALSE(io.HasRealBoard());
    EXPECT_TRUE(fakeNidaqmx().log().empty());
}

TEST_F(BoardCycle, AnInputNeverReadIsNeitherAClosedDoorNorAPressedButton) {
    // The line fails from the first read on: the failure shows, and the input stays at rest
    // instead of reading as 0 (door closed, END Rx pressed).
    fakeNidaqmx().setFailure("read-error:Dev1/line1");
    auto ni = make(kNIBoard);
    // NIStatusOK is already false right after construction, with no Refresh called.
    EXPECT_FALSE(ni->NIStatusOK());
    EXPECT_EQ(ni->SignalState(DS::DI_EndTreatment), 1);

    // A Keithley port whose first answer is 0 does hold pressed buttons: the first byte counts
    // even though it equals the byte the port started from.
    auto keithley = make(kKeithleyBoard); // the ports answer 0 until told otherwise
    EXPECT_EQ(keithley->SignalState(DS::DI_EndTreatment), 0);
    EXPECT_EQ(keithley->SignalState(DS::DI_DoorLocked), 0);
}

// Each case changes the default wiring and builds the system. The constructor either throws a
// DriverError with the exact refusal text, or accepts the wiring.
TEST_F(BoardCycle, WiringTheBoardCannotReachIsRefusedAtCreation) {
    struct Case {
        int type;
        bool shutdownLogic;
        std::function<void(ChannelTables&)> wire;
        // Compared with the caught text. This stays empty when the constructor does not throw.
        std::string refusal; // "" when the wiring is accepted
    };
    const Case cases[] = {
        {kNIBoard, false, [](ChannelTables& t) { t.setChannel(DS::DI_DCOK, 200); },
         "Table Digital_IO, row 1, column DI_DCOK: 200 is not a line of the NI-DAQmx board"},
        {kKeithleyBoard, false,
         [](ChannelTables& t) {
             keithleyInputsOnPort1(t);
             t.setChannel(DS::DI_EndTreatment, 255);
         },
         "Table Digital_IO, row 1, column DI_EndTreatment: 255 is not a line of the Keithley "
         "board"},
        // A port that drives outputs is never read.
        {kKeithleyBoard, false, [](ChannelTables&) {},
         "Table Digital_IO, row 1, column DI_DoorLocked: line 0 is on port 0 of the Keithley "
         "board, which drives outputs"},
        // A port-wide board would drop the electric valves' bit without a word.
        {kAdvantechBoard, false, [](ChannelTables& t) { t.setChannel(DS::DO_Electric, 12); },
         "Table Digital_IO, row 1, column DO_Electric: 12 is not a line of the Advantech board"},
        {kBioDaqNIBoard, false, [](ChannelTables& t) { t.setChannel(DS::DO_Apc, 9); }, ""},
        {kBioDaqNIBoard, false, [](ChannelTables& t) { t.setChannel(DS::DO_EOC, 9); },
         "Table Digital_IO, row 1, column DO_EOC: 9 is not a line of the BioDAQ & NI board"},
        {kNIBoard, false, [](ChannelTables& t) { t.analogInputs[kPressureSlot].Channel_No = 9; },
         "Table AnalogInputChannels, row \"Chamber Pressure\", column Channel_No: 9 is not a "
         "line of the NI-DAQmx board"},
        // The system-power line is never written without the shut-down logic.
        {kAdvantechBoard, false, [](ChannelTables& t) { t.setChannel(DS::DO_SystemPower, 255); },
         ""},
        {kAdvantechBoard, true, [](ChannelTables& t) { t.setChannel(DS::DO_SystemPower, 255); },
         "Table Digital_IO, row 1, column DO_SystemPower: 255 is not a line of the Advantech "
         "board"},
        {kDemoBoard, false, [](ChannelTables& t) { t.setChannel(DS::DI_DoorLocked, 255); }, ""},
    };
    for (const Case& c : cases) {
        // Fresh default tables for each case, so no earlier case's wiring carries over.
        ChannelTables t = DefaultChannelTables(false);
        c.wire(t);
        IOSystemConfig config = test::fakeBoardConfig(c.type);
        config.useShutdownLogic = c.shutdownLogic;
        std::string error;
        try {
            T_IOSystem io(config, t, clock_, &messages_,
                          std::make_unique<test::FakeServiceRequest>(keithley_));
        } catch (const DriverError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.refusal) << "board " << c.type;
    }
}

// A NaN reading marks the board status with the channel's name and number, and the last good value
// stays. The next valid reading clears the status.
TEST_F(BoardCycle, AReadingThatIsNoNumberIsAFailureOfItsChannel) {
    auto io = make(kNIBoard);
    auto setAi = fakeNidaqmx().fn<void (*)(const char*, double)>("set_ai");
    setAi("Dev1/ai1", 3.0);
    io->Refresh();
    const double good = io->ChamberPressure();
    EXPECT_TRUE(io->BoardStatusOK());

    setAi("Dev1/ai1", std::nan(""));
    io->Refresh();
    EXPECT_FALSE(io->BoardStatusOK());
    EXPECT_EQ(io->BoardStatusText(),
              "Analog input \"Chamber Pressure\" (channel 1) gives no valid value");
    EXPECT_DOUBLE_EQ(io->ChamberPressure(), good) << "the last good reading stands";

    setAi("Dev1/ai1", 2.0);
    io->Refresh();
    EXPECT_TRUE(io->BoardStatusOK());
    // 2 V gives 12.5 psi, which is below the 25 psi read at 3 V.
    EXPECT_LT(io->ChamberPressure(), good);

    // A range no number can span (as a damaged table holds it) scales every reading to NaN.
    ChannelTables t = DefaultChannelTables(false);
    t.analogInputs[kPressureSlot].Max_EU = std::numeric_limits<double>::infinity();
    T_IOSystem broken(test::fakeBoardConfig(kNIBoard), t, clock_);
    EXPECT_FALSE(broken.BoardStatusOK());
    EXPECT_TRUE(std::isfinite(broken.ChamberPressure()));
    EXPECT_TRUE(std::isfinite(broken.ChamberPressurePercent()));
}

// For every real board, output 0 gets the span 0.5 V to infinity, and output 1 gets a NaN minimum.
// Each board must then receive finite volts and report the bad calibration.
TEST_F(BoardCycle, NoOutputCalibrationSendsANonFiniteVoltToAnyBoard) {
    for (int type : {kKeithleyBoard, kNIBoard, kAdvantechNIBoard, kAdvantechBoard, kBioDaqNIBoard,
                     kBioDaqBoard}) {
        // Resets the fakes and makes a new Keithley state for each board. The system below is
        // built after this, so it uses the new state.
        SetUp();
        ChannelTables t = DefaultChannelTables(false);
        if (type == kKeithleyBoard)
            keithleyInputsOnPort1(t);
        t.analogOutputs[0].Max_Voltage = std::numeric_limits<double>::infinity();
        t.analogOutputs[0].Min_Voltage = 0.5;
        t.analogOutputs[1].Min_Voltage = std::nan("");
        T_IOSystem io(test::fakeBoardConfig(type), t, clock_, &messages_,
                      std::make_unique<test::FakeServiceRequest>(keithley_));
        io.SetCompValveOutput(50);
        io.SetVentValveOutput(50);
        io.Refresh();
        std::array<double, 2> sent{};
        for (int ch = 0; ch < 2; ++ch) {
            if (type == kKeithleyBoard) {
                std::lock_guard lock(keithley_->mutex);
                // The test reads Keithley output codes as thousandths of a volt.
                sent[static_cast<size_t>(ch)] = keithley_->outputCodes.at(ch) / 1000.0;
            } else if (type == kAdvantechBoard) {
                sent[static_cast<size_t>(ch)] = fakeAdvantech().fn<double (*)(int)>("get_ao")(ch);
            } else if (type == kBioDaqBoard) {
                sent[static_cast<size_t>(ch)] = fakeBioDaq().fn<double (*)(int)>("get_ao")(ch);
            } else {
                sent[static_cast<size_t>(ch)] = fakeNidaqmx().fn<double (*)(const char*)>("get_ao")(
                    ("Dev1/ao" + std::to_string(ch)).c_str());
            }
        }
        // The closed end of the span where there is one, else the board's bottom.
        EXPECT_DOUBLE_EQ(sent[0], 0.5) << "board " << type;
        EXPECT_DOUBLE_EQ(sent[1], 0.0) << "board " << type;
        EXPECT_FALSE(io.BoardStatusOK()) << "board " << type;
        // Both outputs are bad, but the status text names only the compression valve on channel 0.
        EXPECT_EQ(io.BoardStatusText(),
                  "Analog output \"Compression Valve\" (channel 0) has no valid voltage");
    }
}

// Each TimerTick writes the watchdog line, Dev1/line2, once. Nine ticks therefore give nine
// levels.
TEST_F(BoardCycle, WatchdogAlternatesWhilePulsingAndStaysLowAfter) {
    auto io = make(kNIBoard);
    io->SetWatchdogPulse(true);
    fakeNidaqmx().clearLog();
    for (int i = 0; i < 5; ++i)
        io->TimerTick();
    io->SetWatchdogPulse(false);
    for (int i = 0; i < 4; ++i)
        io->TimerTick();
    std::string levels;
    for (const std::string& e :
         callsStartingWith(fakeNidaqmx().log(), "DAQmxWriteDigitalLines Dev1/line2 "))
        levels += e.back();
    // Five ticks while pulsing, then four after the pulse is switched off.
    EXPECT_EQ(levels, "010101000");
}

// Failures on two vendors at once. A failed NI analog read and a failed Advantech port write each
// set their own status, and the rest of the cycle still runs.
TEST_F(BoardCycle, FailingCallsMarkTheStatusAndTheCycleGoesOn) {
    auto io = make(kAdvantechNIBoard);
    fakeNidaqmx().fn<void (*)(const char*, double)>("set_ai")("Dev1/ai1", 3.0);
    io->Refresh();
    ASSERT_DOUBLE_EQ(io->ChamberPressure(), 25.0);

    fakeNidaqmx().setFailure("read-error:Dev1/ai1");
    // The Advantech failure hits the port 0 write, so the EOC bit set below never reaches the
    // port.
    fakeAdvantech().setFailure("write-error:port0");
    fakeNidaqmx().fn<void (*)(const char*, double)>("set_ai")("Dev1/ai1", 5.0);
    io->SetSignalState(DS::DO_EOC, 1);
    io->SetCompValveOutput(100);
    fakeNidaqmx().clearLog();
    io->Refresh();
    EXPECT_FALSE(io->NIStatusOK());
    EXPECT_EQ(io->NIStatusText(), " Error in : T_NidaqmxIO.ReceiveAnalogInput ");
    EXPECT_FALSE(io->BoardStatusOK());
    // Value 34 is the byte for EOC and shut-down, bits 1 and 5, as on the BioDAQ and NI board.
    EXPECT_EQ(io->BoardStatusText(), " TAdvantechIO.SendDigitalOutput, Error Code: 102 Error Msg: "
                                     "fake Advantech error 102 Value: 34");
    EXPECT_DOUBLE_EQ(io->ChamberPressure(), 25.0) << "a failed read keeps the last good value";
    // The compression valve at 100 % goes out as 5 V, even though the analog read failed earlier
    // in the cycle.
    EXPECT_EQ(callsStartingWith(fakeNidaqmx().log(), "DAQmxWriteAnalogScalarF64 Dev1/ao0"),
              (std::vector<std::string>{"DAQmxWriteAnalogScalarF64 Dev1/ao0 5"}))
        << "the outputs after the failing read are still written";

    fakeNidaqmx().setFailure("");
    fakeAdvantech().setFailure("");
    io->Refresh();
    EXPECT_FALSE(io->NIStatusOK()) << "the NI flag stays false";
    // After a clean cycle the NI status is still false, while the Advantech status is set again.
    EXPECT_TRUE(io->BoardStatusOK()) << "the Advantech flag follows the latest cycle";
}

// An Advantech analog read failure on channel 1, the pressure input, is reported with the vendor's
// code and the channel number.
TEST_F(BoardCycle, AdvantechBoardReportsAFailedInputReadToo) {
    auto io = make(kAdvantechBoard);
    fakeAdvantech().setFailure("read-error:ai1");
    io->Refresh();
    EXPECT_FALSE(io->BoardStatusOK());
    EXPECT_EQ(io->BoardStatusText(), "TAdvantechIO.ReceiveAnalogInput, Error Code: 101 Error Msg: "
                                     "fake Advantech error 101 Channel: 1");
}

// A failing write on the second NI device shows in the NI status, not the board status.
TEST_F(BoardCycle, FailureOfTheSecondNIDeviceIsReported) {
    auto io = make(kNIBoard);
    fakeNidaqmx().setFailure("write-error:Dev2");
    io->Refresh();
    EXPECT_FALSE(io->NIStatusOK());
    EXPECT_EQ(io->NIStatusText(), " Error in : T_NidaqmxIO.SendDigitalOutput ");
}

// MakeOutputsSafe writes to the board by itself, with no Refresh after it. Both valves go to 0 V,
// the electric valves, buzzer and watchdog go low, and pulsing stops.
TEST_F(BoardCycle, SafeStateIsWrittenAtOnce) {
    auto io = make(kNIBoard);
    io->SetCompValveOutput(80);
    io->SetVentValveOutput(30);
    io->SetWatchdogPulse(true);
    for (DS s : {DS::DO_Electric, DS::DO_AlarmBuzzer, DS::DO_EOC, DS::DO_Apc, DS::DO_WatchDog})
        io->SetSignalState(s, 1);
    io->Refresh();
    io->MakeOutputsSafe();
    auto ao = fakeNidaqmx().fn<double (*)(const char*)>("get_ao");
    auto line = fakeNidaqmx().fn<int (*)(const char*)>("get_line");
    EXPECT_DOUBLE_EQ(ao("Dev1/ao0"), 0.0);
    EXPECT_DOUBLE_EQ(ao("Dev1/ao1"), 0.0);
    EXPECT_EQ(line("Dev2/line4"), 0); // electric valves
    EXPECT_EQ(line("Dev2/line0"), 0); // alarm buzzer
    EXPECT_EQ(line("Dev1/line2"), 0); // watchdog
    EXPECT_FALSE(io->WatchdogPulse());
    // The shut-down output keeps its 1, so MakeOutputsSafe does not end the shut-down sequence.
    EXPECT_EQ(io->SignalState(DS::DO_ShutDown), 1) << "left to the shut-down sequence";
}

// Valve commands are held to 0 to 100 %: 130 becomes 100, and NaN becomes 0.
TEST_F(BoardCycle, ValveCommandsAreHeldToTheirRange) {
    auto io = make(kDemoBoard);
    io->SetCompValveOutput(130);
    io->SetVentValveOutput(std::nan(""));
    EXPECT_DOUBLE_EQ(io->CompValveOutput(), 100);
    EXPECT_DOUBLE_EQ(io->VentValveOutput(), 0);
    io->SetAnalogOutputTestVoltage(io->VentValveSlot(), 1.25);
    // A 1.25 V test voltage reads back as 25 %, matching the 20 % to 1 V of the NI cycle.
    EXPECT_DOUBLE_EQ(io->VentValveOutput(), 25);
}

} // namespace
} // namespace quorvel::io
