/*
 * Writes two optional text logs per run, each behind its own mutex, driven by LogTick. When a new
 * run number arrives, LogTick opens each enabled log's append file and writes either the I/O
 * header or a snapshot of the watched state. After that, each tick can add one I/O line read from
 * the I/O system's channel tables, plus one state line for each watched field that differs from
 * the stored snapshot. LogState adds free-text state lines, and CloseLogs (also run by the
 * destructor) closes both files. The *Locked helpers expect the caller to hold that log's mutex
 * already.
 */
#include "io/Logger.h"

#include "common/Clock.h"
#include "common/FileSystem.h"
#include "io/FloatText.h"
#include "io/IO_System.h"

#include <cstdio>

namespace quorvel::io {

namespace {

// Gives true as "-1". It is used for the I/O line's columns and for state-change lines, while
// plain's "1" appears only in the opening snapshot, so endPrinted can open as "1" and later change
// "0 -> -1".
std::string flag(bool b) {
    return b ? "-1" : "0";
}
std::string plain(bool b) {
    return b ? "1" : "0";
}
// Prints the byte as its decimal value, for example 3 as "3".
std::string byteText(std::uint8_t v) {
    return std::to_string(static_cast<int>(v));
}

} // namespace

T_Logger::T_Logger(std::string programFolder, bool ioLogEnabled, bool stateLogEnabled,
                   const T_IOSystem& io, FileSystem& fs, Clock& clock)
    : folder_(std::move(programFolder)), io_(io), fs_(fs), clock_(clock) {
    ioLog_.enabled = ioLogEnabled;
    stateLog_.enabled = stateLogEnabled;
    // Only the folders are made here; no file is opened until the first LogTick.
    if (ioLogEnabled)
        fs_.createDirectories(joinPath(folder_, kIOFolder));
    if (stateLogEnabled)
        fs_.createDirectories(joinPath(folder_, kStateFolder));
}

T_Logger::~T_Logger() {
    CloseLogs();
}

// For example, run 7 gives IOLog7.txt inside the IOLogs folder under the program folder.
std::string T_Logger::IOLogPath(int runNumber) const {
    return joinPath(joinPath(folder_, kIOFolder), "IOLog" + std::to_string(runNumber) + ".txt");
}

std::string T_Logger::StateLogPath(int runNumber) const {
    return joinPath(joinPath(folder_, kStateFolder),
                    "StateLog" + std::to_string(runNumber) + ".txt");
}

// Closes the previous run's file before replacing it; while no file is held, writeLocked silently
// drops lines.
void T_Logger::openLog(Log& log, const std::string& path) {
    if (log.file)
        log.file->close();
    log.file = fs_.openAppend(path, false);
}

// The caller holds log.mutex. Each line gets CR LF, and sync runs only after a successful append.
void T_Logger::writeLocked(Log& log, const std::string& line) {
    if (!log.file)
        return;
    // A diagnostic log must never disturb the run: failures are ignored.
    if (log.file->append(line + "\r\n"))
        log.file->sync();
}

void T_Logger::stateLineLocked(const std::string& text) {
    const DateTime t = clock_.now();
    char stamp[16];
    // For example, 9:05:03 is written as "09:05:03 -> text"; the 16-byte buffer holds the 8
    // characters.
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    writeLocked(stateLog_, std::string(stamp) + " -> " + text);
}

// The columns follow kIOHeader's order: twelve digital signals, the smart valve, the vent and comp
// valve percents, then pressure voltage and engineering value. A nonzero digital State is written
// as "-1".
std::string T_Logger::ioLine(bool smartValveStatus) const {
    const ChannelTables t = io_.Tables();
    std::string line;
    // Joins the values with single spaces and leaves no leading blank.
    auto add = [&line](const std::string& v) {
        if (!line.empty())
            line += ' ';
        line += v;
    };
    for (DigitalSignal s :
         {DigitalSignal::DO_WatchDog, DigitalSignal::DO_EOC, DigitalSignal::DO_AlarmBuzzer,
          DigitalSignal::DO_Apc, DigitalSignal::DO_Electric, DigitalSignal::DO_ShutDown,
          DigitalSignal::DO_SystemPower, DigitalSignal::DI_DoorLocked,
          DigitalSignal::DI_EndTreatment, DigitalSignal::DI_PatReq, DigitalSignal::DI_DCOK,
          DigitalSignal::DI_TurnOff})
        add(flag(t.signal(s).State != 0));
    add(flag(smartValveStatus));
    add(FloatToText(t.analogOutputs[static_cast<size_t>(t.ventValveSlot)].Percent));
    add(FloatToText(t.analogOutputs[static_cast<size_t>(t.compValveSlot)].Percent));
    add(FloatToText(t.analogInputs[kPressureSlot].Voltage));
    add(FloatToText(t.analogInputs[kPressureSlot].EUValue));
    return line;
}

void T_Logger::LogTick(int runNumber, bool writeIOLine, const LoggerWatch& watch) {
    // openRun_ starts at -1, so the first tick opens the files. Returning to an earlier run number
    // reopens and appends to that run's files.
    if (runNumber != openRun_) {
        if (ioLog_.enabled) {
            std::lock_guard lock(ioLog_.mutex);
            openLog(ioLog_, IOLogPath(runNumber));
            writeLocked(ioLog_, kIOHeader);
        }
        if (stateLog_.enabled) {
            std::lock_guard lock(stateLog_.mutex);
            openLog(stateLog_, StateLogPath(runNumber));
            // Resetting the snapshot to this watch means the diff below finds no changes on the
            // opening tick.
            snapshot_ = watch;
            const T_AnalogChannel pressure = io_.AnalogInput(kPressureSlot);
            for (const std::string& text :
                 {std::string("ProfileState / SystemMode / EndPrinted / ProfileAborted / "
                              "OnScreen / IsClosed / IsExceeded / doorLockOverride"),
                  "profileState: " + byteText(watch.profileState),
                  "systemMode: " + byteText(watch.systemMode),
                  "endPrinted: " + plain(watch.endPrinted),
                  "profileAborted: " + plain(watch.profileAborted),
                  "onScreen: " + plain(watch.onScreen), "isClosed: " + plain(watch.isClosed),
                  "doorLockOverride: " + plain(watch.doorLockOverride),
                  "Transducer Voltage: " + FloatToText(pressure.Voltage),
                  "Pressure in psi: " + FloatToText(pressure.EUValue)})
                stateLineLocked(text);
        }
        // Set even when both logs are disabled. After CloseLogs, the same run number does not
        // reopen, so logging stays off until the number changes.
        openRun_ = runNumber;
    }

    if (ioLog_.enabled && writeIOLine) {
        // Built before taking the lock, so reading the channel tables does not hold the I/O log's
        // mutex.
        const std::string line = ioLine(watch.smartValveStatus);
        std::lock_guard lock(ioLog_.mutex);
        writeLocked(ioLog_, line);
    }

    if (stateLog_.enabled) {
        std::lock_guard lock(stateLog_.mutex);
        auto changed = [this](const char* name, const std::string& from, const std::string& to) {
            stateLineLocked(std::string(name) + " changed: " + from + " -> " + to);
        };
        // Changes are logged in this fixed order, with booleans written as 0 or -1.
        LoggerWatch& s = snapshot_;
        if (s.profileState != watch.profileState)
            changed("profileState", byteText(s.profileState), byteText(watch.profileState));
        if (s.systemMode != watch.systemMode)
            changed("systemMode", byteText(s.systemMode), byteText(watch.systemMode));
        if (s.endPrinted != watch.endPrinted)
            changed("endPrinted", flag(s.endPrinted), flag(watch.endPrinted));
        if (s.doorLockOverride != watch.doorLockOverride)
            changed("doorLockOverride", flag(s.doorLockOverride), flag(watch.doorLockOverride));
        if (s.profileAborted != watch.profileAborted)
            changed("profileAborted", flag(s.profileAborted), flag(watch.profileAborted));
        if (s.onScreen != watch.onScreen)
            changed("onScreen", flag(s.onScreen), flag(watch.onScreen));
        if (s.isClosed != watch.isClosed)
            changed("isClosed", flag(s.isClosed), flag(watch.isClosed));
        // smartValveStatus is never diffed. The snapshot keeps the value it had when the run
        // opened, while every other field follows watch.
        const bool svs = s.smartValveStatus;
        s = watch;
        s.smartValveStatus = svs;
    }
}

// Writes nothing while the state log is disabled or not yet opened, because writeLocked drops
// lines when no file is held.
void T_Logger::LogState(const std::string& text) {
    std::lock_guard lock(stateLog_.mutex);
    stateLineLocked(text);
}

void T_Logger::CloseLogs() {
    for (Log* log : {&ioLog_, &stateLog_}) {
        std::lock_guard lock(log->mutex);
        if (log->file) {
            log->file->close();
            log->file.reset();
        }
    }
}

} // namespace quorvel::io
