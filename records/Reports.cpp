/*
 * Selects runs for the reports and turns each run's stored events into a row of the activity
 * report. Day provides the calendar steps for half-open ranges: both queries take ExecutionTime
 * from the first day's midnight up to, but not including, the midnight after the last day.
 * ActivityRows reuses two prepared statements to read each run's first patient and its events, and
 * ActivityRowFor derives the row's clock times, pressure, minutes and billing segments.
 */
#include "records/Reports.h"

#include "common/Clock.h"
#include "common/Units.h"
#include "control/RunText.h"
#include "records/RunRecords.h"

#include <cstdio>

namespace quorvel::records {

namespace {

bool leap(int y) {
    // A century year is a leap year only when it is divisible by 400.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int daysIn(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; ParseDay checks the month before calling this.
    return m == 2 && leap(y) ? 29 : d[m - 1];
}

std::string textOf(const store::Statement& st, int col) {
    return st.isNull(col) ? std::string() : st.getText(col);
}

std::string clockText(std::int64_t secondOfDay) {
    // Wraps the value into one day, negatives included: -10 becomes 86390, which prints as
    // 23:59:50.
    secondOfDay %= 86400;
    if (secondOfDay < 0)
        secondOfDay += 86400;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (long long)(secondOfDay / 3600),
                  (long long)(secondOfDay / 60 % 60), (long long)(secondOfDay % 60));
    return buf;
}

std::string code(const std::string& first, const std::string& second, const std::string& third) {
    // Joins the non-empty parts with dots, so an empty second part with a non-empty third gives
    // "first.third".
    std::string s = first;
    if (!second.empty())
        s += "." + second;
    if (!third.empty())
        s += "." + third;
    return s;
}

} // namespace

std::string Day::iso() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

Day Day::next() const {
    Day d = *this;
    // The last day of a month rolls over to the first of the next month, and December rolls into
    // January of the next year.
    if (++d.day > daysIn(d.year, d.month)) {
        d.day = 1;
        if (++d.month > 12) {
            d.month = 1;
            ++d.year;
        }
    }
    return d;
}

std::optional<Day> ParseDay(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return std::nullopt;
    // Every field is checked to be digits first, so the stoi calls below get only digits.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
    Day d{std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2))};
    // Rejects fields out of range, such as month 13 or day 30 in February.
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysIn(d.year, d.month))
        return std::nullopt;
    return d;
}

std::pair<std::string, std::string> RefusalMessage(FilterRefusal r) {
    switch (r) {
    case FilterRefusal::SelectPatient:
        return {"Select Patient", "Please Select at least one Patient or Disable Patient Filter!"};
    case FilterRefusal::SelectFilter:
        return {"Select Filter", "Please Select at least one Filter!"};
    case FilterRefusal::None:
        break;
    }
    return {};
}

RunSelection SelectRuns(store::Database& db, const RunFilter& f) {
    RunSelection sel;
    // A patient filter with no patients, or neither filter turned on, is refused before any query
    // runs.
    if (f.byPatient && f.trainees.empty()) {
        sel.refusal = FilterRefusal::SelectPatient;
        return sel;
    }
    if (!f.byPatient && !f.byDate) {
        sel.refusal = FilterRefusal::SelectFilter;
        return sel;
    }
    std::string sql = "SELECT DISTINCT RunNumber FROM Runs WHERE 1 = 1";
    std::vector<store::SqlValue> values;
    if (f.byDate) {
        sql += " AND ExecutionTime >= ? AND ExecutionTime < ?";
        values.emplace_back(f.from.iso() + " 00:00:00");
        // The upper bound is the exclusive midnight after the last day, so all times on the
        // through day are included, including the last day of a month or year through next().
        values.emplace_back(f.through.next().iso() + " 00:00:00");
    }
    if (f.byPatient) {
        sql += " AND RunNumber IN (SELECT RunNumber FROM Run_Trainees WHERE TraineeNumber IN (";
        for (size_t i = 0; i < f.trainees.size(); ++i) {
            // One placeholder per trainee, with no comma before the first.
            sql += i ? ", ?" : "?"; // placeholders only; the numbers are bound
            values.emplace_back(f.trainees[i]);
        }
        sql += "))";
    }
    sql += " ORDER BY RunNumber";
    auto st = db.prepare(sql);
    st.bindAll(values);
    while (st.step())
        sel.runs.push_back(static_cast<int>(st.getInt(0)));
    return sel;
}

std::optional<Day> EarliestRunDay(store::Database& db) {
    const auto v = db.scalar("SELECT MIN(ExecutionTime) FROM Runs");
    if (!v || v->isNull())
        return std::nullopt;
    const std::string s = v->asText();
    // Only the first 10 characters, the day part, are parsed; shorter text gives nullopt.
    return s.size() >= 10 ? ParseDay(s.substr(0, 10)) : std::nullopt;
}

int BillingSegments(int minutes) {
    // Counts whole half hours, plus one more when the remainder is 16 minutes or more: 45 minutes
    // gives 1 and 46 gives 2.
    return minutes / 30 + (minutes % 30 >= 16 ? 1 : 0);
}

ActivityRow ActivityRowFor(const ActivityRunInput& in, PressureScale scale,
                           const std::string& serial) {
    ActivityRow r;
    r.runNumber = in.runNumber;
    r.serial = serial;
    DateTime x;
    DateTime::fromSqlText(in.executionTime, x);
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", x.month, x.day, x.year);
    r.date = date;
    const std::int64_t xs = x.secondOfDay();
    r.start = clockText(xs);
    if (in.hasPatient) {
        r.patient = in.patient;
        r.insurance = in.insurance;
        r.icd1 = code(in.primary[0], in.primary[1], in.primary[2]);
        r.icd2 = code(in.secondary[0], in.secondary[1], in.secondary[2]);
    } else {
        // A run with no patient shows "-1" and leaves the insurance and the codes empty.
        r.patient = "-1";
    }
    std::vector<StoredRecord> ev = in.events;
    // The events are copied because placing them on the timeline changes them; the first event's
    // time is the start.
    if (!ev.empty())
        PlaceOnRunTimeline(ev, RecordSeconds(ev.front().time));
    std::optional<std::int64_t> S, E, reach, leave;
    std::string treatmentDepth;
    for (const StoredRecord& e : ev) {
        const std::int64_t t = TimelineSeconds(e);
        // S is the first COMP; reach is the first HOLD or DECMP after S, and its depth becomes the
        // treatment pressure; E is the last EOC; leave is the last DECMP after S.
        if (e.code == "COMP" && !S)
            S = t;
        else if (S && !reach && (e.code == "HOLD" || e.code == "DECMP")) {
            reach = t;
            treatmentDepth = e.depth;
        }
        if (e.code == "EOC")
            E = t;
        if (e.code == "DECMP" && S)
            leave = t;
    }
    const std::string none = "--:--:--";
    // With no COMP the pressure stays empty; with a COMP but no reach, or a depth that does not
    // parse, it is a single space.
    if (S) {
        const auto v = control::ParseDecimal(treatmentDepth);
        if (reach && v) {
            char buf[32];
            // The depth is in ata and is converted to the display scale; %.7g drops trailing
            // zeros.
            std::snprintf(buf, sizeof buf, "%.7g", ConvertPressure(kAta, scale, *v));
            r.treatmentPressure = buf;
        } else {
            r.treatmentPressure = " ";
        }
    }
    // Each clock time is the start time plus its offset from S. For example, a start of 10:00:00
    // with COMP at 100 s and HOLD at 700 s gives a reach of 10:10:00.
    r.reach = S && reach ? clockText(xs + *reach - *S) : none;
    r.leave = S && leave ? clockText(xs + *leave - *S) : none;
    if (E) {
        // With no COMP, the end and the minutes are measured from timeline zero.
        const std::int64_t from = S ? *S : 0;
        r.end = clockText(xs + *E - from);
        // Truncated to whole minutes before the billing segments are counted.
        const int minutes = static_cast<int>((*E - from) / 60);
        r.totalMinutes = std::to_string(minutes);
        r.billingSegments = std::to_string(BillingSegments(minutes));
    } else {
        r.end = none;
        r.totalMinutes = none;
        r.billingSegments = "-";
    }
    return r;
}

std::vector<ActivityRow> ActivityRows(store::Database& db, const Day& from, const Day& through,
                                      PressureScale scale, const std::string& serial) {
    std::vector<ActivityRow> rows;
    // The same half-open range as SelectRuns, ordered by time so the report reads in chronological
    // order.
    auto runs = db.prepare("SELECT RunNumber, ExecutionTime FROM Runs WHERE ExecutionTime >= ? "
                           "AND ExecutionTime < ? ORDER BY ExecutionTime, RunNumber");
    runs.bind(1, from.iso() + " 00:00:00");
    runs.bind(2, through.next().iso() + " 00:00:00");
    // Recording order: a run that goes on past midnight has its later events at smaller times.
    auto events = db.prepare("SELECT Time, Explanation, Depth FROM PTGV WHERE RunNumber = ? "
                             "ORDER BY rowid");
    auto patient = db.prepare(
        "SELECT T.Identifier, T.Insurance, T.PFirstLevel, T.PSecondLevel, T.PThirdLevel, "
        "T.SFirstLevel, T.SSecondLevel, T.SThirdLevel FROM Run_Trainees AS RT JOIN Trainees AS T "
        "ON T.TraineeNumber = RT.TraineeNumber WHERE RT.RunNumber = ? AND "
        "(RT.isAttendant IS NULL OR RT.isAttendant = 0) ORDER BY RT.rowid LIMIT 1");
    while (runs.step()) {
        ActivityRunInput in;
        in.runNumber = static_cast<int>(runs.getInt(0));
        in.executionTime = textOf(runs, 1);
        // Both statements are reset before being bound again, so each run reuses the same prepared
        // query.
        patient.reset();
        patient.bind(1, in.runNumber);
        if (patient.step()) {
            in.hasPatient = true;
            in.patient = textOf(patient, 0);
            in.insurance = textOf(patient, 1);
            for (int i = 0; i < 3; ++i) {
                in.primary[static_cast<size_t>(i)] = textOf(patient, 2 + i);
                in.secondary[static_cast<size_t>(i)] = textOf(patient, 5 + i);
            }
        }
        events.reset();
        events.bind(1, in.runNumber);
        while (events.step())
            in.events.push_back({textOf(events, 0), textOf(events, 1), textOf(events, 2)});
        rows.push_back(ActivityRowFor(in, scale, serial));
    }
    return rows;
}

} // namespace quorvel::records
