/*
 * Converts between local-epoch milliseconds and calendar fields using a proleptic Gregorian day
 * count from 1970-01-01 in both directions, so fromLocalMs and toLocalMs undo each other for valid
 * fields. The file also formats and parses the database's date text and reads the machine's wall
 * and steady clocks.
 */
#include "common/Clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace quorvel {

namespace {

// Days from the civil date, after H. Hinnant's public-domain algorithm.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March so the leap day falls at a year's end, eras are 400-year cycles
    // of 146097 days, and 719468 moves the origin from 0000-03-01 to 1970-01-01. Example:
    // 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 −
    // 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reverses daysFromCivil: day 0 gives 1970-01-01, and day −1 gives 1969-12-31.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

} // namespace

DateTime DateTime::fromLocalMs(std::int64_t localMs) {
    // Division truncates toward zero, so a negative remainder is moved up by one day's
    // milliseconds. Example: −1 ms gives days −1 and rest 86399999, that is 1969-12-31
    // 23:59:59.999.
    std::int64_t days = localMs / 86400000;
    std::int64_t rest = localMs % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    DateTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600000);
    t.minute = static_cast<int>(rest / 60000 % 60);
    t.second = static_cast<int>(rest / 1000 % 60);
    t.msec = static_cast<int>(rest % 1000);
    return t;
}

std::int64_t DateTime::dayNumber() const {
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

std::int64_t DateTime::toLocalMs() const {
    return dayNumber() * 86400000 + static_cast<std::int64_t>(secondOfDay()) * 1000 + msec;
}

// Milliseconds are dropped, so a round trip through text loses them.
std::string DateTime::toSqlText() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                  second);
    return buf;
}

// Accepts a date with a time, or a date alone, which leaves the time at midnight; text after the
// matched part is ignored. A second of 60 passes the range check, and out is left untouched on
// failure.
bool DateTime::fromSqlText(const std::string& text, DateTime& out) {
    DateTime t;
    int n = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second, &n) == 6 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &t.year, &t.month, &t.day, &n) == 3) {
        if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 ||
            t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60)
            return false;
        out = t;
        return true;
    }
    return false;
}

// Adds to the UTC reading the zone's offset in force at that instant, as localtime_r reports it in
// tm_gmtoff. At UTC+2 that adds 7200000 ms.
std::int64_t SystemClock::nowMs() const {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::int64_t utcMs = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(utcMs / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    return utcMs + static_cast<std::int64_t>(local.tm_gmtoff) * 1000;
}

// steady_clock never moves back when the wall clock is set.
std::int64_t SystemClock::steadyMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A zero or negative wait returns at once.
void SystemClock::sleepMs(std::int64_t ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace quorvel
