/*
 * Tests the wound-care exchange: checking and importing patient lines into Trainees, an importer
 * that polls an input folder on each tick, building the export line from a run's events, and
 * resolving and checking the exchange folders. Site gives each test a fresh database with the
 * schema, a ManualClock and a log sink, and the free functions are called on it directly.
 * WoundCareInterface combines a config, an importer and run export. The importer is driven by
 * repeated tick() calls, and these tests read a file only after its size has been seen unchanged
 * between ticks.
 */
#include "app/WoundCare.h"
#include "store/Schema.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::app;

namespace {

// Member order matters: dir is built before db and destroyed after it, so the database file's
// folder outlives the connection.
struct Site {
    test::TempDir dir;
    store::Database db;
    ManualClock clock{DateTime{2026, 3, 4, 9, 30, 0, 0}};
    std::vector<std::string> log;
    Site() {
        // Creates a new database file keyed "k" and builds the full schema, so every table starts
        // empty.
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
    }
    std::int64_t count(const char* sql) { return db.scalar(sql)->asInt(); }
    std::string text(const char* sql) { return db.scalar(sql)->asText(); }
    // The callback captures this, so the Site must outlive any importer or interface that holds
    // it.
    WoundCareLog logger() {
        return [this](const std::string& l) { log.push_back(l); };
    }
};

const std::string kSmith = "1001,Smith,John,Q,19600214,MR-7,RX-1,12,3";

// Unlike getline, this keeps the empty piece after a trailing comma: "a,b," gives {"a","b",""}.
// ExportLineFollowsTheEvents counts on that.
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
    // The identifier is "Last, F.", just the last name when there is no first name, and at most 20
    // characters.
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
    // Both kSmith lines count as stored, but they make one row. The second line's prescription,
    // count and visit replace the first's.
    EXPECT_EQ(r.stored, 3);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Trainees"), 2);
    EXPECT_EQ(s.text("SELECT PrescriptionN || '/' || TotalPresOrdered || '/' || Visit_ID || '/' "
                     "|| Identifier || '/' || BirthDate || '/' || Flag || '/' || Active "
                     "FROM Trainees WHERE Trainee_ID = 1001"),
              "RX-2/14/4/Smith, J./1960-02-14/1/1");
    EXPECT_EQ(s.text("SELECT Identifier FROM Trainees WHERE Trainee_ID = 2002"), "O'Hara, A.");
    // A birth date of 0 is stored as NULL, and dates are stored as YYYY-MM-DD.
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
    // An empty file is reported as Waiting on every tick and is never imported.
    EXPECT_EQ(import.tick(), Step::Waiting);
    EXPECT_EQ(import.tick(), Step::Waiting);
    std::filesystem::remove(in + "/a-empty.txt");

    // A growing file waits for two ticks of the same size.
    s.dir.write("In/b.txt", kSmith);
    EXPECT_EQ(import.tick(), Step::Waiting);
    s.dir.write("In/b.txt", kSmith + "\n2002,Lee,Kim,,19700101,MR-3,RX-3,1,1\n");
    // The size changed since the last tick, so the file is not yet read.
    EXPECT_EQ(import.tick(), Step::Waiting);
    open = false;
    // The size is now stable, but with no database the file stays for a later tick.
    EXPECT_EQ(import.tick(), Step::DatabaseClosed);
    open = true;
    // Stable size and an open database: the file is imported and removed.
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
    s.dir.write("In/c.txt", "junk\n");
    import.tick();
    EXPECT_EQ(import.tick(), Step::Rejected);
    EXPECT_EQ(s.dir.read("In/Rejected/c.txt"), bad);
    // A name already taken in Rejected gets ".2" appended, so the earlier rejected file stays
    // intact.
    EXPECT_EQ(s.dir.read("In/Rejected/c.txt.2"), "junk\n");

    // A huge file is not read.
    { std::ofstream(in + "/d.txt").put('1'); }
    // A 100 MiB file is rejected without being imported, and only its .error file is checked for.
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
    // The empty first argument leaves out patient fields, and the three false flags keep HH:MM
    // times and count from the start as on oxygen.
    const std::string text = ExportText({}, base, {"hello, world"}, false, false, false);
    const auto f = split(text);
    ASSERT_EQ(f.size(), 26u) << text; // 24 fields, the note, the empty piece after the last comma
    EXPECT_EQ(f[0] + "," + f[1], "1.00,10:15"); // compression start
    EXPECT_EQ(f[2] + "," + f[3], "2.40,10:25"); // depth reached
    // Seven air-break pairs are reserved: three filled here (10:55, 11:01, 11:01), leaving four
    // empty pairs in fields 10 to 17.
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
    // With nine breaks, fields 4 to 21 hold all nine pairs, so the last, 09:18, sits at 20 and 21.
    // DECMP and EOC then shift to fields 22 to 25.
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
    // Units follow minutes / 30 plus one if the remainder is at least 16: 15 gives 0, 16 gives 1,
    // 45 gives 1, 46 gives 2, 90 gives 3.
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
    // The third column marks trainee 6 as the attendant (1) and trainee 5 as the patient (0). The
    // export must pick the patient.
    s.db.exec("INSERT INTO Run_Trainees VALUES (40, 6, 1), (40, 5, 0)");
    s.db.exec("INSERT INTO PTGV VALUES (40, '10:15:40', 'COMP', '1.00'), "
              "(40, '11:02:10', 'EOC', '1.00')");
    s.db.exec("INSERT INTO Tags VALUES (40, '10:20:00', 'ear, left', '1.50')");
    // The archived samples say the run started on oxygen.
    s.dir.write("RunData/2026.3/rundata40.txt", "1\n5\n1.00\n");
    NoRecordPdfWriter pdf;
    const auto out = ExportRun(s.db, config, s.dir.path(), 40, false, pdf, s.logger());
    ASSERT_TRUE(out.written) << out.message;
    // The birth date is written back as YYYYMMDD, the NULL visit leaves an empty field, no break
    // or decompression events leave empty pairs, and oxygen is 0.
    EXPECT_EQ(s.dir.read("Out/40.txt"),
              "1001,Smith,John,Q,19600214,MR-7,RX-1,12,,Y,1.00,10:15,,,,,,,,,,,,,,,,,,,1.00,"
              "11:02,0,2,ear| left,");
    // Without a Visit_ID, the PDF name uses a fixed prefix and the run number. NoRecordPdfWriter
    // makes no record, and that is logged.
    EXPECT_EQ(out.pdfFile, "noVisitID_RunNumber40");
    EXPECT_NE(out.pdfError, "");
    EXPECT_EQ(s.log.back().find("no PDF record of run 40"), 0u);

    // A run with only an attendant exports nothing.
    s.db.exec("INSERT INTO Runs (RunNumber) VALUES (41)");
    s.db.exec("INSERT INTO Run_Trainees VALUES (41, 6, 1)");
    // With only the attendant on the run, no file is written, and the log says why.
    const auto none = ExportRun(s.db, config, s.dir.path(), 41, true, pdf, s.logger());
    EXPECT_FALSE(none.written);
    EXPECT_FALSE(std::filesystem::exists(s.dir.file("Out/41.txt")));
    EXPECT_NE(s.log.back().find("no patient"), std::string::npos);
}

// A run that goes on past midnight is exported in the order it was recorded: its later events
// and notes carry smaller times of day.
TEST(WoundCare, ARunAcrossMidnightIsExportedInRecordingOrder) {
    Site s;
    WoundCareConfig config{s.dir.file("In"), s.dir.file("Out"), true, false};
    s.db.exec("INSERT INTO Trainees (TraineeNumber, Trainee_ID, LastName, FirstName) "
              "VALUES (5, 1001, 'Smith', 'John')");
    s.db.exec("INSERT INTO Runs (RunNumber, ExecutionTime) VALUES (42, '2026-03-04 23:50:00')");
    s.db.exec("INSERT INTO Run_Trainees VALUES (42, 5, 0)");
    // Text order would put the 00:xx events before 23:50. The expected line keeps them in
    // insertion order.
    s.db.exec("INSERT INTO PTGV VALUES (42, '23:50:00', 'COMP', '1.00'), "
              "(42, '23:58:00', 'HOLD', '2.40'), (42, '00:20:00', 'ONAB', '2.40'), "
              "(42, '00:25:00', 'OFFAB', '2.40'), (42, '00:40:00', 'DECMP', '2.40'), "
              "(42, '00:45:00', 'EOC', '1.00')");
    s.db.exec("INSERT INTO Tags VALUES (42, '23:55:00', 'before', '2.00'), "
              "(42, '00:30:00', 'after', '2.40')");
    NoRecordPdfWriter pdf;
    const auto out = ExportRun(s.db, config, s.dir.path(), 42, false, pdf, s.logger());
    ASSERT_TRUE(out.written) << out.message;
    // Start 23:50, depth 23:58, one air break at 00:20, decompression 00:40, end 00:45 (55 min);
    // oxygen 23:58-00:20 and 00:25-00:40 = 37 min; 55 min = 2 units.
    EXPECT_EQ(s.dir.read("Out/42.txt"), "1001,Smith,John,,,,,,,Y,1.00,23:50,2.40,23:58,2.40,00:20,"
                                        ",,,,,,,,,,,,2.40,00:40,1.00,00:45,37,2,before,after,");
}

TEST(WoundCare, FoldersLieInTheProgramFolderUnlessAbsolute) {
    struct Case {
        std::string written, expected;
    };
    // Relative paths are joined to the site folder and a trailing separator is dropped. Absolute
    // POSIX paths are kept. Drive-letter and UNC paths fall back to the default WoundCare/In.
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
    // With the interface disabled in default settings, no config is produced.
    EXPECT_FALSE(WoundCareConfigOf(StartupSettings{}, "/site"));
}

TEST(WoundCare, FoldersThatOverlapTheSiteOrEachOtherAreRefused) {
    test::TempDir dir;
    const std::string site = dir.file("site");
    std::filesystem::create_directories(site + "/WoundCare");
    struct Case {
        std::string in, out;
        const char* problem; // nullptr: accepted
    };
    for (const Case& c : {
             // "." and "./" are accepted. "WoundCare/.." resolves to the program folder and is
             // refused. An output under the site but outside WoundCare is refused, and so are two
             // paths that differ only by a trailing slash.
             Case{"", "", nullptr}, // the defaults WoundCare/In and WoundCare/Out
             Case{".", "./", nullptr},
             Case{"WoundCare/From", "/srv/exchange/to", nullptr},
             Case{site, "WoundCare/Out", "is the program folder"},
             Case{"WoundCare/..", "WoundCare/Out", "is the program folder"},
             Case{"WoundCare/In", "RunData", "outside WoundCare"},
             Case{"/srv/x", "/srv/x/", "the same folder"},
         }) {
        StartupSettings s;
        s.woundExpertEnabled = true;
        s.inputDirectory = c.in;
        s.outputDirectory = c.out;
        const auto config = WoundCareConfigOf(s, site);
        ASSERT_TRUE(config);
        const std::string problem = WoundCareFolderProblem(*config, site);
        if (!c.problem)
            EXPECT_EQ(problem, "") << c.in << " / " << c.out;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos)
                << c.in << " / " << c.out << ": " << problem;
    }
}

// An empty InputDirectory during a run: the run's own files in the program folder stay put.
TEST(WoundCare, AnEmptyInputSettingNeverReadsTheProgramFolder) {
    Site s;
    // Files are placed in the site folder with content that would parse as events. They must
    // survive because the empty setting resolves to the default folder, not the site.
    for (const char* f : {"Alarms.txt", "Notes.txt", "PTGV.txt", "rundata.txt", "runprofile.txt"})
        s.dir.write(f, "10:00:00,COMP,1.00\n");
    StartupSettings settings;
    settings.woundExpertEnabled = true;
    settings.inputDirectory = "";
    settings.outputDirectory = "WoundCare/Out";
    const auto config = WoundCareConfigOf(settings, s.dir.path());
    ASSERT_TRUE(config);
    WoundCareInterface wc(
        *config, s.dir.path(), [&] { return &s.db; }, s.clock, s.logger());
    EXPECT_EQ(wc.folderProblem(), "");
    // Three ticks are more than the two a stable file needs, so anything read from the wrong
    // folder would already have been moved.
    for (int i = 0; i < 3; ++i)
        wc.importer().tick();
    for (const char* f : {"Alarms.txt", "Notes.txt", "PTGV.txt", "rundata.txt", "runprofile.txt"})
        EXPECT_TRUE(std::filesystem::exists(s.dir.file(f))) << f;
    EXPECT_FALSE(std::filesystem::exists(s.dir.file("Rejected")));

    // Set to the program folder itself, the interface refuses to work and says why.
    settings.inputDirectory = s.dir.path();
    WoundCareInterface refused(
        *WoundCareConfigOf(settings, s.dir.path()), s.dir.path(), [&] { return &s.db; }, s.clock,
        s.logger());
    EXPECT_NE(refused.folderProblem().find("program folder"), std::string::npos);
    EXPECT_EQ(refused.importer().tick(), WoundCareImport::Step::FolderRefused);
    EXPECT_EQ(refused.importer().tick(), WoundCareImport::Step::FolderRefused);
    EXPECT_TRUE(std::filesystem::exists(s.dir.file("Alarms.txt")));
    EXPECT_FALSE(refused.exportRun(1, false).written);
}

TEST(WoundCare, ExchangeUnderStress) {
    Site s;
    const std::string in = s.dir.file("In");
    std::filesystem::create_directories(in);
    WoundCareImport import(
        in, [&] { return &s.db; }, s.clock, s.logger());
    using Step = WoundCareImport::Step;
    // Returns only the last tick's step. Earlier steps are checked through patients() and the log.
    const auto ticks = [&](int n) {
        Step last = Step::Idle;
        for (int i = 0; i < n; ++i)
            last = import.tick();
        return last;
    };
    // Counts log lines containing the text, so a message seen on every tick but logged once shows
    // as 1.
    const auto logged = [&](const std::string& what) {
        return std::count_if(s.log.begin(), s.log.end(), [&](const std::string& l) {
            return l.find(what) != std::string::npos;
        });
    };
    const auto patients = [&] { return s.count("SELECT COUNT(*) FROM Trainees"); };

    // An empty file ahead of a good one: the good one is imported, the empty one waits with
    // one line in the log.
    s.dir.write("In/a-empty.txt", "");
    s.dir.write("In/b.txt", kSmith + "\n");
    // The empty file does not block the file after it. Across five ticks it is logged only once.
    EXPECT_EQ(ticks(5), Step::Waiting);
    EXPECT_EQ(patients(), 1);
    EXPECT_EQ(logged("a-empty.txt is empty"), 1);
    std::filesystem::remove(in + "/a-empty.txt");

    // A slow writer pausing mid-line: nothing is taken until the line ends.
    s.dir.write("In/c.txt", "2002,Lee,Kim,,19700101,MR-3,RX-3,1,78");
    // A last line without a line break is not taken, however many ticks pass.
    EXPECT_EQ(ticks(10), Step::Waiting);
    EXPECT_EQ(patients(), 1);
    EXPECT_EQ(logged("c.txt: its last line has no line break"), 1);
    s.dir.write("In/c.txt", "2002,Lee,Kim,,19700101,MR-3,RX-3,1,78901\n");
    ticks(2);
    // 78901, not 78: the partial line was never stored.
    EXPECT_EQ(s.text("SELECT Visit_ID FROM Trainees WHERE Trainee_ID = 2002"), "78901");

    // A database held by another connection: the file stays and is imported later.
    s.dir.write("In/d.txt", "3003,Ng,Al,,19800101,M,R,1,1\n");
    {
        store::Database other;
        other.open(s.dir.file("ostrel.mdb"), "k");
        // BEGIN IMMEDIATE takes the write lock on the other connection. The importer reports Busy
        // and leaves the file in place rather than rejecting it.
        other.exec("BEGIN IMMEDIATE");
        EXPECT_EQ(ticks(2), Step::Busy);
        EXPECT_TRUE(std::filesystem::exists(in + "/d.txt"));
        EXPECT_FALSE(std::filesystem::exists(in + "/Rejected"));
        other.exec("ROLLBACK");
    }
    EXPECT_EQ(ticks(1), Step::Imported);
    EXPECT_EQ(patients(), 3);

    // "Rejected" is a file: a bad file cannot be moved; it is logged once and passed over,
    // and a later good file is still imported.
    s.dir.write("In/Rejected", "");
    s.dir.write("In/e-bad.txt", "junk\n");
    s.dir.write("In/f.txt", "4004,Po,Bo,,19900101,M,R,1,1\n");
    ticks(6);
    EXPECT_EQ(patients(), 4);
    EXPECT_TRUE(std::filesystem::exists(in + "/e-bad.txt"));
    EXPECT_EQ(logged("e-bad.txt is passed over"), 1);
    // Once it changes it is looked at again; with a folder to go to, it goes there, owner-only.
    std::filesystem::remove(in + "/Rejected");
    s.dir.write("In/e-bad.txt", "junk again\n");
    // umask 022 would allow 0755 and 0644, so 0750 and 0600 show the modes the importer sets
    // itself. The old mask is restored right after.
    const mode_t oldMask = ::umask(022);
    EXPECT_EQ(ticks(2), Step::Rejected);
    ::umask(oldMask);
    struct stat st {};
    ::stat((in + "/Rejected").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    ::stat((in + "/Rejected/e-bad.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::stat((in + "/Rejected/e-bad.txt.error").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A FIFO or a link dropped as an input file is never opened (a FIFO would block the
    // screen's thread): it is moved aside.
    ASSERT_EQ(::mkfifo((in + "/g.txt").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(s.dir.file("ostrel.mdb").c_str(), (in + "/h.txt").c_str()), 0);
    // A single tick moves both aside with no stable-size wait, because neither the FIFO nor the
    // link is opened.
    EXPECT_EQ(ticks(1), Step::Rejected);
    EXPECT_TRUE(std::filesystem::is_fifo(in + "/Rejected/g.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(in + "/Rejected/h.txt"));
    EXPECT_EQ(patients(), 4);
}

TEST(WoundCare, NamesAreCountedInCharactersAndReadAsUtf8OrLatin1) {
    Site s;
    const auto line = [](const std::string& last) {
        return "1001," + last + ",John,Q,19600214,MR-7,RX-1,12,3\n";
    };
    // 19 characters, 23 bytes.
    EXPECT_TRUE(ImportPatientText(s.db, line("Müller-Lüdenscheidt"), s.clock.now()).ok());
    EXPECT_FALSE(ImportPatientText(s.db, line("Müller-Lüdenscheidtxy"), s.clock.now()).ok());
    // Latin-1 bytes are read as Latin-1 and stored as UTF-8.
    const auto latin1 =
        ImportPatientText(s.db, "1002,M\xFCller,J\xF6rg,,0,MR-8,RX,1,1\n", s.clock.now());
    EXPECT_TRUE(latin1.ok()) << latin1.reason;
    EXPECT_EQ(s.text("SELECT LastName || '/' || Identifier FROM Trainees WHERE Trainee_ID = 1002"),
              "Müller/Müller, J.");
    // Control characters are refused, a NUL among them.
    for (const std::string& bad : {std::string("Mu\0ller", 7), std::string("Mu\tller"),
                                   std::string("Mu\x7Fller"), std::string("Mu\xC2\x85ller")}) {
        const auto r = ImportPatientText(s.db, line(bad), s.clock.now());
        EXPECT_NE(r.reason.find("control character"), std::string::npos) << r.reason;
    }
    // 20 characters but 40 bytes: counted in characters the last name fills the limit, so no
    // initial is added.
    EXPECT_EQ(ImportedIdentifier("Ääääääääääääääääääää", "Zoe"), "Ääääääääääääääääääää");
}
