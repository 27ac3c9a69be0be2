// The reversible password cipher of older databases. Stored passwords are Argon2id hashes now;
// the cipher is kept only to read the enciphered values an older database still holds, once,
// when they are converted at start-up.
#pragma once

#include <string>

namespace quorvel::people {

// Byte-wise: result[i] = (text[i] + key[k]) mod 256, the key characters used in turn. An empty
// key gives an empty result.
std::string EncipherPassword(const std::string& text, const std::string& key);
// The inverse: result[i] = (text[i] - key[k] + 256) mod 256.
std::string DecipherPassword(const std::string& text, const std::string& key);

// The older console kept the enciphered bytes as text through the Western code page
// (windows-1252). These turn stored UTF-8 text back into those bytes and plain bytes into UTF-8.
// Text that is not valid UTF-8, or holds a character outside the code page, is taken as raw
// bytes unchanged.
std::string StoredTextToCodePage(const std::string& utf8);
std::string CodePageToUtf8(const std::string& bytes);

} // namespace quorvel::people
