/*
 * Renders the alarm history onto a Canvas as a paged table and builds the text cells that the
 * report and the screen share. DrawAlarmReport writes a title and a summary with counts per
 * priority. It then writes rows of nine columns whose widths are shares of the printable width.
 * When the next line would pass the bottom limit, it starts a page with the headings and page
 * number repeated. Each cell is cut with "..." to its column, and the priority cell of a High
 * alarm is bold.
 */
#include "records/AlarmReport.h"

#include <cmath>
#include <cstdio>

namespace quorvel::records {

namespace {

Font reportFont(double points, bool bold) {
    Font f;
    f.family = "Book Antiqua";
    f.points = points;
    f.bold = bold;
    return f;
}

// Drops characters from the end until the text plus "..." fits; if even "..." alone is too wide,
// "..." is returned.
std::string fitted(const Canvas& c, const std::string& text, double width) {
    if (c.textWidth(text) <= width)
        return text;
    std::string cut = text;
    while (!cut.empty() && c.textWidth(cut + "...") > width) {
        cut.pop_back();
        // Never leave half a UTF-8 character behind.
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80)
            cut.pop_back();
        // After the continuation bytes (10xxxxxx) are gone, this removes the lead byte of that
        // multi-byte character.
        if (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0x80))
            cut.pop_back();
    }
    return cut + "...";
}

struct Column {
    const char* title;
    double share; // of the width between the margins
};
// The shares add up to 1.00, so the last column ends at the right margin.
constexpr Column kColumns[kAlarmCells] = {
    {"Onset", 0.13}, {"Priority", 0.06}, {"Alarm", 0.15}, {"Values", 0.20}, {"Acknowledged", 0.09},
    {"By", 0.10},    {"Cleared", 0.09},  {"Run", 0.05},   {"Patient", 0.13}};

std::string fixed1(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The time of day of a later moment on the same day, the whole date-time otherwise.
std::string laterTime(const std::string& onset, const std::string& t) {
    // Expects "yyyy-mm-dd hh:mm:ss": when the first ten characters (the date) match, only the time
    // from index 11 is kept. Empty or differently sized text is returned unchanged.
    if (t.size() == 19 && onset.size() == 19 && t.compare(0, 10, onset, 0, 10) == 0)
        return t.substr(11);
    return t;
}

} // namespace

std::string AlarmValuesText(const store::AlarmValues& v) {
    std::string out;
    const auto add = [&out](const std::string& part) {
        if (!out.empty())
            out += ", ";
        out += part;
    };
    if (v.chamberPsi)
        add("P " + fixed1(*v.chamberPsi) + " psi");
    if (v.setpointPsi)
        add("SP " + fixed1(*v.setpointPsi) + " psi");
    if (v.temperature)
        add("T " + fixed1(*v.temperature));
    if (v.oxygenPercent)
        add("O2 " + fixed1(*v.oxygenPercent) + " %");
    return out;
}

std::vector<std::string> AlarmRowCells(const store::AlarmHistoryRow& r) {
    std::string by;
    // The name is filled only for an acknowledged alarm, and the user id stands in when no name
    // was stored.
    if (!r.acknowledged.empty())
        by = r.ackUserName.empty() ? std::to_string(r.ackUserId) : r.ackUserName;
    return {r.onset,
            store::AlarmPriorityName(r.priority),
            store::AlarmKindName(r.kind),
            AlarmValuesText(r.values),
            laterTime(r.onset, r.acknowledged),
            by,
            laterTime(r.onset, r.cleared),
            r.runNumber == 0 ? std::string() : std::to_string(r.runNumber),
            r.patient};
}

void DrawAlarmReport(Canvas& c, const AlarmReportHeader& h,
                     const std::vector<store::AlarmHistoryRow>& rows) {
    // Dots per millimetre. The margins are 10 mm, and the bottom limit keeps a further 8 mm clear
    // for the page number.
    const double dpmm = c.dotsPerInch() / 25.4;
    const double margin = std::round(dpmm * 10);
    const double width = c.pageWidth() - 2 * margin;
    const double bottom = c.pageHeight() - margin - std::round(dpmm * 8);
    int page = 1;
    double y = margin;

    const auto pageFoot = [&] {
        c.setFont(reportFont(9, false));
        const std::string n = "Page " + std::to_string(page);
        c.text((c.pageWidth() - c.textWidth(n)) / 2, c.pageHeight() - margin - c.lineHeight(), n);
    };
    const auto headings = [&] {
        c.setFont(reportFont(9, true));
        double x = margin;
        for (const Column& col : kColumns) {
            c.text(x, y, col.title);
            x += col.share * width;
        }
        y += c.lineHeight();
        c.line(margin, y, margin + width, y, 1);
        y += c.lineHeight() * 0.3;
    };

    int counts[3] = {0, 0, 0};
    // Assumes priorities 0, 1 and 2, which the summary reads as high, medium and low.
    for (const auto& r : rows)
        ++counts[static_cast<int>(r.priority)];
    c.setFont(reportFont(14, true));
    c.text(margin, y, "Alarm History");
    y += c.lineHeight();
    c.setFont(reportFont(10, false));
    c.text(margin, y,
           "Station " + h.station + "    From " + h.from + " through " + h.through + "    " +
               std::to_string(rows.size()) + " alarms: " + std::to_string(counts[0]) + " high, " +
               std::to_string(counts[1]) + " medium, " + std::to_string(counts[2]) + " low");
    y += c.lineHeight() * 1.5;
    headings();
    pageFoot();

    c.setFont(reportFont(9, false));
    for (const store::AlarmHistoryRow& r : rows) {
        // Checked before each row, so a row is never split across pages.
        if (y + c.lineHeight() > bottom) {
            c.newPage();
            ++page;
            y = margin;
            headings();
            pageFoot();
            c.setFont(reportFont(9, false));
        }
        const auto cells = AlarmRowCells(r);
        double x = margin;
        for (size_t i = 0; i < cells.size(); ++i) {
            const double w = kColumns[i].share * width;
            // The font is reset for every cell, so that only the priority cell of a High alarm is
            // bold.
            c.setFont(reportFont(9, i == 1 && r.priority == store::AlarmPriority::High));
            // A 1.5 mm gap keeps neighbouring cells apart.
            c.text(x, y, fitted(c, cells[i], w - dpmm * 1.5));
            x += w;
        }
        y += c.lineHeight();
    }
}

} // namespace quorvel::records
