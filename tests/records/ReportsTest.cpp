/*
 * These tests cover the printed reports: run selection, the activity report, the regular record,
 * several records in one print, the Dunmarra and Carrowlin forms, the profile printout and the
 * alarm history. Each test builds its data either in a RecordsSite database and archive or as an
 * in-memory TreatmentRecord, draws onto a RecordingCanvas, and then checks the recorded texts by
 * page, order and position. Layout tests measure position with the canvas's own font metrics, so
 * they depend on the 0.5 em width per character and the 1.15 em line height.
 */
#include "records/Reports.h"
#include "records/ProfilePrintout.h"
#include "records/ReportLayouts.h"
#include "records/TreatmentRecord.h"

#include "RecordsFixture.h"
#include "common/Clock.h"
#include "common/Units.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace quorvel::records {
namespace {

using test::RecordingCanvas;
using test::RecordsSite;

// Precondition: s is a real ISO date, because the parse result is dereferenced without a check.
Day day(const char* s) {
    return *ParseDay(s);
}

// 2024 is a leap year and 2023 is not; a one-digit month, a slash date, an empty string and April
// 31 are all rejected, and next() carries over the year end.
TEST(Days, ParseOnlyRealIsoDates) {
    EXPECT_TRUE(ParseDay("2024-02-29"));
    for (const char* bad :
         {"2023-02-29", "2024-13-01", "2024-1-01", "01/02/2024", "", "2024-04-31"})
        EXPECT_FALSE(ParseDay(bad)) << bad;
    EXPECT_EQ(day("2024-12-31").next().iso(), "2025-01-01");
}

TEST(SelectRuns, RefusalsAndFilters) {
    RecordsSite site;
    const int a = site.patient("A"), b = site.patient("B"), c = site.patient("C");
    // The four runs sit on the first and last second of a day, so the cases check that a date
    // range includes whole days on both ends.
    site.run(1, "2024-03-01 00:00:00"); // the first second of the day
    site.run(2, "2024-03-01 23:59:59");
    site.run(3, "2024-03-02 00:00:00");
    site.run(4, "2024-02-29 23:59:59");
    site.inRun(1, a, false);
    site.inRun(2, b, false);
    site.inRun(3, a, false);
    site.inRun(4, c, false);

    // A default filter has byPatient set; with no trainee chosen and the date filter off,
    // selection is refused before any query runs.
    RunFilter f;
    f.byDate = false;
    EXPECT_EQ(SelectRuns(site.db, f).refusal, FilterRefusal::SelectPatient);
    f.byPatient = false;
    EXPECT_EQ(SelectRuns(site.db, f).refusal, FilterRefusal::SelectFilter);
    EXPECT_EQ(RefusalMessage(FilterRefusal::SelectFilter).second,
              "Please Select at least one Filter!");

    struct Case {
        bool byPatient;
        std::vector<int> who;
        bool byDate;
        const char* from;
        const char* through;
        std::vector<int> runs;
    } cases[] = {
        {false, {}, true, "2024-03-01", "2024-03-01", {1, 2}},
        {false, {}, true, "2024-02-29", "2024-03-02", {1, 2, 3, 4}},
        {true, {a, b}, false, "", "", {1, 2, 3}},
        {true, {a}, true, "2024-03-01", "2024-03-01", {1}},
        {true, {c}, true, "2024-03-01", "2024-03-31", {}},
    };
    // For example, patients a and b with no date filter give runs 1 and 3 for a and run 2 for b;
    // c's only run is on Feb 29, so a March range gives nothing.
    for (const Case& k : cases) {
        RunFilter g;
        g.byPatient = k.byPatient;
        g.trainees = k.who;
        g.byDate = k.byDate;
        if (k.byDate) {
            g.from = day(k.from);
            g.through = day(k.through);
        }
        const RunSelection s = SelectRuns(site.db, g);
        EXPECT_EQ(s.refusal, FilterRefusal::None);
        EXPECT_EQ(s.runs, k.runs) << k.from << " " << k.who.size();
    }
    // The earliest day comes from run 4, even though it has the highest number.
    EXPECT_EQ(EarliestRunDay(site.db)->iso(), "2024-02-29");
}

TEST(Activity, TimesMinutesBillingAndThePatientNotTheAttendant) {
    // These pairs sit on either side of the 15- and 45-minute boundaries: one minute more moves
    // the count up by one segment.
    EXPECT_EQ(BillingSegments(45), 1);
    EXPECT_EQ(BillingSegments(46), 2);
    EXPECT_EQ(BillingSegments(15), 0);
    EXPECT_EQ(BillingSegments(16), 1);

    RecordsSite site;
    // The attendant is also in run 1, but the row names the trainee whose isAttendant flag is
    // false.
    const int pat = site.patient("PAT", "Medicare"), att = site.patient("ATT", "None");
    site.run(1, "2024-03-01 09:00:00");
    site.inRun(1, att, true);
    site.inRun(1, pat, false);
    site.event(1, "09:00:10", "COMP", "1.00");
    site.event(1, "09:10:10", "HOLD", "2.40");
    site.event(1, "09:50:10", "DECMP", "2.40");
    site.event(1, "09:55:10", "EOC", "1.00");
    site.run(2, "2024-03-02 10:00:00"); // interrupted: no EOC
    site.event(2, "10:00:00", "COMP", "1.00");
    site.run(3, "2024-04-01 10:00:00"); // outside the range

    // Run 3 falls in April and is left out, which leaves runs 1 and 2 in run order.
    const auto rows = ActivityRows(site.db, day("2024-03-01"), day("2024-03-31"), kAta, "SN-9");
    ASSERT_EQ(rows.size(), 2u);
    const ActivityRow& r = rows[0];
    EXPECT_EQ(r.patient, "PAT");
    EXPECT_EQ(r.insurance, "Medicare");
    EXPECT_EQ(r.icd1, "250.01");
    EXPECT_EQ(r.icd2, "707");
    EXPECT_EQ(r.date, "03/01/2024");
    // The treatment pressure is the HOLD event's depth, and times print as the minute with seconds
    // set to zero: 09:00:10 shows as 09:00:00.
    EXPECT_EQ(r.treatmentPressure, "2.4");
    EXPECT_EQ(r.start, "09:00:00");
    EXPECT_EQ(r.reach, "09:10:00");
    EXPECT_EQ(r.leave, "09:50:00");
    EXPECT_EQ(r.end, "09:55:00");
    // From start 09:00 to end 09:55 is 55 minutes, which is above 46 and so gives 2 segments.
    EXPECT_EQ(r.totalMinutes, "55");
    EXPECT_EQ(r.billingSegments, "2");
    EXPECT_EQ(r.serial, "SN-9");
    // Run 2 has no EOC and no trainee, so its end, total and reach are dashes and its patient
    // shows as -1.
    EXPECT_EQ(rows[1].end, "--:--:--");
    EXPECT_EQ(rows[1].totalMinutes, "--:--:--");
    EXPECT_EQ(rows[1].billingSegments, "-");
    EXPECT_EQ(rows[1].reach, "--:--:--");
    EXPECT_EQ(rows[1].patient, "-1");
}

TEST(ActivityLayout, The33rdRunStartsPageTwoAtLineFive) {
    // With 33 rows, page 1 holds P1 to P32 and only P33 goes over onto page 2.
    std::vector<ActivityRow> rows(33);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].patient = "P" + std::to_string(i + 1);
    RecordingCanvas c;
    // Swapping gives a 6600 by 5100 page.
    std::swap(c.w, c.h); // landscape
    DrawActivityReport(c, {"Ticket", "H1", "H2", "H3", day("2024-03-01"), day("2024-03-31"), kAta},
                       rows);
    EXPECT_EQ(c.pages, 2);
    const auto p1 = c.pageTexts(1), p2 = c.pageTexts(2);
    EXPECT_NE(std::find(p1.begin(), p1.end(), "P32"), p1.end());
    EXPECT_NE(std::find(p2.begin(), p2.end(), "P33"), p2.end());
    EXPECT_NE(std::find(p2.begin(), p2.end(), "(ATA)"), p2.end()); // headings repeated
    // P33 stands 4 lines below the "Chamber" heading of page 2 (heading line 1, row line 5).
    double chamberY = -1, rowY = -1, lh = 0;
    for (const auto& t : c.texts)
        if (t.page == 2 && t.text == "Chamber")
            chamberY = t.y;
        else if (t.page == 2 && t.text == "P33")
            rowY = t.y;
    // The row lines are measured in the heading font, 10-point bold, so lh is 10 × 600 / 72 × 1.15
    // = 95.83 and P33 must stand 383.33 below "Chamber".
    c.setFont(Font{"Book Antiqua", 10, true});
    lh = c.lineHeight();
    EXPECT_NEAR(rowY - chamberY, 4 * lh, 1e-6);
}

// An in-memory record for run 5 with a chart built from no run data. Event times repeat 00:00:00
// to 00:00:09 and every note is at 00:10:00, so only the counts change the layout.
TreatmentRecord recordWith(int notes, int events) {
    TreatmentRecord r;
    r.summary.runNumber = 5;
    r.summary.profileName = "HBO 2.4 ATA 90";
    r.summary.patient = "PAT";
    r.cycleTime = "90 Minutes";
    r.chart = BuildPastRunChart(std::nullopt, kAta, "N/A", "");
    for (int i = 0; i < events; ++i)
        r.details.events.push_back({"00:00:0" + std::to_string(i % 10), "AT", "2.40"});
    for (int i = 0; i < notes; ++i)
        r.details.notes.push_back({"00:10:00", "Note number " + std::to_string(i), "2.40"});
    return r;
}

TEST(RegularRecord, HeaderAndAnEmptyRun) {
    RecordingCanvas c;
    RecordSettings s;
    s.pressureScale = kAta;
    s.serial = "SN-1";
    // page is passed by reference: it holds the first page number and comes back as the number of
    // the last page drawn.
    int page = 1;
    DrawRegularRecord(c, recordWith(0, 0), s, page);
    EXPECT_EQ(c.pages, 1);
    const auto t = c.pageTexts(1);
    // The "1" in this list is the page number printed on page 1.
    for (const char* want :
         {"Chamber Serial ", ":SN-1", "Patient ", ":PAT", "Cycle Time ", ":90 Minutes",
          "Profile :", "Notes :", "Event", "Explanation", "Time Of", "Day", "1"})
        EXPECT_NE(std::find(t.begin(), t.end(), want), t.end()) << want;
    // No attendant line without an attendant.
    EXPECT_EQ(std::find(t.begin(), t.end(), "Attendant "), t.end());
    // Without time of day the time column heading reads "Elapsed".
    s.timeOfDay = false;
    RecordingCanvas e;
    page = 1;
    DrawRegularRecord(e, recordWith(0, 0), s, page);
    const auto te = e.pageTexts(1);
    EXPECT_NE(std::find(te.begin(), te.end(), "Elapsed"), te.end());
}

// In another language the record's own words are printed in it, and the values start after the
// longest label; the values, units and stored texts stay as they are.
TEST(RegularRecord, ItsOwnWordsArePrintedInTheLanguageInUse) {
    RecordingCanvas c;
    RecordSettings s;
    s.pressureScale = kAta;
    s.serial = "SN-1";
    // One label gets a real translation and every other word is bracketed, so the checks can tell
    // translated labels from values that must pass through unchanged.
    s.words = [](const std::string& english) {
        return english == "Chamber Serial " ? "N.º de serie de la cámara " : "[" + english + "]";
    };
    int page = 1;
    TreatmentRecord r = recordWith(1, 1);
    DrawRegularRecord(c, r, s, page);
    const auto t = c.pageTexts(1);
    const auto printed = [&t](const std::string& text) {
        return std::find(t.begin(), t.end(), text) != t.end();
    };
    for (const char* want :
         {"N.º de serie de la cámara ", "[Patient ]", "[Cycle Time ]", "[Profile :]", "[Notes :]",
          "[Event]", "[Explanation]", "[Time Of]", "[Day]", "[Value]", "[Units]", ":SN-1",
          ":90 Minutes", "Note number 0"})
        EXPECT_TRUE(printed(want)) << want;
    for (const char* english : {"Chamber Serial ", "Patient ", "Event", "Value", "Notes :"})
        EXPECT_FALSE(printed(english)) << english;
    // The longest label decides where every value starts.
    const auto xOf = [&c](const std::string& text) {
        for (const auto& p : c.texts)
            if (p.text == text)
                return p.x;
        return -1.0;
    };
    // Both values start at the same x, and that x lies at or past the end of the longest label as
    // the canvas measures it.
    EXPECT_EQ(xOf(":SN-1"), xOf(":90 Minutes"));
    EXPECT_GE(xOf(":SN-1"),
              xOf("N.º de serie de la cámara ") + c.textWidth("N.º de serie de la cámara "));
}

// The remote monitor's curves reach the printed chart, with the line that names them, when the
// run's archive holds its records; a run without them prints neither.
TEST(RegularRecord, VitalSignsFromTheArchiveAreOnThePrintedChart) {
    RecordsSite site;
    site.run(1, "2024-03-04 09:00:00");
    site.run(2, "2024-03-04 11:00:00");
    ::mkdir(site.dir.file("RunData").c_str(), 0750);
    ::mkdir(site.dir.file("RunData/2024.3").c_str(), 0750);
    // Each monitor record is 21 lines: a first field, heart rate, respiratory rate 30, three
    // zeros, temperature 35.0, thirteen zeros and the elapsed seconds. Here there are two records,
    // heart 150 at 30 s and 90 at 60 s.
    std::string monitor;
    for (const auto& [heart, seconds] : {std::pair{150, 30}, {90, 60}}) {
        monitor += "x\n" + std::to_string(heart) + "\n30\n0\n0\n0\n35.0\n";
        for (int i = 8; i <= 20; ++i)
            monitor += "0\n";
        monitor += std::to_string(seconds) + "\n";
    }
    // Both runs get a run-data file, but only run 1 gets a monitor file, so run 2 has a chart and
    // no vitals.
    for (int run : {1, 2})
        site.dir.write("RunData/2024.3/rundata" + std::to_string(run) + ".txt",
                       "1\n60\n2.40\n1\n60\n1.00\n");
    site.dir.write("RunData/2024.3/ostrel1.txt", monitor);
    RecordSettings s;
    s.site = site.dir.path();
    s.pressureScale = kAta;
    for (const auto& [run, withVitals] : {std::pair{1, true}, {2, false}}) {
        SCOPED_TRACE(run);
        const auto r = LoadTreatmentRecord(site.db, s, run);
        ASSERT_TRUE(r);
        const VitalSigns& v = r->chart.vitals;
        EXPECT_EQ(v.empty(), !withVitals);
        if (withVitals) {
            ASSERT_EQ(v.heartRate.size(), 2u);
            EXPECT_DOUBLE_EQ(v.heartRate[1].seconds, 60);
            // 150 of 0-300 is the middle of the pressure axis.
            EXPECT_DOUBLE_EQ(v.heartRate[0].pressure,
                             (r->chart.pressureMin + r->chart.pressureMax) / 2);
            EXPECT_EQ(v.respiratoryRate.size(), 2u);
            EXPECT_EQ(v.bodyTemperature.size(), 2u);
        }
        RecordingCanvas c;
        int page = 1;
        DrawRegularRecord(c, *r, s, page);
        const auto t = c.pageTexts(1);
        const auto legend = std::find(t.begin(), t.end(), kVitalSignsLegend);
        EXPECT_EQ(legend != t.end(), withVitals);
        if (withVitals) {
            // The legend line comes before the event table's "Event" heading.
            EXPECT_LT(legend - t.begin(), std::find(t.begin(), t.end(), "Event") - t.begin());
        }
    }
}

TEST(RegularRecord, NotesContinueUnderARepeatedTitleWithPageNumbers) {
    RecordingCanvas c;
    RecordSettings s;
    s.pressureScale = kAta;
    int page = 1;
    // 40 notes and 5 events need more than one page; page 2 repeats the "Notes :" title once, but
    // not the column headings.
    DrawRegularRecord(c, recordWith(40, 5), s, page);
    ASSERT_GE(c.pages, 2);
    EXPECT_EQ(page, c.pages);
    const auto p2 = c.pageTexts(2);
    EXPECT_EQ(std::count(p2.begin(), p2.end(), "Notes :"), 1);
    EXPECT_EQ(std::count(p2.begin(), p2.end(), "Explanation"), 0); // no column heading again
    EXPECT_NE(std::find(p2.begin(), p2.end(), "2"), p2.end());
    // Every note printed exactly once, nothing below the body's limit.
    int notes = 0;
    for (const auto& t : c.texts) {
        if (t.text.rfind("Note number", 0) == 0)
            ++notes;
        // The body must end by 95% of the page height, which is 6270 dots on the default page.
        EXPECT_LE(t.y, c.h * 0.95);
    }
    EXPECT_EQ(notes, 40);
}

TEST(RegularRecord, EventsBreakWithTheirHeadingAndMultipleRecordsCountPagesOn) {
    RecordingCanvas c;
    RecordSettings s;
    s.pressureScale = kAta;
    // The first record's 30 events fill page 1 and go onto page 2; the second record starts a new
    // page, and its page number, 3, carries on from the first record.
    DrawMultipleRecords(c, {recordWith(0, 30), recordWith(1, 1)}, s);
    // The first run's events go over onto page 2 under "Profile :"; the second run starts on
    // its own page, numbered on.
    ASSERT_EQ(c.pages, 3);
    const auto p2 = c.pageTexts(2);
    EXPECT_NE(std::find(p2.begin(), p2.end(), "Profile :"), p2.end());
    const auto p3 = c.pageTexts(3);
    EXPECT_NE(std::find(p3.begin(), p3.end(), "3"), p3.end());
    EXPECT_NE(std::find(p3.begin(), p3.end(), "Chamber Serial "), p3.end());
}

TEST(DunmarraForm, EveryRecordOnceInTimeOrderAlarmsFirst) {
    TreatmentRecord r = recordWith(0, 0);
    r.details.alarms = {{"00:01:00", "DRULD", "2.00"}};
    r.details.notes = {{"00:01:00", "n", "2.00"}};
    r.details.events = {{"00:00:00", "COMP", "1.00"}, {"00:01:00", "HOLDT", "1"}};
    RecordingCanvas c;
    RecordSettings s;
    s.pressureScale = kAta;
    DrawDunmarraForm(c, r, s);
    std::vector<std::string> list;
    // Only list lines pass this check: longer than 8 characters, with colons at positions 2 and 5
    // as in "hh:mm:ss".
    for (const auto& t : c.texts)
        if (t.text.size() > 8 && t.text[2] == ':' && t.text[5] == ':')
            list.push_back(t.text);
    // Records sort by time; on the same second the alarm comes first, then the note, then the
    // event.
    EXPECT_EQ(list, (std::vector<std::string>{"00:00:00 COMP", "00:01:00 DRULD", "00:01:00 NOTE",
                                              "00:01:00 HOLDT"}));
    const auto t = c.pageTexts(1);
    // The HOLDT event with depth 1 prints as "+1min".
    EXPECT_NE(std::find(t.begin(), t.end(), "+1min"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "(linear rx record)"), t.end());
}

} // namespace
} // namespace quorvel::records

namespace quorvel::records {
namespace {

TEST(ProfilePrintoutLayout, LinesStartTimesCurveFlagsAndAnEmptyProfile) {
    ProfilePrintout p;
    p.name = "Test";
    p.pressureScale = kAta;
    // Both lists are cleared with the same arguments; with no segments the printout keeps only its
    // title, two headings and two column titles.
    p.lists.Main.clear(1.0, 90);
    p.lists.RD.clear(1.0, 90);
    RecordingCanvas empty;
    DrawProfilePrintout(empty, p);
    const auto e = empty.pageTexts(1);
    EXPECT_EQ(e.size(), 5u); // name, two headings, two column titles
    EXPECT_NE(std::find(e.begin(), e.end(), "Profile : Test"), e.end());
    EXPECT_NE(std::find(e.begin(), e.end(), "R/D PROFILE"), e.end());

    // The third member of each segment shows in the CRV column as -1 when true and 0 when false.
    const profiles::ProfileSegment segs[] = {
        {600, 2.0, false, true}, {1200, 2.0, true, true}, {900, 1.0, false, false}};
    for (const auto& s : segs)
        ASSERT_TRUE(p.lists.Main.append(s));
    // Start times add up the earlier durations, 600 then 600 + 1200 = 1800 seconds (00:30:00), and
    // each segment's start depth is the previous segment's end depth, starting from the 1.00 given
    // to clear().
    EXPECT_EQ(ProfilePrintoutLine(p.lists.Main, 1),
              " 1   00:00:00  00:10:00       1.00       2.00 0");
    EXPECT_EQ(ProfilePrintoutLine(p.lists.Main, 2),
              " 2   00:10:00  00:20:00       2.00       2.00 -1");
    EXPECT_EQ(ProfilePrintoutLine(p.lists.Main, 3),
              " 3   00:30:00  00:15:00       2.00       1.00 0");
    RecordingCanvas c;
    DrawProfilePrintout(c, p);
    // The three segment lines are added to the 5 fixed texts.
    EXPECT_EQ(c.pageTexts(1).size(), 8u);
}

} // namespace
} // namespace quorvel::records

namespace quorvel::records {
namespace {

// Long lists go on over the pages they need: every segment of both lists printed once, and each
// later page with its headings, column titles and page number.
TEST(ProfilePrintoutLayout, LongListsContinueWithTitlesAndPageNumbers) {
    ProfilePrintout p;
    p.name = "Long";
    p.pressureScale = kAta;
    p.lists.Main.clear(1.0, 90);
    p.lists.RD.clear(1.0, 90);
    // 150 main and 70 R/D segments take at least three pages; each segment line must print exactly
    // once across all pages.
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(p.lists.Main.append({60, i % 2 ? 1.0 : 2.0, false, true}));
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(p.lists.RD.append({60, i % 2 ? 1.0 : 1.5, false, true}));
    RecordingCanvas c;
    DrawProfilePrintout(c, p);
    ASSERT_GE(c.pages, 3);
    std::map<std::string, int> lines;
    for (const auto& t : c.texts)
        ++lines[t.text];
    for (int i = 1; i <= 150; ++i)
        EXPECT_EQ(lines[ProfilePrintoutLine(p.lists.Main, i)], 1) << "main " << i;
    for (int i = 1; i <= 70; ++i)
        EXPECT_EQ(lines[ProfilePrintoutLine(p.lists.RD, i)], 1) << "R/D " << i;
    const std::string last = std::to_string(c.pages);
    for (int page = 1; page <= c.pages; ++page) {
        const auto t = c.pageTexts(page);
        // Each page repeats the column titles, once for each list.
        EXPECT_EQ(
            std::count(t.begin(), t.end(), "SEG. START TM  DURATION  START DPT.  END DPT. CRV "), 2)
            << page;
        EXPECT_NE(std::find(t.begin(), t.end(), "Page " + std::to_string(page) + " of " + last),
                  t.end());
    }
}

} // namespace
} // namespace quorvel::records

namespace quorvel::records {
namespace {

using test::RecordingCanvas;
using test::RecordsSite;

// The run's entries of the alarm history close the regular record: priority, alarm, who
// acknowledged it and when it cleared; another run's and an idle alarm stay off it, and a run
// without alarms prints no such part.
TEST(RegularRecord, TheRunsAlarmHistoryClosesTheRecord) {
    RecordsSite site;
    site.run(1, "2024-03-07 10:00:00");
    site.run(2, "2024-03-07 12:00:00");
    site.run(3, "2024-03-07 14:00:00");
    using store::AlarmJournalRecord;
    // Journal times count in milliseconds from 10:00 local time on the runs' day; atS is the
    // offset in seconds.
    const std::int64_t ten = DateTime{2024, 3, 7, 10, 0, 0, 0}.toLocalMs();
    const auto entry = [&](AlarmJournalRecord::Type type, std::int64_t id, std::int64_t atS) {
        AlarmJournalRecord r;
        r.type = type;
        r.id = id;
        r.timeMs = ten + atS * 1000;
        return r;
    };
    std::vector<AlarmJournalRecord> j;
    // Entries for id 1 go together: onset at +60 s for run 1, acknowledged at +75 s by a named
    // user, cleared at +120 s.
    j.push_back(entry(AlarmJournalRecord::Type::Onset, 1, 60));
    j.back().kind = store::AlarmKind::DeviationEmergency;
    j.back().runNumber = 1;
    j.push_back(entry(AlarmJournalRecord::Type::Acknowledged, 1, 75));
    j.back().userName = "ANNA";
    j.push_back(entry(AlarmJournalRecord::Type::Cleared, 1, 120));
    // Id 2 has no run number, so it is on no run's record.
    j.push_back(entry(AlarmJournalRecord::Type::Onset, 2, 90));
    j.back().kind = store::AlarmKind::DcSupply;
    // Id 3 belongs to run 2 and is never acknowledged or cleared, so its line ends after the alarm
    // name.
    j.push_back(entry(AlarmJournalRecord::Type::Onset, 3, 95));
    j.back().kind = store::AlarmKind::PatientRequest;
    j.back().runNumber = 2;
    store::ImportAlarmJournal(site.db, j);
    RecordSettings s;
    s.site = site.dir.path();
    for (const int run : {1, 2, 3}) {
        SCOPED_TRACE(run);
        const auto r = LoadTreatmentRecord(site.db, s, run);
        ASSERT_TRUE(r);
        RecordingCanvas c;
        int page = 1;
        DrawRegularRecord(c, *r, s, page);
        std::vector<std::string> all;
        for (int p = 1; p <= c.pages; ++p)
            for (const auto& t : c.pageTexts(p))
                all.push_back(t);
        const auto title = std::find(all.begin(), all.end(), "Alarm History :");
        if (run == 3) {
            EXPECT_EQ(title, all.end());
            continue;
        }
        ASSERT_NE(title, all.end());
        // The title and the single entry must be the last two texts of the whole record.
        ASSERT_EQ(all.end() - title, 2) << "the title and one entry, at the end";
        // The priority comes from the alarm kind: a pressure deviation shows as High and a patient
        // request as Low.
        EXPECT_EQ(title[1], run == 1 ? "10:01:00  High  Pressure deviation  Acknowledged 10:01:15 "
                                       "ANNA  Cleared 10:02:00"
                                     : "10:01:35  Low  Patient request");
    }
}

// The other two layouts print the run's alarm history too: the Dunmarra form under the run's
// records in its right margin, the Carrowlin form under its header. Each entry's lines stay in
// the margin and on the page however many there are and whatever the language makes of the words
// (the regular record's as well).
TEST(OtherLayouts, PrintTheRunsAlarmHistory) {
    store::AlarmHistoryRow answered;
    answered.kind = store::AlarmKind::DeviationEmergency;
    answered.priority = store::AlarmPriority::High;
    answered.onset = "2024-03-07 10:01:00";
    answered.acknowledged = "2024-03-07 10:01:15";
    answered.ackUserName = "ANNA";
    answered.cleared = "2024-03-07 10:02:00";
    store::AlarmHistoryRow open;
    open.kind = store::AlarmKind::PatientRequest;
    open.priority = store::AlarmPriority::Low;
    open.onset = "2024-03-07 10:01:35";
    for (const RecordForm form : {RecordForm::Dunmarra, RecordForm::Carrowlin}) {
        SCOPED_TRACE(form == RecordForm::Dunmarra ? "Dunmarra" : "Carrowlin");
        TreatmentRecord r = recordWith(0, 3);
        RecordSettings s;
        {
            // Without alarm history neither form prints any text containing the title.
            RecordingCanvas c;
            DrawRecord(c, form, r, s);
            for (const auto& t : c.texts)
                EXPECT_EQ(t.text.find("Alarm History"), std::string::npos) << "none, no title";
        }
        r.alarmHistory = {answered, open};
        RecordingCanvas c;
        DrawRecord(c, form, r, s);
        std::vector<std::string> all;
        for (const auto& t : c.texts)
            all.push_back(t.text);
        const auto title = std::find(all.begin(), all.end(), "Alarm History :");
        ASSERT_NE(title, all.end());
        // The narrow margin may break a line; the words and their order stay.
        std::string after;
        // The remaining texts are joined with single spaces, so a line broken by the narrow margin
        // still reads as the same words in the same order.
        for (auto it = title + 1; it != all.end(); ++it)
            after += (after.empty() ? "" : " ") + *it;
        EXPECT_EQ(after, "10:01:00  High  Pressure deviation Acknowledged 10:01:15 ANNA Cleared "
                         "10:02:00 10:01:35  Low  Patient request");

        // Many entries, in a language whose words are long: every entry once, in order, and
        // every line inside the page.
        r.alarmHistory.clear();
        for (int k = 0; k < 150; ++k) {
            store::AlarmHistoryRow a = answered;
            char t[32];
            // k runs 0 to 149, so onsets go from 10:00:00 to 12:29:00, one minute apart and
            // zero-padded, so they compare correctly as strings.
            std::snprintf(t, sizeof t, "2024-03-07 %02d:%02d:00", 10 + k / 60, k % 60);
            a.onset = t;
            a.ackUserName = "ANNA MARIA DE LOS ANGELES RODRIGUEZ";
            r.alarmHistory.push_back(a);
        }
        // Every word becomes longer, which forces the wrapping under test.
        s.words = [](const std::string& english) { return "largo " + english + " traducido"; };
        RecordingCanvas many;
        DrawRecord(many, form, r, s);
        if (form == RecordForm::Carrowlin) {
            RecordingCanvas regular;
            DrawRecord(regular, RecordForm::Regular, r, s);
            // Widths are measured in a 12-point bold font, and each alarm line of the regular
            // record must end within 95% of the page width, with 1 dot of tolerance.
            regular.setFont(Font{"Times New Roman", 12, true});
            bool alarms = false;
            for (const auto& t : regular.texts) {
                alarms = alarms || t.text == "largo Alarm History traducido :";
                if (alarms)
                    EXPECT_LE(t.x + regular.textWidth(t.text), regular.w * 0.95 + 1) << t.text;
            }
            EXPECT_TRUE(alarms);
        }
        EXPECT_GT(many.pages, 1);
        int onsets = 0;
        std::string last;
        for (const auto& t : many.texts) {
            EXPECT_LE(t.y, many.h) << t.text;
            // An entry's first line starts with its onset time.
            if (t.text.size() < 10 || t.text[2] != ':' || t.text[5] != ':' ||
                t.text.substr(8, 2) != "  ")
                continue;
            ++onsets;
            // last starts empty, which sorts before any time, so the first onset passes and each
            // later onset must be strictly later.
            EXPECT_LT(last, t.text.substr(0, 8));
            last = t.text.substr(0, 8);
        }
        EXPECT_EQ(onsets, 150);
    }
}

} // namespace
} // namespace quorvel::records
