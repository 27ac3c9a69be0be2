/*
 * Reads a past run from the database and its archived text files and shapes it for the records
 * screens and printouts. ReadRunDetails loads the alarm, note and event tables and places all
 * three on one shared run time line, so MergeRecords can interleave them by TimelineSeconds;
 * DetailRows and EventRows then format that merged list. BuildPastRunChart reads the run-data file
 * in three-line samples into pressure, oxygen and air-break series and sizes its axes.
 * BuildVitalSigns reads 21-line monitor records onto the same pressure axis. The text helpers turn
 * depths and rates stored in ata into the display unit.
 */
#include "records/RunRecords.h"

#include "common/Clock.h"
#include "common/FileSystem.h"
#include "common/Units.h"
#include "control/RunText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace quorvel::records {

namespace {

// Upper bound on one chart sample's duration; a larger value marks the file as damaged.
constexpr std::int64_t kLongestSampleSeconds = 7 * 86400;
constexpr double kHighestAta = 100;
// Start value for the search in MergeRecords; any real record time is below it.
constexpr std::int64_t kExhausted = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kDay = 86400;
// A jump of more than this between two consecutive record times is read as a crossing of midnight.
constexpr std::int64_t kHalfDay = 43200;
// After every real time of any run, and still far from overflowing a sum.
constexpr std::int64_t kUntimedSeconds = std::int64_t{1} << 40;

// A NULL column reads as empty text, so records and summaries never hold a null.
std::string textOf(const store::Statement& st, int col) {
    return st.isNull(col) ? std::string() : st.getText(col);
}

// Columns 0 to 2 become time, code and depth in that order; the caller's SQL orders by rowid,
// which gives the recording order that PlaceOnRunTimeline needs.
std::vector<StoredRecord> readTable(store::Database& db, const char* sql, int runNumber) {
    std::vector<StoredRecord> out;
    auto st = db.prepare(sql);
    st.bind(1, runNumber);
    while (st.step())
        out.push_back({textOf(st, 0), textOf(st, 1), textOf(st, 2)});
    return out;
}

// Only this exact mark is left off the time line; the display check further down also blanks
// "00:00:00".
bool untimedMark(const std::string& time) {
    return time == "99:99:99";
}

// The first timed record's seconds, nullopt without one.
std::optional<std::int64_t> firstTime(const std::vector<StoredRecord>& records) {
    // Untimed marks are skipped so they cannot set the run's start.
    for (const StoredRecord& r : records)
        if (!untimedMark(r.time))
            return RecordSeconds(r.time);
    return std::nullopt;
}

// Recording order, placed on the time line; a table written out of order by an older version is
// put in time order, ties keeping the recording order.
void placeAndOrder(std::vector<StoredRecord>& records, std::int64_t start) {
    PlaceOnRunTimeline(records, start);
    // The sort is stable, so records with equal seconds keep their recording order; every untimed
    // record gets kUntimedSeconds, so they stay last in the order they were recorded.
    std::stable_sort(records.begin(), records.end(),
                     [](const StoredRecord& a, const StoredRecord& b) {
                         return TimelineSeconds(a) < TimelineSeconds(b);
                     });
}

// Carriage returns are dropped, so CRLF and LF files read the same. Empty lines inside the text
// are kept, and a trailing newline adds no empty line: "a\r\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    bool pending = false;
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
            pending = false;
        } else {
            cur += c;
            pending = true;
        }
    }
    if (pending)
        lines.push_back(cur);
    return lines;
}

std::optional<double> number(const std::string& s) {
    return control::ParseDecimal(s);
}

std::optional<std::int64_t> wholeNumber(const std::string& s) {
    // Twelve characters at most keep v far below the int64 limit. A lone "-", a "+" sign or a
    // space is rejected.
    if (s.empty() || s.size() > 12)
        return std::nullopt;
    std::int64_t v = 0;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-') {
        negative = true;
        i = 1;
        if (s.size() == 1)
            return std::nullopt;
    }
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return negative ? -v : v;
}

std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    // A small negative value can round to "-0.00"; the sign is dropped so -0.004 with 2 decimals
    // prints "0.00". Only these three widths are stripped.
    if (s == "-0" || s == "-0.0" || s == "-0.00")
        s.erase(0, 1);
    return s;
}

double chartStep(PressureScale scale) {
    return pressureUnit(scale).chartIncrement;
}

// Builds site/RunData/<year>.<month>/<stem><run>.txt, with the month not zero-padded (a March run
// goes in "<year>.3"). An execution time that does not parse gives an empty path.
std::string archiveFile(const std::string& site, const std::string& stem, int runNumber,
                        const std::string& executionTime) {
    DateTime t;
    if (!DateTime::fromSqlText(executionTime, t))
        return {};
    return joinPath(
        joinPath(joinPath(site, "RunData"), std::to_string(t.year) + "." + std::to_string(t.month)),
        stem + std::to_string(runNumber) + ".txt");
}

} // namespace

std::int64_t RecordSeconds(const std::string& time) {
    auto d = [&time](size_t i) -> std::int64_t {
        return i < time.size() && time[i] >= '0' && time[i] <= '9' ? time[i] - '0' : 0;
    };
    // Example: "12:34:56" gives 36000 + 7200 + 1800 + 240 + 50 + 6 = 45296.
    return 36000 * d(0) + 3600 * d(1) + 600 * d(3) + 60 * d(4) + 10 * d(6) + d(7);
}

std::int64_t TimelineSeconds(const StoredRecord& r) {
    // A placed record uses its time-line seconds; an unplaced one falls back to its time of day.
    return r.seconds ? *r.seconds : RecordSeconds(r.time);
}

void PlaceOnRunTimeline(std::vector<StoredRecord>& records, std::int64_t startSeconds) {
    // `previous` is the last timed record's placed seconds; untimed records never update it. `day`
    // is the running day offset.
    std::int64_t previous = startSeconds;
    std::int64_t day = 0;
    for (StoredRecord& r : records) {
        if (untimedMark(r.time)) {
            r.seconds = kUntimedSeconds;
            continue;
        }
        const std::int64_t t = RecordSeconds(r.time);
        std::int64_t placed = t + day * kDay;
        // Example: previous 23:50:00 (85800) and the next record 00:10:00 (600). 600 < 85800 -
        // 43200, so day rises by (42600 - 600) / 86400 + 1 = 1, and the record is placed at 87000.
        if (placed < previous - kHalfDay)
            day += (previous - kHalfDay - placed) / kDay + 1;
        else if (placed > previous + kHalfDay && t < kDay) // an elapsed time is never moved back
            day -= (placed - previous - kHalfDay) / kDay + 1;
        placed = t + day * kDay;
        r.seconds = placed;
        previous = placed;
    }
}

std::vector<RunListEntry> ListRuns(store::Database& db) {
    std::vector<RunListEntry> out;
    // rowid as the second key keeps rows with the same run number in insertion order; each such
    // row is listed.
    auto st = db.prepare("SELECT RunNumber, ExecutionTime FROM Runs ORDER BY RunNumber, rowid");
    while (st.step())
        out.push_back({static_cast<int>(st.getInt(0)), textOf(st, 1)});
    return out;
}

RunDetails ReadRunDetails(store::Database& db, int runNumber) {
    RunDetails d;
    d.alarms = readTable(
        db, "SELECT Time, Explanation, Depth FROM Run_Alarms WHERE RunNumber = ? ORDER BY rowid",
        runNumber);
    d.notes = readTable(
        db, "SELECT Time, Explanation, Depth FROM Tags WHERE RunNumber = ? ORDER BY rowid",
        runNumber);
    d.events = readTable(
        db, "SELECT Time, Explanation, Depth FROM PTGV WHERE RunNumber = ? ORDER BY rowid",
        runNumber);
    // The run's first event (its "COMP") starts its time line; records of a run that went on
    // past midnight follow on the next day.
    std::optional<std::int64_t> start = firstTime(d.events);
    // With no timed event, the start falls back to the alarms and then the notes; with no timed
    // record at all the start is 0.
    if (!start)
        start = firstTime(d.alarms);
    if (!start)
        start = firstTime(d.notes);
    // All three tables use the same start, which puts them on one time line that MergeRecords can
    // compare across.
    for (auto* table : {&d.events, &d.alarms, &d.notes})
        placeAndOrder(*table, start.value_or(0));
    return d;
}

std::optional<RunSummary> ReadRunSummary(store::Database& db, int runNumber) {
    auto st = db.prepare("SELECT RunNumber, ExecutionTime, CreatorID, Profile_Name, "
                         "PrimaryGasSupply, AirBreakMethod FROM Runs WHERE RunNumber = ? "
                         "ORDER BY rowid DESC LIMIT 1");
    st.bind(1, runNumber);
    if (!st.step())
        return std::nullopt;
    RunSummary s;
    s.runNumber = runNumber;
    s.executionTime = textOf(st, 1);
    const bool hasCreator = !st.isNull(2);
    const std::int64_t creator = hasCreator ? st.getInt(2) : 0;
    s.profileName = textOf(st, 3);
    s.primaryGasSupply = textOf(st, 4);
    s.airBreakMethod = textOf(st, 5);
    // Creator -1 gets a fixed name without a user lookup. A null creator, or an ID with no
    // UserInfo row, leaves operatorName empty.
    if (hasCreator && creator == -1) {
        s.operatorName = "KMR Super User";
    } else if (hasCreator) {
        auto u = db.prepare("SELECT Name, Surname FROM UserInfo WHERE ID = ?");
        u.bind(1, creator);
        if (u.step())
            s.operatorName = textOf(u, 0) + " " + textOf(u, 1);
    }
    auto p = db.prepare("SELECT T.Identifier, RT.isAttendant FROM Run_Trainees AS RT "
                        "JOIN Trainees AS T ON T.TraineeNumber = RT.TraineeNumber "
                        "WHERE RT.RunNumber = ? ORDER BY RT.rowid");
    p.bind(1, runNumber);
    while (p.step()) {
        // A NULL isAttendant counts as a patient. Each row overwrites patient or attendant, so
        // those end with the last of their kind, while the first-of-kind fields are set only while
        // they are empty.
        const bool attendant = !p.isNull(1) && p.getInt(1) != 0;
        (attendant ? s.attendant : s.patient) = textOf(p, 0);
        std::string& first = attendant ? s.firstAttendant : s.firstPatient;
        if (first.empty())
            first = textOf(p, 0);
    }
    return s;
}

std::string CycleTimeText(const std::vector<StoredRecord>& events, const std::string& minutesWord) {
    if (events.empty())
        return "-";
    // Front and back are taken as first and last because ReadRunDetails sorted the events by
    // time-line seconds; a run past midnight therefore still counts forward.
    const std::int64_t t1 = TimelineSeconds(events.front());
    const std::int64_t t2 = TimelineSeconds(events.back());
    // Example: 75 seconds apart gives (75 + 30) / 60 = 1.75, which rounds to 2.
    const double minutes = std::nearbyint(static_cast<double>(t2 - t1 + 30) / 60.0);
    return std::to_string(static_cast<long long>(minutes)) + " " + minutesWord;
}

DetailsView ViewFor(const DetailsChoice& c) {
    // Notes alone is the only NotesOnly case, and nothing chosen is HeadingOnly; any choice that
    // includes alarms or events is Grid.
    if (!c.alarms && c.notes && !c.events)
        return DetailsView::NotesOnly;
    if (!c.alarms && !c.notes && !c.events)
        return DetailsView::HeadingOnly;
    return DetailsView::Grid;
}

std::vector<MergedRecord> MergeRecords(const RunDetails& d, const DetailsChoice& c) {
    // The source order alarms, notes, events matches RecordKind, so the index cast below yields
    // the kind. An unchosen table is null and skipped.
    const std::vector<StoredRecord>* sources[3] = {c.alarms ? &d.alarms : nullptr,
                                                   c.notes ? &d.notes : nullptr,
                                                   c.events ? &d.events : nullptr};
    size_t at[3] = {0, 0, 0};
    std::vector<MergedRecord> out;
    // Each pass takes the earliest head among the three tables and advances that table, until all
    // are used up. The pointers point into `d`, so the result is valid only while `d` lives
    // unchanged.
    for (;;) {
        int best = -1;
        std::int64_t bestTime = kExhausted;
        for (int k = 0; k < 3; ++k) {
            if (!sources[k] || at[k] >= sources[k]->size())
                continue;
            const std::int64_t t = TimelineSeconds((*sources[k])[at[k]]);
            if (best < 0 || t < bestTime) { // strict: the earlier source wins a tie
                best = k;
                bestTime = t;
            }
        }
        if (best < 0)
            break;
        out.push_back({static_cast<RecordKind>(best), &(*sources[best])[at[best]]});
        ++at[best];
    }
    return out;
}

std::array<int, 3> DetailColumnWidths(int rowsWithHeading, int gridWidth) {
    // Example: width 500 with 10 rows gives w = 464 and widths 139, 232 and 92; integer truncation
    // loses one pixel.
    const int w = gridWidth - (rowsWithHeading < 8 ? 6 : 36);
    return {w * 30 / 100, w * 50 / 100, w * 20 / 100};
}

std::string DepthText(const std::string& depthAta, PressureScale scale) {
    const auto v = number(depthAta);
    // Text that is not a number is shown as stored.
    if (!v)
        return depthAta;
    return fixed(ConvertPressure(kAta, scale, *v), pressureUnit(scale).decimals);
}

std::optional<double> StoredRateAtaPerMinute(const std::string& stored) {
    const auto v = number(stored);
    if (!v)
        return std::nullopt;
    // Example: a stored "1.5" reads as 0.5 ata/min, while "0.3" stays 0.3.
    return *v >= 1 ? *v - 1 : *v;
}

std::string RateText(const std::string& stored, PressureScale scale) {
    const auto ataPerMinute = StoredRateAtaPerMinute(stored);
    if (!ataPerMinute)
        return stored;
    // A rate is a difference of pressures: the units' factors convert it, their offsets cancel.
    return fixed(*ataPerMinute * pressureUnit(scale).factor / pressureUnit(kAta).factor, 2);
}

std::string EventValueText(const std::string& code, const std::string& depth, PressureScale scale) {
    if (code == "CRATE" || code == "DRATE")
        return RateText(depth, scale);
    if (code == "VENT") {
        const auto v = number(depth);
        // Flow is rounded half to even: "12.5" shows "12".
        return v ? fixed(std::nearbyint(*v), 0) : depth;
    }
    return DepthText(depth, scale);
}

namespace {
// Used only for display, where a note at "00:00:00" also gets a blank time; the time line treats
// only "99:99:99" as untimed.
bool untimed(const std::string& time) {
    return time == "99:99:99" || time == "00:00:00";
}
std::string holdtValue(const std::string& depth) {
    const auto v = number(depth);
    // Only a positive number gives "+1"; zero, a negative value or text that is not a number gives
    // "-1".
    return v && *v > 0 ? "+1" : "-1";
}
} // namespace

std::vector<DetailRow> DetailRows(const RunDetails& d, const DetailsChoice& c,
                                  PressureScale scale) {
    std::vector<DetailRow> rows;
    // NotesOnly and HeadingOnly views get no grid rows. In the grid an alarm shows its code, while
    // a note shows "NOTE" and its depth but not its text.
    if (ViewFor(c) != DetailsView::Grid)
        return rows;
    for (const MergedRecord& m : MergeRecords(d, c)) {
        const StoredRecord& r = *m.record;
        switch (m.kind) {
        case RecordKind::Alarm:
            rows.push_back({r.time, r.code, DepthText(r.depth, scale)});
            break;
        case RecordKind::Note:
            rows.push_back(
                {untimed(r.time) ? std::string() : r.time, "NOTE", DepthText(r.depth, scale)});
            break;
        case RecordKind::Event:
            rows.push_back(
                {r.time, r.code,
                 r.code == "HOLDT" ? holdtValue(r.depth) : EventValueText(r.code, r.depth, scale)});
            break;
        }
    }
    return rows;
}

// ---- chart ----

PastRunChart BuildPastRunChart(const std::optional<std::string>& runData, PressureScale scale,
                               const std::string& primaryGasSupply,
                               const std::string& airBreakMethod) {
    const PressureUnit& unit = pressureUnit(scale);
    PastRunChart c;
    // The surface is the unit's chart minimum, and each series starts there at time 0.
    c.surface = unit.chartMin;
    c.pressureMin = unit.chartMin;
    c.axisTitle = unit.axisTitle;
    const double surface = c.surface;
    c.pressure.push_back({0, surface});
    c.oxygen.push_back({0, surface});
    c.airBreak.push_back({0, surface});

    if (runData && !runData->empty()) {
        const std::vector<std::string> lines = splitLines(*runData);
        // T is the running time in seconds, P the last drawn pressure, and G the state of the
        // previous sample.
        double T = 0, P = surface;
        std::optional<std::int64_t> G;
        size_t i = 0;
        for (; i + 2 < lines.size(); i += 3) {
            const auto S = wholeNumber(lines[i]);
            const auto D = wholeNumber(lines[i + 1]);
            const auto ata = number(lines[i + 2]);
            // A step longer than a week or a pressure no chamber holds is a damaged number.
            if (!S || !D || !ata || *D < 0 || *D > kLongestSampleSeconds || *S < 0 || *S > 2 ||
                *ata < 0 || *ata > kHighestAta) {
                c.damaged = true;
                break;
            }
            // G starts as the first sample's state, so no switch is drawn before the first sample.
            if (!G)
                G = *S;
            const double newP = RoundToDecimals(unit.decimals, ConvertPressure(kAta, scale, *ata));
            if (*S != 0) {
                // When the state switches, at time T the series being left drops to the surface
                // and the entered series rises from the surface to P. Example: (1, 60 s) then (2,
                // 300 s) gives oxygen ending at (60, P), oxygen and air break at (60, surface),
                // air break at (60, P), then air break and pressure at (360, new P).
                if (*S != *G) {
                    if (*S == 2) {
                        c.oxygen.push_back({T, surface});
                        c.airBreak.push_back({T, surface});
                        c.airBreak.push_back({T, P});
                    } else {
                        c.airBreak.push_back({T, surface});
                        c.oxygen.push_back({T, surface});
                        c.oxygen.push_back({T, P});
                    }
                }
                P = newP;
                T += static_cast<double>(*D);
                c.pressure.push_back({T, P});
                (*S == 2 ? c.airBreak : c.oxygen).push_back({T, P});
                G = *S;
            } else {
                // State 0 holds every series at the surface from T to T + D, then pressure and
                // oxygen jump to the new pressure. G becomes 1, so a following state-2 sample
                // draws a switch away from oxygen.
                for (auto* s : {&c.oxygen, &c.airBreak, &c.pressure})
                    s->push_back({T, surface});
                T += static_cast<double>(*D);
                for (auto* s : {&c.oxygen, &c.airBreak, &c.pressure})
                    s->push_back({T, surface});
                P = newP;
                c.pressure.push_back({T, P});
                c.oxygen.push_back({T, P});
                G = 1;
            }
        }
        // One or two lines left after the last whole sample (7 lines hold two samples and one
        // extra) mark the file damaged.
        if (!c.damaged && i < lines.size())
            c.damaged = true; // a torn last record
    }

    // A supply of "N/A" leaves the title empty.
    if (primaryGasSupply != "N/A")
        c.title =
            "Primary Gas Suppy: " + primaryGasSupply + " - Air Break Method: " + airBreakMethod;
    double tMax = 0, pMax = surface;
    for (const auto* s : {&c.pressure, &c.oxygen, &c.airBreak})
        for (const ChartPoint& p : *s) {
            tMax = std::max(tMax, p.seconds);
            pMax = std::max(pMax, p.pressure);
        }
    // One fifteenth of room is added past the last point: 3000 s gives an axis of 3200 s.
    c.timeMaxSeconds = tMax + tMax / 15.0;
    if (c.timeMaxSeconds <= 0)
        c.timeMaxSeconds = 60; // an axis needs some width even for a run with no samples
    // The axis follows the run's own highest pressure, one chart step above the surface at least,
    // with room above a peak that falls on a step so the line does not run along the frame.
    const double step = chartStep(scale);
    double top = SnapUp(pMax, step, unit.decimals);
    // If the snapped top lies within a tenth of a step above the peak, the top is raised by one
    // more step.
    if (top - pMax < step / 10)
        top = RoundToDecimals(unit.decimals, top + step);
    c.pressureMax = std::max(top, RoundToDecimals(unit.decimals, surface + step));
    return c;
}

AxisLabels PressureAxisLabels(double min, double max) {
    constexpr int kMost = 12;
    AxisLabels a;
    a.first = min;
    const double span = max - min;
    if (!std::isfinite(min) || !std::isfinite(span) || span <= 0)
        return a;
    // A round step: 1, 2.5 or 5 times a power of ten, from a quarter up.
    double power = std::max(0.1, std::pow(10.0, std::floor(std::log10(span / kMost))));
    // The try limit ends the loop even when no candidate fits.
    for (int tries = 0; tries < 700; ++tries, power *= 10) {
        for (double m : {1.0, 2.5, 5.0}) {
            const double step = m * power;
            if (step >= 0.25 && span / step <= kMost) {
                a.step = step;
                a.count = static_cast<int>(std::floor(span / step + 1e-3));
                return a;
            }
        }
    }
    return a;
}

AxisLabels TimeAxisLabels(double maxSeconds) {
    AxisLabels a;
    if (!std::isfinite(maxSeconds) || maxSeconds <= 0)
        return a;
    static const double steps[] = {10,   15,   30,   60,   120,   300,   600,  900,
                                   1200, 1800, 3600, 7200, 10800, 21600, 43200};
    // This fallback applies only when no table step gives 9 intervals or fewer. Example: 1,000,000
    // s gives ceil(1.29) = 2 days (172800 s) and count 5.
    a.step = std::ceil(maxSeconds / 9 / 86400) * 86400; // whole days beyond the table
    // The smallest table step that gives at most 9 intervals wins. Example: 3200 s skips 300 (10.7
    // intervals) and takes 600, giving count 5.
    for (double s : steps)
        if (maxSeconds / s <= 9) {
            a.step = s;
            break;
        }
    a.count = static_cast<int>(std::min(9.0, std::floor(maxSeconds / a.step + 1e-6)));
    return a;
}

std::string RunDataPath(const std::string& site, int runNumber, const std::string& executionTime) {
    return archiveFile(site, "rundata", runNumber, executionTime);
}

std::string VitalSignsPath(const std::string& site, int runNumber,
                           const std::string& executionTime) {
    return archiveFile(site, "ostrel", runNumber, executionTime);
}

VitalSigns BuildVitalSigns(const std::optional<std::string>& file, double axisMin, double axisMax,
                           const VitalSignsShown& shown) {
    VitalSigns v;
    if (!file)
        return v;
    const std::vector<std::string> lines = splitLines(*file);
    // Example: a temperature of 35 on an axis from 1 to 4 gives 1 + 3 × 10 / 20 = 2.5; values
    // outside the range are clamped to the axis ends.
    auto scaled = [axisMin, axisMax](double value, double low, double high) {
        if (value < low)
            return axisMin;
        if (value > high)
            return axisMax;
        return axisMin + (axisMax - axisMin) * (value - low) / (high - low);
    };
    for (size_t i = 0; i + 20 < lines.size(); i += 21) {
        const auto t = wholeNumber(lines[i + 20]);
        const auto hr = number(lines[i + 1]);
        const auto rr = number(lines[i + 2]);
        const auto temp = number(lines[i + 6]);
        if (!t)
            break; // records after a damaged one are out of step
        const double s = static_cast<double>(*t);
        // A value that is not a number drops only that point; the record's other values are still
        // drawn.
        if (shown.heartRate && hr)
            v.heartRate.push_back({s, scaled(*hr, 0, 300)});
        if (shown.respiratoryRate && rr)
            v.respiratoryRate.push_back({s, scaled(*rr, 0, 150)});
        if (shown.bodyTemperature && temp)
            v.bodyTemperature.push_back({s, scaled(*temp, 25, 45)});
    }
    return v;
}

// ---- printed rows ----

std::string EventExplanation(const std::string& code) {
    static const std::map<std::string, std::string> texts = {
        {"COMP", "Compression Started"},
        {"DSCND", "Compression Started"},
        {"DECMP", "Decompression Started"},
        {"HOLD", "Hold Segment Started"},
        {"STOP", "Pressure Change Stopped"},
        {"RSUME", "Profile Resumed"},
        {"ENDRx", "End Treatment"},
        {"EOC", "End of Profile"},
        {"END", "Profile Completed"},
        {"AT", "Time Pressure Data Point"},
        {"ONAB", "On Air"},
        {"OFFAB", "Off Air"},
        {"AUTO", "Automatic Mode Enabled"},
        {"MANU", "Manual Mode Enabled"},
        {"POK", "Pressure Restored"},
        {"PTREQ", "Patient Request Received"},
        {"INC", "Pressure Increased"},
        {"DEC", "Pressure Decreased"},
        {"HOLDT", "Hold Time Changed"},
        {"CRATE", "Compression Rate Changed"},
        {"DRATE", "Decompression Rate Changed"},
        {"VENT", "Flow Rate Changed"},
    };
    const auto it = texts.find(code);
    // Codes not in the table read as "PTGV". "COMP" and "DSCND" share one text.
    return it == texts.end() ? "PTGV" : it->second;
}

std::string AlarmExplanation(const std::string& code) {
    static const std::map<std::string, std::string> texts = {
        {"DRULD", "Door Open"},    {"TEMP", "High Temperature"}, {"DEVTN", "Pressure Deviation"},
        {"HIGP", "High Pressure"}, {"LOWP", "Low Pressure"},     {"PWRFF", "Power Off"},
        {"PWRON", "Power On"},
    };
    const auto it = texts.find(code);
    return it == texts.end() ? "Alarm" : it->second;
}

std::vector<PrintedRow> EventRows(const RunDetails& d, PressureScale scale) {
    const std::string unitName = pressureUnit(scale).label;
    std::vector<PrintedRow> rows;
    DetailsChoice c;
    // Alarms and events only, so at equal times an alarm prints before an event.
    c.notes = false;
    for (const MergedRecord& m : MergeRecords(d, c)) {
        const StoredRecord& r = *m.record;
        PrintedRow row;
        row.time = r.time;
        if (m.kind == RecordKind::Alarm) {
            row.value = DepthText(r.depth, scale);
            row.unit = unitName;
            row.explanation = AlarmExplanation(r.code);
        } else {
            if (r.code == "HOLDT") {
                row.value = holdtValue(r.depth);
                row.unit = "minute";
            } else if (r.code == "VENT") {
                row.value = EventValueText(r.code, r.depth, scale);
                row.unit = "lpm";
            } else {
                row.value = EventValueText(r.code, r.depth, scale);
                row.unit = (r.code == "CRATE" || r.code == "DRATE") ? unitName + "/min" : unitName;
            }
            // Raises and drops print their own value and unit, as in "Pressure increased by
            // <value> <unit>".
            if (r.code == "DEC")
                row.explanation = "Pressure decreased by " + row.value + " " + row.unit;
            else if (r.code == "INC")
                row.explanation = "Pressure increased by " + row.value + " " + row.unit;
            else
                row.explanation = EventExplanation(r.code);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<PrintedRow> NoteRows(const RunDetails& d, PressureScale scale) {
    std::vector<PrintedRow> rows;
    // Notes are printed in the order of the table, with the note's text (its code field) as the
    // explanation and its depth in the display unit.
    for (const StoredRecord& r : d.notes)
        rows.push_back({r.time, DepthText(r.depth, scale), pressureUnit(scale).label, r.code});
    return rows;
}

} // namespace quorvel::records
