/*
 * Reads and writes the "Run Info" restore section, and keeps beside it a copy of the run profile
 * the section was written against. ReadRunInfo gives defaults for missing keys and leaves the
 * optional scale and stamp fields unset when their keys are absent. WriteRunInfoSection hands
 * every key to one WriteValues call. IniRunInfoWriter::WriteRunInfo hashes the current run profile
 * with ProfileStamp and writes the section with that stamp. It then copies the profile to
 * runprofile.restore when the stamp differs from the last one copied; failures are counted and
 * shown once until a write succeeds again.
 */
#include "control/RunInfoFile.h"

#include "control/RunFiles.h"
#include "control/RunText.h"

#include <cstdio>

namespace quorvel::control {

StoredRunInfo ReadRunInfo(const IniFile& ini) {
    StoredRunInfo s;
    RunInfo& r = s.info;
    r.RunNo = ini.ReadInteger(kRunInfoSection, "RunNo", 0);
    r.SegmentNo = ini.ReadInteger(kRunInfoSection, "SegmentNo", 1);
    r.Abort = ini.ReadBool(kRunInfoSection, "Abort", false);
    r.Hold = ini.ReadBool(kRunInfoSection, "Hold", false);
    r.HoldTime = ini.ReadInteger(kRunInfoSection, "HoldTime", 0);
    // Written in the default float-to-text form; a decimal comma of an older installation reads
    // as well.
    r.ProfileHoldPressure =
        ParseDecimal(ini.ReadString(kRunInfoSection, "ProfileHoldPressure", "0")).value_or(0);
    r.SegmentType = ini.ReadInteger(kRunInfoSection, "SegmentType", 0);
    // Existence is checked first so that an absent key leaves the optional unset instead of taking
    // a default; the -1 and 0 defaults are then never used.
    if (ini.ValueExists(kRunInfoSection, "PressureScale"))
        r.pressureScale = ini.ReadInteger(kRunInfoSection, "PressureScale", -1);
    if (ini.ValueExists(kRunInfoSection, "TimeScale"))
        r.timeScale = ini.ReadInteger(kRunInfoSection, "TimeScale", 0);
    if (ini.ValueExists(kRunInfoSection, "ProfileStamp"))
        s.profileStamp = ini.ReadString(kRunInfoSection, "ProfileStamp", "");
    return s;
}

void WriteRunInfoSection(IniFile& ini, const RunInfo& r, const std::string& profileStamp) {
    std::vector<std::pair<std::string, std::string>> v = {
        {"RunNo", std::to_string(r.RunNo)},
        {"SegmentNo", std::to_string(r.SegmentNo)},
        {"Abort", r.Abort ? "1" : "0"},
        {"Hold", r.Hold ? "1" : "0"},
        {"HoldTime", std::to_string(r.HoldTime)},
        {"ProfileHoldPressure", FloatText(r.ProfileHoldPressure)},
        {"SegmentType", std::to_string(r.SegmentType)},
    };
    if (r.pressureScale)
        v.emplace_back("PressureScale", std::to_string(*r.pressureScale));
    if (r.timeScale)
        v.emplace_back("TimeScale", std::to_string(*r.timeScale));
    if (!profileStamp.empty())
        v.emplace_back("ProfileStamp", profileStamp);
    ini.WriteValues(kRunInfoSection, v);
}

std::string ProfileStamp(const std::string& text) {
    // FNV-1a as the header names it: each byte is XORed into the hash, which is then multiplied by
    // the prime. %016llx always gives 16 zero-padded hexadecimal digits.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

IniRunInfoWriter::IniRunInfoWriter(std::string configurationFile, FileSystem& fs,
                                   std::string folder, MessageDialog& messages)
    : ini_(std::move(configurationFile), fs), fs_(fs), folder_(std::move(folder)),
      messages_(messages) {}

void IniRunInfoWriter::WriteRunInfo(const RunInfo& info) {
    std::string stamp;
    std::string profile;
    // With RunNo 0 the profile is not read, the stamp stays empty and no copy is made.
    if (info.RunNo != 0) {
        profile =
            fs_.readAll(joinPath(folder_, RunFiles::fileName(RunFile::RunProfile))).value_or("");
        stamp = ProfileStamp(profile);
    }
    bool ok = true;
    try {
        // An empty stamp is written as "0" so that the key is still present, which tells this file
        // from an older installation's; "0" can never equal a 16-digit stamp.
        WriteRunInfoSection(ini_, info, stamp.empty() ? std::string("0") : stamp);
    } catch (const IniWriteError&) {
        ok = false;
    }
    // Then the copy: until the next change of the profile both files carry this text, and the
    // profile cannot change again before this call returns.
    if (ok && !stamp.empty() && stamp != copiedStamp_) {
        ok = fs_.replaceAtomically(joinPath(folder_, kRestoreProfileFile), profile);
        if (ok)
            copiedStamp_ = stamp;
    }
    if (ok) {
        // Success rearms the message, so the next failure after it is shown again.
        reported_ = false;
        return;
    }
    // The run goes on controlling the chamber; the operator hears once that a power loss could
    // not be recovered from.
    ++failures_;
    if (!reported_) {
        reported_ = true;
        messages_.ShowError("I/O Error", "Unable to write to " + ini_.path());
    }
}

} // namespace quorvel::control
