/*
 * Runs the monitor protocol one byte at a time and keeps frame state across calls, so a record may
 * span several Receive calls. At ETX, exactly 64 characters since an STX are acknowledged with
 * ACK; anything else gets SI and counts as refused. An acknowledged frame whose fields do not
 * decode also counts as refused. A decoded record is formatted with the host's pressure, unit and
 * elapsed time, then appended to the attached run file. The host hears of every decoded record,
 * whether or not a file took it.
 */
#include "io/Ostrel.h"

#include "common/Clock.h"
#include "common/FileSystem.h"
#include "common/Units.h"
#include "io/FloatText.h"
#include "io/OstrelHost.h"
#include "io/SerialTransport.h"

#include <charconv>
#include <cstdio>

namespace quorvel::io {

namespace {

// Plain decimal: leading blanks, one optional sign, digits and nothing else ("+-1" is no
// number).
std::optional<int> parseInt(std::string_view s) {
    // For example, "  -7" gives -7. "12 " fails because from_chars must consume every remaining
    // character, so trailing blanks are refused.
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    const bool negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
        s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9')
        return std::nullopt;
    int v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return negative ? -v : v;
}

// For example, 2000 and 2024 are leap years; 1900 is not.
bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The stamp is written into the run file as the monitor's own time: an impossible one
// (2024--1-01, 99:99:99) is a damaged record, not a time.
bool validStamp(const T_Ostrel::Record& r) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month is range-checked before it indexes kDays, so the index stays within 0..11.
    if (r.year < 1 || r.month < 1 || r.month > 12 || r.day < 1)
        return false;
    const int days = kDays[r.month - 1] + (r.month == 2 && leapYear(r.year) ? 1 : 0);
    return r.day <= days && r.hour >= 0 && r.hour <= 23 && r.minute >= 0 && r.minute <= 59 &&
           r.second >= 0 && r.second <= 59;
}

// Digits with an optional sign and decimal point, blanks around them; no exponents or words.
std::optional<double> parseReal(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    // A leading '+' is dropped, except in "+-", which is left to fail the '-' position check.
    if (!s.empty() && s.front() == '+' && s.size() > 1 && s[1] != '-')
        s.remove_prefix(1);
    bool digit = false;
    // Allows digits, any number of '.', and '-' only at the first position. "1.2.3" passes this
    // scan, but from_chars then stops early and the pointer check refuses it.
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (!(c == '.' || (c == '-' && i == 0)))
            return std::nullopt;
    }
    if (!digit)
        return std::nullopt;
    double v = 0;
    const auto [ptr, ec] =
        std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return v;
}

} // namespace

T_Ostrel::T_Ostrel(SerialTransport& port, OstrelHost& host, Clock& clock)
    : port_(port), host_(host), clock_(clock) {
    // Reserving the full 65 bytes keeps buffering from reallocating.
    buffer_.reserve(kRecordLength + 1);
}

void T_Ostrel::OpenLink() {
    port_.open();
}
void T_Ostrel::CloseLink() {
    port_.close();
}
void T_Ostrel::AttachRunFile(AppendFile* file) {
    runFile_ = file;
}

void T_Ostrel::Receive(std::string_view bytes) {
    for (const char c : bytes) {
        switch (c) {
        case STX:
            buffer_.clear();
            started_ = true;
            break;
        case ETX:
            endOfText();
            break;
        case EOT:
        case ACK:
            break;
        case ENQ:
            port_.send(std::string_view(&ACK, 1));
            break;
        default:
            // Using <= lets the buffer reach 65 characters, one past the record length, which
            // endOfText refuses as the wrong length.
            if (buffer_.size() <= kRecordLength)
                buffer_.push_back(c);
            break;
        }
    }
}

void T_Ostrel::endOfText() {
    // Only the characters between an STX and this ETX make a record; a second ETX after a record
    // is not the record again.
    const bool complete = started_ && buffer_.size() == kRecordLength;
    started_ = false;
    if (!complete) {
        buffer_.clear();
        ++refused_;
        port_.send(std::string_view(&SI, 1));
        return;
    }
    // ACK goes out before decoding, so a correctly sized frame with bad fields is still
    // acknowledged but counted as refused.
    port_.send(std::string_view(&ACK, 1));
    const std::optional<Record> record = DecodeRecord(buffer_);
    buffer_.clear();
    if (!record) {
        ++refused_;
        return;
    }
    const std::int64_t elapsed = host_.ElapsedSeconds();
    const std::string text =
        FormatRecord(*record, host_.ChamberPressurePsi(), host_.DisplayUnit(), elapsed);
    // Counts only when a file is attached and both append and sync succeed; file failures are
    // otherwise silent.
    if (runFile_ && runFile_->append(text) && runFile_->sync())
        ++written_;
    host_.RecordReceived(clock_.now());
}

std::optional<T_Ostrel::Record> T_Ostrel::DecodeRecord(std::string_view text) {
    if (text.size() != kRecordLength)
        return std::nullopt;
    // Positions are 1-based columns. For example, year at (1, 4) reads text[0..3], and a blank
    // two-column field "  " fails.
    auto field = [text](size_t pos, size_t width) { return parseInt(text.substr(pos - 1, width)); };
    Record r;
    const struct {
        int* out;
        size_t pos, width;
    } ints[] = {{&r.year, 1, 4},    {&r.month, 5, 2},   {&r.day, 7, 2},   {&r.hour, 10, 2},
                {&r.minute, 12, 2}, {&r.second, 14, 2}, {&r.v[0], 17, 3}, {&r.v[1], 21, 2},
                {&r.v[2], 24, 3},   {&r.v[3], 28, 3},   {&r.v[4], 32, 3}};
    for (const auto& f : ints) {
        const auto v = field(f.pos, f.width);
        if (!v)
            return std::nullopt;
        *f.out = *v;
    }
    // Columns 36 to 38 hold tenths, so "125" becomes 12.5.
    const auto v6 = parseReal(text.substr(35, 3));
    if (!v6)
        return std::nullopt;
    r.v6 = *v6 / 10.0;
    for (size_t k = 0; k < r.d.size(); ++k) {
        // Twelve one-digit fields at columns 40, 42 and so on up to 62. The columns between fields
        // are never checked.
        const auto v = field(40 + 2 * k, 1);
        if (!v)
            return std::nullopt;
        r.d[k] = *v;
    }
    if (!validStamp(r))
        return std::nullopt;
    return r;
}

// Writes the stamp, V1..V5, V6, D1..D12, the pressure converted from psi into the display unit,
// and the elapsed seconds, for 21 lines.
std::string T_Ostrel::FormatRecord(const Record& r, double pressurePsi, PressureScale displayUnit,
                                   std::int64_t elapsedSeconds) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", r.year, r.month, r.day,
                  r.hour, r.minute, r.second);
    std::string out = std::string(stamp) + "\r\n";
    for (int v : r.v)
        out += std::to_string(v) + "\r\n";
    out += FloatToText(r.v6) + "\r\n";
    for (int d : r.d)
        out += std::to_string(d) + "\r\n";
    out += FormatPressure(displayUnit, ConvertPressure(kPsi, displayUnit, pressurePsi)) + "\r\n";
    out += std::to_string(elapsedSeconds) + "\r\n";
    return out;
}

} // namespace quorvel::io
