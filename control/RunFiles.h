// The run's text files beside the program. Every record is appended and made durable before the
// call returns, so a power loss loses no record that was reported written.
#pragma once

#include "common/FileSystem.h"

#include <array>
#include <memory>
#include <string>

namespace quorvel::control {

class RunPointList;

enum class RunFile { Notes, Alarms, Events, RunData, RunProfile, Monitor };

class RunFiles {
public:
    RunFiles(FileSystem& fs, std::string folder);

    // Opens the record files: `append` keeps what is there (a restored run), otherwise they are
    // emptied (Open). The monitor file only when the remote-monitor link is configured. Returns
    // false when a file cannot be opened; the others stay usable.
    bool open(bool append, bool withMonitorFile);
    void close();
    bool isOpen() const { return open_; }

    // One record of three lines, each ending with CR LF, then made durable.
    bool appendRecord(RunFile file, const std::string& line1, const std::string& line2,
                      const std::string& line3);
    // The whole run profile, replaced atomically.
    bool writeRunProfile(const RunPointList& points);

    std::string path(RunFile file) const;
    // The open file of `file` (the remote-monitor link appends to the monitor file itself), or
    // null while it is not open.
    AppendFile* appendFile(RunFile file) { return files_[static_cast<size_t>(file)].get(); }
    static const char* fileName(RunFile file);
    const std::string& folder() const { return folder_; }
    FileSystem& fileSystem() { return fs_; }

private:
    FileSystem& fs_;
    std::string folder_;
    std::array<std::unique_ptr<AppendFile>, 6> files_;
    bool open_ = false;
};

} // namespace quorvel::control
