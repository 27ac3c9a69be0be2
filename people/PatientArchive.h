// Moving patients' treatment history off the console: everything the console holds about the
// chosen patients and their runs goes into "ExtractedData.txt" for an outside archiving system,
// then those runs leave the console. The file is durable before anything is deleted, and the
// deletion is one transaction, so a failure or a power loss at any point leaves either the whole
// archive with the runs gone or every record still on the console.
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
    std::vector<std::string> leftFiles; // run data files that could not be deleted
};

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
