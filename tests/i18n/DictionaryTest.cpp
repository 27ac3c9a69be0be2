#include "i18n/Dictionary.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::TempDir;

namespace {

const std::string kKey = "4711";

// A complete database in a program folder, with a few dictionary rows and channel names.
void makeDatabase(const TempDir& dir) {
    store::Database db;
    db.open(dir.file("ostrel.mdb"), kKey, store::Database::Mode::CreateIfMissing);
    store::CreateSchema(db);
    db.execScript(
        "BEGIN;"
        "INSERT INTO Dictionary (English, Arabic, Japanese, Spanish) "
        "VALUES ('Time', 'waqt', 'jikan', NULL);"
        "INSERT INTO Dictionary (English, Japanese, Spanish) VALUES ('Event', 'jiken', 'Evento');"
        "INSERT INTO Dictionary (English, Japanese, Spanish) VALUES ('Incident', 'jiken', "
        "'Incidente');"
        "INSERT INTO AnalogInputChannels (Channel_No, Signal_Name) VALUES (1, 'Chamber Pressure');"
        "INSERT INTO AnalogInputChannels (Channel_No, Signal_Name) VALUES (3, NULL);"
        "INSERT INTO AnalogOutputChannels (Channel_No, Signal_Name) VALUES (0, 'Spare');"
        "COMMIT;");
}

std::int64_t count(store::Database& db, const std::string& english) {
    return db.scalar("SELECT count(*) FROM Dictionary WHERE English = ?", {english})->asInt();
}

} // namespace

TEST(Dictionary, TranslatesByTheColumnsOfTheTwoLanguages) {
    TempDir dir;
    makeDatabase(dir);
    store::TDataModules dm(dir.path());
    // The same language never touches the database (none is even chosen yet).
    EXPECT_EQ(i18n::Translate(dm, 0, 0, "Time"), "Time");
    EXPECT_THROW(i18n::Translate(dm, 0, 3, "Time"), store::SqlError);

    dm.OpenDatabase(kKey);
    struct Case {
        int from, to;
        const char *text, *expected;
    } cases[] = {
        {0, 1, "Time", "waqt"},         {0, 3, "Time", ""}, // an empty column is an empty text
        {2, 3, "jiken", "Evento"},      {3, 0, "Incidente", "Incident"},
        {0, 9, "Time", "Undefined"},    {0, 2, "Say \"hi\" O'Neil", "Undefined"},
        {2, 0, "unknown", "Undefined"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(i18n::Translate(dm, c.from, c.to, c.text), c.expected)
            << c.from << "->" << c.to << " " << c.text;
    // Unknown English texts are added for the translator; others are not.
    EXPECT_EQ(count(dm.db(), "Say \"hi\" O'Neil"), 1);
    EXPECT_EQ(dm.db()
                  .scalar("SELECT count(*) FROM Dictionary WHERE Japanese = 'unknown' OR "
                          "English = 'unknown'")
                  ->asInt(),
              0);
    EXPECT_EQ(i18n::Translate(dm, 0, 2, "Say \"hi\" O'Neil"), "");

    // A closed connection is opened again.
    dm.CloseDatabase();
    EXPECT_EQ(i18n::Translate(dm, 0, 2, "Time"), "jikan");
    EXPECT_TRUE(dm.IsConnected());
}

TEST(Dictionary, SeedingAddsEachMissingTextOnce) {
    ASSERT_EQ(i18n::SeedTexts().size(), 91u);
    EXPECT_EQ(i18n::SeedTexts().front(), "Login Error");
    EXPECT_EQ(i18n::SeedTexts().back(),
              "High airbreak oxygen level detected - check sensor operation or gas supply!");
    TempDir dir;
    makeDatabase(dir);
    store::Database db;
    db.open(dir.file("ostrel.mdb"), kKey);
    i18n::SeedDictionary(db);
    // 89 different seed texts ("Time" and "Event" were there), two channel names, three rows.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Dictionary")->asInt(), 3 + 87 + 2);
    EXPECT_EQ(count(db, "Check Door"), 1);
    EXPECT_EQ(count(db, "Time"), 1);
    EXPECT_EQ(count(db, "Chamber Pressure"), 1);
    EXPECT_EQ(count(db, "Spare"), 1);
    // In order: the first seed text comes right after the existing rows.
    EXPECT_EQ(db.scalar("SELECT English FROM Dictionary WHERE Word_NO = 4")->asText(),
              "Login Error");
    i18n::SeedDictionary(db);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Dictionary")->asInt(), 3 + 87 + 2);
}

TEST(Dictionary, SeedRowsComeFromTheConfigurationFileOnce) {
    TempDir dir;
    dir.write("Configuration.ini", "[Dictionary Information]\ncurrentLanguage=0\n"
                                   "staticPartlastWordNo=2\ndynamicPartlastWordNo=0\n"
                                   "[DictionaryStatic]\n0=Time,waqt,jikan,Tiempo\n"
                                   "2=Rate,,,Tasa,extra\n"
                                   "[DictionaryDynamic]\n1=Door\n"
                                   "[Languages]\n0=English\n");
    IniFile ini(dir.file("Configuration.ini"));
    const store::DictionaryRows rows = i18n::ReadDictionarySeed(ini);
    const store::DictionaryRows expected = {
        {"Time", "waqt", "jikan", "Tiempo"}, {""}, {"Rate", "", "", "Tasa"}, {""}, {"Door"}};
    EXPECT_EQ(rows, expected);
    i18n::EraseDictionarySeed(ini);
    EXPECT_EQ(dir.read("Configuration.ini"),
              "[Dictionary Information]\ncurrentLanguage=0\n[Languages]\n0=English\n");
}
