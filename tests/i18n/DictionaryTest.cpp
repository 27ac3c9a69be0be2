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

// Every start brings the shipped translations into the site's dictionary: a new site gets them
// all, an existing one the texts and words it lacks, and the words a site put in itself stay.
TEST(Dictionary, SeedingAddsWhatIsMissingAndKeepsTheSitesWords) {
    ASSERT_EQ(i18n::SeedTexts().size(), 91u);
    EXPECT_EQ(i18n::SeedTexts().front(), "Login Error");
    const auto& shipped = i18n::ShippedTranslations();
    TempDir dir;
    makeDatabase(dir);
    store::TDataModules dm(dir.path());
    dm.OpenDatabase(kKey);
    store::Database& db = dm.db();
    // An older site: the seed texts without their words, one word of its own.
    db.exec("INSERT INTO Dictionary (English) VALUES ('Check Door')");
    db.exec("INSERT INTO Dictionary (English, Spanish) VALUES ('Check DC', '')");
    db.exec("UPDATE Dictionary SET Spanish = 'Hora' WHERE English = 'Time'");
    i18n::SeedDictionary(db);

    // "Time", "Event", "Check Door" and "Check DC" were there; "Spare" is the channel name the
    // shipped table does not know; "Incident" is the site's own.
    const std::int64_t rows = 5 + static_cast<std::int64_t>(shipped.size()) - 4 + 1;
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Dictionary")->asInt(), rows);
    for (const char* text : {"Check Door", "Time", "Chamber Pressure", "Spare", "Login Error"})
        EXPECT_EQ(count(db, text), 1) << text;
    // The first seed text comes right after the existing rows, in order.
    EXPECT_EQ(db.scalar("SELECT English FROM Dictionary WHERE Word_NO = 6")->asText(),
              "Login Error");
    struct Case {
        int to;
        const char *english, *expected;
    } cases[] = {
        {3, "Check Door", "Comprobar puerta"}, // filled in where the column was NULL
        {2, "Check Door", "扉を確認"},
        {3, "Check DC", "Comprobar CC"}, // ... or empty
        {3, "Time", "Hora"},             // the site's own word stays
        {2, "Time", "jikan"},
        {3, "Event", "Evento"},
        {3, "Incident", "Incidente"},
        {1, "Check Door", ""}, // no Arabic is shipped
        {3, "A text the site added", "Undefined"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(i18n::Translate(dm, 0, c.to, c.english), c.expected) << c.english;

    // A second start adds and changes nothing.
    const auto contents = [&db] {
        std::string all;
        store::Statement st = db.prepare("SELECT Word_NO, English, COALESCE(Japanese, '-'), "
                                         "COALESCE(Spanish, '-') FROM Dictionary ORDER BY Word_NO");
        while (st.step())
            all += st.getText(0) + st.getText(1) + st.getText(2) + st.getText(3) + "\n";
        return all;
    };
    const std::string before = contents();
    i18n::SeedDictionary(db);
    EXPECT_EQ(contents(), before);
}

TEST(Dictionary, TheTranslationTableIsReadStrictly) {
    const store::DictionaryRows rows = i18n::ParseTranslationTable(
        "# "
        "comment\nEnglish\tSpanish\tArabic\r\nOK\tAceptar\t\n\nTwo\\nlines\tDos\\nl\\\\neas\tx\n");
    const store::DictionaryRows expected = {{"OK", "", "", "Aceptar"},
                                            {"Two\nlines", "x", "", "Dos\nl\\neas"}};
    EXPECT_EQ(rows, expected);
    for (const char* bad :
         {"Spanish\tEnglish\nx\ty\n", "English\tKlingon\n", "English\tSpanish\nOK\n",
          "English\tSpanish\nOK\ta\tb\n", "English\tSpanish\n\tVacío\n",
          "English\tSpanish\nOK\ta\nOK\tb\n", "English\tSpanish\nOK\ta\\q\n"})
        EXPECT_THROW(i18n::ParseTranslationTable(bad), std::runtime_error) << bad;
    EXPECT_GT(i18n::ShippedTranslations().size(), 600u);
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
