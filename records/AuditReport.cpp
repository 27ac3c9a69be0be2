/*
 * Renders the audit trail onto a Canvas as a paged seven-column table, under a title, a summary
 * line and the chain check line. Also formats that check line from a verification result. The
 * layout matches the alarm report: 10 mm margins, column widths as shares of the printable width,
 * headings and page number repeated on each new page, and every cell cut to its column with "...".
 */
#include "records/AuditReport.h"

#include <cmath>

namespace quorvel::records {

namespace {

Font reportFont(double points, bool bold) {
    Font f;
    f.family = "Book Antiqua";
    f.points = points;
    f.bold = bold;
    return f;
}

// The text cut to `width` dots in the current font.
std::string fitted(const Canvas& c, const std::string& text, double width) {
    if (c.textWidth(text) <= width)
        return text;
    std::string cut = text;
    while (!cut.empty() && c.textWidth(cut + "...") > width) {
        cut.pop_back();
        // Never leave half a UTF-8 character behind.
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80)
            cut.pop_back();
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
constexpr Column kColumns[] = {{"No", 0.05},   {"Time", 0.13}, {"User", 0.11}, {"Kind", 0.13},
                               {"What", 0.28}, {"From", 0.15}, {"To", 0.15}};

} // namespace

std::string AuditCheckLine(const store::AuditVerifyResult& v) {
    // A broken chain is reported first, then a cut end. Only otherwise is the chain called intact,
    // with the number of recorded cuts and the row of the first.
    if (!v.chainIntact)
        return "CHAIN BROKEN at row " + std::to_string(v.firstBadSeq) + ": " + v.problem;
    if (v.endCut)
        return "CHAIN CUT: " + v.problem;
    std::string line = "Chain intact: " + std::to_string(v.rows) + " rows";
    if (!v.recordedCuts.empty())
        line += ", " + std::to_string(v.recordedCuts.size()) + " cut(s) recorded (first at row " +
                std::to_string(v.recordedCuts.front().seq) + ")";
    return line;
}

void DrawAuditReport(Canvas& c, const AuditReportHeader& h,
                     const std::vector<store::AuditRow>& rows) {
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

    c.setFont(reportFont(14, true));
    c.text(margin, y, "Audit Trail");
    y += c.lineHeight();
    c.setFont(reportFont(10, false));
    c.text(margin, y,
           "Station " + h.station + "    From " + h.from + " through " + h.through + "    " +
               std::to_string(rows.size()) + " rows");
    y += c.lineHeight();
    c.setFont(reportFont(10, true));
    // The check line gets the full printable width, in bold.
    c.text(margin, y, fitted(c, h.check, width));
    y += c.lineHeight() * 1.5;
    headings();
    pageFoot();

    c.setFont(reportFont(9, false));
    for (const store::AuditRow& r : rows) {
        if (y + c.lineHeight() > bottom) {
            c.newPage();
            ++page;
            y = margin;
            headings();
            pageFoot();
            c.setFont(reportFont(9, false));
        }
        // A row without a user name shows "-"; otherwise it shows the name with the id in
        // brackets.
        const std::string user = r.userName.empty()
                                     ? std::string("-")
                                     : r.userName + " (" + std::to_string(r.userId) + ")";
        const std::string cells[] = {
            std::to_string(r.seq), r.localTime, user, r.kind, r.what, r.from, r.to};
        double x = margin;
        // cells holds one entry per column, in the same order as kColumns.
        for (size_t i = 0; i < std::size(kColumns); ++i) {
            const double w = kColumns[i].share * width;
            c.text(x, y, fitted(c, cells[i], w - dpmm * 1.5));
            x += w;
        }
        y += c.lineHeight();
    }
}

} // namespace quorvel::records
