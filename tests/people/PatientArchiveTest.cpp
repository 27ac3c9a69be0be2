/*
 * Checks ArchivePatients, which writes the chosen patients with their runs, alarms, PTGV rows,
 * tags and run data into ExtractedData.txt in the output folder. It then deletes every run whose
 * patients were all archived, together with its records and run data file. A run that another
 * patient still belongs to stays, and only the archived patients' links to it are removed; with
 * the remove flag the patient rows go too. The tests cover refusals, a power loss or failure at
 * each file and database step, a killed process, a run still under way, links added while
 * archiving, and run data that cannot be read. Site builds one console whose full archive text is
 * kAnnAndBob.
 */
#include "people/PatientArchive.h"
#include "store/Schema.h"
#include "support/CrashFileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::people;

namespace {

// Patient 1 "ANN" was attendant in run 12 (no run data file) and the patient of run 15; patient
// 2 "BOB" has no runs; patient 3 "CY" shares run 20 with ANN.
struct Site {
    test::TempDir dir;
    store::Database db;
    // out is declared after dir because its initializer calls dir.file, and members are built in
    // declaration order.
    std::string out = dir.file("out");
    Site() {
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        db.exec("INSERT INTO Trainees (TraineeNumber, Identifier, DateAdded, Trainee_ID) VALUES "
                "(1, 'ANN', '2024-01-02 08:00:00', 77), (2, 'BOB', '2024-01-03 08:00:00', 78), "
                "(3, 'CY', '2024-01-04 08:00:00', 79)");
        db.exec("INSERT INTO Runs (RunNumber, ExecutionTime, Description, Profile_No, "
                "Profile_Name) VALUES (12, '2024-02-01 09:00:00', 'first', 3, 'HBO 2.4'), "
                "(15, '2024-03-05 10:00:00', 'second', 3, 'HBO 2.4'), "
                "(20, '2024-03-06 10:00:00', 'shared', 4, 'Short')");
        // The third value marks an attendant: ANN is attendant in runs 12 and 20, which the
        // archive writes as -1, and CY is not.
        db.exec("INSERT INTO Run_Trainees VALUES (15, 1, 0), (12, 1, 1), (20, 3, 0), (20, 1, 1)");
        db.exec("INSERT INTO Run_Alarms VALUES (15, '10:05:00', 'Door open', '1.00')");
        db.exec("INSERT INTO PTGV VALUES (15, '10:00:10', 'COMP', '1.00'), "
                "(15, '10:10:00', 'HOLD', '2.40'), (20, '10:00:00', 'COMP', '1.00')");
        db.exec("INSERT INTO Tags VALUES (15, '10:02:00', 'ok', '1.50')");
        std::filesystem::create_directories(out);
        // A run data file sits in a folder named after the year and month of the run's
        // ExecutionTime, with no leading zero: run 15 of 2024-03 is in 2024.3, and run 12 of
        // 2024-02 is in 2024.2 further below. Each record is three lines: a flag, a time and a
        // depth. The trailing lone "1" of run 15 is not a whole record and does not appear in the
        // archive.
        dir.write("RunData/2024.3/rundata15.txt", "1\n5\n1.00\n0\n10\n1.20\n1\n");
        dir.write("RunData/2024.3/rundata20.txt", "0\n5\n1.00\n");
    }
    ArchiveRequest request(std::vector<std::int64_t> patients, bool remove = false) {
        // Fields in order: the patients, the remove flag, the output folder, the site folder
        // holding RunData and Configuration.ini, and the serial that opens the archive.
        return {std::move(patients), remove, out, dir.path(), "SN-4711"};
    }
    std::int64_t count(const std::string& sql) { return db.scalar(sql)->asInt(); }
};

// Lines end in CR LF. Each patient line is followed by its run count, and each run line by four
// counted sections: alarms, PTGV, tags and run data. A run line's second field is the attendant
// mark, 0 or -1, and a run data row writes its flag the same way, so rundata15's "1, 5, 1.00"
// becomes "5;-1;1.00". Run 12 has no run data file, so all four of its counts are 0, and BOB has a
// run count of 0.
const char* kAnnAndBob = "SN-4711\r\n2\r\n"
                         "1;ANN;2024-01-02 08:00:00;77\r\n3\r\n"
                         "15;0;2024-03-05 10:00:00;second;3;HBO 2.4\r\n"
                         "1\r\n10:05:00;Door open;1.00\r\n"
                         "2\r\n10:00:10;COMP;1.00\r\n10:10:00;HOLD;2.40\r\n"
                         "1\r\n10:02:00;ok;1.50\r\n"
                         "2\r\n5;-1;1.00\r\n10;0;1.20\r\n"
                         "12;-1;2024-02-01 09:00:00;first;3;HBO 2.4\r\n0\r\n0\r\n0\r\n0\r\n"
                         "20;-1;2024-03-06 10:00:00;shared;4;Short\r\n0\r\n"
                         "1\r\n10:00:00;COMP;1.00\r\n0\r\n1\r\n5;0;1.00\r\n"
                         "2;BOB;2024-01-03 08:00:00;78\r\n0\r\n";

} // namespace

TEST(PatientArchive, WritesEverythingThenDeletesAllButSharedRuns) {
    Site s;
    const auto r = ArchivePatients(s.db, s.request({1, 2}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(s.dir.read("out/ExtractedData.txt"), kAnnAndBob);
    // Runs 12 and 15 had only ANN. Run 20 also has CY, who was not archived, so it is kept.
    EXPECT_EQ(r.runsDeleted, 2);
    EXPECT_EQ(r.runsKept, 1);
    // Runs 12 and 15 are gone with their records and run data; run 20 stays with CY's link.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Runs"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Run_Trainees WHERE RunNumber = 20"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Run_Trainees WHERE TraineeNumber = 1"), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM PTGV"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Run_Alarms") + s.count("SELECT COUNT(*) FROM Tags"), 0);
    EXPECT_FALSE(std::filesystem::exists(s.dir.file("RunData/2024.3/rundata15.txt")));
    EXPECT_TRUE(std::filesystem::exists(s.dir.file("RunData/2024.3/rundata20.txt")));
    // Archiving keeps the patient records.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Trainees"), 3);
}

TEST(PatientArchive, RemovalDeletesThePatientAndASharedRunGoesWhenBothLeave) {
    Site s;
    // Both patients of run 20 are in the request and remove is set, so every run goes and only
    // BOB's patient row is left.
    const auto r = ArchivePatients(s.db, s.request({3, 1}, true));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.runsDeleted, 3);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Trainees"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Runs"), 0);
    // The shared run is written under both patients.
    const std::string text = s.dir.read("out/ExtractedData.txt");
    // CY's link to run 20 is not an attendant link (0) and ANN's is (-1), so each copy of the run
    // is found by its mark.
    EXPECT_NE(text.find("20;0;"), std::string::npos);
    EXPECT_NE(text.find("20;-1;"), std::string::npos);
}

TEST(PatientArchive, RefusalsDeleteNothing) {
    Site s;
    struct Case {
        ArchiveRequest request;
        const char* error;
    };
    auto noFolder = s.request({1});
    // Only this case points at a missing place; the other two fail on the patient list itself.
    noFolder.folder = s.dir.file("missing");
    for (const Case& c :
         {Case{s.request({}), "at least one"}, Case{s.request({1, 99}), "no longer"},
          Case{noFolder, "does not exist"}}) {
        const auto r = ArchivePatients(s.db, c.request);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    // None of the three refusals deleted a run or wrote the archive file.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Runs"), 3);
    EXPECT_FALSE(std::filesystem::exists(s.dir.file("out/ExtractedData.txt")));
}

// A power loss at every file step and a failure at every database step leave either the whole
// archive with the runs deleted, or every record on the console.
TEST(PatientArchive, ACrashAtAnyStepLeavesAllOrNothing) {
    const auto check = [](Site& s, const std::map<std::string, std::string>& files,
                          const std::string& where) {
        // One run left means the archive went through, so the file must be complete among the
        // survivors; otherwise nothing on the console may have changed.
        const bool archived = s.count("SELECT COUNT(*) FROM Runs") == 1;
        const std::string file = s.out + "/ExtractedData.txt";
        if (archived) {
            ASSERT_TRUE(files.count(file)) << where;
            EXPECT_EQ(files.at(file), kAnnAndBob) << where;
        } else {
            EXPECT_EQ(s.count("SELECT COUNT(*) FROM Runs"), 3) << where;
            EXPECT_EQ(s.count("SELECT COUNT(*) FROM Run_Trainees"), 4) << where;
            EXPECT_EQ(s.count("SELECT COUNT(*) FROM PTGV"), 3) << where;
            EXPECT_TRUE(files.count(s.dir.file("RunData/2024.3/rundata15.txt"))) << where;
        }
    };
    int fileCrashes = 0;
    for (long k = 1;; ++k) {
        Site s;
        test::CrashFileSystem fs;
        // The in-memory file system starts with both run data files; rundata15 lacks the stray
        // last line, which yields the same archive text.
        fs.reset({{s.dir.file("RunData/2024.3/rundata15.txt"), "1\n5\n1.00\n0\n10\n1.20\n"},
                  {s.dir.file("RunData/2024.3/rundata20.txt"), "0\n5\n1.00\n"}});
        fs.createDirectories(s.out);
        // Each k lets one more file operation through before the power loss; the loop ends at the
        // first k at which the archive finishes without a crash.
        fs.crashAfter(k + 1); // the folder above counted as one operation
        try {
            ArchivePatients(s.db, s.request({1, 2}), fs);
        } catch (const test::PowerLoss&) {
        }
        if (!fs.crashed())
            break;
        ++fileCrashes;
        // The check looks at the files that survive the loss.
        check(s, fs.survivors(true), "file step " + std::to_string(k));
    }
    EXPECT_GE(fileCrashes, 2); // the archive file and the run data file

    for (int k = 0;; ++k) {
        Site s;
        test::CrashFileSystem fs;
        fs.reset({{s.dir.file("RunData/2024.3/rundata15.txt"), "1\n5\n1.00\n0\n10\n1.20\n"}});
        fs.createDirectories(s.out);
        int step = 0;
        // The hook is called at each database step with that step's name; throwing at step k tries
        // every step in turn until one attempt passes them all.
        const auto r = ArchivePatients(s.db, s.request({1, 2}), fs, [&](const std::string& name) {
            if (step++ == k)
                throw store::SqlError("failed at " + name);
        });
        if (r.ok)
            break;
        // Every failed attempt must say that nothing was deleted and must leave the console whole.
        EXPECT_NE(r.error.find("Nothing was deleted"), std::string::npos) << r.error;
        check(s, fs.survivors(true), "database step " + std::to_string(k));
    }
}

// The process killed at each database step: the database comes back whole.
TEST(PatientArchive, AKilledProcessLeavesAllOrNothing) {
    int kills = 0;
    for (int k = 0; k < 20; ++k) {
        Site s;
        // The parent closes its connection so the child opens the database on its own; once the
        // child ends, the parent reopens it to see only what reached the file.
        s.db.close();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            store::Database db;
            db.open(s.dir.file("ostrel.mdb"), "k");
            int step = 0;
            // SIGKILL at step k ends the child at once, with no chance to roll back or clean up.
            ArchivePatients(db, s.request({1, 2}), realFileSystem(), [&](const std::string&) {
                if (step++ == k)
                    ::kill(::getpid(), SIGKILL);
            });
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        s.db.open(s.dir.file("ostrel.mdb"), "k");
        const auto runs = s.count("SELECT COUNT(*) FROM Runs");
        // A child that exited normally ran every step, so the runs must be deleted and the loop
        // ends.
        if (WIFEXITED(status)) {
            EXPECT_EQ(runs, 1);
            break;
        }
        ++kills;
        EXPECT_EQ(runs, 3) << "killed at step " << k;
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM Run_Trainees"), 4);
        // Even a killed child left the whole archive file, so the file was complete before the
        // first database step.
        EXPECT_EQ(s.dir.read("out/ExtractedData.txt"), kAnnAndBob);
    }
    EXPECT_GE(kills, 9); // two links, four tables for each of two runs, the commit
}

// A run under way, or one waiting for its restore after a power loss, still writes rows of its
// patients: nothing is archived then.
TEST(PatientArchive, RefusedWhileARunIsUnderWayOrWaitsForItsRestore) {
    Site s;
    // A nonzero RunNo in the [Run Info] section blocks archiving, as the RunNo=0 call below shows,
    // and the error names that run.
    s.dir.write("Configuration.ini", "[Run Info]\nRunNo=21\nSegmentNo=3\n");
    const auto r = ArchivePatients(s.db, s.request({1}, true));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Run 21 has not ended"), std::string::npos) << r.error;
    // Three runs plus three patients remain, so nothing was deleted even though remove was set.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Runs") + s.count("SELECT COUNT(*) FROM Trainees"), 6);
    EXPECT_FALSE(std::filesystem::exists(s.dir.file("out/ExtractedData.txt")));
    s.dir.write("Configuration.ini", "[Run Info]\nRunNo=0\n");
    EXPECT_TRUE(ArchivePatients(s.db, s.request({1})).ok);
}

// Only the links that were written are deleted: a run stored for the patient meanwhile keeps
// its patient and stays on the console.
TEST(PatientArchive, DeletesExactlyTheLinksItWrote) {
    Site s;
    bool stored = false;
    // At the first database step the hook adds run 30 linked to patient 1; later calls return at
    // once.
    const auto r = ArchivePatients(s.db, s.request({1}), realFileSystem(), [&](const std::string&) {
        if (stored)
            return;
        stored = true;
        s.db.exec("INSERT INTO Runs (RunNumber) VALUES (30)");
        s.db.exec("INSERT INTO Run_Trainees VALUES (30, 1, 0)");
    });
    ASSERT_TRUE(r.ok) << r.error;
    // Run 30 and its link survive and the archive never mentions it, so only the links read before
    // the hook fired were deleted.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Run_Trainees WHERE RunNumber = 30"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Runs WHERE RunNumber = 30"), 1);
    EXPECT_EQ(s.dir.read("out/ExtractedData.txt").find("30;"), std::string::npos);
}

// The vital-signs file goes with its run; a run data file that cannot be read whole is never
// deleted, and the result names it.
TEST(PatientArchive, CopiesVitalSignsAndKeepsFilesItCouldNotRead) {
    Site s;
    // A file named ostrel plus the run number, placed beside the run data, is moved to the output
    // folder together with its run.
    s.dir.write("RunData/2024.3/ostrel15.txt", "vital signs of run 15\n");
    // Run 12's data file holds bytes that are not numbers. It is left in place and listed in
    // unreadFiles, and the archive still succeeds.
    s.dir.write("RunData/2024.2/rundata12.txt", "1\n5\n\x01\x02garbage\n");
    const auto r = ArchivePatients(s.db, s.request({1, 3}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(s.dir.read("out/ostrel15.txt"), "vital signs of run 15\n");
    EXPECT_EQ(r.copiedFiles, std::vector<std::string>{s.out + "/ostrel15.txt"});
    EXPECT_FALSE(std::filesystem::exists(s.dir.file("RunData/2024.3/ostrel15.txt")));
    EXPECT_FALSE(std::filesystem::exists(s.dir.file("RunData/2024.3/rundata15.txt")));
    EXPECT_TRUE(std::filesystem::exists(s.dir.file("RunData/2024.2/rundata12.txt")));
    EXPECT_EQ(r.unreadFiles, std::vector<std::string>{s.dir.file("RunData/2024.2/rundata12.txt")});
}
