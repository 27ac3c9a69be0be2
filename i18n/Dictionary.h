// The dictionary: every text the console shows is written in English and looked up in the
// dictionary table for the language in use. Languages are the table's columns by position:
// 0 English, 1 Arabic, 2 Japanese, 3 Spanish. A column name is only ever taken from that fixed
// list, never from input, and every looked-up text is a bound parameter.
#pragma once

#include "common/IniFile.h"
#include "store/DataModules.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::i18n {

inline constexpr int kLanguageColumnCount = 4;
inline constexpr const char* kUndefined = "Undefined";
// The languages besides English that the Language menu offers (index 1 never has an item): the
// shipped translations cover every text the program shows in each of them.
inline constexpr int kOfferedLanguages[] = {2, 3};

// The column of a language index, or nullptr outside 0..3.
const char* LanguageColumn(int index);

// The text in language `to`, looked up by its text in language `from`. The same language gives
// the text back without touching the database. A text the dictionary lacks gives "Undefined"
// and, when looked up from English, is added so that a translator finds it. A closed connection
// is opened again first. Database errors reach the caller.
std::string Translate(store::TDataModules& dm, int from, int to, const std::string& text);

// The English texts the dictionary is given at start-up when it lacks them.
const std::vector<std::string>& SeedTexts();

// The translations the console ships: one row per English text the program can show, in column
// order (English, Arabic, Japanese, Spanish; a column without a translation is empty). Read from
// the tab-separated table built into the program (i18n/Dictionary.tsv).
const store::DictionaryRows& ShippedTranslations();
// Reads such a table: a header naming the language columns ("English" first), then one text per
// line; "#" starts a comment line; "\n", "\t" and "\\" stand for a line break, a tab and a
// backslash. Throws std::runtime_error naming the line of a malformed row.
store::DictionaryRows ParseTranslationTable(std::string_view tsv);

// Adds the missing seed texts, then the missing signal names of the analog input and output
// channels, as English rows; then brings in the shipped translations: a text the dictionary
// lacks gets a row, and a row of a shipped text gets the shipped words in the languages where
// it has none (NULL or empty). A word the site has put in is never replaced.
void SeedDictionary(store::Database& db);

// The rows a new dictionary table is filled with, from sections `DictionaryStatic` (keys 0 to
// `staticPartlastWordNo`) and `DictionaryDynamic` (keys 0 to `dynamicPartlastWordNo` + 1) of the
// configuration file; each value is split at commas into the language columns, a missing key
// gives an empty English row.
store::DictionaryRows ReadDictionarySeed(const IniFile& ini);
// Removes the seed sections and their two counts once the rows are in the database.
void EraseDictionarySeed(IniFile& ini);

} // namespace quorvel::i18n
