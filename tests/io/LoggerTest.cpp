// The state and I/O logs: what lands in the files, appending after a restart, and silence when
// the logs are off or their files cannot be written.
#include "io/Logger.h"
#include "common/Clock.h"
#include "common/FileSystem.h"
#include "io/IO_System.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel::io {
namespace {

// The clock is fixed at 14:03:09 and the I/O system runs on the demo board. `logger` builds a new
// `T_Logger` over the same temp folder on each call, which the restart test relies on.
class Logs : public ::testing::Test {
protected:
    Logs() : clock(DateTime{2024, 5, 1, 14, 3, 9, 0}) {
        IOSystemConfig c;
        c.boardType = kDemoBoard;
        io = std::make_unique<T_IOSystem>(c, DefaultChannelTables(false), clock);
    }
    std::unique_ptr<T_Logger> logger(bool ioLog, bool stateLog) {
        return std::make_unique<T_Logger>(dir.path(), ioLog, stateLog, *io, realFileSystem(),
                                          clock);
    }
    test::TempDir dir;
    ManualClock clock;
    std::unique_ptr<T_IOSystem> io;
};

// The dump written when a state log opens: a header line, then one timestamped line per watched
// value. The transducer voltage and pressure lines follow the 12.5 psi setpoint the tests set.
const char* const kDump =
    "14:03:09 -> ProfileState / SystemMode / EndPrinted / ProfileAborted / OnScreen / IsClosed / "
    "IsExceeded / doorLockOverride\r\n"
    "14:03:09 -> profileState: 2\r\n"
    "14:03:09 -> systemMode: 0\r\n"
    "14:03:09 -> endPrinted: 0\r\n"
    "14:03:09 -> profileAborted: 0\r\n"
    "14:03:09 -> onScreen: 1\r\n"
    "14:03:09 -> isClosed: 0\r\n"
    "14:03:09 -> doorLockOverride: 0\r\n"
    "14:03:09 -> Transducer Voltage: 2\r\n"
    "14:03:09 -> Pressure in psi: 12.5\r\n";

TEST_F(Logs, WriteTheHeaderTheOpeningDumpTheLinesAndTheChanges) {
    io->SetPressureSetpointPsi(12.5);
    io->SetSignalState(DigitalSignal::DO_WatchDog, 1);
    io->SetSignalState(DigitalSignal::DI_PatReq, 0);
    io->SetCompValveOutput(33.25);
    io->SetVentValveOutput(10);
    io->Refresh();
    auto log = logger(true, true);
    LoggerWatch w;
    w.profileState = 2;
    w.onScreen = true;
    w.smartValveStatus = true;
    // Across the three ticks the I/O log receives exactly one data line.
    log->LogTick(12, false, w);
    log->LogTick(12, true, w);
    // One second later, so the change lines carry 14:03:10. Booleans change from 0 to -1.
    clock.advanceMs(1000);
    w.endPrinted = true;
    w.profileState = 3;
    log->LogTick(12, false, w);
    log->LogState("ProcessProfileComplete Begin");

    EXPECT_EQ(dir.read("IOLogs/IOLog12.txt"),
              std::string(T_Logger::kIOHeader) +
                  "\r\n-1 0 0 0 0 -1 0 0 -1 0 -1 -1 -1 10 33.25 2 12.5\r\n");
    EXPECT_EQ(dir.read("StateLogs/StateLog12.txt"),
              std::string(kDump) + "14:03:10 -> profileState changed: 2 -> 3\r\n"
                                   "14:03:10 -> endPrinted changed: 0 -> -1\r\n"
                                   "14:03:10 -> ProcessProfileComplete Begin\r\n");
}

TEST_F(Logs, ARestartDuringARunAppendsToItsFiles) {
    io->SetPressureSetpointPsi(12.5);
    io->Refresh();
    LoggerWatch w;
    w.profileState = 2;
    w.onScreen = true;
    // Two separate loggers over the same folder: the second appends a header, a line and a dump
    // after the first's, rather than replacing them.
    logger(true, true)->LogTick(12, true, w);
    logger(true, true)->LogTick(12, true, w);
    const std::string io12 = dir.read("IOLogs/IOLog12.txt");
    const std::string ioLine = "0 0 0 0 0 -1 0 0 -1 -1 -1 -1 0 0 0 2 12.5\r\n";
    const std::string once = std::string(T_Logger::kIOHeader) + "\r\n" + ioLine;
    EXPECT_EQ(io12, once + once);
    EXPECT_EQ(dir.read("StateLogs/StateLog12.txt"), std::string(kDump) + kDump);
}

TEST_F(Logs, AfterClosingTheSameRunWritesNothingAndAnotherRunOpensItsOwnFiles) {
    auto log = logger(true, true);
    // Once `CloseLogs` has run, further writes for run 7 leave the file as it was, while run 8
    // opens a file of its own.
    log->LogTick(7, true, {});
    log->CloseLogs();
    const std::string before = dir.read("IOLogs/IOLog7.txt");
    log->LogTick(7, true, {});
    log->LogState("after close");
    EXPECT_EQ(dir.read("IOLogs/IOLog7.txt"), before);
    log->LogTick(8, true, {});
    EXPECT_TRUE(std::filesystem::exists(dir.file("IOLogs/IOLog8.txt")));
}

TEST_F(Logs, NothingIsCreatedWhenBothLogsAreOffAndFileErrorsAreSwallowed) {
    // With both logs off, not even the folders are created.
    logger(false, false)->LogTick(3, true, {});
    EXPECT_FALSE(std::filesystem::exists(dir.file("IOLogs")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("StateLogs")));

    test::TempDir blocked;
    // A regular file named `IOLogs` blocks the folder, so opening the I/O log fails, and the calls
    // must not throw. The state log is off, so its folder must not appear either.
    blocked.write("IOLogs", "a file where the folder should be");
    T_Logger log(blocked.path(), true, false, *io, realFileSystem(), clock);
    EXPECT_NO_THROW(log.LogTick(3, true, {}));
    EXPECT_NO_THROW(log.LogState("nowhere"));
    EXPECT_FALSE(std::filesystem::exists(blocked.file("StateLogs")));
}

} // namespace
} // namespace quorvel::io
