/*
 * Implements the byte-wise additive key cipher and the conversion between stored UTF-8 text and
 * single bytes of the Western code page. shift does both enciphering and deciphering; only the
 * sign of the key byte differs. The code-page helpers map each byte to one code point, through a
 * fixed table for 0x80 to 0x9F and unchanged elsewhere, and map back by searching that table.
 */
#include "people/PasswordCipher.h"

#include <cstdint>
#include <optional>

namespace quorvel::people {

namespace {

std::string shift(const std::string& text, const std::string& key, int sign) {
    if (key.empty())
        return {};
    // The output has the same length as the input; an empty text gives an empty result whatever
    // the key.
    std::string out(text.size(), '\0');
    std::size_t k = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int t = static_cast<unsigned char>(text[i]);
        int c = static_cast<unsigned char>(key[k]);
        // Enciphering 'z' (122) with key 'd' (100) gives 222; deciphering 222 gives (222 - 100 +
        // 256) % 256 = 122. The added 256 keeps the value non-negative before the %.
        out[i] = static_cast<char>((t + sign * c + 256) % 256);
        // The key index wraps, so a three-character key repeats every three bytes.
        k = (k + 1) % key.size();
    }
    return out;
}

// windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 control of the same value,
// as the system's conversion does.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t codePageToUnicode(unsigned char b) {
    return (b >= 0x80 && b <= 0x9F) ? kHighControls[b - 0x80] : b;
}

std::optional<unsigned char> unicodeToCodePage(char32_t u) {
    // 0x00 to 0x7F and 0xA0 to 0xFF are the same numbers as bytes and as code points; only 0x80 to
    // 0x9F need the table search.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<unsigned char>(u);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == u)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

void appendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// Decodes one UTF-8 sequence of at most three bytes (the code page needs no more).
std::optional<char32_t> nextUtf8(const std::string& s, std::size_t& i) {
    auto byte = [&](std::size_t j) { return static_cast<unsigned char>(s[j]); };
    unsigned char b = byte(i);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : -1;
    // A lead byte of a four-byte form, a stray continuation byte, or a sequence cut off by the end
    // of the string fails.
    if (extra < 0 || i + extra >= s.size())
        return std::nullopt;
    char32_t u = b & (extra == 1 ? 0x1F : 0x0F);
    for (int j = 1; j <= extra; ++j) {
        unsigned char c = byte(i + j);
        if ((c & 0xC0) != 0x80)
            return std::nullopt;
        u = (u << 6) | (c & 0x3F);
    }
    // Overlong forms are refused: C0 80 would decode to 0 in two bytes and is rejected here.
    if ((extra == 1 && u < 0x80) || (extra == 2 && u < 0x800))
        return std::nullopt;
    i += extra + 1;
    return u;
}

} // namespace

std::string EncipherPassword(const std::string& text, const std::string& key) {
    return shift(text, key, +1);
}

std::string DecipherPassword(const std::string& text, const std::string& key) {
    return shift(text, key, -1);
}

std::string StoredTextToCodePage(const std::string& utf8) {
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto u = nextUtf8(utf8, i);
        // Falls back on the first failure and discards whatever had already been converted.
        if (!u)
            return utf8;
        auto b = unicodeToCodePage(*u);
        if (!b)
            return utf8;
        out += static_cast<char>(*b);
    }
    return out;
}

std::string CodePageToUtf8(const std::string& bytes) {
    std::string out;
    // Each byte becomes one to three UTF-8 bytes; for example byte 0xE9 becomes C3 A9.
    for (unsigned char b : bytes)
        appendUtf8(out, codePageToUnicode(b));
    return out;
}

} // namespace quorvel::people
