// Flow and rate changes through the import and back out in every unit, and runs that go on past
// midnight: the screen's details, the printed forms, the cycle time and the activity report.
#include "control/RunImport.h"
#include "records/Reports.h"
#include "records/RunRecords.h"
#include "records/TreatmentRecord.h"

#include "RecordsFixture.h"
#include "common/FileSystem.h"
#include "common/Units.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace quorvel::records {
namespace {

using test::RecordingCanvas;
using test::RecordsSite;

std::string rec(const std::string& t, const std::string& code, const std::string& value) {
    return t + "\r\n" + code + "\r\n" + value + "\r\n";
}

bool has(const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// A run's event file in the site's unit, imported as the console does at the end of a run, then
// read back by every view of it: the values the operator entered come out as entered.
TEST(RatesAndFlows, ImportedInEachUnitAndShownAsEntered) {
    struct Case {
        PressureScale unit;
        const char* rate;  // "CRATE" value line, display unit per minute
        const char* depth; // "DEC" value line and its display text
    };
    const Case cases[] = {
        {kPsi, "2.00", "10.0"}, {kKpa, "20.00", "150"}, {kFsw, "4.50", "49.6"},
        {kMsw, "1.40", "10.0"}, {kAta, "0.14", "2.40"}, {kBar, "0.14", "2.43"},
    };
    for (const Case& c : cases) {
        const std::string unit = pressureUnit(c.unit).label;
        SCOPED_TRACE(unit);
        RecordsSite site;
        site.run(1, "2024-03-01 09:00:00");
        site.dir.write("Alarms.txt", "");
        site.dir.write("Notes.txt", "");
        site.dir.write("PTGV.txt", rec("00:00:00", "COMP", "0") + rec("00:05:00", "VENT", "200") +
                                       rec("00:06:00", "CRATE", c.rate) +
                                       rec("00:07:00", "DRATE", c.rate) +
                                       rec("00:08:00", "DEC", c.depth));
        ASSERT_TRUE(control::ImportRunRecords(site.db, realFileSystem(), site.dir.path(), 1, c.unit)
                        .recordsStored);
        const RunDetails d = ReadRunDetails(site.db, 1);

        const auto grid = DetailRows(d, DetailsChoice{}, c.unit);
        ASSERT_EQ(grid.size(), 5u);
        EXPECT_EQ(grid[1].pressure, "200");
        EXPECT_EQ(grid[2].pressure, c.rate);
        EXPECT_EQ(grid[3].pressure, c.rate);
        EXPECT_EQ(grid[4].pressure, c.depth);

        const auto printed = EventRows(d, c.unit);
        ASSERT_EQ(printed.size(), 5u);
        EXPECT_EQ(printed[1].value + " " + printed[1].unit, "200 lpm");
        EXPECT_EQ(printed[2].value + " " + printed[2].unit,
                  std::string(c.rate) + " " + unit + "/min");
        EXPECT_EQ(printed[4].explanation,
                  "Pressure decreased by " + std::string(c.depth) + " " + unit);

        TreatmentRecord r;
        r.details = d;
        RecordSettings s;
        s.pressureScale = c.unit;
        RecordingCanvas form;
        DrawDunmarraForm(form, r, s);
        const auto texts = form.pageTexts(1);
        EXPECT_TRUE(has(texts, "200"));
        EXPECT_TRUE(has(texts, c.rate));
    }
}

// Rows stored before rates were stored as rates went through the pressure conversion: on psi, fsw
// and msw sites that added the surface. They still read as the rate, within their two decimals.
TEST(RatesAndFlows, RowsOfOlderVersionsStillReadAsRates) {
    EXPECT_EQ(RateText("1.14", kPsi), "2.06");  // 2.00 psi/min as older versions stored it
    EXPECT_EQ(RateText("1.14", kFsw), "4.63");  // the same row on a site now in fsw
    EXPECT_EQ(RateText("0.30", kKpa), "30.40"); // kPa, ata and bar rows were already rates
    EXPECT_EQ(RateText("0.136091", kPsi), "2.00");
    EXPECT_EQ(RateText("fast", kPsi), "fast");
    EXPECT_FALSE(StoredRateAtaPerMinute("").has_value());
}

// A run begun at 23:50 and ended at 00:20, with an alarm after midnight, stored in recording order.
void midnightRun(RecordsSite& site, int n) {
    site.run(n, "2024-03-01 23:50:00");
    site.event(n, "23:50:00", "COMP", "1.00");
    site.event(n, "23:55:00", "HOLD", "2.40");
    site.alarm(n, "00:02:00", "DEVTN", "2.30");
    site.note(n, "23:58:00", "before midnight", "2.40");
    site.note(n, "00:03:00", "after midnight", "2.40");
    site.event(n, "00:10:00", "DECMP", "2.40");
    site.event(n, "00:20:00", "EOC", "1.00");
}

TEST(Midnight, DetailsAndCycleTimeFollowTheRecordingOrder) {
    RecordsSite site;
    midnightRun(site, 4);
    const RunDetails d = ReadRunDetails(site.db, 4);
    std::vector<std::string> order;
    for (const DetailRow& r : DetailRows(d, DetailsChoice{}, kAta))
        order.push_back(r.time + " " + r.event);
    EXPECT_EQ(order, (std::vector<std::string>{"23:50:00 COMP", "23:55:00 HOLD", "23:58:00 NOTE",
                                               "00:02:00 DEVTN", "00:03:00 NOTE", "00:10:00 DECMP",
                                               "00:20:00 EOC"}));
    EXPECT_EQ(CycleTimeText(d.events, "Minutes"), "30 Minutes");

    RecordSettings s;
    s.pressureScale = kAta;
    s.site = site.dir.path();
    const auto record = LoadTreatmentRecord(site.db, s, 4);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cycleTime, "30 Minutes");
    std::vector<std::string> printed;
    for (const PrintedRow& r : EventRows(record->details, kAta))
        printed.push_back(r.time);
    EXPECT_EQ(printed, (std::vector<std::string>{"23:50:00", "23:55:00", "00:02:00", "00:10:00",
                                                 "00:20:00"}));
}

TEST(Midnight, ActivityReportCountsAcrossMidnight) {
    RecordsSite site;
    midnightRun(site, 4);
    const auto rows =
        ActivityRows(site.db, *ParseDay("2024-03-01"), *ParseDay("2024-03-01"), kAta, "SN");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].start, "23:50:00");
    EXPECT_EQ(rows[0].reach, "23:55:00");
    EXPECT_EQ(rows[0].leave, "00:10:00");
    EXPECT_EQ(rows[0].end, "00:20:00");
    EXPECT_EQ(rows[0].totalMinutes, "30");
    EXPECT_EQ(rows[0].billingSegments, "1");
    EXPECT_EQ(rows[0].treatmentPressure, "2.4");
}

// Elapsed times (Time_Scale 0) run past 24 hours without wrapping; an untimed note goes last.
TEST(Midnight, ElapsedTimesNeverWrapAndUntimedNotesGoLast) {
    std::vector<StoredRecord> elapsed = {{"00:00:00", "COMP", "1"},
                                         {"11:00:00", "HOLD", "1"},
                                         {"22:00:00", "DECMP", "1"},
                                         {"26:00:00", "EOC", "1"}};
    PlaceOnRunTimeline(elapsed, 0);
    EXPECT_EQ(TimelineSeconds(elapsed[3]), 26 * 3600);
    EXPECT_EQ(CycleTimeText(elapsed, "Minutes"), "1560 Minutes");

    std::vector<StoredRecord> untimed = {{"99:99:99", "n", "1"}, {"00:01:00", "m", "1"}};
    PlaceOnRunTimeline(untimed, 86000);
    EXPECT_GT(TimelineSeconds(untimed[0]), TimelineSeconds(untimed[1]));
    EXPECT_EQ(TimelineSeconds(untimed[1]), 86400 + 60);
}

} // namespace
} // namespace quorvel::records
