// quorvel-report end to end: a site written by the test, the PDF read back with pdftotext.
#include "app/NewSite.h"
#include "app/SiteStartup.h"
#include "app/WoundCare.h"
#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "common/Settings.h"
#include "common/SitePaths.h"
#include "store/AlarmHistory.h"
#include "store/DataModules.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace quorvel {
namespace {

// exitCode stays -1 unless the child exited normally, for example when a signal ended it; shell
// sets it from the wait status.
struct Outcome {
    int exitCode = -1;
    std::string output; // standard output and error
};

// The built tools are found in the folder named by QUORVEL_TEST_BIN; when it is unset the current
// working directory is used, so quorvel-report and quorvel-sim must then be there.
std::string binDir() {
    const char* bin = std::getenv("QUORVEL_TEST_BIN");
    return bin ? bin : ".";
}

// Wraps s in single quotes for the shell, turning each embedded quote into close, escaped quote,
// reopen: it's becomes 'it'\''s'. Each argument thus reaches the tool as one word, spaces
// included, as with 'Printout Test'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs command through popen, reads the pipe in 4096-byte chunks until end of file, then pclose
// waits for the child and returns its wait status, decoded with WIFEXITED and WEXITSTATUS.
Outcome shell(const std::string& command) {
    Outcome o;
    // The redirection is added after the whole command so the tool's error messages land in
    // output, where the failure tests look for them.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        o.output.append(buf.data(), n);
    const int status = ::pclose(p);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

Outcome report(const std::vector<std::string>& args) {
    // The offscreen platform lets the Qt-based tool run without a display; it is set as an
    // environment assignment for this one command only.
    std::string cmd = "QT_QPA_PLATFORM=offscreen " + quoted(binDir() + "/quorvel-report");
    for (const auto& a : args)
        cmd += " " + quoted(a);
    return shell(cmd);
}

// The PDF's pages as text, split at form feeds.
std::vector<std::string> pdfPages(const std::string& pdf) {
    // -layout keeps the columns in place and "-" sends the text to standard output; pdftotext
    // separates pages with form feeds.
    const Outcome o = shell("pdftotext -layout " + quoted(pdf) + " -");
    // Starts with one empty page so the first characters have a place to go; each form feed opens
    // the next page.
    std::vector<std::string> pages(1);
    for (char c : o.output)
        if (c == '\f')
            pages.emplace_back();
        else
            pages.back() += c;
    // A form feed after the last page leaves a final piece of only blanks and newlines, e.g.
    // "A\fB\f" gives {"A", "B", ""}; it is dropped so the size counts pages with text. An output
    // with no text gives an empty vector.
    if (pages.back().find_first_not_of(" \n") == std::string::npos)
        pages.pop_back();
    return pages;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Only spaces are merged, so "Run Number      :1" becomes "Run Number :1"; newlines and tabs stay
// as they are.
std::string collapsed(std::string s) { // runs of blanks as one, for column-free matching
    std::string out;
    for (char c : s)
        if (!(c == ' ' && !out.empty() && out.back() == ' '))
            out += c;
    return out;
}

// Each test gets a fresh temporary folder holding the site and an empty out folder for PDFs; site
// and out are initialised after dir because they are declared after it, and both use it.
class ReportTool : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string site = dir.file("site");
    std::string out = dir.file("out");

    // Builds the shared data: a user, five trainees, three runs with their event rows, a
    // three-segment profile and a run data file. The database is closed before the file is written
    // and before any tool starts.
    void SetUp() override {
        CreateSite(site, {true});
        std::filesystem::create_directories(out);
        ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
        store::TDataModules dm(site);
        ASSERT_TRUE(OpenSite(site, dm, clock).ok());
        store::Database& db = dm.db();
        db.exec("UPDATE Configuration SET Pressure_Scale = 4, Time_Scale = 1");
        db.exec("INSERT INTO UserInfo (ID, UserName, Name, Surname) VALUES (70, 'ao', 'Ada', "
                "'Okafor')");
        // Two trainees share the identifier TWIN, which the failure test uses for the
        // ambiguous-patient message.
        db.exec("INSERT INTO Trainees (TraineeNumber, Identifier, Insurance) VALUES "
                "(501, 'PAT-501', 'Medicare'), (502, 'ATT-502', 'None'), (503, 'PAT-503', 'X'), "
                "(504, 'TWIN', 'X'), (505, 'TWIN', 'X')");
        // Every run has creator 70, so the records show Ada Okafor as operator; the number and
        // time are bound parameters.
        auto run = [&](int n, const std::string& when) {
            db.exec("INSERT INTO Runs (RunNumber, ExecutionTime, CreatorID, Profile_Name, "
                    "PrimaryGasSupply, AirBreakMethod) VALUES (?, ?, 70, 'HBO 2.4 ATA 90', "
                    "'Bank', 'Mask')",
                    {n, when});
        };
        // The table name is concatenated and the values bound; PTGV, Run_Alarms and Tags all take
        // the same four columns.
        auto rec = [&](const char* table, int n, const char* t, const std::string& x,
                       const char* d) {
            db.exec(std::string("INSERT INTO ") + table +
                        " (RunNumber, Time, Explanation, Depth) VALUES (?, ?, ?, ?)",
                    {n, t, x, d});
        };
        // Run 1: a whole treatment of 46 minutes with many notes.
        run(1, "2024-03-04 09:00:00");
        // The record expects 502 as Attendant and 501 as Patient, and the activity report lists
        // only 501, so the third value tells the two roles apart.
        db.exec("INSERT INTO Run_Trainees VALUES (1, 502, 1), (1, 501, 0)");
        rec("PTGV", 1, "09:00:10", "COMP", "1.00");
        rec("PTGV", 1, "09:10:10", "HOLD", "2.40");
        rec("PTGV", 1, "09:20:00", "DEC", "0.25");
        // The record expects this value 14.6 as "15 lpm Flow Rate Changed".
        rec("PTGV", 1, "09:21:00", "VENT", "14.6");
        // Same second as the DEC row; the record must list this alarm, shown as Door Open, before
        // it.
        rec("Run_Alarms", 1, "09:20:00", "DRULD", "2.15");
        // COMP at 09:00:10 to EOC at 09:46:10 gives the expected cycle time of 46 minutes.
        rec("PTGV", 1, "09:40:10", "DECMP", "2.15");
        rec("PTGV", 1, "09:46:10", "EOC", "1.00");
        // Forty-five notes push the notes past page one, so the record test finds the last one,
        // number 44, on page two.
        for (int i = 0; i < 45; ++i)
            rec("Tags", 1, "09:30:00", "Observation number " + std::to_string(i), "2.15");
        // Run 2: 45 minutes; run 3: interrupted, no end of profile.
        run(2, "2024-03-05 23:59:59");
        db.exec("INSERT INTO Run_Trainees VALUES (2, 503, 0)");
        rec("PTGV", 2, "00:00:00", "COMP", "1.00");
        rec("PTGV", 2, "00:45:00", "EOC", "1.00");
        // Run 3 has a COMP but no EOC row, which the activity report shows as dashes.
        run(3, "2024-03-06 00:00:00");
        rec("PTGV", 3, "00:00:00", "COMP", "1.00");
        // A profile of 10, 20 and 15 minutes, the second segment curved.
        db.exec("INSERT INTO Profile (Profile_No, Profile_Name) VALUES (900, 'Printout Test')");
        // Durations are in seconds: 600, 1200 and 900 are 10, 20 and 15 minutes. Only segment 2
        // has Curve set, and the printout marks it with -1.
        db.exec("INSERT INTO Profile_Segments (Profile_No, Segment_No, Profile_Type, Duration, "
                "End_Depth, Pause_At_The_End, Curve, Flow_Rate, Print_Interval, Oxygen) VALUES "
                "(900, 1, 0, 600, 2.0, 0, 0, 10, 0, 1), (900, 2, 0, 1200, 2.0, 0, 1, 10, 0, 1), "
                "(900, 3, 0, 900, 1.0, 0, 0, 10, 0, 0)");
        dm.CloseDatabase();
        // The folder name is run 1's year and month, 2024.3; the lines end in CRLF.
        std::filesystem::create_directories(site + "/RunData/2024.3");
        std::ofstream(site + "/RunData/2024.3/rundata1.txt")
            << "1\r\n600\r\n2.40\r\n2\r\n600\r\n2.40\r\n1\r\n960\r\n1.00\r\n";
    }

    // Reads the whole database file as bytes; tests compare it before and after running a tool to
    // show the site was only read.
    std::string databaseBytes() const {
        std::ifstream f(SitePaths(site).databaseFile(), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(ReportTool, RegularRecordHeaderEventsAndNotesOverTwoPages) {
    const std::string before = databaseBytes();
    const std::string pdf = out + "/run1.pdf";
    // "record" takes the site folder and run number; --pdf names the output file.
    const Outcome o = report({"record", site, "1", "--pdf", pdf});
    ASSERT_EQ(o.exitCode, 0) << o.output;
    const auto pages = pdfPages(pdf);
    ASSERT_GE(pages.size(), 2u);
    // Collapsing the page lets the header lines match however pdftotext spaced the columns.
    const std::string p1 = collapsed(pages[0]);
    for (const char* line :
         {"Run Number :1", "Profile Name :HBO 2.4 ATA 90", "Operator Name :Ada Okafor",
          "Execution Date :2024-03-04 09:00:00", "Patient :PAT-501", "Attendant :ATT-502",
          "Cycle Time :46 Minutes", "Primary Gas Suppy: Bank - Air Break Method: Mask", "Time Of"})
        EXPECT_TRUE(has(p1, line)) << line << "\n" << p1;
    // Event rows in time order, the alarm before the event of the same second.
    const std::vector<std::string> rows = {
        "09:00:10 1.00 ata Compression Started", "09:10:10 2.40 ata Hold Segment Started",
        "09:20:00 2.15 ata Door Open",           "09:20:00 0.25 ata Pressure decreased by 0.25 ata",
        "09:21:00 15 lpm Flow Rate Changed",     "09:40:10 2.15 ata Decompression Started",
        "09:46:10 1.00 ata End of Profile",
    };
    // Each row is searched from where the previous one was found, so the rows must appear in this
    // order.
    size_t at = 0;
    for (const auto& r : rows) {
        const size_t found = p1.find(r, at);
        ASSERT_NE(found, std::string::npos) << r;
        at = found;
    }
    // Page numbers, and the notes going on under a repeated "Notes :" without the heading.
    EXPECT_TRUE(has(pages[0], "                1\n") || has(pages[0], " 1\n"));
    const std::string p2 = collapsed(pages[1]);
    EXPECT_TRUE(has(p2, "Notes :")) << p2;
    EXPECT_FALSE(has(p2, "Explanation"));
    EXPECT_TRUE(has(p2, "Observation number 44"));
    EXPECT_TRUE(has(p2, " 2\n"));
    EXPECT_EQ(databaseBytes(), before); // the tool changed nothing
}

TEST_F(ReportTool, FormsAndTheProfilePrintout) {
    // --form picks the printout layout; this one lists the alarm by its stored Explanation with
    // its time.
    ASSERT_EQ(report({"record", site, "1", "--form", "dunmarra", "--pdf", out + "/d.pdf"}).exitCode,
              0);
    const std::string d = collapsed(pdfPages(out + "/d.pdf")[0]);
    EXPECT_TRUE(has(d, "(linear rx record)"));
    EXPECT_TRUE(has(d, "09:20:00 DRULD"));
    ASSERT_EQ(
        report({"record", site, "1", "--form", "carrowlin", "--pdf", out + "/c.pdf"}).exitCode, 0);
    EXPECT_TRUE(has(pdfPages(out + "/c.pdf")[0], "HBO TREATMENT RECORD"));

    // The profile command takes the profile's name, not its number.
    ASSERT_EQ(report({"profile", site, "Printout Test", "--pdf", out + "/p.pdf"}).exitCode, 0);
    const std::string p = collapsed(pdfPages(out + "/p.pdf")[0]);
    EXPECT_TRUE(has(p, "MAIN PROFILE"));
    EXPECT_TRUE(has(p, "CRV"));
    // Rows are segment, start as the sum of earlier durations, duration, depth before, End_Depth,
    // curve mark: segment 3 starts at 600 + 1200 = 1800 s, 00:30:00, from segment 2's 2.00.
    EXPECT_TRUE(has(p, "1 00:00:00 00:10:00 1.00 2.00 0")) << p;
    EXPECT_TRUE(has(p, "2 00:10:00 00:20:00 2.00 2.00 -1"));
    EXPECT_TRUE(has(p, "3 00:30:00 00:15:00 2.00 1.00 0"));
}

TEST_F(ReportTool, ActivityReportAndMultipleRecords) {
    ASSERT_EQ(report({"activity", site, "--from", "2024-03-01", "--to", "2024-03-31", "--pdf",
                      out + "/a.pdf"})
                  .exitCode,
              0);
    const std::string a = collapsed(pdfPages(out + "/a.pdf")[0]);
    // Run 1: 46 minutes, 2 segments, the patient not the attendant; run 2: 45 minutes, 1; run 3
    // never reached its end.
    EXPECT_TRUE(has(a, "PAT-501")) << a;
    EXPECT_FALSE(has(a, "ATT-502"));
    // Run 1 started at 09:00:00 and lasted 46 minutes, giving an end of 09:46:00.
    EXPECT_TRUE(has(a, "09:46:00 46 2")) << a;
    EXPECT_TRUE(has(a, "00:44:59 45 1")) << a;
    EXPECT_TRUE(has(a, "--:--:-- --:--:-- -"));

    // Only run 2 has PAT-503, on 2024-03-05, so the PDF holds one page.
    ASSERT_EQ(report({"records", site, "--patient", "PAT-503", "--on", "2024-03-05", "--pdf",
                      out + "/m.pdf"})
                  .exitCode,
              0);
    const auto m = pdfPages(out + "/m.pdf");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(has(collapsed(m[0]), "Run Number :2"));
    // Both filters off is refused; so is a day with no runs.
    EXPECT_NE(report({"records", site, "--on", "2024-04-01", "--pdf", out + "/n.pdf"}).exitCode, 0);
    // A refused request leaves no PDF behind.
    EXPECT_FALSE(std::filesystem::exists(out + "/n.pdf"));
}

// The alarm history of a period, as text and as a PDF: the database's entries and the ones the
// console's journal holds and the database not yet; the site is only read.
TEST_F(ReportTool, AlarmHistoryAsTextAndPdf) {
    using store::AlarmJournalRecord;
    // Turns a day and hour of March 2024 into local milliseconds, the time unit the journal
    // records use.
    const auto at = [](int day, int hour) {
        return DateTime{2024, 3, day, hour, 0, 0, 0}.toLocalMs();
    };
    {
        // The block ends dm's lifetime before the journal file is written and the tool runs.
        store::TDataModules dm(site);
        ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
        ASSERT_TRUE(OpenSite(site, dm, clock).ok());
        AlarmJournalRecord r;
        r.id = 1;
        r.timeMs = at(4, 9);
        r.kind = store::AlarmKind::DeviationEmergency;
        r.runNumber = 1;
        r.values.chamberPsi = 20.5;
        // The acknowledgement of r, 30 s later by ao; the text row expects 09:00:30 and ao in its
        // columns.
        AlarmJournalRecord a = r;
        a.type = AlarmJournalRecord::Type::Acknowledged;
        a.timeMs += 30000;
        a.userName = "ao";
        // Day 1 lies before the 2 to 5 period, so no 2024-03-01 line may appear.
        AlarmJournalRecord old = r;
        old.id = 2;
        old.timeMs = at(1, 9); // before the period
        store::ImportAlarmJournal(dm.db(), {r, a, old});
    }
    {
        // Record 3 exists only in the journal file, so the tool must read the journal as well as
        // the database to reach its count of 2.
        store::AlarmJournal journal(realFileSystem(), site + "/" + store::kAlarmJournalFileName,
                                    false);
        AlarmJournalRecord r;
        r.id = 3;
        r.timeMs = at(5, 8);
        r.kind = store::AlarmKind::DcSupply;
        journal.write(r);
    }
    const std::string before = databaseBytes();
    const Outcome text = report({"alarms", site, "--from", "2024-03-02", "--to", "2024-03-05"});
    ASSERT_EQ(text.exitCode, 0) << text.output;
    // r with its acknowledgement makes one alarm and the journal's DC supply record the other; old
    // falls outside the period.
    EXPECT_TRUE(has(text.output, "2 alarms")) << text.output;
    // Fields are tab-separated; run 1 links the alarm to the patient PAT-501.
    EXPECT_TRUE(has(text.output, "2024-03-04 09:00:00\tHigh\tPressure deviation\tP 20.5 "
                                 "psi\t09:00:30\tao\t\t1\tPAT-501"))
        << text.output;
    EXPECT_TRUE(has(text.output, "2024-03-05 08:00:00\tMedium\tDC supply fault")) << text.output;
    EXPECT_FALSE(has(text.output, "2024-03-01"));

    ASSERT_EQ(report({"alarms", site, "--from", "2024-03-02", "--to", "2024-03-05", "--pdf",
                      out + "/h.pdf"})
                  .exitCode,
              0);
    const std::string h = collapsed(pdfPages(out + "/h.pdf")[0]);
    EXPECT_TRUE(has(h, "Alarm History")) << h;
    EXPECT_TRUE(has(h, "2 alarms: 1 high, 1 medium, 0 low")) << h;
    EXPECT_TRUE(has(h, "Pressure deviation")) << h;
    EXPECT_EQ(databaseBytes(), before);
}

TEST_F(ReportTool, BadInputGivesAMessageAndNoFile) {
    // Every case must fail with a nonzero exit and its message, and afterwards out must be empty
    // and the database unchanged.
    const std::string before = databaseBytes();
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"record", site, "77", "--pdf", out + "/x.pdf"}, "there is no run 77"},
        {{"record", dir.file("nowhere"), "1", "--pdf", out + "/x.pdf"}, "there is no folder"},
        {{"record", out, "1", "--pdf", out + "/x.pdf"}, "cannot open the site"},
        {{"records", site, "--patient", "NOBODY", "--pdf", out + "/x.pdf"},
         "there is no patient NOBODY"},
        {{"records", site, "--patient", "TWIN", "--pdf", out + "/x.pdf"},
         "2 patients have the identifier TWIN"},
        {{"activity", site, "--from", "2024-02-30", "--to", "2024-03-01", "--pdf", out + "/x.pdf"},
         "not a date"},
        {{"profile", site, "No Such Profile", "--pdf", out + "/x.pdf"}, "there is no profile"},
        {{"record", site, "1", "--pdf", dir.file("missing/x.pdf")}, "does not exist"},
        {{"record", site, "1", "--printer", "no-such-queue"}, "does not exist"},
    };
    for (const Case& c : cases) {
        const Outcome o = report(c.args);
        EXPECT_NE(o.exitCode, 0) << c.args[0];
        EXPECT_TRUE(has(o.output, c.message)) << o.output;
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/x.pdf"));
    // Zero entries means no case left any file in out, temporary ones included.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 0);
    EXPECT_EQ(databaseBytes(), before);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// quorvel-sim on a site whose wound-care interface asks for PDF records: each completed run's
// export line and its regular record as a PDF named after the visit, readable by pdftotext.
TEST(WoundCarePdf, TheSimulatorExportsTheRecordOfEachCompletedRun) {
    test::TempDir dir;
    const std::string site = dir.file("site");
    CreateSite(site, {true});
    {
        // Turns on the wound-care interface and its PDF records in the site's settings.
        IniFile ini(site + "/Configuration.ini");
        ini.WriteBool(kWoundExpertSection, "Enabled", true);
        ini.WriteBool(kWoundExpertSection, "PDFReportEnabled", true);
        store::TDataModules dm(site);
        // The database is opened with the key from the site's secrets.
        dm.OpenDatabase(LoadSecrets(site).databaseKey);
        // One patient line; its last field, 77, is the name of the PDF checked below.
        ASSERT_TRUE(app::ImportPatientText(dm.db(), "1001,Smith,John,Q,19600214,MR-7,RX-1,12,77\n",
                                           DateTime{2024, 3, 1})
                        .ok());
    }
    // Two runs of Short Demo at full speed for the patient, with a note given at 100.
    const Outcome sim =
        shell(quoted(binDir() + "/quorvel-sim") + " --site " + quoted(site) +
              " --profile 'Short Demo' --board demo --speed max --patient 'Smith, J.' --runs 2" +
              " --at 100 'note=ear, left'");
    ASSERT_EQ(sim.exitCode, 0) << sim.output;
    EXPECT_FALSE(has(sim.output, "no PDF record")) << sim.output;
    // Each completed run writes its export line file, named by run number.
    for (int run : {1, 2})
        EXPECT_TRUE(
            std::filesystem::exists(site + "/WoundCare/Out/" + std::to_string(run) + ".txt"));
    // One visit, so the second run's record replaces the first under the visit's name.
    const auto pages = pdfPages(site + "/WoundCare/Out/77.pdf");
    ASSERT_EQ(pages.size(), 1u);
    const std::string page = collapsed(pages[0]);
    EXPECT_TRUE(has(page, "Run Number :2")) << page;
    EXPECT_TRUE(has(page, "Smith, J.")) << page;
    EXPECT_TRUE(has(page, "ear, left")) << page;
    EXPECT_TRUE(has(page, "End of Profile")) << page;
    // No .tmp file may remain in the output folder once the simulator has finished.
    for (const auto& entry : std::filesystem::directory_iterator(site + "/WoundCare/Out"))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

} // namespace
} // namespace quorvel
