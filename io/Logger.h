// The optional diagnostic logs of a treatment run, for service analysis: an I/O log (one line of
// every digital signal, the valves and the chamber pressure per control tick) and a state log
// (time-stamped changes of the run engine's state and free-text milestones). Nothing reads them
// back, and no file error ever reaches the run.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace quorvel {
class AppendFile;
class Clock;
class FileSystem;
} // namespace quorvel

namespace quorvel::io {

class T_IOSystem;

// The run engine's state as the logger watches it, handed in with every tick.
struct LoggerWatch {
    std::uint8_t profileState = 0; // ControlRequest
    std::uint8_t systemMode = 0;   // ManualMode
    bool endPrinted = false;
    bool profileAborted = false;
    bool onScreen = false;
    bool isClosed = false;
    bool doorLockOverride = false;
    bool smartValveStatus = false; // I/O log only

    friend bool operator==(const LoggerWatch&, const LoggerWatch&) = default;
};

class T_Logger {
public:
    static constexpr const char* kIOFolder = "IOLogs";
    static constexpr const char* kStateFolder = "StateLogs";
    static constexpr const char* kIOHeader =
        "DO_Watchdog DO_EOC DO_ALARM DO_APC DO_ELECTRIC DO_SHUTDOWN DO_SystemPower DI_DoorLocked "
        "DI_EndTreatment DI_PatReq DI_DCOK DI_TurnOff SmartValveStatus AO_VENT AO_COMP "
        "AI_ChamberPressure_Voltage AI_ChamberPressure_Psi";

    // Creates the folder of each enabled log in the program folder when it is missing.
    T_Logger(std::string programFolder, bool ioLogEnabled, bool stateLogEnabled,
             const T_IOSystem& io, FileSystem& fs, Clock& clock);
    ~T_Logger();
    T_Logger(const T_Logger&) = delete;
    T_Logger& operator=(const T_Logger&) = delete;

    // Opens the files of a run the first time its number comes (appending to files a restarted
    // program left), writes the I/O line when asked, and logs state changes.
    void LogTick(int runNumber, bool writeIOLine, const LoggerWatch& watch);
    // One "hh:nn:ss -> text" line in the state log while it is open.
    void LogState(const std::string& text);
    void CloseLogs();

    std::string IOLogPath(int runNumber) const;
    std::string StateLogPath(int runNumber) const;

private:
    struct Log {
        bool enabled = false;
        std::mutex mutex;
        std::unique_ptr<AppendFile> file;
    };

    void openLog(Log& log, const std::string& path);
    void writeLocked(Log& log, const std::string& line);
    void stateLineLocked(const std::string& text);
    std::string ioLine(bool smartValveStatus) const;

    const std::string folder_;
    const T_IOSystem& io_;
    FileSystem& fs_;
    Clock& clock_;
    Log ioLog_;
    Log stateLog_;
    int openRun_ = -1;
    LoggerWatch snapshot_;
};

} // namespace quorvel::io
