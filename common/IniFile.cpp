/*
 * Reads and edits an INI-style configuration file through a FileSystem. Reads scan the text once
 * with forEachLine and parseLine and never build a document. Writes load the whole file into a
 * Document of lines, each with its own line end, change only the lines concerned, then hand the
 * serialized text to replaceAtomically through save. Each call reads the file anew. Section and
 * key names match ignoring ASCII case, and reads look only at the first copy of a section.
 */
#include "common/IniFile.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel {

namespace {

bool isBlank(char c) {
    // Carriage return and newline are not blanks here; line ends are split off by forEachLine
    // instead.
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters are folded, so "Speed" matches "SPEED" but bytes above 0x7F must be
// identical.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// Cuts a value to the read limit without splitting a UTF-8 sequence.
std::string limitValue(std::string_view v) {
    if (v.size() <= IniFile::kMaxValueLength)
        return std::string(v);
    size_t n = IniFile::kMaxValueLength;
    // Steps back over continuation bytes (10xxxxxx) so the cut lands just before a lead byte; if
    // the limit falls on the second byte of a three-byte character, n moves back one and the whole
    // character is dropped.
    while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80)
        --n;
    return std::string(v.substr(0, n));
}

// What one line means. Views point into the line's text.
struct LineView {
    enum class Kind { Other, Section, Key } kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};

LineView parseLine(std::string_view text) {
    LineView out;
    const std::string_view t = trim(text);
    // Blank lines and lines starting with ';' after trimming are Kind::Other.
    if (t.empty() || t.front() == ';')
        return out;
    if (t.front() == '[') {
        // Text after the first ']' is ignored; a '[' with no ']' falls through and may still parse
        // as a key such as "[abc" in "[abc=1".
        const size_t close = t.find(']');
        if (close != std::string_view::npos) {
            out.kind = LineView::Kind::Section;
            out.name = trim(t.substr(1, close - 1));
            return out;
        }
    }
    // The value is everything after the first '=', so a value may itself contain '='; a line
    // without '=' or with an empty key is Kind::Other.
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return out;
    const std::string_view k = trim(t.substr(0, eq));
    if (k.empty())
        return out;
    out.kind = LineView::Kind::Key;
    out.name = k;
    out.value = trim(t.substr(eq + 1));
    return out;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Calls `visit(text, eol)` for each line of `s`; a byte-order mark is not part of the first line.
template <typename Visit> void forEachLine(std::string_view s, Visit&& visit) {
    // A trailing newline ends the loop with pos equal to the size, so no empty last line is
    // visited; a last line without a break is visited with an empty eol.
    size_t pos = s.substr(0, 3) == kByteOrderMark ? 3 : 0;
    while (pos < s.size()) {
        const size_t nl = s.find('\n', pos);
        if (nl == std::string_view::npos) {
            if (!visit(s.substr(pos), std::string_view()))
                return;
            break;
        }
        size_t end = nl;
        std::string_view eol = "\n";
        // A '\r' before '\n' belongs to the line end, not the text, so CRLF files round-trip
        // unchanged.
        if (end > pos && s[end - 1] == '\r') {
            --end;
            eol = "\r\n";
        }
        // The visitor returns false to stop the scan early.
        if (!visit(s.substr(pos, end - pos), eol))
            return;
        pos = nl + 1;
    }
}

// Finds a key's value in the text of a file without building a document: reads are the
// common case and a large file must not cost more than one pass.
std::optional<std::string_view> findIn(std::string_view s, std::string_view section,
                                       std::string_view key, bool keyWanted) {
    // Before means the wanted section has not been seen; After means its first copy has ended,
    // which stops the scan, so keys in later copies are never found.
    enum { Before, Inside, After } state = Before;
    std::optional<std::string_view> found;
    forEachLine(s, [&](std::string_view text, std::string_view) {
        const LineView l = parseLine(text);
        if (l.kind == LineView::Kind::Section) {
            if (state == Inside)
                state = After;
            else if (state == Before && sameName(l.name, section)) {
                state = Inside;
                // An existence check asks for no key: an empty view marks the section as found.
                if (!keyWanted) {
                    found = std::string_view();
                    return false;
                }
            }
            return state != After;
        }
        if (state == Inside && l.kind == LineView::Kind::Key && sameName(l.name, key)) {
            // The first matching key wins; the value is returned unlimited, and find applies
            // limitValue.
            found = l.value;
            return false;
        }
        return true;
    });
    return found;
}

} // namespace

// The file as lines, for writing: each line keeps its text and its own line end, so lines the
// write does not touch come out exactly as they went in.
struct IniFile::Document {
    struct Line {
        std::string text;
        std::string_view eol; // "\n", "\r\n" or "" for a last line without one
        LineView view() const { return parseLine(text); }
    };
    // The byte-order mark is kept apart from the lines because forEachLine never hands it over,
    // and serialize puts it back in front.
    std::string bom;
    std::vector<Line> lines;
    // The exact text read, so save can tell whether the edit changed anything.
    std::string original;
    // The line end given to inserted lines: the first one found in the file, or "\n" when none is.
    std::string_view eol = "\n";
    bool partial = false; // the file was larger than what is parsed

    bool isSection(size_t i, std::string_view section) const {
        const LineView l = lines[i].view();
        return l.kind == LineView::Kind::Section && sameName(l.name, section);
    }
    bool isKey(size_t i, std::string_view key) const {
        const LineView l = lines[i].view();
        return l.kind == LineView::Kind::Key && sameName(l.name, key);
    }
    bool isAnySection(size_t i) const { return lines[i].view().kind == LineView::Kind::Section; }

    // Index of the first header of the section, or npos.
    size_t sectionStart(std::string_view section) const {
        for (size_t i = 0; i < lines.size(); ++i)
            if (isSection(i, section))
                return i;
        return std::string::npos;
    }
    // One past the last line of the section that starts at `start`.
    size_t sectionEnd(size_t start) const {
        // Blank lines and comments up to the next header belong to the section.
        size_t i = start + 1;
        while (i < lines.size() && !isAnySection(i))
            ++i;
        return i;
    }
    size_t keyLine(size_t start, std::string_view key) const {
        const size_t end = sectionEnd(start);
        for (size_t i = start + 1; i < end; ++i)
            if (isKey(i, key))
                return i;
        return std::string::npos;
    }
    void insert(size_t at, std::string text) {
        // A last line without a break gets one before anything follows it.
        if (at == lines.size() && !lines.empty() && lines.back().eol.empty())
            lines.back().eol = eol;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), eol});
    }
    std::string serialize() const {
        std::string out = bom;
        out.reserve(original.size() + 64);
        for (const auto& l : lines) {
            out += l.text;
            out += l.eol;
        }
        return out;
    }
};

IniFile::IniFile(std::string path, FileSystem& fs) : path_(std::move(path)), fs_(fs) {}

std::string IniFile::loadText(bool* partial) const {
    // One byte beyond the limit is asked for so an oversized file can be told from one of exactly
    // kMaxFileBytes.
    auto data = fs_.readPrefix(path_, kMaxFileBytes + 1);
    if (!data)
        return {};
    if (data->size() > kMaxFileBytes) {
        if (partial)
            *partial = true;
        // Drop the cut last line: half a line must not read as a whole value.
        data->resize(kMaxFileBytes);
        const size_t lastBreak = data->find_last_of('\n');
        // If the kept part holds no newline at all, nothing is kept.
        data->resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }
    return std::move(*data);
}

std::string IniFile::RewriteRefusal() const {
    // An empty string means a write would be attempted; otherwise the text says why it would be
    // refused.
    if (fs_.exists(path_) && !fs_.isRegularFile(path_))
        return path_ + " is not a regular file and is not written";
    bool partial = false;
    (void)loadText(&partial);
    if (partial)
        return path_ + " is larger than " + std::to_string(kMaxFileBytes / (1024 * 1024)) +
               " MiB and is not rewritten";
    return {};
}

IniFile::Document IniFile::load() const {
    Document doc;
    doc.original = loadText(&doc.partial);
    // Rewriting a file known only in part would lose the rest of it.
    if (doc.partial || (doc.original.empty() && fs_.exists(path_) && !fs_.isRegularFile(path_)))
        throw IniWriteError("Unable to write to " + path_);
    const std::string_view s(doc.original);
    if (s.substr(0, 3) == kByteOrderMark)
        doc.bom = std::string(kByteOrderMark);
    bool eolChosen = false;
    forEachLine(s, [&](std::string_view text, std::string_view eol) {
        doc.lines.push_back(Document::Line{std::string(text), eol});
        // The first line with a break sets the line end used for every line inserted later.
        if (!eolChosen && !eol.empty()) {
            doc.eol = eol;
            eolChosen = true;
        }
        return true;
    });
    return doc;
}

void IniFile::save(const Document& doc) {
    const std::string contents = doc.serialize();
    // An unchanged document is not rewritten; a missing file is still created even when the text
    // equals the empty original.
    if (contents == doc.original && fs_.exists(path_))
        return;
    if (!fs_.replaceAtomically(path_, contents))
        throw IniWriteError("Unable to write to " + path_);
}

std::optional<std::string> IniFile::find(std::string_view section, std::string_view key) const {
    const std::string text = loadText(nullptr);
    auto v = findIn(text, section, key, true);
    if (!v)
        return std::nullopt;
    return limitValue(*v);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    auto v = find(section, key);
    return v ? *v : std::string(def);
}

std::optional<int> IniFile::parseInteger(std::string_view t) {
    t = trim(t);
    // At least one digit must follow "0x"; more than eight digits cannot fit in 32 bits and are
    // refused.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        const std::string_view digits = t.substr(2);
        if (digits.size() > 8)
            return std::nullopt;
        std::uint32_t v = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
        if (ec != std::errc() || p != digits.data() + digits.size())
            return std::nullopt;
        // Eight hex digits cover the whole 32-bit pattern, as the profile reader does.
        return static_cast<int>(static_cast<std::int32_t>(v));
    }
    // from_chars takes no '+', so one is stripped here; "++5" and "+-5" are refused, while "-5"
    // passes to from_chars.
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && (t.front() == '+' || t.front() == '-'))
            return std::nullopt;
    }
    int v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
    // Trailing text such as "12abc" and values outside int both give nullopt, so the caller's
    // default is used.
    if (ec != std::errc() || p != t.data() + t.size())
        return std::nullopt;
    return v;
}

std::optional<double> IniFile::parseFloat(std::string_view t) {
    t = trim(t);
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && (t.front() == '+' || t.front() == '-'))
            return std::nullopt;
    }
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    // from_chars accepts "inf" and "nan"; they are refused here, so the default is used instead.
    if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string IniFile::formatFloat(double value) {
    char buf[64];
    // Fifteen significant digits in the shortest of fixed or exponent form, e.g. 0.1 gives "0.1"
    // and 1e20 gives "1e+20".
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (ec != std::errc())
        return "0";
    return std::string(buf, p);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
    auto v = find(section, key);
    if (!v)
        return def;
    return parseInteger(*v).value_or(def);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // Any non-zero integer is true; text such as "true" is not an integer, so it gives the
    // default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
    auto v = find(section, key);
    if (!v)
        return def;
    return parseFloat(*v).value_or(def);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    WriteValues(section, {{std::string(key), std::string(value)}});
}

void IniFile::WriteValues(std::string_view section,
                          const std::vector<std::pair<std::string, std::string>>& values) {
    const auto hasBreak = [](std::string_view s) {
        // The three-character view includes the NUL byte, which a C-string literal alone would end
        // at.
        return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
    };
    const bool badSection = section.empty() || trim(section) != section || hasBreak(section) ||
                            section.find(']') != std::string_view::npos;
    const auto badKey = [&hasBreak](std::string_view key) {
        return key.empty() || trim(key) != key || hasBreak(key) ||
               key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';';
    };
    // Everything is checked before the file is loaded, so bad input throws without touching the
    // file.
    if (badSection)
        throw IniWriteError("Unable to write to " + path_);
    for (const auto& [key, value] : values)
        if (badKey(key) || hasBreak(value))
            throw IniWriteError("Unable to write to " + path_);

    // All values go into one loaded document and one save, so the file is replaced once.
    Document doc = load();
    for (const auto& [key, value] : values)
        setIn(doc, section, key, value);
    save(doc);
}

void IniFile::setIn(Document& doc, std::string_view section, std::string_view key,
                    std::string_view value) {
    const size_t start = doc.sectionStart(section);
    if (start == std::string::npos) {
        // A missing section is appended at the end of the file with its key directly under the
        // header.
        doc.insert(doc.lines.size(), "[" + std::string(section) + "]");
        doc.insert(doc.lines.size(), std::string(key) + "=" + std::string(value));
    } else if (const size_t existing = doc.keyLine(start, key); existing != std::string::npos) {
        // Keep the line's indentation and the key's spelling as the file has them.
        auto& text = doc.lines[existing].text;
        const LineView l = parseLine(text);
        // The name views point into `text`, so their offset marks where the key ends: "  Speed =
        // 3" becomes "  Speed=5", dropping the blanks around '='.
        const size_t keyEnd = static_cast<size_t>(l.name.data() - text.data()) + l.name.size();
        text = text.substr(0, keyEnd) + "=" + std::string(value);
    } else {
        // After the section's last key, so that blank lines and comments before the next
        // section stay where they are.
        size_t at = start + 1;
        const size_t end = doc.sectionEnd(start);
        for (size_t i = start + 1; i < end; ++i)
            if (doc.lines[i].view().kind == LineView::Kind::Key)
                at = i + 1;
        doc.insert(at, std::string(key) + "=" + std::string(value));
    }
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    WriteString(section, key, formatFloat(value));
}

bool IniFile::SectionExists(std::string_view section) const {
    return findIn(loadText(nullptr), section, {}, false).has_value();
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return findIn(loadText(nullptr), section, key, true).has_value();
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    // The check reads only the first copy of the section, so a key that exists only in a later
    // copy is not deleted.
    if (!ValueExists(section, key))
        return;
    Document doc = load();
    bool changed = false;
    // Every copy of the key in every copy of the section, so that no older duplicate
    // surfaces as the value once the first is gone.
    bool inside = false;
    for (size_t i = 0; i < doc.lines.size();) {
        const LineView l = doc.lines[i].view();
        if (l.kind == LineView::Kind::Section)
            inside = sameName(l.name, section);
        else if (inside && l.kind == LineView::Kind::Key && sameName(l.name, key)) {
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
            // After an erase the next line has moved to index i, so i is not advanced.
            continue;
        }
        ++i;
    }
    if (changed)
        save(doc);
}

void IniFile::EraseSection(std::string_view section) {
    // The check reads only the first copy of the section, so later copies are erased only when a
    // first copy exists.
    if (!SectionExists(section))
        return;
    Document doc = load();
    bool changed = false;
    for (size_t i = 0; i < doc.lines.size();) {
        if (doc.isSection(i, section)) {
            const size_t end = doc.sectionEnd(i);
            // Removes the header and every line up to the next header, including comments and
            // blank lines; i stays put because a matching copy may follow directly.
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i),
                            doc.lines.begin() + static_cast<std::ptrdiff_t>(end));
            changed = true;
        } else {
            ++i;
        }
    }
    if (changed)
        save(doc);
}

std::string IniFile::ReadStringOrCreate(std::string_view section, std::string_view key,
                                        std::string_view def) {
    if (auto v = find(section, key))
        return *v;
    // The write may throw IniWriteError, in which case nothing is returned.
    WriteString(section, key, def);
    return std::string(def);
}

int IniFile::ReadIntegerOrCreate(std::string_view section, std::string_view key, int def) {
    if (auto v = find(section, key))
        return parseInteger(*v).value_or(def);
    WriteInteger(section, key, def);
    return def;
}

std::vector<std::pair<std::string, std::string>>
IniFile::ReadSection(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string text = loadText(nullptr);
    enum { Before, Inside } state = Before;
    forEachLine(text, [&](std::string_view line, std::string_view) {
        const LineView l = parseLine(line);
        if (l.kind == LineView::Kind::Section) {
            // Only the first copy of the section is listed; every key in it is returned in file
            // order, duplicates included.
            if (state == Inside)
                return false;
            if (sameName(l.name, section))
                state = Inside;
        } else if (state == Inside && l.kind == LineView::Kind::Key) {
            out.emplace_back(std::string(l.name), limitValue(l.value));
        }
        return true;
    });
    return out;
}

} // namespace quorvel
