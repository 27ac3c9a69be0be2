// The dictionary: every text the console shows is written in English and looked up in the
// dictionary table for the language in use. Languages are the table's columns by position:
// 0 English, 1 Arabic, 2 Japanese, 3 Spanish. A column name is only ever taken from that fixed
// list, never from input, and every looked-up text is a bound parameter.
#pragma once

#include "common/IniFile.h"
#include "store/DataModules.h"

#include <string>
#include <vector>

namespace quorvel::i18n {

inline constexpr int kLanguageColumnCount = 4;
inline constexpr const char* kUndefined = "Undefined";

// The column of a language index, or nullptr outside 0..3.
const char* LanguageColumn(int index);

// The text in language `to`, looked up by its text in language `from`. The same language gives
// the text back without touching the database. A text the dictionary lacks gives "Undefined"
// and, when looked up from English, is added so that a translator finds it. A closed connection
// is opened again first. Database errors reach the caller.
std::string Translate(store::TDataModules& dm, int from, int to, const std::string& text);

// The English texts the dictionary is given at start-up when it lacks them.
const std::vector<std::string>& SeedTexts();

// Adds the missing seed texts, then the missing signal names of the analog input and output
// channels, as English rows.
void SeedDictionary(store::Database& db);

// The rows a new dictionary table is filled with, from sections `DictionaryStatic` (keys 0 to
// `staticPartlastWordNo`) and `DictionaryDynamic` (keys 0 to `dynamicPartlastWordNo` + 1) of the
// configuration file; each value is split at commas into the language columns, a missing key
// gives an empty English row.
store::DictionaryRows ReadDictionarySeed(const IniFile& ini);
// Removes the seed sections and their two counts once the rows are in the database.
void EraseDictionarySeed(IniFile& ini);

} // namespace quorvel::i18n
