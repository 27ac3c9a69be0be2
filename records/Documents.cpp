/*
 * Turns a layout into a PDF file or a printer job through a DocumentEngine. The PDF path checks
 * the file name and the folder, renders into a fresh private subfolder, makes the finished file
 * owner-only and durable, renames it into place, and then removes the subfolder whatever the
 * outcome. The record helpers load the run first and refuse an unknown run before the engine is
 * ever called.
 */
#include "records/Documents.h"

#include "common/FileSystem.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::records {

namespace {

// Accepts a single path component only: an empty name, ".", "..", any slash or an embedded NUL is
// refused, so the result of joining it to the folder stays inside that folder.
bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

DocumentOutcome WritePdfAtomically(DocumentEngine& engine, const std::string& folder,
                                   const std::string& fileName, const std::string& title,
                                   bool landscape, const DrawDocument& draw,
                                   const PageChoice& page) {
    namespace fs = std::filesystem;
    DocumentOutcome out;
    if (!plainFileName(fileName)) {
        out.message = "Not a file name: \"" + fileName + "\"";
        return out;
    }
    std::error_code ec;
    // The error-code overload does not throw, so a missing path and a failed lookup both count as
    // a folder that does not exist.
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        out.message = "The folder " + folder + " does not exist";
        return out;
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        out.message = "The folder " + folder + " cannot be written";
        return out;
    }
    const fs::path target = fs::path(folder) / fileName;
    // The PDF engine opens its output by name and would follow a link planted there, so it
    // writes into a folder only this user can enter; the finished file is then moved beside
    // the others under its own name.
    const std::string privateFolder = makePrivateFolder(folder);
    if (privateFolder.empty()) {
        out.message = "Unable to write to " + target.string();
        return out;
    }
    const fs::path temp = fs::path(privateFolder) / fileName;
    DocumentTarget t;
    t.kind = DocumentTarget::Kind::Pdf;
    t.destination = temp.string();
    t.title = title;
    t.landscape = landscape;
    t.page = page;
    // The engine's outcome replaces out completely, so its message and page count carry through;
    // its path names the private file and is overwritten or cleared below.
    out = engine.render(t, draw);
    if (out.ok) {
        // The engine closed the file; make it owner-only and its bytes durable before the name
        // points at them.
        const int fd = openRegularFile(temp.string());
        // Short-circuit order matters: a failed open skips chmod and fsync, and a failed chmod
        // skips fsync. Any failure also skips the rename, so an existing target keeps its old
        // contents.
        const bool synced = fd >= 0 && ::fchmod(fd, kPrivateFileMode) == 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!synced || ::rename(temp.c_str(), target.c_str()) != 0) {
            out.ok = false;
            out.message = "Unable to write to " + target.string();
        } else {
            // Syncing the folder makes the rename itself durable, not just the file's bytes.
            realFileSystem().syncFolder(folder);
        }
    }
    // Runs on success and on failure: after a successful rename only the empty private folder is
    // left, and otherwise the temporary file is removed with it.
    fs::remove_all(privateFolder, ec);
    if (!out.ok) {
        out.path.clear();
        // The engine can fail without a message, and the operator must still get one.
        if (out.message.empty())
            out.message = "Unable to write to " + target.string();
        return out;
    }
    out.path = target.string();
    return out;
}

DocumentOutcome WriteRecordPdf(DocumentEngine& engine, store::Database& db,
                               const RecordSettings& settings, int runNumber,
                               const std::string& folder, const std::string& fileName) {
    const auto record = LoadTreatmentRecord(db, settings, runNumber);
    if (!record) {
        DocumentOutcome out;
        out.message = "Run " + std::to_string(runNumber) + " does not exist";
        return out;
    }
    return WritePdfAtomically(engine, folder, fileName, "Run Number " + std::to_string(runNumber),
                              false, [&](Canvas& c) {
                                  int page = 1;
                                  DrawRegularRecord(c, *record, settings, page);
                              });
}

DocumentOutcome PrintRecord(DocumentEngine& engine, store::Database& db,
                            const RecordSettings& settings, int runNumber, RecordForm form,
                            const std::string& queue) {
    const auto record = LoadTreatmentRecord(db, settings, runNumber);
    if (!record) {
        DocumentOutcome out;
        out.message = "Run " + std::to_string(runNumber) + " does not exist";
        return out;
    }
    DocumentTarget t;
    t.kind = DocumentTarget::Kind::Printer;
    t.destination = queue;
    t.title = "Run Number " + std::to_string(runNumber);
    // Only the kind, queue and title are set, so the job prints in portrait with the default page
    // choice of one copy on the printer's own paper.
    return engine.render(t, [&](Canvas& c) { DrawRecord(c, form, *record, settings); });
}

} // namespace quorvel::records
