/*
 * Builds and draws the paper copy of a stored profile. LoadProfilePrintout reads the profile's
 * lists in the display unit, scaled by the range of the chamber pressure channel.
 * DrawProfilePrintout charts the main list in the upper half and prints the main and R/D segment
 * tables side by side below it, one ProfilePrintoutLine per segment, over as many pages as the
 * longer list needs.
 */
#include "records/ProfilePrintout.h"

#include "common/Units.h"
#include "profiles/ProfilePreview.h"
#include "profiles/ProfileStore.h"
#include "profiles/SegmentMath.h"
#include "records/RunRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel::records {

std::optional<ProfilePrintout> LoadProfilePrintout(store::Database& db, const std::string& name,
                                                   PressureScale scale) {
    const auto record = profiles::FindProfileByName(db, name);
    if (!record)
        return std::nullopt;
    // These defaults apply when there is no ChamberPressure channel row or when either bound is
    // NULL.
    double minEu = 0, maxEu = 30;
    auto st = db.prepare("SELECT Min_EU, Max_EU FROM AnalogInputChannels WHERE Signal_Name = ? "
                         "LIMIT 1");
    st.bind(1, "ChamberPressure");
    if (st.step() && !st.isNull(0) && !st.isNull(1)) {
        minEu = st.getReal(0);
        maxEu = st.getReal(1);
    }
    ProfilePrintout p;
    p.name = record->name;
    p.pressureScale = scale;
    profiles::ReadProfileFromDatabase(db, record->profileNo,
                                      profiles::MakeDisplayScale(scale, minEu, maxEu), 90, p.lists);
    return p;
}

std::string ProfilePrintoutLine(const profiles::ProfileSegmentList& list, int i) {
    // A segment's start pressure is the previous segment's end pressure, so i must be at least 1;
    // the drawing loop passes 1 through SegmentCount.
    const profiles::ProfileSegment& seg = list[i];
    char buf[160];
    // snprintf truncates anything past the 160-character buffer instead of overrunning it.
    std::snprintf(buf, sizeof buf, "%2d   %s  %s %10.2f %10.2f %d", i,
                  profiles::SecondsToClock(profiles::SegmentStartTime(list, i)).c_str(),
                  profiles::SecondsToClock(seg.Duration).c_str(), list[i - 1].EndPressure,
                  seg.EndPressure, seg.Curve ? -1 : 0);
    return buf;
}

namespace {

Font courier(double points, bool bold) {
    Font f;
    f.family = "Courier New";
    f.points = points;
    f.bold = bold;
    return f;
}

// The profile's chart in the form the page's chart painter draws: the line, and the oxygen and
// air areas each as one outline that drops to the surface between its segments.
PastRunChart profileChart(const ProfilePrintout& p) {
    // Only the main list is charted; the R/D list appears only in its table.
    const profiles::ProfileChart pc = profiles::BuildProfileChart(p.lists.Main, p.pressureScale);
    const PressureUnit& unit = pressureUnit(p.pressureScale);
    PastRunChart c;
    c.surface = c.pressureMin = unit.chartMin;
    c.axisTitle = unit.axisTitle;
    for (const auto& pt : pc.line)
        c.pressure.push_back({static_cast<double>(pt.seconds), pt.pressure});
    for (const auto& area : pc.areas) {
        // Each area becomes a closed outline that starts and ends on the surface at its first and
        // last times, so separate areas of the same kind are joined along the surface line.
        auto& out = area.oxygen ? c.oxygen : c.airBreak;
        if (area.points.empty())
            continue;
        out.push_back({static_cast<double>(area.points.front().seconds), c.surface});
        for (const auto& pt : area.points)
            out.push_back({static_cast<double>(pt.seconds), pt.pressure});
        out.push_back({static_cast<double>(area.points.back().seconds), c.surface});
    }
    double pMax = c.surface;
    for (const auto& pt : c.pressure)
        pMax = std::max(pMax, pt.pressure);
    // The top is the highest line pressure rounded up to the unit's increment, but never below the
    // unit's chartMax, so a shallow profile still uses the standard scale.
    c.pressureMax = std::max(SnapUp(pMax, unit.chartIncrement, unit.decimals), unit.chartMax);
    if (!std::isfinite(c.pressureMax))
        c.pressureMax = unit.chartMax; // a damaged depth past any scale: the painter bounds it
    // When the profile gives no positive axis end, a 60-second axis is used so the time span is
    // never zero or negative.
    c.timeMaxSeconds = pc.axisEndSeconds > 0 ? static_cast<double>(pc.axisEndSeconds) : 60;
    return c;
}

} // namespace

void DrawProfilePrintout(Canvas& c, const ProfilePrintout& p) {
    const double W = c.pageWidth(), H = c.pageHeight();
    // For example, on a 300-dpi page k is 0.5, so the 200 layout dots that offset the right table
    // become 100 device dots.
    const double k = c.dotsPerInch() / 600.0; // the layout's units are dots of a 600-dpi page
    // a and b are side and top margins of 5% of the page; q is the width between the side margins.
    const double a = std::round(W * 0.05), b = std::round(H * 0.05), q = W - 2 * a;
    const double ch = std::floor((H - 2 * b) / 2);
    c.chart(a, b, q, ch, profileChart(p));
    // The page is drawn whole, not just its printable area: positions near the edge move in by
    // a printer's unprintable border.
    const double o = std::round(c.dotsPerInch() / 4);

    Font plain;
    c.setFont(plain);
    c.text(a, 10 * k + o / 2, "Profile : " + p.name);

    const double right = std::round(q / 2) + 200 * k;
    const double mainX = 100 * k + o;
    c.setFont(courier(8, false));
    // The row pitch is 64 layout dots, or the font's line height when that is taller, so rows
    // never overlap.
    const double step = std::max(8 * 8 * k, c.lineHeight());
    // The two lists side by side under their headings; what does not fit goes on over as many
    // pages as it needs, each with the headings and column titles again.
    auto headings = [&](double top) {
        c.setFont(courier(12, true));
        c.text(std::round(q / 4), top, "MAIN PROFILE");
        c.text(std::round(3 * q / 4), top, "R/D PROFILE");
        c.setFont(courier(8, true));
        const std::string titles = "SEG. START TM  DURATION  START DPT.  END DPT. CRV ";
        c.text(mainX, top + 120 * k, titles);
        c.text(right, top + 120 * k, titles);
        c.line(std::round(q / 2) + 170 * k, top, std::round(q / 2) + 170 * k, H - b, 5);
        // The page-row counts below repeat this offset, so both must change together or the page
        // count will not match what is drawn.
        return top + 70 * k + 2 * step; // the first row
    };
    auto rowsFrom = [&](double firstRow) {
        // At least one row per page, even when the headings leave no room, so the page count stays
        // finite and the printing always advances.
        return std::max(1, static_cast<int>(std::floor((H - b - firstRow) / step)));
    };
    const double firstPageHeadings = b + ch + 80 * k;
    const int firstPageRows = rowsFrom(firstPageHeadings + 70 * k + 2 * step);
    const int laterPageRows = rowsFrom(b + 70 * k + 2 * step);
    const int longest = std::max(p.lists.Main.SegmentCount, p.lists.RD.SegmentCount);
    // This is a ceiling division over the rows left after the first page. For example, 75 segments
    // with 20 first-page rows and 50 later rows give 1 + (55 + 49) / 50 = 3 pages.
    const int pages =
        1 + (longest > firstPageRows ? (longest - firstPageRows + laterPageRows - 1) / laterPageRows
                                     : 0);

    int from = 1;
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            c.newPage();
        const double firstRow = headings(page == 1 ? firstPageHeadings : b);
        const int rows = page == 1 ? firstPageRows : laterPageRows;
        c.setFont(courier(8, false));
        // Both tables print the same segment numbers on each page; the shorter list just stops
        // early.
        for (const auto& [list, x] :
             {std::pair{&p.lists.Main, mainX}, std::pair{&p.lists.RD, right}})
            for (int i = from, n = 0; i <= list->SegmentCount && n < rows; ++i, ++n)
                c.text(x, firstRow + n * step, ProfilePrintoutLine(*list, i));
        // A document of a single page gets no page number.
        if (pages > 1) {
            c.setFont(courier(8, false));
            const std::string number =
                "Page " + std::to_string(page) + " of " + std::to_string(pages);
            c.text((W - c.textWidth(number)) / 2, H - b + step / 2, number);
        }
        // The next page resumes at the first segment not yet printed.
        from += rows;
    }
}

} // namespace quorvel::records
