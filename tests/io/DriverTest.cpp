// The board drivers on their own: library loading, channel names, status texts, refusals.
#include "IoTestSupport.h"

#include "common/Clock.h"
#include "io/IO_Advantech.h"
#include "io/IO_BioDaq.h"
#include "io/IO_Keithley.h"
#include "io/IO_Nidaqmx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>

namespace quorvel::io {
namespace {

using test::callsStartingWith;
using test::fakeAdvantech;
using test::fakeBioDaq;
using test::fakeNidaqmx;

class Drivers : public ::testing::Test {
protected:
    void SetUp() override {
        fakeNidaqmx().reset();
        fakeAdvantech().reset();
        fakeBioDaq().reset();
    }
};

TEST_F(Drivers, NIChannelsAreNamedAfterTheDevice) {
    // The device name, `/`, the prefix and the number are joined with nothing between the prefix
    // and the number.
    EXPECT_EQ(T_NidaqmxIO::PhysicalChannel("Dev1", "line", 3), "Dev1/line3");
    T_NidaqmxIO ni("Dev1", -5, 5, 0, 5, QUORVEL_FAKE_NIDAQMX);
    ni.ConfigureDigitalOutputLine(3);
    ni.ConfigureAnalogInput(0);
    ni.ConfigureAnalogOutput(1);
    ni.ConfigureDigitalInputLine(11);
    // Each `Configure…` call creates its own task and then its channel, so four calls give four
    // create-task/create-channel pairs, in call order.
    EXPECT_EQ(callsStartingWith(fakeNidaqmx().log(), "DAQmxCreate"),
              (std::vector<std::string>{"DAQmxCreateTask ", "DAQmxCreateDOChan Dev1/line3",
                                        "DAQmxCreateTask ", "DAQmxCreateAIVoltageChan Dev1/ai0",
                                        "DAQmxCreateTask ", "DAQmxCreateAOVoltageChan Dev1/ao1",
                                        "DAQmxCreateTask ", "DAQmxCreateDIChan Dev1/line11"}));
}

struct NIStatusCase {
    const char* failure;
    // `op` is used as an index into `caseName`'s table, so it must be 0..3.
    int op; // 0 digital out, 1 digital in, 2 analog out, 3 analog in
    const char* text;
};

// Lets gtest print a parameter in its failure messages as readable text.
void PrintTo(const NIStatusCase& c, std::ostream* os) {
    *os << c.failure << " op " << c.op;
}

// Builds the test-name suffix. For example, {"read-error", 3} gives `ReceiveAnalogInputError`; any
// failure text other than exactly "warning" gives `Error`.
std::string caseName(const NIStatusCase& c) {
    static const char* const ops[] = {"SendDigitalOutput", "ReceiveDigitalInput",
                                      "SendAnalogOutput", "ReceiveAnalogInput"};
    return std::string(ops[c.op]) + (std::string(c.failure) == "warning" ? "Warning" : "Error");
}

class NIStatusTexts : public Drivers, public ::testing::WithParamInterface<NIStatusCase> {};

TEST_P(NIStatusTexts, AnErrorOrWarningMarksTheDeviceFailedForGood) {
    const NIStatusCase& c = GetParam();
    // All four channels are configured before the failure is set, so each call reaches the library
    // instead of being refused.
    T_NidaqmxIO ni("Dev1", -5, 5, 0, 5, QUORVEL_FAKE_NIDAQMX);
    ni.ConfigureDigitalOutputLine(3);
    ni.ConfigureDigitalInputLine(3);
    ni.ConfigureAnalogOutput(0);
    ni.ConfigureAnalogInput(0);
    fakeNidaqmx().setFailure(c.failure);
    // Returns a bool for every op: the two receive ops report whether a value came back.
    auto call = [&] {
        switch (c.op) {
        case 0:
            return ni.SendDigitalOutput(3, 1);
        case 1:
            return ni.ReceiveDigitalInput(3).has_value();
        case 2:
            return ni.SendAnalogOutput(0, 1.0);
        default:
            return ni.ReceiveAnalogInput(0).has_value();
        }
    };
    // A starts-with test: `rfind` at position 0 only matches a leading "warning".
    const bool warning = std::string(c.failure).rfind("warning", 0) == 0;
    const bool delivered = call();
    // Even under a warning, only the reads (ops 1 and 3) deliver. The writes report failure, and
    // errors fail every op.
    EXPECT_EQ(delivered, warning && (c.op == 1 || c.op == 3))
        << "a warning still delivers a sample; nothing else succeeds";
    EXPECT_FALSE(ni.Status().ok);
    EXPECT_EQ(ni.Status().text, c.text);

    // Clearing the fake's failure lets the call succeed again, yet the status keeps its failed
    // flag and the first text. Nothing resets it.
    fakeNidaqmx().setFailure("");
    EXPECT_TRUE(call());
    EXPECT_FALSE(ni.Status().ok);
    EXPECT_EQ(ni.Status().text, c.text);
}

// Eight cases are four ops times error or warning. Reads fail with `read-error` and writes with
// `write-error`. The generator names each case as `caseName` builds it, such as
// `SendDigitalOutputWarning`.
INSTANTIATE_TEST_SUITE_P(
    AllEight, NIStatusTexts,
    ::testing::Values(NIStatusCase{"write-error", 0, " Error in : T_NidaqmxIO.SendDigitalOutput "},
                      NIStatusCase{"warning", 0, " Warning in : T_NidaqmxIO.SendDigitalOutput "},
                      NIStatusCase{"read-error", 1, " Error in : T_NidaqmxIO.ReceiveDigitalInput "},
                      NIStatusCase{"warning", 1, " Warning in : T_NidaqmxIO.ReceiveDigitalInput "},
                      NIStatusCase{"write-error", 2, " Error in : T_NidaqmxIO.SendAnalogOutput "},
                      NIStatusCase{"warning", 2, " Warning in : T_NidaqmxIO.SendAnalogOutput "},
                      NIStatusCase{"read-error", 3, " Error in : T_NidaqmxIO.ReceiveAnalogInput "},
                      NIStatusCase{"warning", 3, " Warning in : T_NidaqmxIO.ReceiveAnalogInput "}),
    [](const auto& info) { return caseName(info.param); });

TEST_F(Drivers, NIRefusesChannelsOutsideItsTablesWithoutCallingTheLibrary) {
    T_NidaqmxIO ni("Dev1", -5, 5, 0, 5, QUORVEL_FAKE_NIDAQMX);
    ni.ConfigureDigitalOutputLine(12);
    ni.ConfigureAnalogInput(-1);
    ni.ConfigureAnalogOutput(2);
    EXPECT_TRUE(fakeNidaqmx().log().empty());
    EXPECT_FALSE(ni.SendDigitalOutput(12, 1));
    EXPECT_EQ(ni.Status().text,
              " Error in : T_NidaqmxIO.SendDigitalOutput (Dev1/line12 is outside line0..line11) ");
    EXPECT_FALSE(ni.ReceiveAnalogInput(4).has_value());
    // The refusals of 211 and 212 leave their own status texts, which the later text at 214
    // replaces.
    EXPECT_FALSE(ni.SendAnalogOutput(255, 1));
    EXPECT_FALSE(ni.ReceiveDigitalInput(5).has_value()); // in range, never configured
    EXPECT_EQ(ni.Status().text,
              " Error in : T_NidaqmxIO.ReceiveDigitalInput (Dev1/line5 has no task) ");
    // Refused requests never reach the library, just as refused configures don't.
    EXPECT_TRUE(fakeNidaqmx().log().empty());
}

// `task_count` is a control of the fake that counts its live tasks. Configuring the same line
// twice reuses its task, so two tasks exist, not three.
TEST_F(Drivers, NIDestructionClearsOnlyTheTasksItCreated) {
    {
        T_NidaqmxIO ni("Dev1", -5, 5, 0, 5, QUORVEL_FAKE_NIDAQMX);
        ni.ConfigureDigitalInputLine(0);
        ni.ConfigureDigitalInputLine(0); // again: no second task
        ni.ConfigureAnalogInput(1);
        EXPECT_EQ(fakeNidaqmx().fn<int (*)()>("task_count")(), 2);
    }
    EXPECT_EQ(fakeNidaqmx().fn<int (*)()>("task_count")(), 0);
    // Destruction clears the tasks in the order they were created.
    EXPECT_EQ(callsStartingWith(fakeNidaqmx().log(), "DAQmxClearTask"),
              (std::vector<std::string>{"DAQmxClearTask Dev1/line0", "DAQmxClearTask Dev1/ai1"}));
}

// The failure is set before construction, yet construction and configuration pass. The missing
// device only surfaces on the first read, with the plain text and no bracketed reason.
TEST_F(Drivers, AMissingDeviceShowsAtTheFirstCall) {
    fakeNidaqmx().setFailure("device-missing:Dev1");
    T_NidaqmxIO ni("Dev1", -5, 5, 0, 5, QUORVEL_FAKE_NIDAQMX);
    ni.ConfigureAnalogInput(1);
    EXPECT_TRUE(ni.Status().ok) << "channel creation is not checked";
    EXPECT_FALSE(ni.ReceiveAnalogInput(1).has_value());
    EXPECT_EQ(ni.Status().text, " Error in : T_NidaqmxIO.ReceiveAnalogInput ");
}

TEST_F(Drivers, MissingLibrariesAndDevicesFailCreationWithTheirMessages) {
    const std::string none = "/nonexistent/libnothing.so";
    test::RecordingMessages shown;
    // One queue is shared by both BioDaq constructors. Nothing reaches `shown` until `deliverTo`
    // at 281.
    BoardMessageQueue queue;
    struct Case {
        std::function<void()> create;
        const char* message;
    } cases[] = {
        {[&] { T_NidaqmxIO("Dev1", -5, 5, 0, 5, none); },
         "nicaiu.dll library can not be loaded or not found. "},
        // A library that is there but lacks the functions is no better.
        {[&] { T_NidaqmxIO("Dev1", -5, 5, 0, 5, QUORVEL_FAKE_ADVANTECH); },
         "nicaiu.dll library can not be loaded or not found. "},
        {[&] { TAdvantechIO(0, none); }, "adsapi32.dll library can not be loaded or not found. "},
        {[&] { T_BioDaqIO(0, queue, none); },
         "biodaq.dll library can not be loaded or not found. "},
        {[&] {
             // The failure is set inside the lambda, so it only takes effect when this case runs.
             fakeAdvantech().setFailure("device-missing:device3");
             TAdvantechIO(3, QUORVEL_FAKE_ADVANTECH);
         },
         "DRV_DeviceOpen failed"},
        {[&] {
             fakeBioDaq().setFailure("device-missing:device2");
             T_BioDaqIO(2, queue, QUORVEL_FAKE_BIODAQ);
         },
         "AdxDeviceOpen failed"},
        {[&] {
             fakeBioDaq().setFailure("device-missing:dio");
             T_BioDaqIO(2, queue, QUORVEL_FAKE_BIODAQ);
         },
         "dioHandle failed"},
    };
    for (const Case& c : cases) {
        try {
            c.create();
            // Reached only when construction returned without throwing.
            ADD_FAILURE() << "created despite: " << c.message;
        } catch (const DriverError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    queue.deliverTo(shown);
    // Only the two BioDaq open failures post to the queue. Missing libraries and the Advantech
    // failure throw without a message.
    EXPECT_EQ(shown.shown,
              (std::vector<std::string>{"T_BioDaqIO.AdxDeviceOpen, Error Code:E0000002",
                                        "T_BioDaqIO.dioHandle, Error Code:E0000002"}));
    EXPECT_EQ(fakeBioDaq().fn<int (*)()>("open_count")(), 0) << "the device is closed again";
}

TEST_F(Drivers, IOSystemCreationReportsTheDriverMessage) {
    ManualClock clock;
    test::RecordingMessages shown;
    IOSystemConfig c = test::fakeBoardConfig(kBioDaqBoard);
    fakeBioDaq().setFailure("device-missing");
    try {
        // The driver's `DriverError` passes out of the `T_IOSystem` constructor. The message port
        // given as the fourth argument has received the BioDaq message by the time the catch runs.
        T_IOSystem io(c, DefaultChannelTables(false), clock, &shown);
        ADD_FAILURE() << "created";
    } catch (const DriverError& e) {
        EXPECT_STREQ(e.what(), "AdxDeviceOpen failed");
    }
    EXPECT_EQ(shown.shown,
              (std::vector<std::string>{"T_BioDaqIO.AdxDeviceOpen, Error Code:E0000002"}));

    // This platform has no DriverLINX: a Keithley configuration cannot start.
    c = test::fakeBoardConfig(kKeithleyBoard);
    ChannelTables keithleyWiring = DefaultChannelTables(false);
    // With digital inputs moved to channels 8 upward (input 0 → 8, input 1 → 9, ...), the Keithley
    // configuration still throws.
    for (int i = 0; i < kDigitalInputCount; ++i)
        keithleyWiring.setChannel(digitalInput(i), 8 + i);
    EXPECT_THROW(T_IOSystem(c, keithleyWiring, clock), DriverError);
}

TEST_F(Drivers, TheLibraryFileCanBeNamedByTheEnvironment) {
    ::setenv(T_NidaqmxIO::kLibraryEnv, QUORVEL_FAKE_NIDAQMX, 1);
    // With no path argument, the driver takes its library file from `kLibraryEnv`. The `1` passed
    // to `setenv` overwrites any earlier value.
    EXPECT_NO_THROW(T_NidaqmxIO("Dev1", -5, 5, 0, 5));
    ::setenv(T_NidaqmxIO::kLibraryEnv, "/nonexistent/libnidaqmx.so.1", 1);
    EXPECT_THROW(T_NidaqmxIO("Dev1", -5, 5, 0, 5), DriverError);
    ::unsetenv(T_NidaqmxIO::kLibraryEnv);
    // With an empty explicit path and the variable unset, the resolution falls back to the
    // platform library name.
    EXPECT_EQ(ResolveLibraryPath("", T_NidaqmxIO::kLibraryEnv, T_NidaqmxIO::kPlatformLibrary),
              "libnidaqmx.so.1");
}

TEST_F(Drivers, AdvantechStatusFollowsTheLatestCall) {
    // The range given at construction is applied to both analog outputs, 0 and 1, as the two
    // `DRV_AOConfig` entries show.
    TAdvantechIO adv(0, 0.0f, 5.0f, QUORVEL_FAKE_ADVANTECH);
    EXPECT_EQ(callsStartingWith(fakeAdvantech().log(), "DRV_AOConfig"),
              (std::vector<std::string>{"DRV_AOConfig 0 0 5", "DRV_AOConfig 1 0 5"}));
    fakeAdvantech().setFailure("read-error:ai2");
    EXPECT_FALSE(adv.ReceiveAnalogInput(2, 1).has_value());
    EXPECT_EQ(adv.Status().text, "TAdvantechIO.ReceiveAnalogInput, Error Code: 101 Error Msg: "
                                 "fake Advantech error 101 Channel: 2");
    EXPECT_TRUE(adv.SendAnalogOutput(1, 2.5));
    // Unlike the NI driver, a later successful call makes the status ok again after a failed read.
    EXPECT_TRUE(adv.Status().ok);
    // Channel 16 is past 0..15, so the configure is refused with its own text.
    EXPECT_FALSE(adv.ConfigureAIChannel(16, 0));
    EXPECT_EQ(adv.Status().text, "TAdvantechIO.ConfigureAIChannel, Channel: 16 is outside 0..15");

    TAdvantechIO outputsOnly(1, QUORVEL_FAKE_ADVANTECH);
    // Board 1 is opened with only the library path, and a read of ai0 on it fails and leaves the
    // status not ok.
    EXPECT_FALSE(outputsOnly.ReceiveAnalogInput(0, 0).has_value());
    EXPECT_FALSE(outputsOnly.Status().ok);
}

TEST_F(Drivers, BioDaqStartsAtZeroAndTwoAndAHalfVoltsAndQueuesItsMessages) {
    // The digital outputs are preset to 0xFF so that the 0 read afterwards shows the constructor
    // wrote it.
    fakeBioDaq().fn<void (*)(int, int)>("set_do")(0, 0xFF);
    BoardMessageQueue queue;
    T_BioDaqIO bio(0, queue, QUORVEL_FAKE_BIODAQ);
    EXPECT_EQ(fakeBioDaq().fn<int (*)(int)>("get_do")(0), 0);
    EXPECT_DOUBLE_EQ(fakeBioDaq().fn<double (*)(int)>("get_ao")(0), 2.5);

    fakeBioDaq().setFailure("read-error:ai1");
    // Three identical failures on ai1 leave a single queued message.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(bio.ReceiveAnalogInput(1).has_value());
    // Channel 7 is past 0..3, so the port read is refused with its own message.
    EXPECT_FALSE(bio.ReceiveDigitalInput(7).has_value());
    EXPECT_EQ(queue.take(), (std::vector<std::string>{
                                "T_BioDaqIO.ReceiveAnalogInput, Error Code: E0000100 Channel: 1",
                                "T_BioDaqIO.AdxDioReadDiPorts,  Channel: 7 is outside 0..3"}))
        << "a repeated failure waits only once";
    // Forty sends to channels 5..44 post more messages than the queue holds. `take` returns at
    // most `kCapacity`, and the surplus is counted in `dropped`.
    for (int i = 0; i < 40; ++i)
        bio.SendAnalogOutput(5 + i, 1.0);
    EXPECT_EQ(queue.take().size(), BoardMessageQueue::kCapacity);
    EXPECT_GT(queue.dropped(), 0u);
}

TEST_F(Drivers, KeithleyWithoutADriverStaysInStateOneAndEveryRequestFails) {
    // With `NoServiceRequest` the board never leaves `kNoDriver`: every request fails, and the
    // status names the missing driver for the last call made.
    T_KeithleyIO k(std::make_unique<NoServiceRequest>());
    EXPECT_EQ(k.State(), T_KeithleyIO::kNoDriver);
    EXPECT_FALSE(k.ConfigurePort(0, T_KeithleyIO::PortDirection::Output));
    EXPECT_FALSE(k.SendDigitalOutput(0, 1));
    EXPECT_FALSE(k.ReceiveDigitalInput(1).has_value());
    EXPECT_FALSE(k.SendAnalogOutput(0, 1));
    EXPECT_FALSE(k.ReceiveAnalogInput(0, 1).has_value());
    EXPECT_EQ(k.State(), T_KeithleyIO::kNoDriver);
    EXPECT_EQ(k.Status().text,
              "T_KeithleyIO.ReceiveAnalogInput: DriverLINX driver KPCI3100 not found");
}

TEST_F(Drivers, KeithleyRequestsCarryTheirSettings) {
    // The test keeps a handle on the fake's shared state, so it can set inputs and inspect every
    // request the board sends.
    auto shared = std::make_shared<test::FakeServiceRequest::Shared>();
    T_KeithleyIO k(std::make_unique<test::FakeServiceRequest>(shared));
    EXPECT_EQ(k.State(), T_KeithleyIO::kDeviceReady);
    shared->inputVolts[3] = 1.75;
    // The volts come from `inputVolts[3]` through `BufferToVolts`.
    EXPECT_EQ(k.ReceiveAnalogInput(3, 4), 1.75);
    EXPECT_TRUE(k.SendAnalogOutput(1, 2.5));
    EXPECT_EQ(k.State(), T_KeithleyIO::kRequestDone);
    // The analog-input read is `requests[1]`, so one request was already sent during construction.
    const ServiceRequestFields& ai = shared->requests[1];
    EXPECT_EQ(ai.Req_subsystem, 1);
    EXPECT_EQ(ai.Req_mode, 1);
    EXPECT_EQ(ai.Sel_chan_start, 3);
    // The fake's `GainCode` adds 100, so gain 4 gives 104.
    EXPECT_EQ(ai.Sel_chan_startGainCode, 104);
    EXPECT_EQ(ai.Sel_taskFlags, -16384);
    // The fake's `VoltsToCode` turns 2.5 V into 2500, rounded half up.
    EXPECT_EQ(shared->outputCodes[1], 2500);
    EXPECT_EQ(shared->requests[2].Sel_chan_startGainCode, 102);

    // With `fail` set, the fake writes `Res_result` 7 and does nothing else, which the driver
    // shows as `kRequestFailed`.
    shared->fail = true;
    EXPECT_FALSE(k.ReceiveDigitalInput(0).has_value());
    EXPECT_EQ(k.State(), T_KeithleyIO::kRequestFailed);
}

} // namespace
} // namespace quorvel::io
