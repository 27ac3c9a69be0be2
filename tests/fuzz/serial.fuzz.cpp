// Arbitrary bytes from the remote monitor: cut into chunks at boundaries the input chooses and fed
// through the link. Every answer is one of the protocol's, the buffer stays bounded, and only
// records with a real date and time reach the run file.
#include "common/Clock.h"
#include "common/FileSystem.h"
#include "common/Units.h"
#include "io/Ostrel.h"
#include "io/OstrelHost.h"
#include "io/SerialTransport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using quorvel::io::T_Ostrel;

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

struct Port final : quorvel::io::SerialTransport {
    std::string sent;
    bool open() override { return true; }
    void close() override {}
    bool isOpen() const override { return true; }
    bool send(std::string_view bytes) override {
        sent.append(bytes);
        return true;
    }
};

struct Host final : quorvel::io::OstrelHost {
    double ChamberPressurePsi() override { return 14.7; }
    quorvel::PressureScale DisplayUnit() override { return quorvel::kAta; }
    std::int64_t ElapsedSeconds() override { return 61; }
    void RecordReceived(const quorvel::DateTime&) override {}
};

struct MemoryFile final : quorvel::AppendFile {
    std::string text;
    bool append(std::string_view data) override {
        text.append(data);
        return true;
    }
    bool sync() override { return true; }
    void close() override {}
};

bool digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return !s.empty();
}

// "yyyy-mm-dd hh:mm:ss" with fields in their ranges.
void checkStamp(std::string_view line) {
    check(line.size() >= 19);
    const std::string_view year = line.substr(0, line.size() - 15);
    const std::string_view rest = line.substr(line.size() - 15);
    check(digits(year));
    const int month = std::stoi(std::string(rest.substr(1, 2)));
    const int day = std::stoi(std::string(rest.substr(4, 2)));
    const int hour = std::stoi(std::string(rest.substr(7, 2)));
    const int minute = std::stoi(std::string(rest.substr(10, 2)));
    const int second = std::stoi(std::string(rest.substr(13, 2)));
    check(rest[0] == '-' && rest[3] == '-' && rest[6] == ' ' && rest[9] == ':' && rest[12] == ':');
    check(month >= 1 && month <= 12 && day >= 1 && day <= 31);
    check(hour <= 23 && minute <= 59 && second <= 59);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    quorvel::ManualClock clock;
    Port port;
    Host host;
    MemoryFile file;
    T_Ostrel link(port, host, clock);
    link.AttachRunFile(&file);

    // The first byte sets the chunk length, so reads that split a record anywhere are tried.
    const std::size_t chunk = 1 + data[0] % 70;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        link.Receive(bytes.substr(at, chunk));
        check(link.BufferedBytes() <= T_Ostrel::kRecordLength + 1);
    }
    for (char c : port.sent)
        check(c == T_Ostrel::ACK || c == T_Ostrel::SI);

    // Every record written is 21 lines starting with a valid stamp.
    std::size_t records = 0;
    for (std::size_t at = 0; at < file.text.size(); ++records) {
        const std::size_t end = file.text.find("\r\n", at);
        check(end != std::string::npos);
        checkStamp(std::string_view(file.text).substr(at, end - at));
        std::size_t lines = 0;
        std::size_t next = at;
        for (; lines < 21; ++lines) {
            const std::size_t e = file.text.find("\r\n", next);
            check(e != std::string::npos);
            next = e + 2;
        }
        at = next;
    }
    check(records == link.RecordsWritten());

    // The decoder alone on every 64-byte window: anything it accepts formats to a valid stamp.
    for (std::size_t at = 0; at + T_Ostrel::kRecordLength <= bytes.size() && at < 256; ++at) {
        const auto r = T_Ostrel::DecodeRecord(bytes.substr(at, T_Ostrel::kRecordLength));
        if (r) {
            const std::string text = T_Ostrel::FormatRecord(*r, 20.0, quorvel::kPsi, 0);
            checkStamp(std::string_view(text).substr(0, text.find("\r\n")));
        }
    }
    return 0;
}
