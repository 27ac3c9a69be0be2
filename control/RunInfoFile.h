// The restore information of a run in progress: section "Run Info" of the configuration file,
// written whole in one replacement of the file so that a power loss never leaves keys of two
// different moments side by side.
#pragma once

#include "common/FileSystem.h"
#include "common/IniFile.h"
#include "control/MessageDialog.h"
#include "control/RunHooks.h"

#include <optional>
#include <string>

namespace quorvel::control {

inline constexpr const char* kRunInfoSection = "Run Info";
// The copy of runprofile.txt that the written "Run Info" belongs to (see IniRunInfoWriter).
inline constexpr const char* kRestoreProfileFile = "runprofile.restore";

struct StoredRunInfo {
    RunInfo info;
    // Check value of the runprofile.txt text the section was written against; absent in files
    // written by older installations.
    std::optional<std::string> profileStamp;
};

StoredRunInfo ReadRunInfo(const IniFile& ini);
// All keys at once; `profileStamp` empty leaves the stamp key out.
void WriteRunInfoSection(IniFile& ini, const RunInfo& info, const std::string& profileStamp);
// A short check value of a text (64-bit FNV-1a, hexadecimal).
std::string ProfileStamp(const std::string& text);

// The engine's restore-information writer over the configuration file.
//
// The run profile and the section are two files and cannot be replaced together. The engine
// writes the profile first; this writer stamps the section with a check value of the profile it
// belongs to and keeps that profile text in "runprofile.restore" as well. A power loss between
// the two writes leaves a section whose stamp matches the copy, not the new profile, so restore
// always reads the plan the section's segment number counts in.
class IniRunInfoWriter final : public RunInfoWriter {
public:
    IniRunInfoWriter(std::string configurationFile, FileSystem& fs, std::string folder,
                     MessageDialog& messages);
    void WriteRunInfo(const RunInfo& info) override;
    std::string WriteRefusal() const override { return ini_.RewriteRefusal(); }
    int failures() const { return failures_; }

private:
    IniFile ini_;
    FileSystem& fs_;
    std::string folder_;
    MessageDialog& messages_;
    std::string copiedStamp_;
    bool reported_ = false;
    int failures_ = 0;
};

} // namespace quorvel::control
