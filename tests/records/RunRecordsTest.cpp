/*
 * These tests cover the reading and shaping of a run's stored data: times from record strings, the
 * run summary, cycle time, detail rows and their columns, the past-run chart built from the
 * run-data file, vital signs from the monitor file, printed event rows and the archive paths.
 * Database cases use RecordsSite; the other cases feed strings or in-memory RunDetails straight to
 * the functions.
 */
#include "records/RunRecords.h"

#include "RecordsFixture.h"
#include "common/Units.h"

#include <gtest/gtest.h>

namespace quorvel::records {
namespace {

using test::RecordsSite;

TEST(RecordSeconds, ReadsDigitByDigitSoTheUntimedMarkSortsLast) {
    // Each pair is read as hours, minutes and seconds: 1 × 3600 + 2 × 60 + 3 = 3723, and 99:99:99
    // gives 356400 + 5940 + 99 = 362439, more than any real time.
    EXPECT_EQ(RecordSeconds("01:02:03"), 3723);
    EXPECT_EQ(RecordSeconds("99:99:99"), 362439);
    EXPECT_EQ(RecordSeconds(""), 0);
}

TEST(RunSummary, OperatorPatientAttendantAndUnknownRun) {
    RecordsSite site;
    site.run(1, "2024-03-01 09:00:00", 7, "HBO 2.4 ATA 90");
    // Creator -1 maps to a fixed super-user name, while creator 99 has no UserInfo row.
    site.run(2, "2024-03-02 09:00:00", -1);
    site.run(3, "2024-03-03 09:00:00", 99); // a removed user
    const int pat = site.patient("PAT-1"), att = site.patient("ATT-1");
    site.inRun(1, att, true); // the attendant row comes first on purpose
    site.inRun(1, pat, false);

    const auto one = ReadRunSummary(site.db, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->operatorName, "Ada Okafor");
    EXPECT_EQ(one->profileName, "HBO 2.4 ATA 90");
    EXPECT_EQ(one->patient, "PAT-1");
    EXPECT_EQ(one->attendant, "ATT-1");
    EXPECT_EQ(ReadRunSummary(site.db, 2)->operatorName, "KMR Super User");
    // An unknown operator is shown empty, never the previous run's operator.
    EXPECT_EQ(ReadRunSummary(site.db, 3)->operatorName, "");
    // Run 4 was never inserted, so no summary is returned.
    EXPECT_FALSE(ReadRunSummary(site.db, 4));
    ASSERT_EQ(ListRuns(site.db).size(), 3u);
    // The list holds the three runs, and run 3 comes last.
    EXPECT_EQ(ListRuns(site.db).back().runNumber, 3);
}

TEST(CycleTime, RoundsHalfToEven) {
    struct Case {
        std::vector<std::string> times;
        std::string text;
    } cases[] = {
        {{}, "-"},
        {{"00:00:10"}, "0 Minutes"},
        {{"00:00:00", "00:00:30"}, "1 Minutes"},
        {{"00:00:00", "00:01:30"}, "2 Minutes"},
        {{"00:00:00", "00:02:30"}, "3 Minutes"},
        {{"10:00:00", "11:30:00"}, "90 Minutes"},
    };
    for (const Case& c : cases) {
        std::vector<StoredRecord> events;
        for (const auto& t : c.times)
            events.push_back({t, "AT", "1"});
        EXPECT_EQ(CycleTimeText(events, "Minutes"), c.text) << c.times.size();
    }
}

// The note at 99:99:99 has no real time, and the two HOLDT events have depths 0 and 1, which print
// as signs.
RunDetails sampleDetails() {
    RunDetails d;
    d.alarms = {{"00:01:00", "DRULD", "2.00"}};
    d.notes = {{"00:01:00", "Patient fine", "2.00"}, {"99:99:99", "Untimed", "1.00"}};
    d.events = {{"00:00:00", "COMP", "1.00"},
                {"00:01:00", "HOLD", "2.40"},
                {"00:02:00", "HOLDT", "0"},
                {"00:03:00", "HOLDT", "1"}};
    return d;
}

TEST(Details, EveryDisplayChoice) {
    const RunDetails d = sampleDetails();
    struct Case {
        bool a, n, e;
        DetailsView view;
        std::vector<std::string> events;
    } cases[] = {
        {true,
         true,
         true,
         DetailsView::Grid,
         {"COMP", "DRULD", "NOTE", "HOLD", "HOLDT", "HOLDT", "NOTE"}},
        {true, true, false, DetailsView::Grid, {"DRULD", "NOTE", "NOTE"}},
        {true, false, true, DetailsView::Grid, {"COMP", "DRULD", "HOLD", "HOLDT", "HOLDT"}},
        {true, false, false, DetailsView::Grid, {"DRULD"}},
        {false, true, true, DetailsView::Grid, {"COMP", "NOTE", "HOLD", "HOLDT", "HOLDT", "NOTE"}},
        {false, true, false, DetailsView::NotesOnly, {}},
        {false, false, true, DetailsView::Grid, {"COMP", "HOLD", "HOLDT", "HOLDT"}},
        {false, false, false, DetailsView::HeadingOnly, {}},
    };
    for (const Case& c : cases) {
        const DetailsChoice choice{c.a, c.n, c.e};
        EXPECT_EQ(ViewFor(choice), c.view);
        std::vector<std::string> got;
        for (const DetailRow& r : DetailRows(d, choice, kAta))
            got.push_back(r.event);
        EXPECT_EQ(got, c.events) << c.a << c.n << c.e;
    }
}

TEST(Details, RowTextsUntimedNoteHoldtAndUnits) {
    // A default choice shows all three kinds, giving the same 7 rows as the all-true case.
    const auto rows = DetailRows(sampleDetails(), DetailsChoice{}, kAta);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1].time, "00:01:00"); // alarm, note, event on the same second
    EXPECT_EQ(rows[2].time, "00:01:00");
    EXPECT_EQ(rows[3].pressure, "2.40");
    EXPECT_EQ(rows[4].pressure, "-1"); // HOLDT with depth 0
    EXPECT_EQ(rows[5].pressure, "+1");
    EXPECT_EQ(rows[6].time, ""); // the untimed note after every timed entry
    EXPECT_EQ(rows[6].event, "NOTE");
    // Depths follow the display unit and its decimals.
    EXPECT_EQ(DetailRows(sampleDetails(), DetailsChoice{}, kPsi)[3].pressure, "20.6");
    EXPECT_EQ(DetailRows(sampleDetails(), DetailsChoice{}, kKpa)[3].pressure, "243");
    // A depth that is not a number passes through unchanged.
    EXPECT_EQ(DepthText("n/a", kPsi), "n/a");
}

TEST(Details, ColumnWidthsLeaveRoomForTheScrollBarFromEightRows) {
    // Both widths give the same three columns, which add up to 400: the extra width at eight rows
    // is left for the scroll bar.
    EXPECT_EQ(DetailColumnWidths(7, 406), (std::array<int, 3>{120, 200, 80}));
    EXPECT_EQ(DetailColumnWidths(8, 436), (std::array<int, 3>{120, 200, 80}));
}

TEST(Details, ReadsTheRunsOwnRowsInTimeOrder) {
    RecordsSite site;
    site.run(1, "2024-03-01 09:00:00");
    site.run(2, "2024-03-01 11:00:00");
    // Events are inserted out of time order, and run 2 has an event of its own; only run 1's two
    // rows come back, sorted by time.
    site.event(1, "00:05:00", "HOLD");
    site.event(1, "00:00:00", "COMP");
    site.event(2, "00:00:00", "COMP");
    site.note(1, "99:99:99", "late");
    const RunDetails d = ReadRunDetails(site.db, 1);
    ASSERT_EQ(d.events.size(), 2u);
    EXPECT_EQ(d.events[0].code, "COMP");
    EXPECT_EQ(d.notes.size(), 1u);
    EXPECT_TRUE(d.alarms.empty());
}

TEST(PastRunChart, GasAreasOutageAndAxes) {
    // oxygen 60 s to 2.4 ata, air break 30 s, oxygen again, an outage of 20 s, then oxygen.
    const std::string file = "1\r\n60\r\n2.40\r\n2\r\n30\r\n2.40\r\n1\r\n30\r\n2.40\r\n"
                             "0\r\n20\r\n1.50\r\n1\r\n10\r\n1.00\r\n";
    const PastRunChart c = BuildPastRunChart(file, kAta, "Bank", "Mask");
    EXPECT_FALSE(c.damaged);
    EXPECT_EQ(c.title, "Primary Gas Suppy: Bank - Air Break Method: Mask");
    // Air break opens at (60, surface) (60, 2.4) and runs to (90, 2.4); oxygen is closed at 60.
    ASSERT_GE(c.airBreak.size(), 4u);
    EXPECT_DOUBLE_EQ(c.airBreak[1].seconds, 60);
    EXPECT_DOUBLE_EQ(c.airBreak[1].pressure, 1.0);
    EXPECT_DOUBLE_EQ(c.airBreak[2].pressure, 2.4);
    EXPECT_DOUBLE_EQ(c.airBreak[3].seconds, 90);
    EXPECT_DOUBLE_EQ(c.oxygen[2].seconds, 60);
    EXPECT_DOUBLE_EQ(c.oxygen[2].pressure, 1.0);
    // The outage: surface from 120 to 140, then 1.50 at 140.
    const auto& p = c.pressure;
    ASSERT_EQ(p.size(), 8u);
    EXPECT_DOUBLE_EQ(p[4].seconds, 120);
    EXPECT_DOUBLE_EQ(p[4].pressure, 1.0);
    EXPECT_DOUBLE_EQ(p[5].seconds, 140);
    EXPECT_DOUBLE_EQ(p[6].pressure, 1.5);
    EXPECT_DOUBLE_EQ(p.back().seconds, 150);
    EXPECT_DOUBLE_EQ(c.timeMaxSeconds, 160);
    // A peak of 2.4 ata gives an axis maximum of 2.5.
    EXPECT_DOUBLE_EQ(c.pressureMax, 2.5); // the next chart step above the run's 2.4
    EXPECT_EQ(c.axisTitle, "PRESSURE (ATA)");
}

TEST(PastRunChart, AirFromTheStartMissingEmptyAndDamagedFiles) {
    const PastRunChart air =
        BuildPastRunChart(std::string("2\n60\n2.00\n2\n60\n2.00\n"), kAta, "N/A", "");
    // A run on air from the start keeps just the first oxygen point; with gas "N/A" and no method
    // the title is empty.
    EXPECT_EQ(air.oxygen.size(), 1u); // only the starting point
    EXPECT_EQ(air.airBreak.size(), 3u);
    EXPECT_EQ(air.title, "");

    for (const auto& file : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const PastRunChart c = BuildPastRunChart(file, kPsi, "N/A", "");
        // A missing file and an empty file both give one surface point, which in psi is 0, and
        // neither counts as damage.
        ASSERT_EQ(c.pressure.size(), 1u);
        EXPECT_DOUBLE_EQ(c.pressure[0].pressure, 0);
        EXPECT_FALSE(c.damaged);
        EXPECT_GT(c.timeMaxSeconds, 0);
    }
    // Whole records before the damage are drawn, and the damage is reported.
    // Numbers no run can hold count as damage: a duration of 31 700 years, an unreadable or
    // absurd pressure.
    for (const std::string bad :
         {"1\n60\n2.00\n1\nxx\n2.0\n", "1\n60\n2.00\n1\n60\n",
          "1\n60\n2.00\n1\n999999999999\n2.00\n", "1\n60\n2.00\n1\n60\ninf\n",
          "1\n60\n2.00\n1\n60\nnan\n", "1\n60\n2.00\n1\n60\n1e300\n"}) {
        const PastRunChart c = BuildPastRunChart(bad, kAta, "N/A", "");
        EXPECT_TRUE(c.damaged);
        // The first whole record gives two points; the broken or absurd second record is dropped
        // and reported.
        EXPECT_EQ(c.pressure.size(), 2u);
    }
    // The pressure axis follows the run's own highest pressure (the next chart step up), and
    // keeps one step above the surface for a run that never left it.
    struct Axis {
        PressureScale unit;
        const char* ata;
        double max;
    };
    for (const Axis& a :
         {Axis{kAta, "3.10", 3.25}, Axis{kAta, "1.50", 1.75}, Axis{kPsi, "1.476", 10},
          Axis{kPsi, "1.00", 5}, Axis{kKpa, "1.50", 175}, Axis{kFsw, "3.00", 70},
          Axis{kBar, "1.00", 1.25}, Axis{kMsw, "2.00", 12.5}}) {
        SCOPED_TRACE(a.ata);
        EXPECT_DOUBLE_EQ(
            BuildPastRunChart("1\n60\n" + std::string(a.ata) + "\n", a.unit, "N/A", "").pressureMax,
            a.max);
    }
}

TEST(VitalSigns, ScaledOntoTheAxisAndClamped) {
    // A monitor record in the 21-line layout with heart rate, respiratory rate, temperature and
    // elapsed seconds t.
    auto record = [](int hr, int rr, const std::string& temp, int t) {
        std::string r = "x\n" + std::to_string(hr) + "\n" + std::to_string(rr) + "\n";
        for (int i = 4; i <= 6; ++i)
            r += "0\n";
        r += temp + "\n";
        for (int i = 8; i <= 20; ++i)
            r += "0\n";
        return r + std::to_string(t) + "\n";
    };
    const std::string file = record(150, 30, "35.0", 5) + record(400, 200, "47.5", 10);
    // On a 0 to 30 axis, heart 150 lands at 15, halfway, respiratory 30 at 6, and 35.0 °C at 15;
    // heart 400 is held at the axis maximum of 30.
    const VitalSigns v = BuildVitalSigns(file, 0, 30, VitalSignsShown{});
    ASSERT_EQ(v.heartRate.size(), 2u);
    EXPECT_DOUBLE_EQ(v.heartRate[0].pressure, 15);
    EXPECT_DOUBLE_EQ(v.respiratoryRate[0].pressure, 6);
    EXPECT_DOUBLE_EQ(v.bodyTemperature[0].pressure, 15);
    EXPECT_DOUBLE_EQ(v.heartRate[1].pressure, 30);
    EXPECT_DOUBLE_EQ(v.bodyTemperature[1].pressure, 30); // above 45: the axis maximum
    EXPECT_DOUBLE_EQ(v.bodyTemperature[1].seconds, 10);
    // Turning off only the first flag leaves heart rate empty while the other curves stay.
    const VitalSigns hidden = BuildVitalSigns(file, 0, 30, VitalSignsShown{false, true, true});
    EXPECT_TRUE(hidden.heartRate.empty());
    EXPECT_TRUE(BuildVitalSigns(std::nullopt, 0, 30, {}).respiratoryRate.empty());
}

TEST(PrintedRows, ValueUnitAndExplanationTexts) {
    RunDetails d;
    d.alarms = {{"00:01:00", "DEVTN", "2.00"}, {"00:04:00", "ZZZZ", "1.00"}};
    d.events = {{"00:01:00", "DEC", "0.25"}, {"00:02:00", "VENT", "14.6"},
                {"00:03:00", "HOLDT", "1"},  {"00:03:30", "CRATE", "1.50"},
                {"00:03:40", "INC", "0.50"}, {"00:05:00", "QQQ", "1.00"}};
    const auto rows = EventRows(d, kAta);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].explanation, "Pressure Deviation"); // the alarm first on equal times
    EXPECT_EQ(rows[0].unit, "ata");
    EXPECT_EQ(rows[1].explanation, "Pressure decreased by 0.25 ata");
    // A flow of 14.6 prints rounded to "15" in lpm.
    EXPECT_EQ(rows[2].value, "15");
    EXPECT_EQ(rows[2].unit, "lpm");
    EXPECT_EQ(rows[3].value, "+1");
    EXPECT_EQ(rows[3].unit, "minute");
    EXPECT_EQ(rows[4].unit, "ata/min");
    EXPECT_EQ(rows[5].explanation, "Pressure increased by 0.50 ata");
    // An unknown alarm code is explained as "Alarm" and an unknown event code as "PTGV".
    EXPECT_EQ(rows[6].explanation, "Alarm");
    EXPECT_EQ(rows[7].explanation, "PTGV");
}

TEST(ArchivePaths, YearPointMonthWithoutLeadingZeros) {
    // The month has no leading zero, so July 2009 becomes 2009.7.
    EXPECT_EQ(RunDataPath("/s", 12, "2009-07-04 10:00:00"), "/s/RunData/2009.7/rundata12.txt");
    EXPECT_EQ(VitalSignsPath("/s", 3, "2024-11-01 00:00:00"), "/s/RunData/2024.11/ostrel3.txt");
    // A run without an execution time has no archive path.
    EXPECT_EQ(RunDataPath("/s", 3, ""), "");
}

} // namespace
} // namespace quorvel::records
