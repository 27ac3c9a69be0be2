#include "store/Schema.h"
#include "store/SqlDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quorvel::store;
using quorvel::test::TempDir;

TEST(SqlDatabase, CreatesAnOwnerOnlyEncryptedFileThatOpensOnlyWithItsKey) {
    TempDir dir;
    const std::string path = dir.file("ostrel.mdb");
    {
        Database db;
        db.open(path, "4711", Database::Mode::CreateIfMissing);
        CreateSchema(db);
        db.exec("INSERT INTO Trainees (Identifier) VALUES (?)", {"Jane O'Hara \"JJ\""});
        EXPECT_EQ(db.scalar("SELECT Identifier FROM Trainees")->asText(), "Jane O'Hara \"JJ\"");
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string bytes = dir.read("ostrel.mdb");
    EXPECT_NE(bytes.substr(0, 15), "SQLite format 3");
    EXPECT_EQ(bytes.find("Hara"), std::string::npos);

    Database wrong;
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
    for (const char* bad : {"", "a b", "x;DROP", "1abc", "a\"b", "[x]"})
        EXPECT_THROW(checkedIdentifier(bad), SqlError) << bad;
}
