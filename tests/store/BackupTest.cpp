#include "store/Backup.h"
#include "store/AlarmHistory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace quorvel::store;
using quorvel::test::TempDir;
namespace fs = std::filesystem;

namespace {

const TimeStamp kNow{2024, 3, 7, 9, 5, 41};

// Every file under a folder with its contents, as "relative/path=contents" lines.
std::string tree(const std::string& folder) {
    std::vector<std::string> lines;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        std::FILE* f = std::fopen(it->path().c_str(), "rb");
        std::string data;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            data.append(buf, n);
        std::fclose(f);
        lines.push_back(fs::relative(it->path(), folder).string() + "=" + data);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// An installation with its three parts.
void makeSite(const TempDir& dir, const std::string& tag) {
    dir.write("Configuration.ini", "[Configuration]\nSN=" + tag + "\n");
    dir.write("ostrel.mdb", "database " + tag);
    ::chmod(dir.file("ostrel.mdb").c_str(), 0600);
    dir.write("RunData/run12.txt", "run 12 of " + tag);
    dir.write("RunData/2024/run13.txt", "run 13 of " + tag);
}

} // namespace

TEST(Backup, ReplacesTheSetWholeAndLeavesNoHalfCopies) {
    TempDir site;
    makeSite(site, "site");
    TempDir target;
    target.write("configuration.ini", "old");
    target.write("ostrel.mdb", "old");
    target.write("RunData/only-in-old-backup.txt", "old run");
    ASSERT_TRUE(BackupFiles(site.path(), target.path()));
    EXPECT_EQ(tree(target.path()), "RunData/2024/run13.txt=run 13 of site\n"
                                   "RunData/run12.txt=run 12 of site\n"
                                   "configuration.ini=[Configuration]\nSN=site\n\n"
                                   "ostrel.mdb=database site\n");
    struct stat st {};
    ::stat(target.file("ostrel.mdb").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A new folder is created; an installation without run data leaves a set without it.
    fs::remove_all(site.file("RunData"));
    ASSERT_TRUE(BackupFiles(site.path(), target.file("Backup")));
    EXPECT_TRUE(IsValidBackupSet(target.file("Backup")));
    ASSERT_TRUE(BackupFiles(site.path(), target.path()));
    EXPECT_FALSE(fs::exists(target.file("RunData")));

    TempDir empty;
    EXPECT_FALSE(BackupFiles(empty.path(), target.file("x")));
}

TEST(Backup, AutomaticRecoveryRestoresTheSetAndKeepsLocalRunsAside) {
    TempDir site;
    makeSite(site, "site");
    site.write("RunData/only-here.txt", "a run never backed up");
    site.write("ostrel.mdb-journal", "stale journal");
    TempDir backupSource;
    makeSite(backupSource, "backup");
    ASSERT_TRUE(BackupFiles(backupSource.path(), site.file("BackUp")));

    int reopened = 0;
    const auto outcome = AutomaticRecovery(site.path(), kNow, [&] {
        ++reopened;
        return true;
    });
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(site.read("Configuration.ini"), "[Configuration]\nSN=backup\n");
    EXPECT_EQ(site.read("ostrel.mdb"), "database backup");
    EXPECT_EQ(tree(site.file("RunData")), "2024/run13.txt=run 13 of backup\n"
                                          "run12.txt=run 12 of backup\n");
    EXPECT_EQ(outcome.setAsideRunData, site.file("Corrupt/RunData-2024-3-7-9.5.41"));
    EXPECT_EQ(site.read("Corrupt/RunData-2024-3-7-9.5.41/only-here.txt"), "a run never backed up");
    EXPECT_FALSE(fs::exists(site.file("ostrel.mdb-journal")));
    EXPECT_EQ(site.read("Corrupt/db2024-3-7-9.5.41-journal"), "stale journal");

    // A second recovery in the same second keeps the first set-aside copy.
    const auto second = AutomaticRecovery(site.path(), kNow, [] { return true; });
    EXPECT_EQ(second.setAsideRunData, site.file("Corrupt/RunData-2024-3-7-9.5.41-2"));
}

TEST(Backup, RecoveryFailuresTellWhichRecoveryFailed) {
    TempDir site;
    makeSite(site, "site");
    site.write("Backup/configuration.ini", "x"); // a set without its database
    auto outcome = AutomaticRecovery(site.path(), kNow, [] { return true; });
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.title, "Backup Error");
    EXPECT_EQ(outcome.message, "Automatic recovery failed");
    EXPECT_EQ(site.read("ostrel.mdb"), "database site"); // nothing restored
    EXPECT_TRUE(fs::exists(site.file("RunData/run12.txt")));

    TempDir onlyConfig;
    onlyConfig.write("configuration.ini", "x");
    outcome = ManualRecovery(site.path(), onlyConfig.path(), kNow, [] { return true; });
    EXPECT_EQ(outcome.message, "Specified directory does not contain a valid backup!");

    // The database of the set does not open: the restored files stay, the failure is told.
    TempDir set;
    set.write("CONFIGURATION.INI", "[Configuration]\nSN=set\n");
    set.write("Ostrel.MDB", "not a database");
    outcome = ManualRecovery(site.path(), set.path(), kNow, [] { return false; });
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "Manual recovery failed!");
    EXPECT_EQ(site.read("ostrel.mdb"), "not a database");
    // The set had no run data: the installation is left without it, the old one set aside.
    EXPECT_FALSE(fs::exists(site.file("RunData")));
    EXPECT_TRUE(fs::exists(site.file("Corrupt/RunData-2024-3-7-9.5.41/run12.txt")));

    outcome = AutomaticRecovery(TempDir().path(), kNow, [] { return true; });
    EXPECT_EQ(outcome.message, "Automatic recovery failed");
}

namespace {

AlarmJournalRecord alarmLine(AlarmJournalRecord::Type type, std::int64_t id,
                             std::int64_t userId = 0) {
    AlarmJournalRecord r;
    r.type = type;
    r.id = id;
    r.timeMs = 1709805600000 + id * 60000;
    r.kind = AlarmKind::DcSupply;
    r.userId = userId;
    r.userName = userId != 0 ? "ANNA" : "";
    return r;
}

// The journal's lines as the console writes them; `torn` adds half a line, as a power loss may.
void writeJournal(const TempDir& dir, const std::vector<AlarmJournalRecord>& lines,
                  bool torn = false) {
    std::string text;
    for (const auto& r : lines)
        text += EncodeAlarmRecord(r);
    if (torn)
        text += EncodeAlarmRecord(alarmLine(AlarmJournalRecord::Type::Onset, 99)).substr(0, 12);
    dir.write(kAlarmJournalFileName, text);
}

void importJournal(const TempDir& dir, const std::vector<AlarmJournalRecord>& lines) {
    Database db;
    db.open(dir.file("ostrel.mdb"), "k", Database::Mode::CreateIfMissing);
    ImportAlarmJournal(db, lines);
}

} // namespace

// The alarm journal travels with the database: copied before it, and after a restore the set's
// entries come back with the alarms since, which no database holds; the console running when the
// set was made is not taken for a power loss, the one that ended the console since is.
TEST(Backup, TheAlarmJournalComesBackCoherentWithTheDatabase) {
    using Type = AlarmJournalRecord::Type;
    TempDir site;
    site.write("Configuration.ini", "[Configuration]\nSN=site\n");
    // Entry 1 is in the database; entry 2, raised since the last start, only in the journal.
    importJournal(site, {alarmLine(Type::Onset, 1)});
    writeJournal(site, {alarmLine(Type::ConsoleStarted, 0), alarmLine(Type::Onset, 2)});
    ASSERT_TRUE(BackupFiles(site.path(), site.file("BackUp")));
    EXPECT_EQ(site.read("BackUp/alarms.journal"), site.read(kAlarmJournalFileName));

    // Then: entry 2 acknowledged and taken into the database at Main Menu, entry 3 raised, the
    // power lost in the middle of a line, and the database found damaged.
    importJournal(site, {alarmLine(Type::Acknowledged, 2, 3)});
    writeJournal(site, {alarmLine(Type::ConsoleStarted, 0), alarmLine(Type::Onset, 3)}, true);
    const auto outcome = AutomaticRecovery(site.path(), kNow, [] { return true; });
    ASSERT_TRUE(outcome.ok) << outcome.message;

    // The next start.
    std::vector<AlarmJournalRecord> lines = DecodeAlarmJournal(site.read(kAlarmJournalFileName));
    lines.push_back(alarmLine(Type::ConsoleStarted, 0));
    Database db;
    db.open(site.file("ostrel.mdb"), "k", Database::Mode::OpenExisting);
    const auto imported = ImportAlarmJournal(db, lines);
    EXPECT_EQ(imported.uncleanStartsMs.size(), 1U);
    const auto rows = ReadAlarmHistory(db, {});
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[1].id, 2) << "in the set's journal only";
    EXPECT_EQ(rows[2].id, 3) << "in the installation's journal only";
    db.close();

    // A set made when the installation has no journal holds none.
    fs::remove(site.file(kAlarmJournalFileName));
    ASSERT_TRUE(BackupFiles(site.path(), site.file("BackUp")));
    EXPECT_FALSE(fs::exists(site.file("BackUp/alarms.journal")));
}
