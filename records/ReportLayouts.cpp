/*
 * Draws the reports that cover many runs onto a Canvas. DrawMultipleRecords reuses the regular
 * record layout for each run and keeps one page counter. DrawActivityReport places a title block,
 * the column headings and one text line per run. Its ActivityFrame maps design dots to page dots
 * and line numbers to heights, and page breaks come at a fixed line number.
 */
#include "records/ReportLayouts.h"

#include "common/Units.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quorvel::records {

void DrawMultipleRecords(Canvas& c, const std::vector<TreatmentRecord>& records,
                         const RecordSettings& s) {
    int page = 1;
    bool first = true;
    for (const TreatmentRecord& r : records) {
        // Every record after the first starts on a new page and increments the page number passed
        // to the layout.
        if (!first) {
            c.newPage();
            ++page;
        }
        first = false;
        // The report names each run's first patient and attendant, the screen its last.
        TreatmentRecord named = r;
        if (!r.summary.firstPatient.empty())
            named.summary.patient = r.summary.firstPatient;
        if (!r.summary.firstAttendant.empty())
            named.summary.attendant = r.summary.firstAttendant;
        DrawRegularRecord(c, named, s, page);
    }
}

namespace {

Font antiqua(double points, bool bold) {
    Font f;
    f.family = "Book Antiqua";
    f.points = points;
    f.bold = bold;
    return f;
}

// The report's positions were laid out for 600 dots per inch on an 11-inch landscape page.
constexpr double kDesignWidth = 6600;

// m is the side margin and T the top, both in page dots; L is the line height in the body font; k
// is page dots per design dot. x maps a design position and y maps a line number.
struct ActivityFrame {
    Canvas& c;
    double m, T, L, k;
    double x(double dots) const { return m + dots * k; }
    double y(int line) const { return T + line * L; }
};

void headings(const ActivityFrame& f, int base, const std::string& unitName) {
    Canvas& c = f.c;
    c.setFont(antiqua(10, false));
    struct H {
        double x;
        int line;
        const char* text;
    };
    // The label is upper-cased in brackets, so "abc" becomes "(ABC)", and is printed under the
    // treatment pressure heading.
    std::string unitCaps = "(" + unitName + ")";
    std::transform(unitCaps.begin(), unitCaps.end(), unitCaps.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    const H items[] = {
        {30, 10, "Chamber"},      {30, 11, "Serial N."},
        {5, 12, "___________"},   {190, 11, "Patient"},
        {190, 12, "__________"},  {480, 9, "ICD-9"},
        {480, 10, "Code"},        {420, 11, "1"},
        {580, 11, "2"},           {360, 12, "___________ ___________"},
        {720, 11, "Insurance"},   {700, 12, "______________"},
        {915, 10, "Date Of"},     {915, 11, "Treat."},
        {915, 12, "___________"}, {1100, 9, "Treat."},
        {1100, 10, "Pressure"},   {1100, 12, "________"},
        {1260, 10, "Start"},      {1260, 11, "Profile"},
        {1260, 12, "_______"},    {1410, 9, "Reach"},
        {1410, 10, "Treat."},     {1410, 11, "Pressure"},
        {1410, 12, "________"},   {1565, 9, "Leave"},
        {1565, 10, "Treat."},     {1565, 11, "Pressure"},
        {1565, 12, "________"},   {1720, 10, "End"},
        {1720, 11, "Profile"},    {1720, 12, "_______"},
        {1870, 9, "Total"},       {1870, 10, "Treat."},
        {1870, 11, "Time"},       {1870, 12, "______"},
        {2000, 9, "Number"},      {2000, 10, "Billing"},
        {2000, 11, "Segments"},   {2000, 12, "________"},
    };
    for (const H& h : items)
        c.text(f.x(3 * h.x), f.y(h.line - 9 + base), h.text);
    c.text(f.x(3 * 1100), f.y(11 - 9 + base), unitCaps);
}

void pageNumber(const ActivityFrame& f, int page) {
    f.c.setFont(antiqua(10, true));
    const std::string n = std::to_string(page);
    f.c.text((f.c.pageWidth() - f.c.textWidth(n)) / 2, f.y(46), n);
}

} // namespace

void DrawActivityReport(Canvas& c, const ActivityHeader& h, const std::vector<ActivityRow>& rows) {
    // Dots per millimetre. On a 600-dpi page this is about 23.6, so the 6 mm margin rounds to 142
    // dots.
    const double dpmm = c.dotsPerInch() / 25.4;
    c.setFont(antiqua(10, true));
    // The page is drawn whole (no printer margins), so the side margin is that of a printable
    // area, 6 mm, and the columns are spread over the width between the margins.
    const double m = std::round(dpmm * 6);
    // k spreads the 6600 design dots over the width between the margins; the line height is
    // measured in the 10-point bold font set just above.
    ActivityFrame f{c, m, std::round(dpmm * 10), c.lineHeight(),
                    (c.pageWidth() - 2 * m) / kDesignWidth};
    int page = 1;
    c.setFont(antiqua(14, true));
    c.text(f.x(2700), f.T, "Activity Report");
    pageNumber(f, page);
    c.setFont(antiqua(10, true));
    const std::string lines[] = {h.printer, h.header1, h.header2, h.header3};
    for (int i = 0; i < 4; ++i)
        c.text(f.x(2700), f.y(2 + i), lines[i]);
    c.text(f.x(2400), f.y(7), "FROM " + h.from.iso() + " THROUGH " + h.through.iso());
    const std::string unitName = pressureUnit(h.pressureScale).label;
    headings(f, 9, unitName);

    int line = 13;
    c.setFont(antiqua(10, false));
    for (const ActivityRow& r : rows) {
        if (line >= 45) {
            c.newPage();
            ++page;
            pageNumber(f, page);
            headings(f, 0, unitName);
            line = 5;
        }
        // The font is set again for each row because pageNumber and headings change it.
        c.setFont(antiqua(10, false));
        // Column left edges, given directly in design dots rather than in the thirds the headings
        // use.
        const std::pair<double, const std::string*> cells[] = {
            {15, &r.serial},
            {570, &r.patient},
            {1080, &r.icd1},
            {1590, &r.icd2},
            {2100, &r.insurance},
            {2745, &r.date},
            {3300, &r.treatmentPressure},
            {3780, &r.start},
            {4230, &r.reach},
            {4695, &r.leave},
            {5160, &r.end},
            {5610, &r.totalMinutes},
            {6000, &r.billingSegments},
        };
        for (const auto& [x, text] : cells)
            c.text(f.x(x), f.y(line), *text);
        ++line;
    }
}

} // namespace quorvel::records
