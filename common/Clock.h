// The console's notion of "now". Everything that needs the time asks an injected Clock, so a test
// can drive a two-hour treatment by moving a fake clock instead of waiting.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// A local calendar date and time. Milliseconds are "local epoch" milliseconds: the local wall
// clock read as if it were UTC, so date parts need no time-zone arithmetic.
struct DateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;

    static DateTime fromLocalMs(std::int64_t localMs);
    std::int64_t toLocalMs() const;
    // Whole days since 1970-01-01 and the seconds into the day.
    std::int64_t dayNumber() const;
    int secondOfDay() const { return hour * 3600 + minute * 60 + second; }

    // "yyyy-mm-dd hh:mm:ss", the form dates take in the database.
    std::string toSqlText() const;
    static bool fromSqlText(const std::string& text, DateTime& out);

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Local epoch milliseconds (see DateTime): the wall clock, for the times of day that records
    // show. It jumps when the clock is set or the daylight-saving time changes.
    virtual std::int64_t nowMs() const = 0;
    // Milliseconds from an unspecified start that only ever move forward at the pace of real
    // time: what time spans (tick deltas, timeouts) are measured with.
    virtual std::int64_t steadyMs() const { return nowMs(); }
    // Waits the given time; a fake clock just moves on.
    virtual void sleepMs(std::int64_t ms) = 0;

    DateTime now() const { return DateTime::fromLocalMs(nowMs()); }
};

// The real wall clock of the machine in local time.
class SystemClock final : public Clock {
public:
    std::int64_t nowMs() const override;
    std::int64_t steadyMs() const override;
    void sleepMs(std::int64_t ms) override;
};

// A clock that moves only when told to. Time passing moves the wall and the steady reading
// together; setting the clock (set, stepWallMs) moves the wall clock alone, as setting the
// machine's clock or a daylight-saving change does.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t startMs = 0) : ms_(startMs) {}
    explicit ManualClock(const DateTime& start) : ms_(start.toLocalMs()) {}
    std::int64_t nowMs() const override { return ms_; }
    std::int64_t steadyMs() const override { return steady_; }
    void sleepMs(std::int64_t ms) override { advanceMs(ms > 0 ? ms : 0); }
    void advanceMs(std::int64_t ms) {
        ms_ += ms;
        steady_ += ms;
    }
    void stepWallMs(std::int64_t ms) { ms_ += ms; }
    void set(const DateTime& t) { ms_ = t.toLocalMs(); }

private:
    std::int64_t ms_;
    std::int64_t steady_ = 1000000000; // never 0, which callers may take as "not set"
};

} // namespace quorvel
