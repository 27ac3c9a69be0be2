/*
 * Tests TDataModules upkeep of an installation database in an older layout. makeOldLayout creates
 * the current schema, then swaps in earlier versions of several tables with sample rows. The tests
 * open it through OpenDatabase, run the upkeep steps and check columns, kept data, defaults,
 * indexes, the alarm cache and the dictionary. A damaged database or one lacking a table makes the
 * open throw SqlError and leaves the module disconnected. CopyUnreadableDatabase then copies the
 * file into a Corrupt folder.
 */
#include "store/DataModules.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace quorvel::store;
using quorvel::test::TempDir;

namespace {

// Key for every database made here, passed both to open and to OpenDatabase.
const std::string kKey = "4711";

// A database as an older installation left it: no dictionary, no diagnosis codes, the digital
// lines and configuration and patient columns of an earlier layout.
void makeOldLayout(const std::string& path) {
    Database db;
    db.open(path, kKey, Database::Mode::CreateIfMissing);
    CreateSchema(db);
    // One transaction drops the dictionary and diagnosis code tables and rebuilds Digital_IO,
    // Configuration and Trainees in older layouts. Configuration gets two indexes, one on a column
    // the upkeep later drops, and a text default holding an escaped quote.
    db.execScript(
        "BEGIN; DROP TABLE Dictionary; DROP TABLE ICD9Codes;"
        "DROP TABLE Digital_IO;"
        "CREATE TABLE Digital_IO (DI_DoorLocked BYTE, DI_EndTreatment BYTE, DI_PatReq BYTE, "
        "DI_DCOK BYTE, DO_AlarmBuzzer BYTE, DO_EOC BYTE, DO_WatchDog BYTE, DO_Apc BYTE, "
        "DO_Electric BYTE, DO_ShutDown BYTE);"
        "INSERT INTO Digital_IO VALUES (0, 1, 2, 3, 0, 1, 2, 3, 5, 6);"
        "INSERT INTO Digital_IO VALUES (9, 9, 9, 9, 9, 9, 9, 9, 9, 9);"
        "DROP TABLE Configuration;"
        "CREATE TABLE Configuration (Cycle_Number INTEGER, Pressure_Scale INTEGER, "
        "Temperature_Scale INTEGER DEFAULT 0, Time_Scale INTEGER, PIDDeadBand REAL, "
        "CompValveLowLimit REAL, CompValveHighLimit REAL, VentValveHighLimit REAL, "
        "VentValveLowLimit REAL, Note TEXT DEFAULT 'it''s');"
        "CREATE INDEX idxConfigurationCycle ON Configuration (Cycle_Number);"
        "CREATE INDEX idxConfigurationHigh ON Configuration (CompValveHighLimit);"
        "INSERT INTO Configuration VALUES (41, 4, 1, 0, 0.5, 5, 90, 80, 10, 'x');"
        "DROP TABLE Trainees;"
        "CREATE TABLE Trainees (TraineeNumber INTEGER PRIMARY KEY AUTOINCREMENT, "
        "Identifier TEXT, DateAdded DATETIME, pfirstlevel TEXT(20), lastname TEXT(20));"
        "INSERT INTO Trainees (Identifier, pfirstlevel) VALUES ('P1', '986');"
        "INSERT INTO Trainees (Identifier) VALUES ('P2');"
        "INSERT INTO Alarms VALUES ('Safe Oxygen Low Level', -9999999, 19.5);"
        "INSERT INTO Alarms VALUES ('Pressure Deviation', 2, 3);"
        "INSERT INTO Alarms VALUES ('Chamber Temperature', 95, NULL);"
        "INSERT INTO Alarms VALUES ('Custom', 1, 2); COMMIT;");
}

// Runs every upkeep step in a fixed order; a repeated run is expected to change nothing.
void runUpkeep(TDataModules& dm) {
    dm.UpkeepDigitalIO();
    dm.UpkeepAlarms();
    dm.UpkeepConfigurationColumns();
    dm.UpkeepPatientColumns();
    dm.UpkeepWoundCareColumns();
}

// Column names as the table stores them, spelling included.
std::vector<std::string> cols(TDataModules& dm, const std::string& table) {
    return dm.db().columns(table);
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Reads a whole file; a missing file gives an empty string.
std::string readBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string out;
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

} // namespace

TEST(DataModules, BringsAnOlderDatabaseUpToDateOnceAndOnlyOnce) {
    TempDir dir;
    makeOldLayout(dir.file("ostrel.mdb"));
    TDataModules dm(dir.path());
    // Three seed rows, one all empty and one with only an English word; all three are inserted,
    // and translations left out stay NULL.
    const DictionaryRows seed = {{"Time", "", "", "Tiempo"}, {"", "", "", ""}, {"Rate"}};
    // True when this open created the dictionary from the seed; the later open on an up-to-date
    // file returns false without calling the seeder.
    EXPECT_TRUE(dm.OpenDatabase(kKey, [&] { return seed; }));
    runUpkeep(dm);

    Database& db = dm.db();
    // The first Digital_IO row has its new columns filled from its old values, while the row of
    // nines gets NULL.
    EXPECT_EQ(db.scalar("SELECT DI_TurnOff FROM Digital_IO WHERE rowid = 1")->asInt(), 7);
    EXPECT_EQ(db.scalar("SELECT DO_SystemPower FROM Digital_IO WHERE rowid = 1")->asInt(), 4);
    EXPECT_TRUE(db.scalar("SELECT DI_TurnOff FROM Digital_IO WHERE rowid = 2")->isNull());

    const auto config = cols(dm, "Configuration");
    EXPECT_TRUE(has(config, "TimeRequirement") && has(config, "SmartValveEnabled"));
    // The three valve limit columns are removed, and the remaining columns keep the row's values.
    for (const char* gone : {"CompValveHighLimit", "VentValveHighLimit", "VentValveLowLimit"})
        EXPECT_FALSE(has(config, gone)) << gone;
    {
        Statement row = db.prepare("SELECT Cycle_Number, PIDDeadBand, CompValveLowLimit, Note "
                                   "FROM Configuration");
        ASSERT_TRUE(row.step());
        EXPECT_EQ(row.getInt(0), 41);
        EXPECT_EQ(row.getReal(1), 0.5);
        EXPECT_EQ(row.getReal(2), 5);
        EXPECT_EQ(row.getText(3), "x");
    }
    // The rebuilt table keeps its defaults and the index that did not use a dropped column.
    db.exec("INSERT INTO Configuration (Cycle_Number) VALUES (1)");
    EXPECT_EQ(db.scalar("SELECT Note FROM Configuration WHERE Cycle_Number = 1")->asText(), "it's");
    EXPECT_EQ(
        db.scalar("SELECT Temperature_Scale FROM Configuration WHERE Cycle_Number = 1")->asInt(),
        0);
    db.exec("DELETE FROM Configuration WHERE Cycle_Number = 1");
    // The index on Cycle_Number survives, and the one on the dropped CompValveHighLimit does not.
    EXPECT_TRUE(db.scalar("SELECT 1 FROM sqlite_master WHERE name = 'idxConfigurationCycle'"));
    EXPECT_FALSE(db.scalar("SELECT 1 FROM sqlite_master WHERE name = 'idxConfigurationHigh'"));

    const auto trainees = cols(dm, "Trainees");
    for (const char* c :
         {"PSecondLevel", "SThirdLevel", "Insurance", "Active", "Trainee_ID", "BirthDate", "Flag"})
        EXPECT_TRUE(has(trainees, c)) << c;
    // Columns present under another spelling are not added twice.
    EXPECT_TRUE(has(trainees, "pfirstlevel") && !has(trainees, "PFirstLevel"));
    EXPECT_TRUE(has(trainees, "lastname") && !has(trainees, "LastName"));
    // Both old trainees are marked Active, and the value already in the lower-case column is kept.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Trainees WHERE Active = 1")->asInt(), 2);
    EXPECT_EQ(db.scalar("SELECT pfirstlevel FROM Trainees WHERE Identifier = 'P1'")->asText(),
              "986");

    EXPECT_EQ(db.scalar("SELECT count(*) FROM Dictionary")->asInt(), 3);
    EXPECT_EQ(db.scalar("SELECT Spanish FROM Dictionary WHERE English = 'Time'")->asText(),
              "Tiempo");
    EXPECT_TRUE(db.scalar("SELECT Arabic FROM Dictionary WHERE English = 'Rate'")->isNull());

    // A second start changes nothing at all, not even a byte of the file.
    dm.CloseDatabase();
    // Compared byte for byte, so any write, even one that leaves the same data, fails the test.
    const std::string before = readBytes(dir.file("ostrel.mdb"));
    TDataModules again(dir.path());
    bool asked = false;
    EXPECT_FALSE(again.OpenDatabase(kKey, [&] {
        asked = true;
        return DictionaryRows{};
    }));
    runUpkeep(again);
    again.CloseDatabase();
    EXPECT_FALSE(asked);
    EXPECT_EQ(readBytes(dir.file("ostrel.mdb")), before);
}

TEST(DataModules, AlarmCacheFollowsTheTableAndMendsPressureDeviation) {
    TempDir dir;
    makeOldLayout(dir.file("ostrel.mdb"));
    TDataModules dm(dir.path());
    dm.OpenDatabase(kKey);
    dm.UpkeepAlarms();
    // The cache holds four alarms in name order, putting the custom one at 1 and Pressure
    // Deviation at 2; an alarm absent from the table has position -1.
    ASSERT_EQ(dm.AlarmCount(), 4);
    EXPECT_EQ(dm.Alarms()[0].name, "Chamber Temperature");
    EXPECT_EQ(dm.AlarmPosition(NamedAlarm::ChamberTemperature), 0);
    EXPECT_EQ(dm.AlarmPosition(NamedAlarm::PressureDeviation), 2);
    EXPECT_EQ(dm.AlarmPosition(NamedAlarm::SafeOxygenLowLevel), 3);
    EXPECT_EQ(dm.AlarmPosition(NamedAlarm::SafeOxygenHighLevel), -1);
    EXPECT_EQ(dm.Alarms()[0].emergency, kUnsetLimit); // an empty limit is unset
    EXPECT_EQ(dm.Alarms()[3].warning, kUnsetLimit);
    EXPECT_EQ(dm.Alarms()[2].emergency, 1.5); // reset at every start
    EXPECT_EQ(dm.Alarms()[2].warning, 1.0);
    // False because both limits already hold the values set at start.
    EXPECT_FALSE(dm.EnsurePressureDeviationLimits());

    // After log-in only unset limits are filled in.
    dm.db().exec("UPDATE Alarms SET EmergencyMinimum = -9999999, WarningMinimum = 0.75 "
                 "WHERE AlarmName = ?",
                 {"Pressure Deviation"});
    // The emergency limit is stored back as unset while the warning gets a value of its own. Only
    // the unset one is filled, in both the cache and the table, and a second call finds nothing to
    // do.
    EXPECT_TRUE(dm.EnsurePressureDeviationLimits());
    EXPECT_EQ(dm.Alarms()[2].emergency, 1.5);
    EXPECT_EQ(dm.Alarms()[2].warning, 0.75);
    EXPECT_EQ(dm.db()
                  .scalar("SELECT EmergencyMinimum FROM Alarms WHERE AlarmName = ?",
                          {"Pressure Deviation"})
                  ->asReal(),
              1.5);
    EXPECT_FALSE(dm.EnsurePressureDeviationLimits());
}

TEST(DataModules, ColumnUpkeepWorksOnlyOnTheUpkeepListAndIsIdempotent) {
    TempDir dir;
    makeOldLayout(dir.file("ostrel.mdb"));
    TDataModules dm(dir.path());
    dm.OpenDatabase(kKey);
    // Names are matched without regard to case, so the lower-case spelling counts as present.
    EXPECT_TRUE(dm.AddColumn("Configuration", "TimeRequirement", "Number"));
    EXPECT_FALSE(dm.AddColumn("Configuration", "timerequirement", "Number"));
    // A column outside the upkeep list is refused with false and not added.
    EXPECT_FALSE(dm.AddColumn("Trainees", "Anything", "Number")); // not on the list
    EXPECT_FALSE(has(cols(dm, "Trainees"), "Anything"));
    EXPECT_TRUE(dm.DropColumn("Configuration", "VentValveLowLimit"));
    EXPECT_FALSE(dm.DropColumn("Configuration", "VentValveLowLimit"));
    EXPECT_FALSE(dm.DropColumn("Trainees", "Identifier"));
    // A name or type that is not a plain identifier throws SqlError, and the Runs table still
    // exists afterwards.
    EXPECT_THROW(dm.AddColumn("Configuration", "x; DROP TABLE Runs", "Number"), SqlError);
    EXPECT_THROW(dm.AddColumn("Configuration", "Ok", "Number; DROP TABLE Runs"), SqlError);
    EXPECT_TRUE(dm.db().tableExists("Runs"));
}

TEST(DataModules, AFailingUpkeepStepNamesItselfAndLeavesTheTableWhole) {
    TempDir dir;
    makeOldLayout(dir.file("ostrel.mdb"));
    {
        Database db;
        db.open(dir.file("ostrel.mdb"), kKey);
        // Configuration is replaced by a two-column table whose default is an expression, with one
        // row.
        db.execScript("DROP TABLE Configuration;"
                      "CREATE TABLE Configuration (Cycle_Number INTEGER DEFAULT (1 + 1), "
                      "CompValveHighLimit REAL);"
                      "INSERT INTO Configuration VALUES (3, 90);");
    }
    TDataModules dm(dir.path());
    dm.OpenDatabase(kKey);
    try {
        dm.UpkeepConfigurationColumns();
        FAIL() << "no error";
    } catch (const UpkeepError& e) {
        EXPECT_EQ(e.step(), "Configuration columns");
    }
    const auto config = cols(dm, "Configuration");
    EXPECT_TRUE(has(config, "CompValveHighLimit"));
    EXPECT_FALSE(has(config, "TimeRequirement"));
    EXPECT_EQ(dm.db().scalar("SELECT Cycle_Number FROM Configuration")->asInt(), 3);
}

TEST(DataModules, RefusesADatabaseWithAMissingTable) {
    TempDir dir;
    makeOldLayout(dir.file("ostrel.mdb"));
    {
        Database db;
        db.open(dir.file("ostrel.mdb"), kKey);
        // Dropping PTGV leaves the database without a table the open requires.
        db.exec("DROP TABLE PTGV");
    }
    TDataModules dm(dir.path());
    EXPECT_THROW(dm.OpenDatabase(kKey), SqlError);
    EXPECT_FALSE(dm.IsConnected());
}

TEST(DataModules, AnUnreadableDatabaseIsCopiedAsideUnderItsTimeStamp) {
    const TimeStamp when{2024, 3, 7, 9, 5, 41};
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
        std::string key;
    } cases[] = {
        {"wrong key", [](const std::string&) {}, "1234"},
        {"truncated", [](const std::string& p) { std::filesystem::resize_file(p, 1000); }, kKey},
        {"not a database",
         [](const std::string& p) {
             std::FILE* f = std::fopen(p.c_str(), "wb");
             std::fputs("Standard Jet DB, not ours", f);
             std::fclose(f);
         },
         kKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        makeOldLayout(dir.file("ostrel.mdb"));
        c.spoil(dir.file("ostrel.mdb"));
        TDataModules dm(dir.path());
        EXPECT_THROW(dm.OpenDatabase(c.key), SqlError);
        EXPECT_FALSE(dm.IsConnected());
        // The copy goes to the Corrupt folder under db followed by the time stamp, and matches the
        // original byte for byte.
        const std::string copy = CopyUnreadableDatabase(dir.path(), when);
        EXPECT_EQ(copy, dir.file("Corrupt/db2024-3-7-9.5.41"));
        EXPECT_EQ(readBytes(copy), readBytes(dir.file("ostrel.mdb")));
        // A second failure in the same second replaces the copy.
        EXPECT_EQ(CopyUnreadableDatabase(dir.path(), when), copy);
    }
    TempDir empty;
    // With no database file there is nothing to copy, and the result is empty.
    EXPECT_EQ(CopyUnreadableDatabase(empty.path(), when), "");
}
