// A records clerk's day on the chamber model: a treatment in each of the six pressure units with a
// flow change and a rate change, one more that goes on past midnight, then everything the records
// screens make of them: Previous Runs' details, summary and chart, every record form printed to
// a file, the multiple-record report and the activity report.
#include "ConsoleRig.h"

#include "app/ConfigurationModel.h"
#include "app/StationConfiguration.h"
#include "common/Units.h"
#include "records/Documents.h"
#include "records/ProfilePrintout.h"
#include "records/ReportLayouts.h"
#include "records/Reports.h"
#include "records/TreatmentRecord.h"
#ifdef QUORVEL_RECORD_PDF
#include "ui/records/QtDocuments.h"

#include <QGuiApplication>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

using namespace quorvel;

namespace {

// Applies the unit the way the configuration screen does, with the logged-in user's rights. An
// ASSERT here only leaves this helper, so a failed apply is caught by the caller's check of the
// engine's PressureScale just after the call.
void applyPressureUnit(test::ConsoleStart& c, PressureScale scale) {
    app::StationConfiguration running(*c.station);
    app::ConfigurationModel model(c.dm, SitePaths(c.s.site).configurationFile(), running);
    model.load(ConfigurationScreenValuesFrom(c.started.settings),
               app::ConfigurationAccessFor(c.users->Rights(), false));
    model.choosePressureScale(scale);
    const auto r = model.apply();
    ASSERT_TRUE(r.ok) << r.text;
}

// Opens its own database connection with the site's key and reads the record configuration afresh,
// so pressureScale reflects the unit most recently applied; the test builds a new one after each
// treatment for that reason.
struct Records {
    store::TDataModules dm;
    records::RecordSettings settings;
    explicit Records(test::ConsoleSite& s) : dm(s.site) {
        dm.OpenDatabase(LoadSecrets(s.site).databaseKey);
        settings.site = s.site;
        records::ReadRecordConfiguration(dm.db(), settings);
    }
    store::Database& db() { return dm.db(); }
};

// Returns the first row whose explanation matches exactly, or nullptr when there is none; callers
// assert the pointers before using them.
const records::PrintedRow* rowOf(const std::vector<records::PrintedRow>& rows,
                                 const std::string& explanation) {
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const records::PrintedRow& r) {
        return r.explanation == explanation;
    });
    return it == rows.end() ? nullptr : &*it;
}

#ifdef QUORVEL_RECORD_PDF
// QGuiApplication keeps references to argc and argv, so they are static and outlive this call. The
// offscreen platform is chosen only when the environment names none, which lets the test draw
// without a display.
void ensureGuiApplication() {
    if (QGuiApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_scenarios";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv); // lives as long as the process, as Qt wants
}

// Runs the command through the shell with stderr discarded and collects its stdout in 4096-byte
// reads. If the tool is missing or fails, the result is empty, and every caller then skips its
// text checks rather than failing.
std::string output(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

// With -layout, table columns stay on their lines, and "-" sends the text to stdout; the path is
// single-quoted for the shell.
std::string pdfText(const std::string& path) {
    return output("pdftotext -layout '" + path + "' -");
}
#endif

} // namespace

TEST(RecordsDay, SixUnitsFlowAndRateChangesMidnightAndEveryRecord) {
    test::ConsoleSite site;
    {
        // Record times are times of day at this site.
        store::TDataModules dm(site.site);
        dm.OpenDatabase(LoadSecrets(site.site).databaseKey);
        // The scope ends here so this connection is closed before ConsoleStart opens the same
        // site.
        dm.db().exec("UPDATE Configuration SET Time_Scale = 1");
    }
    test::ConsoleStart c(site);
    ASSERT_TRUE(c.login(c.started.secrets.serviceUser, c.started.secrets.databaseKey));

    // In each unit: 200 l/min and a new compression rate during the compression.
    struct UnitRun {
        PressureScale unit;
        const char* rate; // display unit per minute, as the rate dialog shows it
    };
    // Each rate string is compared verbatim with the printed row and with the CRATE detail row, so
    // it must carry the two decimals those rows show.
    const UnitRun units[] = {{kPsi, "3.00"}, {kKpa, "20.00"}, {kFsw, "6.00"},
                             {kMsw, "2.00"}, {kAta, "0.20"},  {kBar, "0.20"}};
    std::vector<int> runs;
    for (const UnitRun& u : units) {
        const std::string unit = pressureUnit(u.unit).label;
        SCOPED_TRACE(unit);
        applyPressureUnit(c, u.unit);
        ASSERT_EQ(c.engine->settings().PressureScale, u.unit);
        c.prepare("Short Demo", "DOE JANE");
        // The rate dialog is offered while the run is stopped.
        ASSERT_EQ(c.treat({"--at", "30", "flow=200", "--at", "40", "stop", "--at", "45",
                           "rate=" + std::string(u.rate), "--at", "50", "resume"}),
                  app::kSimCompleted)
            << c.log.str();
        const int run = c.flow->runNumber();
        runs.push_back(run);

        // Previous Runs and the printed rows, in the unit of the moment.
        Records r(site);
        ASSERT_EQ(r.settings.pressureScale, u.unit);
        const auto record = records::LoadTreatmentRecord(r.db(), r.settings, run);
        ASSERT_TRUE(record);
        // The event rows are converted into the unit of the moment, so the rate reads back in the
        // same unit it was entered in.
        const auto printed = records::EventRows(record->details, u.unit);
        const auto* flow = rowOf(printed, "Flow Rate Changed");
        const auto* rate = rowOf(printed, "Compression Rate Changed");
        ASSERT_TRUE(flow && rate);
        EXPECT_EQ(flow->value + " " + flow->unit, "200 lpm");
        EXPECT_EQ(rate->value + " " + rate->unit, std::string(u.rate) + " " + unit + "/min");
        std::vector<std::string> shown;
        for (const auto& row : records::DetailRows(record->details, {}, u.unit))
            shown.push_back(row.event + " " + row.pressure);
        // The flow change shows up among the detail rows as a VENT event carrying 200 in its
        // pressure column.
        EXPECT_NE(std::find(shown.begin(), shown.end(), "VENT 200"), shown.end());
        EXPECT_NE(std::find(shown.begin(), shown.end(), "CRATE " + std::string(u.rate)),
                  shown.end());
        // The chart's pressure axis is the run's own: 1.5 ata is more than half of it.
        const auto& chart = record->chart;
        double peak = chart.pressureMin;
        for (const auto& p : chart.pressure)
            peak = std::max(peak, p.pressure);
        // This measures how far up the axis the peak reaches. With an axis running from 0 to 2, a
        // peak of 1.5 gives 0.75, which passes.
        EXPECT_GT((peak - chart.pressureMin) / (chart.pressureMax - chart.pressureMin), 0.5);
    }

    // A treatment begun at 23:57 that ends after midnight.
    site.clock.set(DateTime{2024, 3, 11, 23, 57, 0, 0});
    c.prepare("Short Demo", "ROE RICHARD");
    ASSERT_EQ(c.treat({}), app::kSimCompleted) << c.log.str();
    const int midnight = c.flow->runNumber();
    runs.push_back(midnight);
    Records r(site);
    {
        SCOPED_TRACE("across midnight");
        const auto record = records::LoadTreatmentRecord(r.db(), r.settings, midnight);
        ASSERT_TRUE(record);
        const auto& events = record->details.events;
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front().code, "COMP");
        EXPECT_EQ(events.back().code, "EOC");
        EXPECT_EQ(events.front().time.substr(0, 2), "23");
        EXPECT_EQ(events.back().time.substr(0, 2), "00");
        int minutes = -1;
        // sscanf takes only the leading integer of the cycle time, so any seconds or text after it
        // are ignored. A run through midnight still has to come out between 6 and 12 minutes,
        // which rules out a negative or day-long span.
        ASSERT_EQ(std::sscanf(record->cycleTime.c_str(), "%d", &minutes), 1);
        EXPECT_GE(minutes, 6);
        EXPECT_LE(minutes, 12);
    }

    // The activity report of the day: every run with a sound time, the last across midnight.
    const auto activity = records::ActivityRows(r.db(), *records::ParseDay("2024-03-11"),
                                                *records::ParseDay("2024-03-11"), kBar, "SN");
    // The report for 2024-03-11 has to list all seven runs, including the one that ends on the
    // next day.
    ASSERT_EQ(activity.size(), runs.size());
    for (const records::ActivityRow& row : activity) {
        SCOPED_TRACE("activity, run " + std::to_string(row.runNumber));
        const int total = std::stoi(row.totalMinutes);
        EXPECT_GE(total, 6);
        EXPECT_LE(total, 12);
        // None of these runs has a billing segment, and each must show a literal "0" rather than
        // an empty or negative value.
        EXPECT_EQ(row.billingSegments, "0");
    }
    EXPECT_EQ(activity.back().start.substr(0, 5), "23:57");
    EXPECT_EQ(activity.back().end.substr(0, 2), "00");

#ifdef QUORVEL_RECORD_PDF
    // Every record form and both reports printed to a file, as "Print to File (PDF)" does.
    ensureGuiApplication();
    ui::QtDocumentEngine engine(site.site);
    const records::RecordSettings s = r.settings; // bar, the last unit applied
    // The first run was made in psi but is printed here with bar settings, which is why its 3.00
    // psi/min rate is expected as 0.21.
    const auto psiRun = records::LoadTreatmentRecord(r.db(), s, runs.front());
    ASSERT_TRUE(psiRun);
    records::PageChoice letter;
    letter.paperWidthMm = 215.9;
    letter.paperHeightMm = 279.4;
    // The Carrowlin form is written and its size is checked, but the continue below skips its text
    // checks.
    for (const auto& [form, name] : {std::pair{records::RecordForm::Regular, "regular.pdf"},
                                     std::pair{records::RecordForm::Dunmarra, "dunmarra.pdf"},
                                     std::pair{records::RecordForm::Carrowlin, "carrowlin.pdf"}}) {
        SCOPED_TRACE(name);
        const auto out = records::WritePdfAtomically(
            engine, site.dir.path(), name, "Run", false,
            [&](records::Canvas& canvas) { records::DrawRecord(canvas, form, *psiRun, s); },
            letter);
        ASSERT_TRUE(out.ok) << out.message;
        const std::string pdf = site.dir.read(name);
        EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
        // The paper chosen: US letter is 612 x 792 points.
        const std::string info = output("pdfinfo '" + site.dir.file(name) + "'");
        if (!info.empty()) {
            // The requested size of 215.9 by 279.4 mm is 8.5 by 11 inches, and at 72 points per
            // inch that gives 612 by 792.
            EXPECT_NE(info.find("612 x 792"), std::string::npos) << info;
        }
        const std::string text = pdfText(site.dir.file(name));
        if (text.empty() || form == records::RecordForm::Carrowlin)
            continue;
        EXPECT_NE(text.find("200"), std::string::npos) << text;
        EXPECT_NE(text.find("0.21"), std::string::npos) << "3.00 psi/min in bar/min\n" << text;
        EXPECT_EQ(text.find("2924"), std::string::npos) << "a flow read as a pressure";
    }

    records::RunFilter filter;
    filter.byPatient = false;
    filter.from = filter.through = *records::ParseDay("2024-03-11");
    const auto selection = records::SelectRuns(r.db(), filter);
    // The selection has to return the same run numbers in the same order as they were made.
    EXPECT_EQ(selection.runs, runs);
    std::vector<records::TreatmentRecord> all;
    for (int run : selection.runs)
        all.push_back(*records::LoadTreatmentRecord(r.db(), s, run));
    const auto multiple = records::WritePdfAtomically(
        engine, site.dir.path(), "multiple.pdf", "Treatment Records", false,
        [&](records::Canvas& canvas) { records::DrawMultipleRecords(canvas, all, s); });
    ASSERT_TRUE(multiple.ok) << multiple.message;
    // The multiple-record report needs at least one page per run.
    EXPECT_GE(multiple.pages, static_cast<int>(runs.size()));
    if (const std::string text = pdfText(site.dir.file("multiple.pdf")); !text.empty()) {
        EXPECT_NE(text.find("ROE RICHARD"), std::string::npos);
        EXPECT_NE(text.find("DOE JANE"), std::string::npos);
    }

    // A long prescription: both lists go on over the pages they need.
    records::ProfilePrintout longProfile;
    longProfile.name = "Long";
    longProfile.pressureScale = kAta;
    // The main list has 100 one-minute rows and the RD list has 70. Both must fit on exactly two
    // pages, so each list continues onto the second page.
    longProfile.lists.Main.clear(1.0, 90);
    longProfile.lists.RD.clear(1.0, 90);
    for (int i = 0; i < 100; ++i)
        longProfile.lists.Main.append({60, i % 2 ? 1.5 : 2.0, i % 3 == 0, true});
    for (int i = 0; i < 70; ++i)
        longProfile.lists.RD.append({60, i % 2 ? 1.2 : 1.4, false, true});
    const auto profile = records::WritePdfAtomically(
        engine, site.dir.path(), "profile.pdf", "Long", false,
        [&](records::Canvas& canvas) { records::DrawProfilePrintout(canvas, longProfile); });
    ASSERT_TRUE(profile.ok) << profile.message;
    EXPECT_EQ(profile.pages, 2);
    if (const std::string text = pdfText(site.dir.file("profile.pdf")); !text.empty()) {
        EXPECT_NE(text.find("Page 2 of 2"), std::string::npos) << text;
        // With 100 one-minute rows, the 100th row falls at 01:39:00 if the first is at 00:00:00.
        EXPECT_NE(text.find("01:39:00"), std::string::npos) << text; // the main list's last
    }

    const records::ActivityHeader header{"Tickets",
                                         "H1",
                                         "H2",
                                         "H3",
                                         *records::ParseDay("2024-03-11"),
                                         *records::ParseDay("2024-03-11"),
                                         kBar};
    const auto report = records::WritePdfAtomically(
        engine, site.dir.path(), "activity.pdf", "Activity Report", true,
        [&](records::Canvas& canvas) { records::DrawActivityReport(canvas, header, activity); });
    ASSERT_TRUE(report.ok) << report.message;
    if (const std::string text = pdfText(site.dir.file("activity.pdf")); !text.empty()) {
        EXPECT_NE(text.find("Activity Report"), std::string::npos);
        EXPECT_NE(text.find("23:57"), std::string::npos) << text;
        // A space followed by a minus sign and a digit would mark a negative minute or segment
        // count anywhere in the report text.
        EXPECT_FALSE(std::regex_search(text, std::regex(" -[0-9]")))
            << "no negative minutes or segments\n"
            << text;
    }
    // Set QUORVEL_KEEP_RECORDS to a folder to look at the day's PDFs as pictures.
    if (const char* keep = std::getenv("QUORVEL_KEEP_RECORDS"))
        for (const char* name : {"regular.pdf", "dunmarra.pdf", "carrowlin.pdf", "multiple.pdf",
                                 "profile.pdf", "activity.pdf"})
            std::filesystem::copy_file(site.dir.file(name), std::string(keep) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
#endif
}
