// A simulated treatment on a site with the wound-care interface enabled: the export file of each
// completed run, read back field by field against the run's events in the database.
#include "app/NewSite.h"
#include "app/WoundCare.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "common/Settings.h"
#include "sim/Simulator.h"
#include "store/DataModules.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace quorvel;

namespace {

// Splits with getline on ','. A trailing comma yields no final empty field, and an empty line
// yields no fields at all.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string v; std::getline(in, v, ',');)
        f.push_back(v);
    return f;
}

} // namespace

TEST(WoundCareSim, CompletedRunsAreExportedWithTheirPatient) {
    test::TempDir dir;
    const std::string site = dir.file("site");
    CreateSite(site, NewSiteOptions{true});
    {
        IniFile ini(site + "/Configuration.ini");
        ini.WriteBool(kWoundExpertSection, "Enabled", true);
        ini.WriteBool(kWoundExpertSection, "PDFReportEnabled", true);
        store::TDataModules dm(site);
        dm.OpenDatabase(LoadSecrets(site).databaseKey);
        const auto r = app::ImportPatientText(
            dm.db(), "1001,Smith,John,Q,19600214,MR-7,RX-1,12,3\n", DateTime{2024, 3, 1});
        ASSERT_TRUE(r.ok()) << r.reason;
    }
    std::ostringstream out, err;
    std::string error;
    // Two runs of the short demo profile at full speed, with a note whose text contains a comma.
    auto options =
        app::ParseSimArgs({"--site", site, "--speed", "max", "--profile", "Short Demo", "--board",
                           "demo", "--patient", "Smith, J.", "--runs", "2", "--sensor-offset",
                           "0.05", "--sensor-noise", "0.02", "--at", "100", "note=ear, left"},
                          error);
    ASSERT_TRUE(options) << error;
    ManualClock clock(DateTime{2024, 3, 9, 10, 0, 0, 0});
    // The manual clock fixes the runs' start, so event times come out the same on every run of the
    // test.
    ASSERT_EQ(app::RunSimulator(*options, clock, out, err), app::kSimCompleted) << err.str();

    store::TDataModules dm(site);
    dm.OpenDatabase(LoadSecrets(site).databaseKey);
    for (int run : {1, 2}) {
        SCOPED_TRACE(run);
        const std::string text = dir.read("site/WoundCare/Out/" + std::to_string(run) + ".txt");
        // Only the first line, up to CRLF, is split, so any lines after it stay out of the fields.
        const auto f = fieldsOf(text.substr(0, text.find("\r\n")));
        ASSERT_GE(f.size(), 34u) << text;
        // The nine imported patient fields come first, then "Y".
        EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 10),
                  (std::vector<std::string>{"1001", "Smith", "John", "Q", "19600214", "MR-7",
                                            "RX-1", "12", "3", "Y"}));
        // The events as the database holds them.
        auto first = [&](const char* code, const char* order) {
            // Returns the depth and time of the earliest (ASC) or latest (DESC) event with this
            // code in the current run.
            auto st = dm.db().prepare(std::string("SELECT Depth, Time FROM PTGV WHERE "
                                                  "RunNumber = ? AND Explanation = ? ORDER BY "
                                                  "Time ") +
                                      order + " LIMIT 1");
            st.bindAll({run, code});
            EXPECT_TRUE(st.step()) << code;
            return std::pair{st.getText(0), st.getText(1)};
        };
        const auto comp = first("COMP", "ASC");
        const auto eoc = first("EOC", "DESC");
        const auto decmp = first("DECMP", "DESC");
        EXPECT_EQ(f[10], comp.first);
        // The export keeps only HH:MM, so the stored time is cut to 5 characters.
        EXPECT_EQ(f[11], comp.second.substr(0, 5));
        EXPECT_EQ(f[28] + " " + f[29], decmp.first + " " + decmp.second.substr(0, 5));
        EXPECT_EQ(f[30], eoc.first);
        const auto secs = [](const std::string& t) {
            return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 +
                   std::stoi(t.substr(6, 2));
        };
        // Rounds up to whole minutes: COMP 10:00:00 to EOC 10:46:30 is 2790 s, and (2790 + 59) /
        // 60 = 47.
        const int minutes = (secs(eoc.second) - secs(comp.second) + 59) / 60;
        const int endMinute = secs(comp.second) / 60 + minutes;
        char end[8];
        // The end time is the start minute plus the rounded duration, wrapped at 24 hours, e.g.
        // 10:00 + 47 gives 10:47.
        std::snprintf(end, sizeof end, "%02d:%02d", endMinute / 60 % 24, endMinute % 60);
        EXPECT_EQ(f[31], end);
        // One unit per 30 minutes plus one more if the remainder is at least 16: 47 minutes gives
        // 1 + 1 = 2.
        EXPECT_EQ(f[33], std::to_string(minutes / 30 + (minutes % 30 >= 16 ? 1 : 0)));
        EXPECT_GT(std::stoi(f[32]), 0); // the demo profile breathes oxygen at depth
        // The comma in the note is written as '|' so it does not split the export field.
        EXPECT_NE(text.find("ear| left,"), std::string::npos) << text;
    }
    // No PDF writer in this build: said in the log, no file.
    EXPECT_NE(err.str().find("no PDF record of run 1"), std::string::npos) << err.str();
}
