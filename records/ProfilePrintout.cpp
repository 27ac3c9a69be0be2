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
    const profiles::ProfileSegment& seg = list[i];
    char buf[160];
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
    const profiles::ProfileChart pc = profiles::BuildProfileChart(p.lists.Main, p.pressureScale);
    const PressureUnit& unit = pressureUnit(p.pressureScale);
    PastRunChart c;
    c.surface = c.pressureMin = unit.chartMin;
    c.axisTitle = unit.axisTitle;
    for (const auto& pt : pc.line)
        c.pressure.push_back({static_cast<double>(pt.seconds), pt.pressure});
    for (const auto& area : pc.areas) {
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
    c.pressureMax = std::max(SnapUp(pMax, unit.chartIncrement, unit.decimals), unit.chartMax);
    c.timeMaxSeconds = pc.axisEndSeconds > 0 ? static_cast<double>(pc.axisEndSeconds) : 60;
    return c;
}

} // namespace

void DrawProfilePrintout(Canvas& c, const ProfilePrintout& p) {
    const double W = c.pageWidth(), H = c.pageHeight();
    const double k = c.dotsPerInch() / 600.0; // the layout's units are dots of a 600-dpi page
    const double a = std::round(W * 0.05), b = std::round(H * 0.05), q = W - 2 * a;
    const double ch = std::floor((H - 2 * b) / 2);
    c.chart(a, b, q, ch, profileChart(p));
    // The page is drawn whole, not just its printable area: positions near the edge move in by
    // a printer's unprintable border.
    const double o = std::round(c.dotsPerInch() / 4);

    Font plain;
    c.setFont(plain);
    c.text(a, 10 * k + o / 2, "Profile : " + p.name);

    c.setFont(courier(12, true));
    const double right = std::round(q / 2) + 200 * k;
    c.text(std::round(q / 4), b + ch + 80 * k, "MAIN PROFILE");
    c.text(std::round(3 * q / 4), b + ch + 80 * k, "R/D PROFILE");
    c.setFont(courier(8, true));
    const std::string titles = "SEG. START TM  DURATION  START DPT.  END DPT. CRV ";
    const double y0 = b + ch + 200 * k;
    c.text(100 * k + o, y0, titles);
    c.text(right, y0, titles);
    c.line(std::round(q / 2) + 170 * k, b + ch + 80 * k, std::round(q / 2) + 170 * k, b + 2 * ch,
           5);

    c.setFont(courier(8, false));
    const double step = std::max(8 * 8 * k, c.lineHeight());
    auto list = [&](const profiles::ProfileSegmentList& segments, double x) {
        double y = b + ch + 150 * k + 2 * step;
        for (int i = 1; i <= segments.SegmentCount; ++i) {
            if (y + step > H - b) {
                if (&segments != &p.lists.Main)
                    return; // the R/D list shares the first page; the main list goes on
                c.newPage();
                c.setFont(courier(8, false));
                y = b;
            }
            c.text(x, y, ProfilePrintoutLine(segments, i));
            y += step;
        }
    };
    // The R/D list first, so that the main list's page breaks come after both first halves.
    list(p.lists.RD, right);
    list(p.lists.Main, 100 * k + o);
}

} // namespace quorvel::records
