// The configuration file in the Windows profile layout: "[Section]" lines and "key=value" lines.
// Names match without regard to case; every write goes straight to disk by replacing the whole
// file atomically, so a power loss leaves either the old or the new file, never a torn one.
// An IniFile holds nothing between calls: each read parses the file afresh.
#pragma once

#include "common/FileSystem.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

// A write that could not be made durable; the message is "Unable to write to <path>".
class IniWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IniFile {
public:
    // Reads return at most this many bytes of a value.
    static constexpr size_t kMaxValueLength = 2047;
    // Only this much of a file is ever parsed; a larger file is read in part and never rewritten.
    static constexpr size_t kMaxFileBytes = 1024 * 1024;

    explicit IniFile(std::string path, FileSystem& fs = realFileSystem());

    const std::string& path() const { return path_; }

    // Why no write to this file can succeed ("" when one can): a file over kMaxFileBytes, or
    // something other than a regular file in its place. Whoever must not go on without a write
    // (a run without its restore information) asks before it starts.
    std::string RewriteRefusal() const;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // Decimal, or hexadecimal after "0x"/"0X"; anything else gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    // Any integer other than 0 is true.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    // C-locale decimal notation; anything unparsable or not finite gives the default.
    double ReadFloat(std::string_view section, std::string_view key, double def) const;

    // Each write throws IniWriteError when it cannot be made (or when the name or value would
    // break the file's layout: line breaks, "]" in a section, "=" in a key).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void WriteFloat(std::string_view section, std::string_view key, double value);
    // Several keys of one section in a single replacement of the file, so that a power loss
    // leaves either all of them or none.
    void WriteValues(std::string_view section,
                     const std::vector<std::pair<std::string, std::string>>& values);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    void DeleteKey(std::string_view section, std::string_view key);
    void EraseSection(std::string_view section);

    // The stored value when the key exists; otherwise the default, written to the file first.
    std::string ReadStringOrCreate(std::string_view section, std::string_view key,
                                   std::string_view def);
    int ReadIntegerOrCreate(std::string_view section, std::string_view key, int def);

    // The keys and values of a section in file order (one parse instead of one per key).
    std::vector<std::pair<std::string, std::string>> ReadSection(std::string_view section) const;

    // The rules of the value encodings, shared with readers that already hold the text.
    static std::optional<int> parseInteger(std::string_view text);
    static std::optional<double> parseFloat(std::string_view text);
    static std::string formatFloat(double value);

private:
    struct Document;
    std::string loadText(bool* partial) const;
    Document load() const;
    void save(const Document& doc);
    static void setIn(Document& doc, std::string_view section, std::string_view key,
                      std::string_view value);
    std::optional<std::string> find(std::string_view section, std::string_view key) const;

    std::string path_;
    FileSystem& fs_;
};

} // namespace quorvel
