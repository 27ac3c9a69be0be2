// A treatment record printed by quorvel-report through a real CUPS daemon: the test starts its
// own cupsd with a raw queue on socket://127.0.0.1:PORT and listens on that port as the printer.
#include "app/NewSite.h"
#include "app/SiteStartup.h"
#include "common/Clock.h"
#include "support/CupsDaemon.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>

using namespace quorvel;

namespace {

std::string run(const std::string& command, int& exitCode) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    const int status = ::pclose(p);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string reportTool() {
    return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() /
            "quorvel-report")
        .string();
}

} // namespace

TEST(CupsReport, RecordJobReachesThePrinterAndAnUnknownQueueIsRefused) {
    test::CupsDaemon cups;
    REQUIRE_CUPS(cups);
    test::PrinterPort port;
    ASSERT_TRUE(cups.addRawQueue("records", port.port()));
    int rc = -1;

    test::TempDir dir;
    const std::string site = dir.file("site");
    CreateSite(site, {true});
    {
        ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
        store::TDataModules dm(site);
        ASSERT_TRUE(OpenSite(site, dm, clock).ok());
        dm.db().exec("INSERT INTO Runs (RunNumber, ExecutionTime, CreatorID, Profile_Name, "
                     "PrimaryGasSupply) VALUES (4, '2024-03-04 09:00:00', -1, 'HBO', 'N/A')");
        dm.db().exec("INSERT INTO PTGV VALUES (4, '09:00:00', 'COMP', '1.00')");
        dm.CloseDatabase();
    }
    const std::string env = "CUPS_SERVER='" + cups.socket() + "' QT_QPA_PLATFORM=offscreen ";
    const std::string out =
        run(env + "'" + reportTool() + "' record '" + site + "' 4 --printer records", rc);
    ASSERT_EQ(rc, 0) << out;
    ASSERT_TRUE(port.waitForJobs(1)) << out;
    // Qt hands CUPS a PDF; a raw queue passes its bytes on unchanged.
    EXPECT_EQ(port.jobs()[0].substr(0, 5), "%PDF-");
    EXPECT_GT(port.jobs()[0].size(), 1000u);

    const std::string refused =
        run(env + "'" + reportTool() + "' record '" + site + "' 4 --printer nosuchqueue", rc);
    EXPECT_NE(rc, 0);
    EXPECT_NE(refused.find("does not exist"), std::string::npos) << refused;
}
