/*
 * Text forms shared by the run files: seconds to and from "hh:nn:ss", doubles written and read
 * with "." whatever the locale, and space-padded columns. Each function stands alone with no
 * shared state, and each parser returns nullopt rather than a partial value.
 */
#include "control/RunText.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quorvel::control {

std::string TimeText(std::int64_t seconds) {
    // A negative count is shown as "00:00:00".
    if (seconds < 0)
        seconds = 0;
    char buf[48];
    // Hours are not reduced modulo 24: 90061 s gives 25 hours, 90061/60 % 60 = 1 minute and 90061
    // % 60 = 1 second, so "25:01:01".
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return buf;
}

std::optional<std::int64_t> SecondsFromTimeText(const std::string& text) {
    // hh:nn:ss with at least two hour digits.
    const auto colon = text.find(':');
    // There must be at least two hour digits and exactly "mm:ss" after the first colon, so
    // "01:02:03" passes (colon 2, size 8) and "1:02:03" fails.
    if (colon == std::string::npos || colon < 2 || text.size() != colon + 6 ||
        text[colon + 3] != ':')
        return std::nullopt;
    std::int64_t hours = 0;
    for (size_t i = 0; i < colon; ++i) {
        // At most 13 hour digits are accepted, which keeps hours * 3600 well inside int64.
        if (text[i] < '0' || text[i] > '9' || i > 12)
            return std::nullopt;
        hours = hours * 10 + (text[i] - '0');
    }
    auto digit = [&text](size_t i) {
        return text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1;
    };
    const int m1 = digit(colon + 1), m2 = digit(colon + 2), s1 = digit(colon + 4),
              s2 = digit(colon + 5);
    if (m1 < 0 || m2 < 0 || s1 < 0 || s2 < 0)
        return std::nullopt;
    // For example "01:02:03" gives 3600 + 120 + 3 = 3723.
    return hours * 3600 + (m1 * 10 + m2) * 60 + s1 * 10 + s2;
}

std::string FloatText(double value) {
    // NaN and infinities are written as "0".
    if (!std::isfinite(value))
        return "0";
    char buf[64];
    // With %.15g, 2.4 gives "2.4", 14.0 gives "14", and very large or small values take the
    // exponent form.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    std::string s = buf;
    // The C library may follow a locale with a decimal comma; the files always use ".".
    for (char& c : s)
        if (c == ',')
            c = '.';
    // A negative zero would print as "-0", so it is written as "0".
    if (s == "-0")
        s = "0";
    return s;
}

std::string PadRight(const std::string& text, int width) {
    // A zero or negative width, or a text already at or over the width, comes back unchanged.
    if (width <= 0 || static_cast<int>(text.size()) >= width)
        return text;
    return text + std::string(static_cast<size_t>(width) - text.size(), ' ');
}

std::optional<double> ParseDecimal(const std::string& text) {
    // Empty text and text over 64 characters are rejected before parsing.
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    std::string s = text;
    // A comma separator is turned into a point, so "2,4" reads as 2.4.
    for (char& c : s)
        if (c == ',')
            c = '.';
    // strtod follows the C locale's separator; the console never changes LC_NUMERIC.
    const char* begin = s.c_str();
    while (*begin == ' ')
        ++begin;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    // Nothing parsed, an out-of-range value, or an "inf"/"nan" text that strtod accepts are all
    // rejected.
    if (end == begin || errno == ERANGE || !std::isfinite(v))
        return std::nullopt;
    // Trailing spaces are allowed, but anything else after the number fails: "2.4 " gives 2.4 and
    // "2.4x" gives nullopt.
    while (*end == ' ')
        ++end;
    if (*end != '\0')
        return std::nullopt;
    return v;
}

} // namespace quorvel::control
