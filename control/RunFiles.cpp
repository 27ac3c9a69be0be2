/*
 * Manages the run's record files in the program folder. open closes any files already held, then
 * opens Notes, Alarms, Events and RunData for appending (and the monitor file only when asked),
 * emptying them unless append is set. appendRecord writes one three-line record and syncs it
 * before returning. The run profile is never held open: writeRunProfile replaces it whole through
 * the file system.
 */
#include "control/RunFiles.h"

#include "control/RunPointList.h"

namespace quorvel::control {

namespace {

// The RunFile enum's value is the index into files_; the RunProfile slot is never filled.
size_t slot(RunFile f) {
    return static_cast<size_t>(f);
}

} // namespace

RunFiles::RunFiles(FileSystem& fs, std::string folder) : fs_(fs), folder_(std::move(folder)) {}

const char* RunFiles::fileName(RunFile file) {
    switch (file) {
    case RunFile::Notes:
        return "Notes.txt";
    case RunFile::Alarms:
        return "Alarms.txt";
    case RunFile::Events:
        return "PTGV.txt";
    case RunFile::RunData:
        return "rundata.txt";
    case RunFile::RunProfile:
        return "runprofile.txt";
    case RunFile::Monitor:
        return "ostrel.txt";
    }
    return "";
}

std::string RunFiles::path(RunFile file) const {
    return joinPath(folder_, fileName(file));
}

bool RunFiles::open(bool append, bool withMonitorFile) {
    close();
    bool ok = true;
    bool created = false;
    // Checked before opening, because opening creates missing files: one missing file among these
    // five is enough to sync the folder.
    for (RunFile f :
         {RunFile::Notes, RunFile::Alarms, RunFile::Events, RunFile::RunData, RunFile::Monitor})
        created = created || !fs_.exists(path(f));
    for (RunFile f : {RunFile::Notes, RunFile::Alarms, RunFile::Events, RunFile::RunData}) {
        files_[slot(f)] = fs_.openAppend(path(f), !append);
        ok = ok && files_[slot(f)] != nullptr;
    }
    if (withMonitorFile) {
        files_[slot(RunFile::Monitor)] = fs_.openAppend(path(RunFile::Monitor), !append);
        ok = ok && files_[slot(RunFile::Monitor)] != nullptr;
    }
    // An emptied file must be empty on disk too before the run writes its first record.
    for (auto& f : files_)
        if (f && !append)
            ok = f->sync() && ok;
    // A file's name must survive a power loss as well as its records.
    if (created)
        ok = fs_.syncFolder(folder_.empty() ? "." : folder_) && ok;
    // Set even when a file failed, so the files that did open stay usable.
    open_ = true;
    return ok;
}

void RunFiles::close() {
    for (auto& f : files_) {
        if (f)
            f->close();
        f.reset();
    }
    open_ = false;
}

bool RunFiles::appendRecord(RunFile file, const std::string& line1, const std::string& line2,
                            const std::string& line3) {
    auto& f = files_[slot(file)];
    // Not open (the monitor file not requested, or RunProfile): the record is refused.
    if (!f)
        return false;
    std::string record;
    record.reserve(line1.size() + line2.size() + line3.size() + 6);
    record.append(line1).append("\r\n").append(line2).append("\r\n").append(line3).append("\r\n");
    // Short-circuits, so a failed append is never synced, and either failure reports false.
    return f->append(record) && f->sync();
}

bool RunFiles::writeRunProfile(const RunPointList& points) {
    return fs_.replaceAtomically(path(RunFile::RunProfile), points.toRunProfileText());
}

} // namespace quorvel::control
