/*
 * Checks CreateICD9Codes, which makes and fills the ICD9Codes table only when no table of that
 * name exists, and returns true only on the call that made it. The first test pins the built-in
 * contents: 43 rows with IDs 0 to 42 and no third level, eight rows checked field by field, and
 * the 19 distinct first levels the Patients screen offers. The second test shows that a table
 * already present, here under a lowercase name, keeps its single row.
 */
#include "people/Icd9Codes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::TempDir;

TEST(Icd9Codes, ANewDatabaseGetsTheBuiltInRowsOnce) {
    TempDir dir;
    store::Database db;
    db.open(dir.file("ostrel.mdb"), "4711", store::Database::Mode::CreateIfMissing);
    EXPECT_TRUE(people::CreateICD9Codes(db));
    // The table now exists, so a second call returns false and adds nothing; the count of 43 below
    // would catch a second fill.
    EXPECT_FALSE(people::CreateICD9Codes(db));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM ICD9Codes")->asInt(), 43);
    // The table holds 43 rows in all, and 43 distinct IDs fall within 0..42, so each ID in that
    // range occurs exactly once.
    EXPECT_EQ(
        db.scalar("SELECT count(DISTINCT ID) FROM ICD9Codes WHERE ID BETWEEN 0 AND 42")->asInt(),
        43);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM ICD9Codes WHERE ThirdLevel <> '*'")->asInt(), 0);

    struct Row {
        int id;
        const char *first, *second, *explanation;
    } rows[] = {{0, "986", "*", "Acute carbon monoxide intoxication"},
                {7, "903", "01", "Acute traumatic peripheral ischemia"},
                {18, "927", "9", "Crush injuries and suturing of severed limbs"},
                {25, "928", "3", "Crush injuries and suturing of severed limbs"},
                {31, "996", "99", "Crush injuries and suturing of severed limbs"},
                {36, "996", "52", "Preparation and preservation of compromised skin grafts"},
                {40, "990", "*", "Soft tissue radionecrosis"},
                {42, "989", "0", "Cyanide poisoning"}};
    for (const auto& r : rows) {
        store::Statement st =
            db.prepare("SELECT FirstLevel, SecondLevel, Explanation FROM ICD9Codes WHERE ID = ?");
        st.bind(1, r.id);
        // ASSERT ends the test when an ID has no row, so the getText calls never read a statement
        // that found nothing.
        ASSERT_TRUE(st.step()) << r.id;
        EXPECT_EQ(st.getText(0), r.first) << r.id;
        EXPECT_EQ(st.getText(1), r.second) << r.id;
        EXPECT_EQ(st.getText(2), r.explanation) << r.id;
    }

    // The Patients screen offers the distinct first levels in text order.
    std::vector<std::string> firsts;
    store::Statement st =
        db.prepare("SELECT DISTINCT FirstLevel FROM ICD9Codes ORDER BY FirstLevel");
    while (st.step())
        firsts.push_back(st.getText(0));
    ASSERT_EQ(firsts.size(), 19u);
    EXPECT_EQ(firsts.front(), "400");
    EXPECT_EQ(firsts.back(), "999");
}

TEST(Icd9Codes, AnExistingTableIsNeverChanged) {
    TempDir dir;
    store::Database db;
    db.open(dir.file("ostrel.mdb"), "4711", store::Database::Mode::CreateIfMissing);
    // The queries below name ICD9Codes and still read this table's one row, so the lowercase name
    // counts as the same table.
    db.exec("CREATE TABLE icd9codes (ID NUMBER, FirstLevel TEXT, SecondLevel TEXT, "
            "ThirdLevel TEXT, Explanation TEXT)");
    db.exec("INSERT INTO icd9codes VALUES (0, '123', '*', '*', 'Site code')");
    EXPECT_FALSE(people::CreateICD9Codes(db));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM ICD9Codes")->asInt(), 1);
}
