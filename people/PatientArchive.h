// Moving patients' treatment history off the console: everything the console holds about the
// chosen patients and their runs goes into "ExtractedData.txt" for an outside archiving system,
// then those runs leave the console. The reading, the writing and the deletion happen inside one
// database transaction that holds off every other writer, so exactly what was written is
// deleted; the file is durable before anything is deleted, so a failure or a power loss at any
// point leaves either the whole archive with the runs gone or every record still on the console.
// A vital-signs file "ostrel<N>.txt" of a run is copied beside the archive under its own name.
#pragma once

#include "common/FileSystem.h"
#include "common/IniFile.h"
#include "store/SqlDatabase.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::people {

inline constexpr const char* kExtractFileName = "ExtractedData.txt";

struct ArchiveRequest {
    std::vector<std::int64_t> patients; // TraineeNumbers, in the order they are written
    bool removePatients = false;        // "Remove Patient": the patient records go as well
    std::string folder;                 // where ExtractedData.txt is written
    std::string programFolder;          // holds "RunData"
    std::string serialNumber;           // the chamber's `SN`
};

struct ArchiveResult {
    bool ok = false;
    std::string error; // why nothing was deleted
    std::string file;  // the archive file, once written
    int runsDeleted = 0;
    int runsKept = 0;                   // shared with a patient who stays: written, not deleted
    std::vector<std::string> leftFiles; // run files that could not be deleted
    // Run files that could not be read whole: written as far as they could be read and left
    // on the console.
    std::vector<std::string> unreadFiles;
    std::vector<std::string> copiedFiles; // vital-signs files written beside the archive
};

// Why no archive may be made now, "" when it may: a run is under way or waits for its restore
// after a power loss ("RunNo" of the configuration file's "Run Info" names it). Its rows are
// still being written, and a restore needs them.
std::string ArchiveRefusal(const std::string& programFolder, FileSystem& fs = realFileSystem());

// Test seam: called before each database step ("delete"), after the file is written; a throw
// there is a failing step.
using ArchiveStepHook = std::function<void(const std::string& step)>;

ArchiveResult ArchivePatients(store::Database& db, const ArchiveRequest& request,
                              FileSystem& fs = realFileSystem(),
                              const ArchiveStepHook& beforeStep = nullptr);

// The archive text alone (what ArchivePatients writes), from the database and run data files.
std::string ExtractText(store::Database& db, const ArchiveRequest& request, FileSystem& fs);

// "Remove Patient" and "Archive Patient" are shown when the configuration file's section
// `Patients` has `ShowArchiveButtons` true (default false).
bool ShowArchiveButtons(const IniFile& ini);

} // namespace quorvel::people
