/*
 * Tests the store's SQL layer: a database file created encrypted under a key, transactions that
 * roll back unless committed, the check on identifiers, and integer reads that refuse values no
 * 64-bit integer can hold. Each test that opens a database uses a fresh file in its own TempDir,
 * so the tests share no state.
 */
#include "store/SqlDatabase.h"
#include "store/Schema.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

using namespace quorvel::store;
using quorvel::test::TempDir;

TEST(SqlDatabase, CreatesAnOwnerOnlyEncryptedFileThatOpensOnlyWithItsKey) {
    TempDir dir;
    const std::string path = dir.file("ostrel.mdb");
    {
        // The file's mode and raw bytes are checked only after this Database has gone out of scope
        // at the end of the block.
        Database db;
        db.open(path, "4711", Database::Mode::CreateIfMissing);
        CreateSchema(db);
        // The value holds both kinds of quote and is bound as a parameter, so it must come back
        // byte for byte.
        db.exec("INSERT INTO Trainees (Identifier) VALUES (?)", {"Jane O'Hara \"JJ\""});
        EXPECT_EQ(db.scalar("SELECT Identifier FROM Trainees")->asText(), "Jane O'Hara \"JJ\"");
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner's read and write bits may be set: no execute bit and nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string bytes = dir.read("ostrel.mdb");
    // A plain SQLite file starts with the 15 characters "SQLite format 3"; neither that header nor
    // any part of the stored text may appear in the raw bytes.
    EXPECT_NE(bytes.substr(0, 15), "SQLite format 3");
    EXPECT_EQ(bytes.find("Hara"), std::string::npos);

    Database wrong;
    // A wrong key and an empty key must both fail in open itself, before any query is run.
    EXPECT_THROW(wrong.open(path, "1234"), SqlError);
    Database none;
    EXPECT_THROW(none.open(path, ""), SqlError);
    Database right;
    right.open(path, "4711");
    EXPECT_EQ(right.scalar("SELECT count(*) FROM Trainees")->asInt(), 1);
}

TEST(SqlDatabase, RollsBackAnUncommittedTransaction) {
    TempDir dir;
    Database db;
    db.open(dir.file("x.db"), "1", Database::Mode::CreateIfMissing);
    db.exec("CREATE TABLE t (a INTEGER)");
    {
        // Destroying the Transaction without commit() must undo the insert, so the count below is
        // 0.
        Transaction tx(db);
        db.exec("INSERT INTO t VALUES (?)", {1});
    }
    EXPECT_EQ(db.scalar("SELECT count(*) FROM t")->asInt(), 0);
    {
        Transaction tx(db);
        db.exec("INSERT INTO t VALUES (?)", {2});
        tx.commit();
    }
    EXPECT_EQ(db.scalar("SELECT count(*) FROM t")->asInt(), 1);
}

TEST(SqlDatabase, RejectsIdentifiersThatAreNotPlainNames) {
    EXPECT_EQ(checkedIdentifier("Profile_Segments"), "Profile_Segments");
    // Each bad name stands for one case: empty, a space, a statement separator, a leading digit,
    // an embedded quote, and bracket quoting.
    for (const char* bad : {"", "a b", "x;DROP", "1abc", "a\"b", "[x]"})
        EXPECT_THROW(checkedIdentifier(bad), SqlError) << bad;
}

TEST(SqlDatabase, AnIntegerReadOfAValueNoIntegerCanHoldIsRefusedNamingTheColumn) {
    TempDir dir;
    Database db;
    db.open(dir.file("x.db"), "1", Database::Mode::CreateIfMissing);
    CreateSchema(db);
    const double inf = std::numeric_limits<double>::infinity();
    // Each value is stored in Duration and must make getInt throw: both infinities, 1e30 and
    // 9.3e18 lie beyond the int64 limit of about 9.22e18, and so does the 20-digit text.
    for (const SqlValue& v : {SqlValue(inf), SqlValue(-inf), SqlValue(1e30), SqlValue(9.3e18),
                              SqlValue("99999999999999999999")}) {
        db.exec("DELETE FROM Profile_Segments");
        db.exec("INSERT INTO Profile_Segments (Duration) VALUES (?)", {v});
        auto st = db.prepare("SELECT Duration FROM Profile_Segments");
        ASSERT_TRUE(st.step());
        try {
            (void)st.getInt(0);
            ADD_FAILURE() << "read " << v.asText();
        } catch (const SqlError& e) {
            // rfind at position 0 tests that the message begins with the table and column prefix.
            EXPECT_EQ(std::string(e.what()).rfind("Table Profile_Segments, column Duration: ", 0),
                      0u)
                << e.what();
        }
    }
    // Whole numbers within range, fractions and text that is no number read as before.
    const struct {
        SqlValue in;
        std::int64_t out;
    } fine[] = {{SqlValue(-9.2e18), -9200000000000000000LL},
                {SqlValue(2.9), 2},
                {SqlValue(std::int64_t{4294967416}), 4294967416LL},
                {SqlValue("12"), 12},
                {SqlValue("x"), 0},
                {SqlValue(), 0}};
    // These go through SqlValue::asInt directly: -9.2e18 is still in range, 2.9 truncates to 2, a
    // value above 2^32 keeps its high bits, numeric text parses, and non-numeric text and a null
    // both read as 0.
    for (const auto& f : fine)
        EXPECT_EQ(f.in.asInt(), f.out) << f.in.asText();
    // A real too large for a double reads as an infinity, never as a quiet 0.
    EXPECT_EQ(SqlValue("1e999").asReal(), inf);
}
