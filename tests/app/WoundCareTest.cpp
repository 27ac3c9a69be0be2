#include "app/WoundCare.h"
#include "store/Schema.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quorvel;
using namespace quorvel::app;

namespace {

struct Site {
    test::TempDir dir;
    store::Database db;
    ManualClock clock{DateTime{2026, 3, 4, 9, 30, 0, 0}};
    std::vector<std::string> log;
    Site() {
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
    }
    std::int64_t count(const char* sql) { return db.scalar(sql)->asInt(); }
    std::string text(const char* sql) { return db.scalar(sql)->asText(); }
    WoundCareLog logger() {
        return [this](const std::string& l) { log.push_back(l); };
    }
};

const std::string kSmith = "1001,Smith,John,Q,19600214,MR-7,RX-1,12,3";

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t c; (c = line.find(',', start)) != std::string::npos; start = c + 1)
        f.push_back(line.substr(start, c - start));
    f.push_back(line.substr(start));
    return f;
}

} // namespace

TEST(WoundCare, PatientLinesAreCheckedFieldByField) {
    struct Case {
        std::string line;
        const char* error; // nullptr: accepted
    };
    for (const Case& c :
         {Case{kSmith, nullptr}, Case{"1001,Smith,John,Q,0,MR-7,RX-1,12,3", nullptr},
          Case{"1001,Smith,John,Q,20240229,MR-7,RX-1,12,3", nullptr},
          Case{"1001,Smith,John,Q,19600214,MR-7,RX-1,12", "expected 9 fields"},
          Case{kSmith + ",x", "expected 9 fields"},
          Case{"10O1,Smith,John,Q,19600214,MR-7,RX-1,12,3", "not a number"},
          Case{"1001,Smith,John,Q,19600214,MR-7,RX-1,-2,3", "not a number"},
          Case{"1001,Smith,John,Q,19600214,MR-7,RX-1,12,", "not a number"},
          Case{"1001,Smith,John,Q,20230231,MR-7,RX-1,12,3", "not a date"},
          Case{"1001,Smith,John,Q,1960021,MR-7,RX-1,12,3", "not a date"},
          Case{"1001,,John,Q,19600214,MR-7,RX-1,12,3", "last name"},
          Case{"1001,Smithsonian-Worthington,John,Q,19600214,MR-7,RX-1,12,3", "longer than 20"}}) {
        const auto r = ParsePatientLine(c.line);
        if (!c.error) {
            EXPECT_TRUE(std::holds_alternative<WoundCarePatient>(r)) << c.line;
        } else {
            ASSERT_TRUE(std::holds_alternative<LineError>(r)) << c.line;
            EXPECT_NE(std::get<LineError>(r).reason.find(c.error), std::string::npos)
                << c.line << ": " << std::get<LineError>(r).reason;
        }
    }
    EXPECT_EQ(ImportedIdentifier("Smith", "John"), "Smith, J.");
    EXPECT_EQ(ImportedIdentifier("Smith", ""), "Smith");
    EXPECT_EQ(ImportedIdentifier("Abcdefghijklmnopqrst", "Zoe").size(), 20u);
}

TEST(WoundCare, ImportAddsOnceThenUpdatesThePrescription) {
    Site s;
    // BOM, CRLF, a blank line and the same patient twice, the second time with a new visit.
    const std::string text = "\xEF\xBB\xBF" + kSmith + "\r\n\r\n" +
                             "1001,Smith,John,Q,19600214,MR-7,RX-2,14,4\r\n" +
                             "2002,O'Hara,Ann,,0,MR-8,RX-9,1,1\n";
    const auto r = ImportPatientText(s.db, text, s.clock.now());
    EXPECT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(r.stored, 3);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Trainees"), 2);
    EXPECT_EQ(s.text("SELECT PrescriptionN || '/' || TotalPresOrdered || '/' || Visit_ID || '/' "
                     "|| Identifier || '/' || BirthDate || '/' || Flag || '/' || Active "
                     "FROM Trainees WHERE Trainee_ID = 1001"),
              "RX-2/14/4/Smith, J./1960-02-14/1/1");
    EXPECT_EQ(s.text("SELECT Identifier FROM Trainees WHERE Trainee_ID = 2002"), "O'Hara, A.");
    EXPECT_TRUE(s.db.scalar("SELECT BirthDate FROM Trainees WHERE Trainee_ID = 2002")->isNull());
    EXPECT_EQ(s.text("SELECT DateAdded FROM Trainees WHERE Trainee_ID = 2002"),
              "2026-03-04 09:30:00");
    // Another medical record number is another person.
    ImportPatientText(s.db, "1001,Smith,John,Q,19600214,MR-70,RX-2,14,4", s.clock.now());
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Trainees"), 3);
}

TEST(WoundCare, AFailingLineKeepsTheLinesBeforeItAndStoresNothingAfter) {
    Site s;
    const auto r = ImportPatientText(
        s.db, kSmith + "\n3003,Lee,Kim,,19700101,MR-3,RX-3,x,1\n4004,Ng,Al,,19800101,M,R,1,1\n",
        s.clock.now());
    EXPECT_EQ(r.stored, 1);
    EXPECT_EQ(r.line, 2);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Trainees"), 1);
}

TEST(WoundCare, ImportTimerWaitsForAStableSizeAndRejectsBadFiles) {
    Site s;
    const std::string in = s.dir.file("In");
    std::filesystem::create_directories(in);
    bool open = true;
    WoundCareImport import(
        in, [&]() -> store::Database* { return open ? &s.db : nullptr; }, s.clock, s.logger());
    using Step = WoundCareImport::Step;
    EXPECT_EQ(import.tick(), Step::Idle);

    // An empty file is never read and stays.
    s.dir.write("In/a-empty.txt", "");
    EXPECT_EQ(import.tick(), Step::Waiting);
    EXPECT_EQ(import.tick(), Step::Waiting);
    std::filesystem::remove(in + "/a-empty.txt");

    // A growing file waits for two ticks of the same size.
    s.dir.write("In/b.txt", kSmith);
    EXPECT_EQ(import.tick(), Step::Waiting);
    s.dir.write("In/b.txt", kSmith + "\n2002,Lee,Kim,,19700101,MR-3,RX-3,1,1\n");
    EXPECT_EQ(import.tick(), Step::Waiting);
    open = false;
    EXPECT_EQ(import.tick(), Step::DatabaseClosed);
    open = true;
    EXPECT_EQ(import.tick(), Step::Imported);
    EXPECT_FALSE(std::filesystem::exists(in + "/b.txt"));
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Trainees"), 2);

    // A bad line: the file goes whole into Rejected with the reason beside it.
    const std::string bad = "3003,Ng,Al,,19800101,M,R,1,1\n4004,Po,Bo,,20230231,M,R,1,1\n";
    s.dir.write("In/c.txt", bad);
    import.tick();
    EXPECT_EQ(import.tick(), Step::Rejected);
    EXPECT_FALSE(std::filesystem::exists(in + "/c.txt"));
    EXPECT_EQ(s.dir.read("In/Rejected/c.txt"), bad);
    const std::string why = s.dir.read("In/Rejected/c.txt.error");
    EXPECT_NE(why.find("line 2"), std::string::npos) << why;
    EXPECT_NE(why.find("20230231"), std::string::npos) << why;
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Trainees"), 3);

    // The same name again does not overwrite the first rejected file.
    s.dir.write("In/c.txt", "junk");
    import.tick();
    EXPECT_EQ(import.tick(), Step::Rejected);
    EXPECT_EQ(s.dir.read("In/Rejected/c.txt"), bad);
    EXPECT_EQ(s.dir.read("In/Rejected/c.txt.2"), "junk");

    // A huge file is not read.
    { std::ofstream(in + "/d.txt").put('1'); }
    std::filesystem::resize_file(in + "/d.txt", 100u << 20);
    import.tick();
    EXPECT_EQ(import.tick(), Step::Rejected);
    EXPECT_TRUE(std::filesystem::exists(in + "/Rejected/d.txt.error"));
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Trainees"), 3);
}

TEST(WoundCare, ExportLineFollowsTheEvents) {
    const auto ev = [](const char* t, const char* c, const char* d = "2.40") {
        return RunEvent{t, c, d};
    };
    const std::vector<RunEvent> base = {
        ev("10:15:40", "COMP", "1.00"), ev("10:25:00", "HOLD"),  ev("10:55:00", "ONAB"),
        ev("11:00:00", "OFFAB"),        ev("11:01:00", "ONAB"),  ev("11:01:30", "OFFAB"),
        ev("11:01:40", "ONAB"),         ev("11:01:50", "DECMP"), ev("11:02:10", "EOC", "1.00")};
    const std::string text = ExportText({}, base, {"hello, world"}, false, false, false);
    const auto f = split(text);
    ASSERT_EQ(f.size(), 26u) << text; // 24 fields, the note, the empty piece after the last comma
    EXPECT_EQ(f[0] + "," + f[1], "1.00,10:15"); // compression start
    EXPECT_EQ(f[2] + "," + f[3], "2.40,10:25"); // depth reached
    EXPECT_EQ(f[4] + "," + f[5], "2.40,10:55"); // air breaks: three, then four empty pairs
    EXPECT_EQ(f[8] + "," + f[9], "2.40,11:01");
    for (int i = 10; i < 18; ++i)
        EXPECT_EQ(f[i], "") << i;
    EXPECT_EQ(f[18] + "," + f[19], "2.40,11:01"); // decompression start
    EXPECT_EQ(f[20] + "," + f[21], "1.00,11:02"); // 10:15 + 47 minutes
    // Oxygen: 10:25-10:55 (30 min) + 11:00-11:01 (1) + 11:01:30-11:01:40 (10 s) = 31 min.
    EXPECT_EQ(f[22], "31");
    EXPECT_EQ(f[23], "2"); // 47 minutes = 30 + 17
    EXPECT_EQ(f[24], "hello| world");
    EXPECT_EQ(f[25], "");
    EXPECT_EQ(TreatmentMinutes(base), 47);

    // With seconds precision the times are written as stored; on air from the start the oxygen
    // walk only counts after an OFFAB.
    const auto g = split(ExportText({}, base, {}, true, true, false));
    EXPECT_EQ(g[1], "10:15:40");
    EXPECT_EQ(g[21], "11:02:10");
    EXPECT_EQ(g[22], "1");

    // More than seven air breaks: all of them, no empty pair.
    std::vector<RunEvent> many = {ev("09:00:00", "COMP")};
    for (int i = 0; i < 9; ++i)
        many.push_back(ev(("09:1" + std::to_string(i) + ":00").c_str(), "ONAB"));
    const auto m = split(ExportText({}, many, {}, false, false, false));
    EXPECT_EQ(m[20] + "," + m[21], "2.40,09:18");
    EXPECT_EQ(m[22] + m[23] + m[24] + m[25], ""); // no DECMP, no EOC
    EXPECT_EQ(m[27], "0");                        // units of a run without an end

    // The check list follows on its own lines.
    const std::string withList = ExportText({"1", "Y"}, {}, {}, false, false, true);
    EXPECT_EQ(withList.substr(0, 4), "1,Y,");
    EXPECT_NE(withList.find(",\r\nPatient grounded\r\n"), std::string::npos);
    const std::string last = "\r\nNo chewing gum, tobacco, or lozenges\r\n";
    EXPECT_EQ(withList.substr(withList.size() - last.size()), last);
    EXPECT_EQ(CheckListCaptions().size(), 21u);

    struct Units {
        int minutes, units;
    };
    for (const Units u : {Units{0, 0}, {15, 0}, {16, 1}, {45, 1}, {46, 2}, {47, 2}, {90, 3}})
        EXPECT_EQ(TreatmentUnits(u.minutes), u.units) << u.minutes;
}

TEST(WoundCare, ExportRunWritesTheFileWithThePatientAndAsksForThePdf) {
    Site s;
    WoundCareConfig config{s.dir.file("In"), s.dir.file("Out"), true, false};
    s.db.exec("INSERT INTO Trainees (TraineeNumber, Trainee_ID, LastName, FirstName, "
              "MiddleInitial, BirthDate, MedicalRecordN, PrescriptionN, TotalPresOrdered, "
              "Visit_ID) VALUES (5, 1001, 'Smith', 'John', 'Q', '1960-02-14', 'MR-7', 'RX-1', 12, "
              "NULL)");
    s.db.exec("INSERT INTO Trainees (TraineeNumber, Identifier) VALUES (6, 'ATT')");
    s.db.exec("INSERT INTO Runs (RunNumber, ExecutionTime) VALUES (40, '2026-03-04 10:15:00')");
    s.db.exec("INSERT INTO Run_Trainees VALUES (40, 6, 1), (40, 5, 0)");
    s.db.exec("INSERT INTO PTGV VALUES (40, '10:15:40', 'COMP', '1.00'), "
              "(40, '11:02:10', 'EOC', '1.00')");
    s.db.exec("INSERT INTO Tags VALUES (40, '10:20:00', 'ear, left', '1.50')");
    // The archived samples say the run started on oxygen.
    s.dir.write("RunData/2026.3/rundata40.txt", "1\n5\n1.00\n");
    NoRecordPdfWriter pdf;
    const auto out = ExportRun(s.db, config, s.dir.path(), 40, false, pdf, s.logger());
    ASSERT_TRUE(out.written) << out.message;
    EXPECT_EQ(s.dir.read("Out/40.txt"),
              "1001,Smith,John,Q,19600214,MR-7,RX-1,12,,Y,1.00,10:15,,,,,,,,,,,,,,,,,,,1.00,"
              "11:02,0,2,ear| left,");
    EXPECT_EQ(out.pdfFile, "noVisitID_RunNumber40");
    EXPECT_NE(out.pdfError, "");
    EXPECT_EQ(s.log.back().find("no PDF record of run 40"), 0u);

    // A run with only an attendant exports nothing.
    s.db.exec("INSERT INTO Runs (RunNumber) VALUES (41)");
    s.db.exec("INSERT INTO Run_Trainees VALUES (41, 6, 1)");
    const auto none = ExportRun(s.db, config, s.dir.path(), 41, true, pdf, s.logger());
    EXPECT_FALSE(none.written);
    EXPECT_FALSE(std::filesystem::exists(s.dir.file("Out/41.txt")));
    EXPECT_NE(s.log.back().find("no patient"), std::string::npos);
}

TEST(WoundCare, FoldersLieInTheProgramFolderUnlessAbsolute) {
    struct Case {
        std::string written, expected;
    };
    for (const Case& c :
         {Case{"WoundCare/In/", "/site/WoundCare/In"}, Case{"/srv/exchange/in", "/srv/exchange/in"},
          Case{"C:\\quorvel\\HBOInfoFromWE\\", "/site/WoundCare/In"},
          Case{"\\\\server\\share", "/site/WoundCare/In"}}) {
        StartupSettings s;
        s.woundExpertEnabled = true;
        s.inputDirectory = c.written;
        s.outputDirectory = "out";
        const auto config = WoundCareConfigOf(s, "/site");
        ASSERT_TRUE(config);
        EXPECT_EQ(config->inputFolder, c.expected) << c.written;
        EXPECT_EQ(config->outputFolder, "/site/out");
    }
    EXPECT_FALSE(WoundCareConfigOf(StartupSettings{}, "/site"));
}
