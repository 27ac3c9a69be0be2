// The remote patient monitor link: answers the monitor's control characters and appends every
// 64-character record it sends, with the chamber pressure and the run's elapsed time, to the run
// file "ostrel.txt".
#pragma once

#include "common/Units.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {
class AppendFile;
class Clock;
} // namespace quorvel

namespace quorvel::io {

class OstrelHost;
class SerialTransport;

class T_Ostrel {
public:
    static constexpr char STX = 2, ETX = 3, EOT = 4, ENQ = 5, ACK = 6, SI = 15;
    static constexpr std::size_t kRecordLength = 64;
    static constexpr const char* kRunFileName = "ostrel.txt";

    struct Record {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        std::array<int, 5> v{};  // V1..V5
        double v6 = 0;           // received in tenths
        std::array<int, 12> d{}; // D1..D12
    };

    T_Ostrel(SerialTransport& port, OstrelHost& host, Clock& clock);

    void OpenLink();
    void CloseLink();
    // The run file to append records to (owned by the run's files), or nullptr while none is open.
    void AttachRunFile(AppendFile* file);

    // Feeds received bytes through the protocol, answering through the port.
    void Receive(std::string_view bytes);

    // Decodes the 64 characters between STX and ETX; nothing when a field is not a number or
    // the date and time are not a real moment.
    static std::optional<Record> DecodeRecord(std::string_view text);
    // The 21 lines written for a record, each ending in CR LF.
    static std::string FormatRecord(const Record& r, double pressurePsi, PressureScale displayUnit,
                                    std::int64_t elapsedSeconds);

    std::size_t RecordsWritten() const { return written_; }
    std::size_t RecordsRefused() const { return refused_; }
    // Bytes held for the record being received; never more than kRecordLength + 1.
    std::size_t BufferedBytes() const { return buffer_.size(); }

private:
    void endOfText();

    SerialTransport& port_;
    OstrelHost& host_;
    Clock& clock_;
    AppendFile* runFile_ = nullptr;
    // The characters since the last STX. Only kRecordLength of them can make a record, so one
    // more is kept to know that the length is wrong and the rest are dropped: a stream without
    // STX cannot grow memory.
    std::string buffer_;
    bool started_ = false; // an STX opened the record being collected
    std::size_t written_ = 0;
    std::size_t refused_ = 0;
};

} // namespace quorvel::io
