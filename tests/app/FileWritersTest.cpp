// Every writer of a file that holds patient data or must never be half-written, against a link
// and a FIFO planted where a temporary file of the older, predictable names used to go, under
// the usual umask 022.
#include "app/WoundCare.h"
#include "common/IniFile.h"
#include "people/PatientArchive.h"
#include "records/Documents.h"
#include "store/Schema.h"
#include "store/StoreFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;

namespace {

// Returns the permission bits of the entry itself, since lstat does not follow a link, or 0 when
// nothing is there, so a missing file fails a 0600 check instead of passing it.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Writes the document the way the PDF printer does: by name, following whatever is there.
class PlainPdfEngine final : public records::DocumentEngine {
public:
    // Opens target.destination by name with std::ofstream, which follows a link and blocks on a
    // FIFO, so any protection from the planted entry has to come from the destination
    // WritePdfAtomically hands it.
    records::DocumentOutcome render(const records::DocumentTarget& target,
                                    const records::DrawDocument&) override {
        std::ofstream(target.destination, std::ios::binary) << "%PDF-1.4 record";
        records::DocumentOutcome out;
        out.ok = true;
        return out;
    }
};

// Each case gets a fresh site: trainee 5 (Trainee_ID 1001) on run 40 with one PTGV row, the
// folders the writers use, and victim.mdb, which every planted link points at so a write through
// the link shows up as changed content.
struct Site {
    test::TempDir dir;
    store::Database db;
    ManualClock clock{DateTime{2026, 3, 4, 9, 30, 0, 0}};
    Site() {
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        db.exec("INSERT INTO Trainees (TraineeNumber, Identifier, Trainee_ID, LastName) VALUES "
                "(5, 'Smith, J.', 1001, 'Smith')");
        db.exec("INSERT INTO Runs (RunNumber, ExecutionTime) VALUES (40, '2026-03-04 10:15:00')");
        db.exec("INSERT INTO Run_Trainees VALUES (40, 5, 0)");
        db.exec("INSERT INTO PTGV VALUES (40, '10:15:40', 'COMP', '1.00')");
        for (const char* folder : {"Out", "Archive", "In/Rejected", "Pdf", "BackUp", "RunData"})
            std::filesystem::create_directories(dir.file(folder));
        dir.write("victim.mdb", "the encrypted database");
    }
};

// write reports whether the writer claims success; file is checked only after a success, and
// plantedAt is where the link or FIFO is made before write runs.
struct Writer {
    const char* name;
    std::string file;      // what the writer makes, relative to the site
    std::string plantedAt; // where a predictable temporary name used to be
    std::function<bool(Site&)> write;
};

// Only the run file plants at its own final name, so it is the one case that must refuse; every
// other writer plants at an old temporary name and must still produce its final file. The PDF's
// planted name carries this process's pid.
std::vector<Writer> writers() {
    return {
        {"run file", "RunData/rundata.txt", "RunData/rundata.txt",
         [](Site& s) {
             // Appends straight to the final name, so a link or FIFO already standing there has to
             // make the open or a later step fail rather than be written through.
             auto f = realFileSystem().openAppend(s.dir.file("RunData/rundata.txt"), true);
             return f && f->append("1\n5\n1.00\n") && f->sync();
         }},
        {"configuration file", "Configuration.ini", "Configuration.ini.tmp",
         [](Site& s) {
             // The write happens inside WriteString, so the lambda reports true and the test
             // judges the result from the file itself.
             IniFile ini(s.dir.file("Configuration.ini"));
             ini.WriteString("Run Info", "RunNo", "0");
             return true;
         }},
        {"export", "Out/40.txt", "Out/40.txt.tmp",
         [](Site& s) {
             app::WoundCareConfig config{s.dir.file("In"), s.dir.file("Out"), false, false};
             app::NoRecordPdfWriter pdf;
             return app::ExportRun(s.db, config, s.dir.path(), 40, false, pdf,
                                   [](const std::string&) {})
                 .written;
         }},
        {".error", "In/Rejected/bad.txt.error", "In/Rejected/bad.txt.error.tmp",
         [](Site& s) {
             // The first tick's step is not checked; the second must be Rejected, which is the
             // step expected to leave bad.txt.error under In/Rejected.
             s.dir.write("In/bad.txt", "not a patient\n");
             app::WoundCareImport import(
                 s.dir.file("In"), [&]() { return &s.db; }, s.clock, [](const std::string&) {});
             import.tick();
             return import.tick() == app::WoundCareImport::Step::Rejected;
         }},
        {"archive", "Archive/ExtractedData.txt", "Archive/ExtractedData.txt.tmp",
         [](Site& s) {
             return people::ArchivePatients(
                        s.db, {{5}, false, s.dir.file("Archive"), s.dir.path(), "SN-1"})
                 .ok;
         }},
        {"PDF", "Pdf/1001.pdf", "Pdf/.1001.pdf.partial-" + std::to_string(::getpid()),
         [](Site& s) {
             PlainPdfEngine engine;
             return records::WritePdfAtomically(engine, s.dir.file("Pdf"), "1001.pdf", "Run 40",
                                                false, [](records::Canvas&) {})
                 .ok;
         }},
        {"backup", "BackUp/ostrel.mdb", "BackUp/ostrel.mdb.part",
         [](Site& s) {
             return store::copyFileDurably(s.dir.file("ostrel.mdb"),
                                           s.dir.file("BackUp/ostrel.mdb"));
         }},
    };
}

// Lists one folder without recursing, so the leftover check sees only the final file's own
// directory.
std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

} // namespace

TEST(FileWriters, NoneFollowsALinkOrWaitsOnAFifoAndEachIsOwnerOnly) {
    // Under umask 022 a writer that relied on default creation modes would produce 0644 and fail
    // the 0600 check.
    const mode_t oldMask = ::umask(022);
    // Every writer runs twice, against a symbolic link to victim.mdb and against a FIFO, each time
    // on a new Site so no case sees another's leftovers.
    for (const bool fifo : {false, true})
        for (const Writer& w : writers()) {
            const std::string what = std::string(w.name) + (fifo ? " / FIFO" : " / link");
            Site s;
            const std::string planted = s.dir.file(w.plantedAt);
            if (fifo)
                ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0) << what;
            else
                ASSERT_EQ(::symlink(s.dir.file("victim.mdb").c_str(), planted.c_str()), 0) << what;
            const bool atFinalName = w.plantedAt == w.file;
            const bool ok = w.write(s);
            // Checked before the refusal branch, so even a writer that refuses must not have
            // written through the link.
            EXPECT_EQ(s.dir.read("victim.mdb"), "the encrypted database") << what;
            if (atFinalName) {
                // Nothing is ever written through what stands in the file's own place.
                EXPECT_FALSE(ok) << what;
                continue;
            }
            ASSERT_TRUE(ok) << what;
            const std::string file = s.dir.file(w.file);
            // symlink_status keeps a link renamed into place from passing as a regular file by way
            // of its target.
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)))
                << what;
            EXPECT_EQ(modeOf(file), 0600u) << what;
            // No temporary file is left behind; the planted entry is left alone.
            for (const std::string& name :
                 entries(std::filesystem::path(file).parent_path().string()))
                EXPECT_TRUE(name.find(".tmp") == std::string::npos ||
                            name == std::filesystem::path(planted).filename().string())
                    << what << ": " << name;
        }
    ::umask(oldMask);
}

TEST(FileWriters, TemporaryNamesCannotBeForeseenAndAreTakenExclusively) {
    test::TempDir dir;
    const std::string path = dir.file("x.txt");
    // Two replacements of the same path at once must get distinct temporary names, and neither may
    // be the old path + ".tmp".
    auto a = ReplacementFile::create(path);
    auto b = ReplacementFile::create(path);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->temporaryPath(), b->temporaryPath());
    EXPECT_NE(a->temporaryPath(), path + ".tmp");
    // The temporary file exists as soon as create returns, already at 0600.
    EXPECT_EQ(modeOf(a->temporaryPath()), 0600u);
    // A replaced file gets the owner-only mode, not the one it had.
    dir.write("x.txt", "old");
    ::chmod(path.c_str(), 0644);
    // commit puts the written content at path; the mode check below shows the 0644 set just before
    // is not carried over.
    ASSERT_TRUE(a->write("new") && a->commit());
    EXPECT_EQ(dir.read("x.txt"), "new");
    EXPECT_EQ(modeOf(path), 0600u);
    // One dropped without commit leaves nothing behind.
    const std::string abandoned = b->temporaryPath();
    // Destroying a ReplacementFile without commit must remove its temporary file.
    b.reset();
    EXPECT_FALSE(std::filesystem::exists(abandoned));
    // create returns an empty result when the parent directory does not exist.
    EXPECT_FALSE(ReplacementFile::create(dir.file("missing/x.txt")));
}
