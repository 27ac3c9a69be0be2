// Arbitrary bytes as a configuration file: every read, the start-up reading with its
// write-backs and the dictionary seed import must neither crash nor break the file's rules.
#include "common/IniFile.h"
#include "common/Settings.h"
#include "i18n/Dictionary.h"

#include <cstdint>
#include <map>
#include <string>

namespace {

// Files in memory, so that a run does thousands of inputs a second without touching the disk.
class MemoryFileSystem final : public quorvel::FileSystem {
public:
    std::map<std::string, std::string> files;

    std::unique_ptr<quorvel::AppendFile> openAppend(const std::string&, bool) override {
        return nullptr;
    }
    bool replaceAtomically(const std::string& path, std::string_view contents) override {
        files[path] = std::string(contents);
        return true;
    }
    std::optional<std::string> readAll(const std::string& path) const override {
        auto it = files.find(path);
        if (it == files.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<std::string> readPrefix(const std::string& path,
                                          std::size_t maxBytes) const override {
        auto it = files.find(path);
        if (it == files.end())
            return std::nullopt;
        return it->second.substr(0, maxBytes);
    }
    bool exists(const std::string& path) const override { return files.count(path) != 0; }
    bool isDirectory(const std::string&) const override { return false; }
    bool createDirectories(const std::string&) override { return true; }
    bool removeFile(const std::string& path) override { return files.erase(path) > 0; }
    bool syncFolder(const std::string&) override { return true; }
    std::vector<std::string> list(const std::string&) const override { return {}; }
};

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    MemoryFileSystem fs;
    const std::string path = "/site/Configuration.ini";
    std::string contents(reinterpret_cast<const char*>(data), size);
    // An input that starts with byte 1 stands for a file beyond the parse limit: the input, a
    // comment line of a mebibyte, and the input again past the limit. Every read of such a file
    // parses a mebibyte, so it gets a few reads and writes rather than the whole start-up.
    if (size > 0 && data[0] == 1) {
        contents = contents.substr(1) + "\n;" + std::string(IniFile::kMaxFileBytes, 'x') + "\n" +
                   contents.substr(1);
        const std::size_t bigSize = contents.size();
        fs.files[path] = std::move(contents);
        IniFile big(path, fs);
        check(!big.RewriteRefusal().empty());
        const std::string sn = big.ReadString("Configuration", "SN", "");
        check(sn.size() <= IniFile::kMaxValueLength);
        (void)big.ReadInteger("Run Info", "RunNo", 0);
        try {
            big.WriteInteger("Run Info", "RunNo", 12);
            check(false);
        } catch (const IniWriteError&) {
        }
        check(fs.files[path].size() == bigSize);
        return 0;
    }
    fs.files[path] = contents;
    IniFile ini(path, fs);
    check(ini.RewriteRefusal().empty() == (contents.size() <= IniFile::kMaxFileBytes));

    // Reads of well-known keys and of whatever the first section holds.
    (void)ini.ReadString("Configuration", "SN", "");
    (void)ini.ReadInteger("Configuration", "IO_System", -1);
    (void)ini.ReadFloat("Configuration", "AmbientPressureLimit", 2.5);
    (void)ini.ReadBool("Configuration", "UseOxygenAI", false);
    (void)ini.SectionExists("Wound Expert Interface");
    for (const auto& [key, value] : ini.ReadSection("Configuration")) {
        check(value.size() <= IniFile::kMaxValueLength);
        (void)IniFile::parseInteger(value);
        (void)IniFile::parseFloat(value);
    }

    try {
        (void)i18n::ReadDictionarySeed(ini);
        const StartupSettings s = ReadStartupSettings(ini);
        check(s.defaultVent >= 10 && s.defaultVent <= 60);
        check(s.textPrinterCharPerLine >= 24 && s.textPrinterCharPerLine <= 1000);
        check(s.ioRefreshInterval >= 10 && s.ioRefreshInterval <= 2000);
        check(s.ambientPressureErrorThreshold >= 0 && s.ambientPressureErrorThreshold <= 2);
        check(s.ambientPressureLimit >= 0 && s.ambientPressureLimit <= 10);
        check(s.decompressionWarning >= 0 && s.decompressionWarning <= 3600);
        // A value written is read back as written, and the other keys keep theirs.
        const std::string before = ini.ReadString("Configuration", "SN", "<none>");
        const std::string value = "v" + std::to_string(size);
        ini.WriteString("Fuzz Section", "Key", value);
        check(ini.ReadString("fuzz section", "KEY", "") == value);
        check(ini.ReadString("Configuration", "SN", "<none>") == before);
        ini.DeleteKey("Fuzz Section", "Key");
        check(!ini.ValueExists("Fuzz Section", "Key"));
        ini.EraseSection("Fuzz Section");
        check(!ini.SectionExists("Fuzz Section"));
    } catch (const IniWriteError&) {
        // A file larger than the parse limit is never rewritten.
        check(contents.size() > IniFile::kMaxFileBytes);
    }
    return 0;
}
