/*
 * Loads one past run's treatment record and draws it on a Canvas in one of three layouts.
 * LoadTreatmentRecord collects the run summary, details, cycle time, alarm history, chart and
 * optional vital signs into a TreatmentRecord, using the settings' pressure scale when the chart
 * is built. DrawRecord picks a layout. The regular record paginates through a Page that carries a
 * caller-owned page number, and lays out columns measured from the fonts in use. Both hospital
 * forms draw their alarm history through drawAlarmEntries, with an AlarmArea whose nextPage
 * callback starts each of their pages.
 */
#include "records/TreatmentRecord.h"

#include "common/Units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace quorvel::records {

// Only the first Configuration row is read. A missing row or a NULL column leaves that setting as
// it was, so defaults set by the caller survive. Any nonzero Time_Scale selects time-of-day record
// times.
void ReadRecordConfiguration(store::Database& db, RecordSettings& s) {
    auto st = db.prepare("SELECT Pressure_Scale, Time_Scale FROM Configuration LIMIT 1");
    if (st.step()) {
        if (!st.isNull(0))
            s.pressureScale = StoredPressureScaleOrPsi(st.getInt(0), "Configuration");
        if (!st.isNull(1))
            s.timeOfDay = st.getInt(1) != 0;
    }
}

// Returns nullopt only when the run summary is missing. The run-data file and the monitor file are
// each optional: an empty path or a file that doesn't exist leaves the chart built from no data,
// or the vital signs empty, and the record is still returned.
std::optional<TreatmentRecord> LoadTreatmentRecord(store::Database& db, const RecordSettings& s,
                                                   int runNumber, const FileSystem& fs) {
    auto summary = ReadRunSummary(db, runNumber);
    if (!summary)
        return std::nullopt;
    TreatmentRecord r;
    r.summary = std::move(*summary);
    r.details = ReadRunDetails(db, runNumber);
    r.cycleTime = CycleTimeText(r.details.events, s.minutesWord);
    // The history query names only this run number; its other members are left empty, so the
    // entries are selected by run alone.
    r.alarmHistory = store::ReadAlarmHistory(db, {"", "", runNumber, std::nullopt});
    const std::string path = RunDataPath(s.site, runNumber, r.summary.executionTime);
    std::optional<std::string> data;
    if (!path.empty() && fs.exists(path))
        data = fs.readAll(path);
    // The chart is built even when `data` is empty. It must exist before the vital signs, because
    // they are scaled to the chart's pressure range.
    r.chart = BuildPastRunChart(data, s.pressureScale, r.summary.primaryGasSupply,
                                r.summary.airBreakMethod);
    const std::string monitor = VitalSignsPath(s.site, runNumber, r.summary.executionTime);
    if (!monitor.empty() && fs.exists(monitor))
        r.chart.vitals =
            BuildVitalSigns(fs.readAll(monitor), r.chart.pressureMin, r.chart.pressureMax, {});
    return r;
}

namespace {

// Builds a Font of the given size and boldness, leaving its other members at their defaults; every
// font in these layouts goes through this helper or its overload below.
Font times(double points, bool bold = false) {
    Font f;
    f.points = points;
    f.bold = bold;
    return f;
}

// The frame of the regular record: 5 % margins, page number on the bottom margin line.
struct Page {
    Canvas& c;
    int& number;
    double left, right, top, bottomMargin, lh, limit;

    // Margins are 5 % of each page dimension, rounded. For example, a 2550-unit-wide page gives
    // left = round(127.5) = 128 and right = 2422. The line height is measured in the 12-point
    // plain font that the body uses.
    Page(Canvas& canvas, int& page) : c(canvas), number(page) {
        const double w = c.pageWidth(), h = c.pageHeight();
        left = std::round(w * 0.05);
        right = w - left;
        top = std::round(h * 0.05);
        bottomMargin = h - top;
        c.setFont(times(12));
        lh = c.lineHeight();
        limit = bottomMargin - 2 * lh; // the body stops one line above the page number
    }

    // The number's width is estimated as the width of "8" times its digit count, so page 12 is
    // centred as two "8"s wide. It sits one line above the bottom margin, inside the space that
    // `limit` keeps free.
    void pageNumber() {
        c.setFont(times(12));
        const std::string n = std::to_string(number);
        const double width = c.textWidth("8") * static_cast<double>(n.size());
        c.text((c.pageWidth() - width) / 2, bottomMargin - lh, n);
    }
    // The page is begun before the count grows, so the new page is stamped with its own number.
    // Because `number` refers to the caller's counter, later records in the same document go on
    // counting.
    void next() {
        c.newPage();
        ++number;
        pageNumber();
    }
    // A fractional count of body lines that still fit below `y`; it is negative once `y` is past
    // the limit.
    double linesLeft(double y) const { return (limit - y) / lh; }
};

// The x positions of the four table columns (time, value, units, explanation), the time title
// split over two lines, and the value and units titles in the language in use.
struct Columns {
    double x0, value, units, last;
    std::string first1, first2, valueWord, unitsWord;
};

// Each column starts two bold "X" widths past the widest thing it holds. The first column starts
// three X widths past the bold "Profile :" label, so that label stays clear of the times. The font
// is switched between bold and plain so that titles are measured in bold and values in plain, just
// as they are printed.
Columns columnsFor(Canvas& c, const Page& p, const RecordSettings& s) {
    Columns k;
    c.setFont(times(12, true));
    const double X = c.textWidth("X");
    k.x0 = p.left + c.textWidth(RecordWord(s, "Profile :")) + 3 * X;
    k.first1 = s.timeOfDay ? RecordWord(s, "Time Of") : RecordWord(s, "Elapsed");
    k.first2 = s.timeOfDay ? RecordWord(s, "Day") : RecordWord(s, "Time");
    k.valueWord = RecordWord(s, "Value");
    k.unitsWord = RecordWord(s, "Units");
    c.setFont(times(12));
    const double timeWidth = c.textWidth("88:88:88");
    c.setFont(times(12, true));
    // A column is never narrower than what it holds, so a time never runs into the value.
    k.value = k.x0 + std::max({c.textWidth(k.first1), c.textWidth(k.first2), timeWidth}) + 2 * X;
    // A translated title narrower than the English one still leaves the English room for
    // the values under it.
    k.units = k.value + std::max(c.textWidth(k.valueWord), c.textWidth("Value")) + 2 * X;
    c.setFont(times(12));
    // The units column is sized for the plain "Units" and "fsw/min" that can stand under it.
    const double unitWidth = std::max(c.textWidth("Units"), c.textWidth("fsw/min"));
    c.setFont(times(12, true));
    k.last =
        k.units + std::max({c.textWidth(k.unitsWord), c.textWidth("Units"), unitWidth}) + 2 * X;
    return k;
}

// Draws a two-line column heading with its top at `y`. The first column's title takes both lines;
// the other titles sit on the second line. Each title is underlined at y + 2 line heights, which
// is the y the callers continue from.
void heading(Canvas& c, const Page& p, const Columns& k, double y, const std::string& caption) {
    c.setFont(times(12, true));
    const double w1 = c.textWidth(k.first1);
    c.text(k.x0, y, k.first1);
    const double y2 = y + p.lh;
    // The second word is centred under the first. When it is wider, as "Time" under "Elapsed"
    // could be in another language, the offset goes negative and it overhangs on both sides.
    c.text(k.x0 + (w1 - c.textWidth(k.first2)) / 2, y2, k.first2);
    c.text(k.value, y2, k.valueWord);
    c.text(k.units, y2, k.unitsWord);
    c.text(k.last, y2, caption);
    const double u = y + 2 * p.lh;
    c.line(k.x0, u, k.x0 + w1, u, 5);
    c.line(k.value, u, k.value + c.textWidth(k.valueWord), u, 5);
    c.line(k.units, u, k.units + c.textWidth(k.unitsWord), u, 5);
    c.line(k.last, u, k.last + c.textWidth(caption), u, 5);
}

// Returns the rounded-up offset that centres plain `text` under a bold heading word. The offset is
// negative when the text is wider than the heading, so the text then overhangs the heading on both
// sides.
double centred(Canvas& c, const std::string& headingWord, const std::string& text) {
    c.setFont(times(12, true));
    const double hw = c.textWidth(headingWord);
    c.setFont(times(12));
    return std::ceil((hw - c.textWidth(text)) / 2);
}

// Prints a row's time left-aligned and its value and unit centred under their titles; the
// explanation column is left to the caller, which prints it differently for events and for notes.
void row(Canvas& c, const Columns& k, double y, const PrintedRow& r) {
    c.setFont(times(12));
    c.text(k.x0, y, r.time);
    const double dv = centred(c, k.valueWord, r.value);
    c.text(k.value + dv, y, r.value);
    const double du = centred(c, k.unitsWord, r.unit);
    c.text(k.units + du, y, r.unit);
}

// Breaks `text` into lines that fit `width`, at a space where one is near, else at a character.
std::vector<std::string> wrap(Canvas& c, const std::string& text, double width) {
    // CR and LF each end a line, so a CRLF pair yields an empty line between. A trailing line
    // break adds no empty last line, and empty text yields a single empty line. A character wider
    // than `width` on its own is still placed, because an empty line never breaks.
    std::vector<std::string> lines;
    std::string cur;
    for (char ch : text) {
        if (ch == '\r' || ch == '\n') {
            lines.push_back(cur);
            cur.clear();
            continue;
        }
        std::string next = cur + ch;
        if (!cur.empty() && c.textWidth(next) > width) {
            const size_t space = cur.rfind(' ');
            // A space at index 0 would leave an empty line, and a space arriving at the break
            // point can simply be dropped, so both of these cases break at the character instead.
            if (space != std::string::npos && space > 0 && ch != ' ') {
                lines.push_back(cur.substr(0, space));
                cur = cur.substr(space + 1) + ch;
            } else {
                lines.push_back(cur);
                cur = ch == ' ' ? std::string() : std::string(1, ch);
            }
        } else {
            cur = std::move(next);
        }
    }
    if (!cur.empty() || lines.empty())
        lines.push_back(cur);
    return lines;
}

// The parts of one entry of the run's alarm history as the records print it: the onset with its
// priority and alarm, who acknowledged it and when, when it cleared ("" for a step not taken).
struct AlarmEntryText {
    // Empty acknowledged or cleared texts mean that step is absent, and callers skip them. `high`
    // makes the callers print the entry in bold.
    std::string onset, acknowledged, cleared;
    bool high = false;
};

AlarmEntryText alarmEntryText(const store::AlarmHistoryRow& a, const RecordSettings& s) {
    // A 19-character time keeps only its last 8 characters (from index 11 on); a time of any other
    // length is printed whole.
    const auto timeOf = [](const std::string& t) { return t.size() == 19 ? t.substr(11) : t; };
    AlarmEntryText e;
    e.onset = timeOf(a.onset) + "  " + RecordWord(s, store::AlarmPriorityName(a.priority)) + "  " +
              RecordWord(s, store::AlarmKindName(a.kind));
    // The acknowledging user's name is appended only when one is stored.
    if (!a.acknowledged.empty())
        e.acknowledged = RecordWord(s, "Acknowledged") + " " + timeOf(a.acknowledged) +
                         (a.ackUserName.empty() ? "" : " " + a.ackUserName);
    if (!a.cleared.empty())
        e.cleared = RecordWord(s, "Cleared") + " " + timeOf(a.cleared);
    e.high = a.priority == store::AlarmPriority::High;
    return e;
}

// Where a form's alarm history goes: its left edge and width, the font size, the bottom of the
// page's room, and what starts the next page (returning the top of its room).
struct AlarmArea {
    // `limit` is the lowest y a line may start at and still fit. `nextPage` must begin a page and
    // return the y at which that page's room begins.
    double x = 0, width = 0, points = 12, limit = 0;
    std::function<double()> nextPage;
};

// The run's alarm history under a title, from `y` on, each entry on its own lines: the onset,
// then (indented) the acknowledgement and the clearing, every line wrapped to the area's width.
// Returns the position under the last line.
double drawAlarmEntries(Canvas& c, const TreatmentRecord& r, const RecordSettings& s,
                        const AlarmArea& area, double y) {
    // An empty history draws nothing, not even the title, and leaves `y` unchanged.
    if (r.alarmHistory.empty())
        return y;
    c.setFont(times(area.points));
    const double lh = c.lineHeight();
    const double indent = c.textWidth("    ");
    const std::string title = RecordWord(s, "Alarm History") + " :";
    // The title moves to a new page unless it and at least two more lines fit below it.
    if (y + 3 * lh > area.limit)
        y = area.nextPage();
    c.setFont(times(area.points, true));
    for (const std::string& l : wrap(c, title, area.width)) {
        c.text(area.x, y, l);
        y += lh;
    }
    for (const store::AlarmHistoryRow& a : r.alarmHistory) {
        const AlarmEntryText e = alarmEntryText(a, s);
        // The font is set before wrapping because wrap measures in the current font; high-priority
        // entries are therefore wrapped by their bold widths.
        c.setFont(times(area.points, e.high));
        std::vector<std::pair<double, std::string>> lines;
        for (const std::string& l : wrap(c, e.onset, area.width))
            lines.emplace_back(0, l);
        // The indented parts are wrapped to the width minus the indent, so their lines still end
        // at the area's right edge.
        for (const std::string* part : {&e.acknowledged, &e.cleared})
            if (!part->empty())
                for (const std::string& l : wrap(c, *part, area.width - indent))
                    lines.emplace_back(indent, l);
        // An entry is not split over two pages when it fits on one.
        if (y + static_cast<double>(lines.size()) * lh > area.limit)
            y = area.nextPage();
        for (const auto& [dx, l] : lines) {
            // An entry taller than a whole page is still split line by line.
            if (y + lh > area.limit)
                y = area.nextPage();
            c.text(area.x + dx, y, l);
            y += lh;
        }
    }
    return y;
}

} // namespace

// Without a translator the English word is returned unchanged.
std::string RecordWord(const RecordSettings& s, const std::string& english) {
    return s.words ? s.words(english) : english;
}

void DrawRegularRecord(Canvas& c, const TreatmentRecord& r, const RecordSettings& s, int& page) {
    // Constructing the Page sets the 12-point font and measures the margins; the current page is
    // then stamped with its number before anything else is drawn.
    Page p(c, page);
    p.pageNumber();
    double y = p.top;

    const RunSummary& m = r.summary;
    std::vector<std::pair<std::string, std::string>> header = {
        {RecordWord(s, "Chamber Serial "), s.serial},
        {RecordWord(s, "Software Version "), s.softwareVersion},
        {RecordWord(s, "Run Number "), std::to_string(m.runNumber)},
        {RecordWord(s, "Profile Name "), m.profileName},
        {RecordWord(s, "Operator Name "), m.operatorName},
        {RecordWord(s, "Execution Date "), m.executionTime}};
    // The attendant line appears only with a patient line.
    if (!m.patient.empty()) {
        header.emplace_back(RecordWord(s, "Patient "), m.patient);
        if (!m.attendant.empty())
            header.emplace_back(RecordWord(s, "Attendant "), m.attendant);
    }
    header.emplace_back(RecordWord(s, "Cycle Time "), r.cycleTime);
    // The values start after the longest label (in English "Software Version ").
    c.setFont(times(12, true));
    // Labels carry a trailing space and values are prefixed with ":", so every colon lines up one
    // space past the longest label.
    double valueX = p.left;
    for (const auto& h : header)
        valueX = std::max(valueX, p.left + c.textWidth(h.first));
    for (const auto& [label, value] : header) {
        c.setFont(times(12, true));
        c.text(p.left, y, label);
        c.setFont(times(12));
        c.text(valueX, y, ":" + value);
        y += p.lh;
    }
    if (r.chart.damaged) {
        c.setFont(times(12, true));
        c.text(p.left, y,
               RecordWord(s, "The run data file is damaged: the chart shows the samples before "
                             "the damage."));
        y += p.lh;
    }
    y += p.lh;

    // The chart spans three quarters of the page width, starting at one eighth, so it is centred.
    // Its height follows kChartAspect; for example, a 2550-unit-wide page gives a width of 1912.5
    // and a height of round(1051.875) = 1052.
    const double chartW = c.pageWidth() * 6 / 8;
    const double chartH = std::round(chartW * kChartAspect);
    c.chart(c.pageWidth() / 8, y, chartW, chartH, r.chart);
    y += chartH + p.lh;
    if (!r.chart.vitals.empty()) {
        // Paper has no show/hide buttons to name the curves, so a line says what they are.
        c.setFont(times(9));
        c.text(c.pageWidth() / 8, y, kVitalSignsLegend);
        y += 2 * p.lh;
    }

    const Columns k = columnsFor(c, p, s);
    // Captures `y` by reference and advances it three lines: two for the column heading and one
    // for "Profile :".
    auto eventsHead = [&]() {
        heading(c, p, k, y, RecordWord(s, "Event"));
        y += 2 * p.lh;
        c.setFont(times(12, true));
        c.text(p.left, y, RecordWord(s, "Profile :"));
        y += p.lh;
    };
    // Four lines leave room for the heading's three lines plus at least one event.
    if (p.linesLeft(y) < 4) {
        p.next();
        y = p.top;
    }
    eventsHead();
    for (const PrintedRow& e : EventRows(r.details, s.pressureScale)) {
        // Every page after the first repeats the full heading before its rows.
        if (y >= p.limit) {
            p.next();
            y = p.top;
            eventsHead();
        }
        row(c, k, y, e);
        c.text(k.last, y, e.explanation);
        y += p.lh;
    }

    y += 2 * p.lh;
    // Seven lines leave room for the two-line heading, the "Notes :" line and the start of a note.
    if (p.linesLeft(y) < 7) {
        p.next();
        y = p.top;
    }
    heading(c, p, k, y, RecordWord(s, "Explanation"));
    y += 2 * p.lh;
    c.setFont(times(12, true));
    c.text(p.left, y, RecordWord(s, "Notes :"));
    y += p.lh;
    for (const PrintedRow& n : NoteRows(r.details, s.pressureScale)) {
        c.setFont(times(12));
        // The note is wrapped in the plain body font, to the room between the explanation column
        // and the right margin.
        const auto lines = wrap(c, n.explanation, p.right - k.last);
        // The check needs at least five lines, so the first explanation line always fits beside
        // the row. A new page repeats only "Notes :", not the column heading.
        if (p.linesLeft(y) < 5) {
            p.next();
            y = p.top;
            c.setFont(times(12, true));
            c.text(p.left, y, RecordWord(s, "Notes :"));
            y += p.lh;
        }
        // The row shares the y of the first explanation line. An empty explanation still wraps to
        // one empty line, so every note advances `y` by at least one line.
        row(c, k, y, n);
        for (const std::string& l : lines) {
            if (y >= p.limit) { // a very long note goes on over the page
                p.next();
                y = p.top;
            }
            c.setFont(times(12));
            c.text(k.last, y, l);
            y += p.lh;
        }
    }

    // The alarm history of the run: priority, onset, who acknowledged and when it cleared.
    if (r.alarmHistory.empty())
        return;
    // Unlike the forms, each entry here is joined into a single line, with two spaces between its
    // parts, and wrapped to the full body width.
    y += 2 * p.lh;
    // Four lines leave room for the title and the first entries.
    if (p.linesLeft(y) < 4) {
        p.next();
        y = p.top;
    }
    c.setFont(times(12, true));
    c.text(p.left, y, RecordWord(s, "Alarm History") + " :");
    y += p.lh;
    for (const store::AlarmHistoryRow& a : r.alarmHistory) {
        const AlarmEntryText e = alarmEntryText(a, s);
        std::string line = e.onset;
        for (const std::string* part : {&e.acknowledged, &e.cleared})
            if (!part->empty())
                line += "  " + *part;
        c.setFont(times(12, e.high));
        // A line too long for the page (a long name, a long translation) goes on under it.
        for (const std::string& l : wrap(c, line, p.right - p.left)) {
            if (y >= p.limit) {
                p.next();
                y = p.top;
            }
            c.text(p.left, y, l);
            y += p.lh;
        }
    }
}

// The match is exact and case-sensitive; any other text, including an empty one, selects the
// regular record.
RecordForm FormFor(const std::string& formType) {
    if (formType == "Dunmarra")
        return RecordForm::Dunmarra;
    if (formType == "Carrowlin")
        return RecordForm::Carrowlin;
    return RecordForm::Regular;
}

// Only the regular record numbers its pages, starting at 1. The two forms are drawn without page
// numbers.
void DrawRecord(Canvas& c, RecordForm form, const TreatmentRecord& r, const RecordSettings& s) {
    int page = 1;
    switch (form) {
    case RecordForm::Regular:
        DrawRegularRecord(c, r, s, page);
        break;
    case RecordForm::Dunmarra:
        DrawDunmarraForm(c, r, s);
        break;
    case RecordForm::Carrowlin:
        DrawCarrowlinForm(c, r, s);
        break;
    }
}

// ---- Dunmarra form ----

namespace {

// Adds italic and underline to the two-argument helper. Calls with two arguments still resolve to
// the first overload, because `italic` has no default here.
Font times(double points, bool bold, bool italic, bool underline = false) {
    Font f = times(points, bold);
    f.italic = italic;
    f.underline = underline;
    return f;
}

// Leaves the canvas set to this size's plain font, so callers set their own font before drawing.
double heightAt(Canvas& c, double points) {
    c.setFont(times(points));
    return c.lineHeight();
}

// `below` is the space added before the row is drawn. For example, -1 adds one 10-point line and 2
// adds two 8-point lines. The `indent` values select offsets measured in DrawDunmarraForm.
struct TemplateRow {
    const char* text;
    char style;   // 'b' bold, 'p' plain, 'i' italic
    double below; // in 8-point lines; negative: 10-point lines
    int indent;   // 0 none, 1 "Pain Le" bold, 2 "__Other", 3 one inch
};

// The rows are drawn in order, top to bottom, below the Comments lines.
const TemplateRow kTemplate[] = {
    {"Subjective:", 'b', -1, 0},
    {"__No Complaints, or questions concerning HBO therapy before or after treatment", 'p', 1, 0},
    {"__Patient/family updated as to progress/care plan. Questions answered. Continually "
     "educated as to HBO treatment",
     'p', 1, 0},
    {"__Complaints or concerns: "
     "_______________________________________________________________________________",
     'p', 1, 0},
    {"Pain Level___/10   Social history/access to care: __unchanged since initial eval   "
     "___change as noted: ____________________",
     'p', 1, 0},
    {"Treating Clinician Signature: "
     "_____________________________________________________________________",
     'b', 2, 1},
    {"Objective:", 'b', 2, 0},
    {"Respirations:  __Unlabored, Nml   __other______________  Cardiac: __ RRR  ___ "
     "other_________",
     'p', 1, 0},
    {"Ears: __TM's visualized and clear. No rupture.     "
     "__other___________________________________",
     'p', 1, 0},
    {"Neurological: __Alert/oriented x3, No acute deficit    "
     "__other________________________________",
     'p', 1, 0},
    {"Wound (when applicable): __No progress to date __Steady-healing    "
     "__other___________________",
     'p', 1, 0},
    {"Other/abnormals:__________________________________________________________________", 'p', 1,
     0},
    {"Treatment course:", 'b', 1, 0},
    {"__ HBO treatment rendered by Nurse/Tech. Notes reviewed.  Or  __ HBO Rx rendered by "
     "physician",
     'p', 1, 0},
    {"__ Physician  was present/immediately available throughout treatment", 'p', 1, 0},
    {"__ Uneventful treatment.  ___Complications as noted to right.", 'p', 1, 0},
    {"Wound Care (where applicable)", 'b', 1, 0},
    {"__Dressing changed by   ___ physician   ___nurse  ___tech    Dressing/topical "
     "meds:_____________",
     'p', 1, 0},
    {"__Wound-VAC changed by ___physician ___nurse  ___tech", 'p', 1, 0},
    {"Notes:___________________________________________________________________________", 'p', 1,
     0},
    {"Assessment:", 'b', 1, 0},
    {"__Too early for clinical response", 'p', 1, 0},
    {"__Steady progress, as expected. ", 'p', 1, 0},
    {"__Other__________________________________________________________________________", 'p', 1,
     0},
    {"__________________________________________________________________________  ", 'p', 2, 2},
    {"Plan:", 'b', 1, 0},
    {"__Continue HBO and reassessment per orders", 'p', 1, 0},
    {"__Hiatus for _____ weeks.    ___Discontinue HBO treatment.", 'p', 1, 0},
    {"__Other__________________________________________________________________________", 'p', 1,
     0},
    {"__________________________________________________________________________", 'p', 2, 2},
    {"__________________________________________________________________________", 'p', 2, 2},
    {"Attending Physician Signature: __________________________________Date:_______________", 'b',
     2, 0},
    {"DunmarraHBO/complete computerized treatment form/revised 7/14/07", 'i', 2, 0},
    {"Cardiac monitor strip (when applicable)", 'p', 5, 3},
};

} // namespace

// Margins are 4 % of the width and 3 % of the height. Line heights are measured once for each size
// used. `in` converts inches to canvas units, so at 300 dpi in(5.5) is 1650.
void DrawDunmarraForm(Canvas& c, const TreatmentRecord& r, const RecordSettings& s) {
    const double W = c.pageWidth(), H = c.pageHeight(), dpi = c.dotsPerInch();
    const double x0 = std::round(W * 0.04), top = std::round(H * 0.03), bottom = H - top;
    const double L8 = heightAt(c, 8), L10 = heightAt(c, 10), L11 = heightAt(c, 11),
                 L12 = heightAt(c, 12);
    auto in = [dpi](double inches) { return inches * dpi; };

    c.setFont(times(11, true));
    c.text(x0, top, "Dunmarra Hyperbaric Medicine -Treatment and Physician Supervision Record");
    c.setFont(times(8, false, true));
    c.text(x0, top + L11,
           "(All findings apply to pre-, during, and post- treatment unless otherwise noted)");
    c.setFont(times(8));
    double y = top + L11 + 2 * L8;
    c.text(x0, y,
           "Date of treatment: ____________________________                    Patient Info:");
    y += 2 * L8;
    c.text(x0, y, "Diagnosis/Condition:__________________________");
    y += 2 * L8;
    c.text(x0, y, "___100% Cotton gowns and linen ___ Patient grounded");
    y += 2 * L8;
    c.text(x0, y, "Air Mask Type: ___free flow  ___demand");
    y += 2 * L8;

    // The ruled table.
    const double tableTop = y, headerH = 3 * L8 + in(0.02), entryH = 2 * L12 + in(0.02);
    const double tableBottom = tableTop + headerH + entryH, tableRight = x0 + in(5.5);
    c.line(x0, tableTop, tableRight, tableTop, 5);
    c.line(x0, tableTop + headerH, tableRight, tableTop + headerH, 5);
    c.line(x0, tableBottom, tableRight, tableBottom, 5);
    c.line(x0, tableTop, x0, tableBottom, 5);
    c.line(tableRight, tableTop, tableRight, tableBottom, 5);
    // These are the column starts in inches from x0. The 0 is the left border, already drawn, so
    // it gets no extra rule; the same array also places each column's heading.
    const double rules[] = {0, 0.75, 1.25, 1.75, 2.38, 2.88, 3.51, 4.89};
    for (double r0 : rules)
        if (r0 > 0)
            c.line(x0 + in(r0), tableTop, x0 + in(r0), tableBottom, 5);
    const char* heads[8][3] = {
        {"    Treatment", "      Number", ""},
        {"    Input", "       Or", "   Output"},
        {"      HR", "       At", "    Depth"},
        {"       EKG", "      Alarm", "     Settings "},
        {"", "    Temp", ""},
        {"", "       BGL", ""},
        {"", "   15 minute patient checks", ""},
        {"      Items", "         In", "   Chamber"},
    };
    c.setFont(times(8, true));
    // Headings sit 0.01 inch into their column and blank heading lines are skipped. The first
    // column's two lines are placed at their own offsets instead of the regular 8-point steps.
    for (int col = 0; col < 8; ++col) {
        const double x = x0 + in(rules[col]) + in(0.01);
        for (int line = 0; line < 3; ++line) {
            if (!*heads[col][line])
                continue;
            double yy = tableTop + in(0.01) + line * L8;
            if (col == 0)
                yy = line == 0 ? tableTop + in(0.04) : tableTop + L8 + in(0.06);
            c.text(x, yy, heads[col][line]);
        }
    }
    c.setFont(times(12));
    // These check blanks start just right of the 3.51-inch rule, in the column headed for patient
    // checks.
    c.text(x0 + in(3.52), tableTop + headerH + in(0.01), "   ___ ___ ___ ___");
    c.text(x0 + in(3.52), tableTop + headerH + in(0.01) + L12, "   ___ ___ ___ ___");

    c.setFont(times(10));
    y = tableBottom + L12;
    c.text(x0, y,
           "Comments:_________________________________________________________________________");
    // Three more blank lines follow at 10-point spacing; `y` then stands on the last of them,
    // where the template's spacing begins.
    for (int k = 1; k <= 3; ++k)
        c.text(x0, y + k * L10,
               "______________________________________________________________________________"
               "____");
    y += 3 * L10;

    c.setFont(times(8, true));
    // Each indent is measured in the font of the text it aligns with: bold for "Pain Le" and plain
    // for "__Other".
    const double painIndent = c.textWidth("Pain Le");
    c.setFont(times(8));
    const double otherIndent = c.textWidth("__Other");
    for (const TemplateRow& t : kTemplate) {
        y += t.below < 0 ? -t.below * L10 : t.below * L8;
        c.setFont(times(8, t.style == 'b', t.style == 'i'));
        const double x = x0 + (t.indent == 1   ? painIndent
                               : t.indent == 2 ? otherIndent
                               : t.indent == 3 ? in(1)
                                               : 0);
        c.text(x, y, t.text);
        // The "Additional Notes:" heading is placed at 4.8 inches, on the same line as
        // "Objective:".
        if (std::string(t.text) == "Objective:") {
            c.setFont(times(8, false, false, true));
            c.text(x0 + in(4.8), y, "Additional Notes:");
        }
    }

    // The run's records in the right margin, in time order.
    const double listX = x0 + in(6);
    // The list's title is drawn at 6.15 inches, a little right of the list itself, and again at
    // the top of every page the list runs onto.
    auto listTitle = [&](double at) {
        c.setFont(times(11, true, false, true));
        c.text(x0 + in(6.15), at, "(linear rx record)");
    };
    listTitle(top + L11);
    c.setFont(times(11));
    // The values start after the width of a time and a five-letter code in the 11-point font.
    const double valueX = listX + c.textWidth("88:88:88 DECMP ");
    double ly = top + 2 * L11;
    for (const MergedRecord& m : MergeRecords(r.details, DetailsChoice{})) {
        const StoredRecord& rec = *m.record;
        // A page that would overflow ends the list's page. The continuation pages carry only the
        // list, not the form.
        if (ly + L11 > bottom) {
            c.newPage();
            listTitle(top);
            ly = top + L11;
        }
        std::string left, value;
        switch (m.kind) {
        case RecordKind::Event:
            left = rec.time + " " + rec.code;
            // The value is "+1min" only when the depth, in ata, prints as a non-empty text that
            // neither starts with "-" nor equals "0.00". For example, "0.00" gives "-1min".
            if (rec.code == "HOLDT") {
                const auto v = DepthText(rec.depth, kAta);
                value = (!v.empty() && v[0] != '-' && v != "0.00") ? "+1min" : "-1min";
            } else {
                value = EventValueText(rec.code, rec.depth, s.pressureScale);
            }
            break;
        case RecordKind::Note:
            left = rec.time + " NOTE";
            value = DepthText(rec.depth, s.pressureScale);
            break;
        case RecordKind::Alarm:
            left = rec.time + " " + rec.code;
            value = DepthText(rec.depth, s.pressureScale);
            break;
        }
        c.setFont(times(11));
        c.text(listX, ly, left);
        c.text(valueX, ly, value);
        ly += L11;
    }

    // The run's alarm history under the list, in the same margin.
    AlarmArea area;
    // The area runs from the list's left edge to half the left margin short of the page's right
    // edge, and starts one line below the last list entry.
    area.x = listX;
    area.width = W - x0 / 2 - listX;
    area.points = 9;
    area.limit = bottom;
    area.nextPage = [&] {
        c.newPage();
        return top;
    };
    drawAlarmEntries(c, r, s, area, ly + L11);
}

// ---- Carrowlin form ----

void DrawCarrowlinForm(Canvas& c, const TreatmentRecord& r, const RecordSettings& s) {
    // The form's left margin is half an inch. All positions are in inches converted through the
    // canvas's dots per inch.
    const double dpi = c.dotsPerInch(), W = c.pageWidth();
    auto in = [dpi](double inches) { return inches * dpi; };
    const double x = in(0.5);
    c.picture(x, in(0.5), "logo");
    c.setFont(times(10, true));
    c.text(in(5.5), in(0.9), "PATIENT LABEL/ADDRESSOGRAPH");
    c.setFont(times(14, true));
    c.text(x, in(1.1), "HBO TREATMENT RECORD");
    c.setFont(times(12, true));
    const double L = c.lineHeight();
    c.text(x, in(1.3),
           "__Outpatient    __Inpatient       Room #  _______    __SNF Room # ______   Date: "
           "________________");
    double y = in(1.5);
    c.text(x, y,
           "Mode of Arrival: __Ambulatory      __Wheelchair      __Stretcher      "
           "__Walker/Cane/Crutches");
    y += L;
    c.text(x, y,
           "Accompanied by:   _________________________________________________________________"
           "__");
    y += L;
    // The condition line stands once, under "Accompanied by", and the vital signs follow it.
    c.text(x, y,
           "Condition on Arrival: __Awake/Alert      __Oriented      __Confused      "
           "__Unresponsive");
    y += L;
    // Each label starts at its offset in inches from the left margin, on the line under the
    // condition line.
    const double offsets[] = {0.76, 2.07, 2.88, 3.69, 4.22, 5.06};
    const char* labels[] = {
        " Bilateral BS:", " BP:", " HR/PR:", " RR:", " Temp:", "    Finger stick BS:"};
    for (int k = 0; k < 6; ++k)
        c.text(x + in(offsets[k]), y, labels[k]);
    // The three rules stand at 1.5, 1.7 and 1.9 inch on the paper form; here each sits on the
    // top of its text line, so that a font's line height never puts a rule through the text.
    for (int k = 0; k < 3; ++k)
        c.line(x, in(1.5) + k * L - in(0.01), W - x, in(1.5) + k * L - in(0.01), 5);

    // The run's alarm history under the header, within the same margins.
    AlarmArea area;
    area.x = x;
    area.width = W - 2 * x;
    area.points = 12;
    area.limit = c.pageHeight() - in(0.5);
    area.nextPage = [&] {
        c.newPage();
        return in(0.5);
    };
    // The history starts three lines below the vital-signs labels. Every page keeps half-inch
    // margins at its top and bottom.
    drawAlarmEntries(c, r, s, area, y + 3 * L);
}

} // namespace quorvel::records
