/*
 * Runs the archive command on a new site: first its refusals with their exit codes and messages,
 * then a refusal that must leave an existing output file and the database as they were, one while
 * the configuration names a run, and last an archive that exports the patient and deletes the
 * patient's run.
 */
#include "app/ArchiveCommand.h"
#include "app/NewSite.h"
#include "common/Secrets.h"
#include "store/DataModules.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace quorvel;

TEST(ArchiveCommand, ArchivesNamedPatientsOrRefusesWithoutDeleting) {
    test::TempDir dir;
    const std::string site = dir.file("site");
    const std::string to = dir.file("to");
    CreateSite(site, NewSiteOptions{true});
    std::filesystem::create_directories(to);
    // A fresh TDataModules for each call, so checks read what the command left on disk.
    const auto withDb = [&](auto f) {
        store::TDataModules dm(site);
        dm.OpenDatabase(LoadSecrets(site).databaseKey);
        return f(dm.db());
    };
    withDb([](store::Database& db) {
        // The doubled quote stores O'Neil, P.; two TWIN rows make that name ambiguous; run 77
        // belongs to 901.
        db.exec("INSERT INTO Trainees (TraineeNumber, Identifier) VALUES (901, 'O''Neil, P.'), "
                "(902, 'TWIN'), (903, 'TWIN')");
        db.exec("INSERT INTO Runs (RunNumber, ExecutionTime) VALUES (77, '2024-03-01 08:00:00')");
        db.exec("INSERT INTO Run_Trainees VALUES (77, 901, 0)");
        return 0;
    });
    const auto run = [&](std::vector<std::string> args) {
        std::ostringstream out, err;
        const int code = app::RunArchiveCommand(args, out, err);
        return std::tuple{code, out.str(), err.str()};
    };
    struct Refusal {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    // Code 1 refuses on the data, 2 on the arguments: a missing --to and an unknown flag.
    for (const Refusal& r : {Refusal{{site, "--patient", "NOBODY", "--to", to}, 1, "no patient"},
                             Refusal{{site, "--patient", "TWIN", "--to", to}, 1, "more than one"},
                             Refusal{{site, "--patient", "O'Neil, P."}, 2, "usage"},
                             Refusal{{site, "--to", to, "--bogus"}, 2, "unknown argument"}}) {
        const auto [code, out, err] = run(r.args);
        EXPECT_EQ(code, r.code) << err;
        EXPECT_NE(err.find(r.says), std::string::npos) << err;
    }
    dir.write("to/ExtractedData.txt", "keep");
    // An existing ExtractedData.txt without --overwrite gives 1, and the file and run 77 stay.
    EXPECT_EQ(std::get<0>(run({site, "--patient", "O'Neil, P.", "--to", to})), 1);
    EXPECT_EQ(dir.read("to/ExtractedData.txt"), "keep");
    EXPECT_EQ(withDb([](store::Database& db) {
                  return db.scalar("SELECT COUNT(*) FROM Runs WHERE RunNumber = 77")->asInt();
              }),
              1);

    // Not while a run is under way or waits for its restore.
    const std::string ini = dir.read("site/Configuration.ini");
    // A RunNo under [Run Info] refuses even with --remove and --overwrite; the original file is
    // written back after.
    dir.write("site/Configuration.ini", ini + "\n[Run Info]\nRunNo=77\n");
    const auto [refused, nothing, why] =
        run({site, "--patient", "O'Neil, P.", "--to", to, "--remove", "--overwrite"});
    EXPECT_EQ(refused, 1);
    EXPECT_NE(why.find("Run 77 has not ended"), std::string::npos) << why;
    EXPECT_EQ(dir.read("to/ExtractedData.txt"), "keep");
    dir.write("site/Configuration.ini", ini);

    const auto [code, out, err] =
        run({site, "--patient", "O'Neil, P.", "--to", to, "--remove", "--overwrite"});
    EXPECT_EQ(code, 0) << err;
    EXPECT_NE(out.find("1 run(s) deleted"), std::string::npos) << out;
    // The export holds the number and name as stored, and both the trainee and the run are gone.
    EXPECT_NE(dir.read("to/ExtractedData.txt").find("901;O'Neil, P.;"), std::string::npos);
    EXPECT_EQ(
        withDb([](store::Database& db) {
            return db.scalar("SELECT COUNT(*) FROM Trainees WHERE TraineeNumber = 901")->asInt() +
                   db.scalar("SELECT COUNT(*) FROM Runs WHERE RunNumber = 77")->asInt();
        }),
        0);
}
