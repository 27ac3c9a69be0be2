// The Orvik chamber, the display-only mode and the operator's inputs through the simulator on a
// new demo site.
#include "app/NewSite.h"
#include "control/RunImport.h"
#include "control/RunText.h"
#include "sim/Simulator.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace quorvel;

namespace {

struct Sim {
    test::TempDir dir;
    std::string site = dir.file("site");
    std::ostringstream out, err;

    Sim() { CreateSite(site, NewSiteOptions{true}); }
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--site", site, "--speed", "max", "--profile", "Short Demo",
                                   "--board", "demo"});
        std::string error;
        auto options = app::ParseSimArgs(args, error);
        EXPECT_TRUE(options) << error;
        ManualClock start(DateTime{2024, 3, 9, 10, 0, 0, 0});
        return app::RunSimulator(*options, start, out, err);
    }
    std::vector<std::string> events() {
        std::vector<std::string> codes;
        for (const auto& r : control::ParseRunRecords(dir.read("site/PTGV.txt")))
            if (r.text != "AT")
                codes.push_back(r.time + " " + r.text);
        return codes;
    }
    bool has(const std::string& code) {
        for (const auto& e : events())
            if (e.substr(9) == code)
                return true;
        return false;
    }
};

} // namespace

TEST(VariantScenario, OrvikChamberHoldsAtTheEndUntilAcknowledged) {
    Sim s;
    ASSERT_EQ(s.run({"--system-type", "1"}), app::kSimCompleted) << s.err.str();
    const std::string err = s.err.str();
    // The chamber reaches 1.5 psi on the last segment about 7 min 42 s in (a second either way
    // with the tick that sees it).
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, std::regex("dialog (00:07:4[1-3]) profile-end"))) << err;
    const std::int64_t shownAt = *control::SecondsFromTimeText(m[1].str());
    const std::string answered = control::TimeText(shownAt + 2);
    EXPECT_NE(err.find("answer " + answered + " profile-end: OK"), std::string::npos);
    const auto e = s.events();
    ASSERT_FALSE(e.empty());
    EXPECT_GT(e.back(), answered + " EOC"); // completion comes after the acknowledgement
    EXPECT_EQ(e.back().substr(9), "EOC");

    // Nobody acknowledges: the chamber holds and the run never completes.
    Sim unanswered;
    EXPECT_EQ(unanswered.run({"--system-type", "1", "--no-auto-ack"}), app::kSimDidNotComplete);
}

TEST(VariantScenario, DisplayOnlyAcquisitionFromTheBeginPressureToEndAcquisition) {
    Sim s;
    ASSERT_EQ(s.run({"--system-type", "2", "--at", "150", "end-acquisition"}), app::kSimCompleted)
        << s.err.str();
    const auto e = s.events();
    ASSERT_GE(e.size(), 3u);
    // Short Demo rises 0.5 ata in two minutes: 2 psi (0.136 ata) is reached after 33 s.
    EXPECT_EQ(e.front(), "00:00:33 COMP");
    EXPECT_TRUE(s.has("ENDAQ"));
    EXPECT_EQ(e.back().substr(9), "EOC");
    EXPECT_FALSE(s.has("DECMP"));
    EXPECT_NE(s.err.str().find("TREATMENT PRESSURE REACHED"), std::string::npos);
}

TEST(VariantScenario, InputsAndAnswersFromTheScript) {
    Sim s;
    // A patient request and the door opened under pressure, answered by the script; the
    // treatment ends on the door dialog's END TREATMENT and completes.
    ASSERT_EQ(s.run({"--no-auto-ack", "--at", "130", "patient-request", "--at", "140",
                     "ack=patient-request", "--at", "160", "door-open", "--at", "165",
                     "ack=door-end", "--at", "170", "door-close"}),
              app::kSimCompleted)
        << s.err.str();
    EXPECT_TRUE(s.has("PTREQ"));
    EXPECT_TRUE(s.has("ENDRx"));
    const std::string err = s.err.str();
    EXPECT_NE(err.find("answer 00:02:20 patient-request: OK"), std::string::npos) << err;
    EXPECT_NE(err.find("answer 00:02:45 door-pressurized: END TREATMENT"), std::string::npos);
}
