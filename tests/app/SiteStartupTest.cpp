/*
 * Tests site start-up against real sites on disk. One demo site is built once per suite with
 * CreateSite, and each test copies it into its own TempDir and opens it through OpenSite with a
 * TDataModules and a ManualClock set to kStart. The tests cover the seeded contents of a new site
 * and a second start that changes nothing. They also cover missing or truncated files that lead to
 * NeedsRecovery and a restore from backup, the migration of an older schema and configuration
 * file, naming of the failing step, rekeying, and where the demo flag is decided. Because the
 * clock only moves when a test advances it, names stamped with the time are predictable.
 */
#include "app/SiteStartup.h"
#include "app/NewSite.h"
#include "common/IniFile.h"
#include "common/Settings.h"
#include "i18n/Dictionary.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace quorvel;
using quorvel::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Each test's clock starts here. The corrupt-copy path in the recovery test is built from these
// fields as year-month-day-hour.minute.second, without zero padding.
const DateTime kStart{2024, 3, 7, 9, 5, 41, 0};

// One new demo site made for the whole suite; each test works on its own copy.
class SiteStartup : public ::testing::Test {
protected:
    // Runs once before the first test, so the costly site creation and seeding happen a single
    // time. Tests only ever read the template through a copy.
    static void SetUpTestSuite() {
        // Held by a static pointer so the folder lives exactly from SetUpTestSuite to
        // TearDownTestSuite.
        templateDir_ = new TempDir;
        // NewSiteOptions{true} makes a demo site. The NewSite test below shows that this flag
        // alone sets demoSite in the secrets.
        CreateSite(templateDir_->file("site"), NewSiteOptions{true});
    }
    static void TearDownTestSuite() {
        delete templateDir_;
        // Reset so no pointer to the deleted folder remains between suites.
        templateDir_ = nullptr;
    }
    void SetUp() override {
        // SetUp runs after SetUpTestSuite, so templateDir_ is set. A recursive copy per test keeps
        // truncation, removed files and rekeying from leaking into later tests.
        fs::copy(templateDir_->file("site"), site(), fs::copy_options::recursive);
    }
    std::string site() const { return dir_.file("site"); }
    std::string file(const std::string& name) const { return dir_.file("site/" + name); }
    // Reads the secrets file on every call, so after RekeySite it returns the new key rather than
    // a cached one.
    std::string key() const { return LoadSecrets(site()).databaseKey; }

    static TempDir* templateDir_;
    TempDir dir_;
    // Starts at kStart in every test. Only advanceMs moves it.
    ManualClock clock_{kStart};
};
TempDir* SiteStartup::templateDir_ = nullptr;

// Turns TableRowCounts into a map so tests can index by table name. operator[] on a table that is
// not listed yields 0 rows instead of failing.
std::map<std::string, std::int64_t> counts(store::Database& db) {
    std::map<std::string, std::int64_t> out;
    for (const auto& [table, rows] : TableRowCounts(db))
        out[table] = rows;
    return out;
}

} // namespace

// A first start must succeed with the new site's defaults and seed rows. A second start with the
// same clock must then leave both the configuration file and the database byte-identical.
TEST_F(SiteStartup, ANewSiteOpensCompleteAndASecondStartChangesNothing) {
    store::TDataModules dm(site());
    SiteStartupResult r = OpenSite(site(), dm, clock_);
    ASSERT_TRUE(r.ok()) << r.failedStep << ": " << r.message;
    EXPECT_EQ(r.settings.ioSystem, 0);
    EXPECT_EQ(r.settings.currentLanguage, 0);
    ASSERT_EQ(r.settings.languages.size(), 4u);
    EXPECT_EQ(r.settings.languages[3].name, "Spanish");
    EXPECT_EQ(r.secrets.demoUser, "DEMO");
    EXPECT_EQ(dm.AlarmCount(), 6);
    // Every NamedAlarm from 0 to kNamedAlarmCount-1 must resolve to a position of at least 0. The
    // index is streamed so a failure names the alarm.
    for (int i = 0; i < store::kNamedAlarmCount; ++i)
        EXPECT_GE(dm.AlarmPosition(static_cast<store::NamedAlarm>(i)), 0) << i;

    auto c = counts(dm.db());
    EXPECT_EQ(c["ICD9Codes"], 43);
    EXPECT_EQ(c["Lookup_Table"], 17);
    EXPECT_EQ(c["Configuration"], 1);
    EXPECT_EQ(c["Digital_IO"], 1);
    EXPECT_EQ(c["PID_Configuration"], 1);
    EXPECT_EQ(c["AnalogInputChannels"], 3);
    EXPECT_EQ(c["AnalogOutputChannels"], 2);
    EXPECT_EQ(c["Profile"], 5);
    // The dictionary: every shipped text with its words (the seed texts and channel names among
    // them), and nothing without a word in an offered language.
    EXPECT_EQ(c["Dictionary"], static_cast<std::int64_t>(i18n::ShippedTranslations().size()));
    // COALESCE maps NULL to '', so both a missing and an empty Japanese or Spanish word count
    // against the dictionary.
    EXPECT_EQ(dm.db()
                  .scalar("SELECT count(*) FROM Dictionary WHERE COALESCE(Japanese, '') = '' "
                          "OR COALESCE(Spanish, '') = ''")
                  ->asInt(),
              0);
    EXPECT_EQ(dm.db().scalar("SELECT Pressure_Scale FROM Configuration")->asInt(), 4);
    // Inputs and outputs that share a device never share a line.
    EXPECT_EQ(dm.db()
                  .scalar("SELECT count(*) FROM Digital_IO WHERE DO_Apc IN (0, 1, 2, 3, 7) "
                          "OR DO_WatchDog IN (0, 1, 2, 3, 7)")
                  ->asInt(),
              0);
    // Closed before the files are read so the snapshot is taken with no connection holding the
    // database.
    dm.CloseDatabase();

    const std::string config = dir_.read("site/Configuration.ini");
    const std::string db = dir_.read("site/ostrel.mdb");
    // A second, separate TDataModules on the same site. Its start must reproduce both snapshots
    // exactly.
    store::TDataModules again(site());
    ASSERT_TRUE(OpenSite(site(), again, clock_).ok());
    again.CloseDatabase();
    EXPECT_EQ(dir_.read("site/Configuration.ini"), config);
    EXPECT_EQ(dir_.read("site/ostrel.mdb"), db);
}

TEST_F(SiteStartup, MissingFilesAskForRecoveryWithoutInventingAnything) {
    // Each missing file is tried in its own TempDir copy, so removing one never affects the other
    // iteration.
    for (const char* missing : {"Configuration.ini", "ostrel.mdb"}) {
        SCOPED_TRACE(missing);
        TempDir other;
        fs::copy(site(), other.file("s"), fs::copy_options::recursive);
        fs::remove(other.file(std::string("s/") + missing));
        store::TDataModules dm(other.file("s"));
        const SiteStartupResult r = OpenSite(other.file("s"), dm, clock_);
        EXPECT_EQ(r.status, SiteStartupResult::Status::NeedsRecovery);
        EXPECT_TRUE(r.corruptCopy.empty());
        // Start-up must neither recreate the missing file nor set anything aside in Corrupt.
        EXPECT_FALSE(fs::exists(other.file(std::string("s/") + missing)));
        EXPECT_FALSE(fs::exists(other.file("s/Corrupt")));
    }
}

TEST_F(SiteStartup, AnUnreadableDatabaseIsCopiedAsideAndRecoveredFromTheBackup) {
    // The backup is taken first, so anything written afterwards exists only in the live site.
    ASSERT_TRUE(store::BackupFiles(site(), file("BackUp")));
    // This run file is newer than the backup. Recovery must keep it, and the test later finds it
    // under Corrupt/RunData-<time>.
    dir_.write("site/RunData/run7.txt", "a run after the backup");
    // Truncating to 3000 bytes makes the open fail. The corrupt copy must keep that exact size,
    // which shows the file was copied as found.
    fs::resize_file(file("ostrel.mdb"), 3000);

    store::TDataModules dm(site());
    SiteStartupResult r = OpenSite(site(), dm, clock_);
    EXPECT_EQ(r.status, SiteStartupResult::Status::NeedsRecovery);
    EXPECT_EQ(r.failedStep, "open database");
    // The name is "db" plus the clock's fields, e.g. hour 9, minute 5, second 41 give "9.5.41".
    EXPECT_EQ(r.corruptCopy, file("Corrupt/db2024-3-7-9.5.41"));
    EXPECT_EQ(fs::file_size(r.corruptCopy), 3000u);
    EXPECT_FALSE(dm.IsConnected());

    // Moving the clock 60 s on makes the recovery's time stamp differ from the failed open's. The
    // RunData folder name therefore ends in 9.6.41, not 9.5.41.
    clock_.advanceMs(60'000);
    const store::RecoveryOutcome outcome = RecoverSiteAutomatically(site(), dm, clock_);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(dm.IsConnected());
    EXPECT_EQ(dir_.read("site/Corrupt/RunData-2024-3-7-9.6.41/run7.txt"), "a run after the backup");
    // The same dm, now reconnected by recovery, must pass a full start.
    r = OpenSite(site(), dm, clock_);
    EXPECT_TRUE(r.ok()) << r.message;

    // A manual recovery from a folder that is not a backup set.
    const store::RecoveryOutcome manual = RecoverSiteManually(site(), dir_.path(), dm, clock_);
    // dir_.path() is the test's root folder holding site/, not a backup set, so the manual
    // recovery is refused with this exact text.
    EXPECT_EQ(manual.message, "Specified directory does not contain a valid backup!");
}

TEST_F(SiteStartup, AnOlderSiteIsMigratedAndItsDictionarySeeded) {
    {
        store::Database db;
        db.open(file("ostrel.mdb"), key());
        // Removes Dictionary and ICD9Codes and rebuilds Configuration with an older column set.
        // This runs in one BEGIN…COMMIT script, so the old layout is all or nothing.
        db.execScript("BEGIN; DROP TABLE Dictionary; DROP TABLE ICD9Codes;"
                      "DROP TABLE Configuration; CREATE TABLE Configuration (Cycle_Number "
                      "INTEGER, Pressure_Scale INTEGER, Temperature_Scale INTEGER, Time_Scale "
                      "INTEGER, PIDDeadBand REAL, CompValveLowLimit REAL, VentValveLowLimit REAL);"
                      "INSERT INTO Configuration VALUES (12, 0, 0, 0, 1, 5, 3); COMMIT;");
    }
    // Each dictionary entry lists English first and then three more languages. In "Time,,,Tiempo"
    // only the fourth is filled, which matches languages[3] being Spanish in the new-site test.
    dir_.write("site/Configuration.ini",
               "[Configuration]\nUseKeithley=0\nDefaultVent=75\n"
               "[Dictionary Information]\ncurrentLanguage=3\nstaticPartlastWordNo=0\n"
               "dynamicPartlastWordNo=-1\n"
               "[DictionaryStatic]\n0=Time,,,Tiempo\n[DictionaryDynamic]\n0=Door,,,Puerta\n");
    store::TDataModules dm(site());
    const SiteStartupResult r = OpenSite(site(), dm, clock_);
    ASSERT_TRUE(r.ok()) << r.failedStep << ": " << r.message;
    EXPECT_TRUE(r.dictionaryCreated);
    EXPECT_EQ(r.settings.ioSystem, 2);
    // The file says DefaultVent=75, but the migrated settings must report 60.
    EXPECT_EQ(r.settings.defaultVent, 60);
    EXPECT_EQ(r.settings.currentLanguage, 3);
    store::Database& db = dm.db();
    EXPECT_EQ(db.scalar("SELECT Spanish FROM Dictionary WHERE English = 'Time'")->asText(),
              "Tiempo");
    EXPECT_EQ(db.scalar("SELECT Spanish FROM Dictionary WHERE English = 'Door'")->asText(),
              "Puerta");
    // The shipped words fill what the site's own seed left empty.
    EXPECT_EQ(db.scalar("SELECT Japanese FROM Dictionary WHERE English = 'Time'")->asText(),
              "時間");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM ICD9Codes")->asInt(), 43);
    // The old row's Cycle_Number of 12 survives the rebuild of Configuration. One old column is
    // dropped and a new one added.
    EXPECT_EQ(db.scalar("SELECT Cycle_Number FROM Configuration")->asInt(), 12);
    const auto cols = db.columns("Configuration");
    EXPECT_EQ(std::count(cols.begin(), cols.end(), "VentValveLowLimit"), 0);
    EXPECT_EQ(std::count(cols.begin(), cols.end(), "SmartValveEnabled"), 1);
    const std::string config = dir_.read("site/Configuration.ini");
    // Migration must drop both dictionary sections, the two last-word-number keys and the obsolete
    // board key from the ini, and write IO_System=2 in their place.
    for (const char* gone :
         {"DictionaryStatic", "DictionaryDynamic", "PartlastWordNo", "UseKeithley"})
        EXPECT_EQ(config.find(gone), std::string::npos) << gone;
    EXPECT_NE(config.find("IO_System=2"), std::string::npos);
}

TEST_F(SiteStartup, AFailingStepIsNamed) {
    // A configuration "file" that is a folder cannot take the start-up write-backs.
    fs::remove(file("Configuration.ini"));
    // A folder of the same name cannot be written. The result names the step after the file and
    // puts the full path in the message.
    fs::create_directory(file("Configuration.ini"));
    store::TDataModules dm(site());
    const SiteStartupResult r = OpenSite(site(), dm, clock_);
    EXPECT_EQ(r.status, SiteStartupResult::Status::Error);
    EXPECT_EQ(r.failedStep, "Configuration.ini");
    EXPECT_EQ(r.message, "Unable to write to " + file("Configuration.ini"));
}

TEST_F(SiteStartup, RekeyChangesTheDatabaseAndTheSecretTogether) {
    // Backed up first so the test can check that the backup copy is rekeyed along with the live
    // database.
    ASSERT_TRUE(store::BackupFiles(site(), file("BackUp")));
    const std::string oldKey = key();
    // A two-character key is refused, and the stored key must stay as it was.
    EXPECT_FALSE(RekeySite(site(), "12").ok);
    EXPECT_EQ(key(), oldKey);

    const RekeyResult r = RekeySite(site(), "K3y-2024");
    ASSERT_TRUE(r.ok) << r.message;
    // The result message must not echo the new key.
    EXPECT_EQ(r.message.find("K3y-2024"), std::string::npos);
    EXPECT_EQ(key(), "K3y-2024");
    store::Database db;
    // After rekeying, the old key no longer opens the live database.
    EXPECT_THROW(db.open(file("ostrel.mdb"), oldKey), store::SqlError);
    db.open(file("BackUp/ostrel.mdb"), "K3y-2024"); // the backup copy follows
    db.close();
    store::TDataModules dm(site());
    // OpenSite takes the key from the secrets file, so it must open the rekeyed database.
    EXPECT_TRUE(OpenSite(site(), dm, clock_).ok());
}

// Whether the demo account works is decided when the site is made, in the owner-only secrets
// file: a board chosen later in the configuration file does not make a demo site.
TEST(NewSite, OnlyASiteMadeAsADemoSiteIsOne) {
    quorvel::test::TempDir dir;
    for (bool demo : {true, false}) {
        SCOPED_TRACE(demo);
        const std::string site = dir.file(demo ? "demo" : "real");
        CreateSite(site, NewSiteOptions{demo});
        EXPECT_EQ(LoadSecrets(site).demoSite, demo);
        // Both sites get IO_System 0, the value a new demo site starts with. The non-demo site
        // must still report demoSite false.
        IniFile(site + "/Configuration.ini").WriteInteger(kConfigurationSection, "IO_System", 0);
        store::TDataModules dm(site);
        // A system clock is enough here because no time-stamped output is checked.
        SystemClock clock;
        const SiteStartupResult r = OpenSite(site, dm, clock);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(r.secrets.demoSite, demo);
    }
}
